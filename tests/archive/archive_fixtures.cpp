// SPDX-License-Identifier: MIT
#include "archive/archive_fixtures.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>

namespace gleanor::testing {

namespace {

namespace fs = std::filesystem;

// 1994-03-05 09:05:06 as a DOS date and time.
constexpr std::uint16_t kDosDate = ((1994 - 1980) << 9) | (3 << 5) | 5;
constexpr std::uint16_t kDosTime = (9 << 11) | (5 << 5) | 3;

void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

std::uint32_t crc32(const std::string& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The CRC-16 of ARC and ZOO (polynomial A001, start 0).
std::uint16_t crc16(const std::string& data) {
  std::uint16_t crc = 0;
  for (unsigned char byte : data) {
    crc = static_cast<std::uint16_t>(crc ^ byte);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<std::uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
  }
  return crc;
}

std::string name13(const std::string& name) {
  std::string field = name.substr(0, 12);
  field.resize(13, '\0');
  return field;
}

}  // namespace

std::string storedZip(const Members& members) {
  std::string out, central;
  for (const auto& [name, bytes] : members) {
    std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    std::uint32_t crc = crc32(bytes);
    put32(out, 0x04034B50);
    put16(out, 10);  // version needed
    put16(out, 0);   // flags
    put16(out, 0);   // stored
    put16(out, kDosTime);
    put16(out, kDosDate);
    put32(out, crc);
    put32(out, static_cast<std::uint32_t>(bytes.size()));
    put32(out, static_cast<std::uint32_t>(bytes.size()));
    put16(out, static_cast<std::uint32_t>(name.size()));
    put16(out, 0);
    out += name;
    out += bytes;

    put32(central, 0x02014B50);
    put16(central, 10);  // made by: MS-DOS
    put16(central, 10);
    put16(central, 0);
    put16(central, 0);
    put16(central, kDosTime);
    put16(central, kDosDate);
    put32(central, crc);
    put32(central, static_cast<std::uint32_t>(bytes.size()));
    put32(central, static_cast<std::uint32_t>(bytes.size()));
    put16(central, static_cast<std::uint32_t>(name.size()));
    put16(central, 0);  // extra
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    put32(central, 0);  // external attributes
    put32(central, offset);
    central += name;
  }
  std::uint32_t centralAt = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054B50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(members.size()));
  put16(out, static_cast<std::uint32_t>(members.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, centralAt);
  put16(out, 0);
  return out;
}

std::string storedZoo(const Members& members) {
  constexpr std::uint32_t kHeader = 34;
  constexpr std::uint32_t kEntry = 38 + 13;
  std::string out = "ZOO 2.10 Archive.\x1a";
  out.resize(20, '\0');
  put32(out, 0xFDC4A7DC);
  put32(out, kHeader);
  put32(out, static_cast<std::uint32_t>(-static_cast<std::int32_t>(kHeader)));
  out += '\x01';  // version needed to unpack: 1.0
  out += '\x00';
  auto entry = [&out](std::uint32_t next, std::uint32_t dataAt, const std::string& name,
                      const std::string& bytes) {
    put32(out, 0xFDC4A7DC);
    out += '\x01';  // directory entry type 1
    out += '\x00';  // stored
    put32(out, next);
    put32(out, dataAt);
    put16(out, kDosDate);
    put16(out, kDosTime);
    put16(out, crc16(bytes));
    put32(out, static_cast<std::uint32_t>(bytes.size()));
    put32(out, static_cast<std::uint32_t>(bytes.size()));
    out += '\x01';
    out += '\x00';
    out += '\x00';  // not deleted
    out += '\x00';
    put32(out, 0);  // no comment
    put16(out, 0);
    out += name13(name);
  };
  for (const auto& [name, bytes] : members) {
    std::uint32_t at = static_cast<std::uint32_t>(out.size());
    std::uint32_t dataAt = at + kEntry;
    entry(dataAt + static_cast<std::uint32_t>(bytes.size()), dataAt, name, bytes);
    out += bytes;
  }
  entry(0, 0, "", "");  // the closing entry: no next one
  return out;
}

std::string storedArc(const Members& members) {
  std::string out;
  for (const auto& [name, bytes] : members) {
    out += '\x1a';
    out += '\x02';  // stored
    out += name13(name);
    put32(out, static_cast<std::uint32_t>(bytes.size()));
    put16(out, kDosDate);
    put16(out, kDosTime);
    put16(out, crc16(bytes));
    put32(out, static_cast<std::uint32_t>(bytes.size()));
    out += bytes;
  }
  out += '\x1a';
  out += '\x00';
  return out;
}

namespace {

// One stored member: a level-0 header as DOS packers wrote it, or a level-1
// header made on Unix that carries `mode` in an extended header (type 50).
std::string lzhMember(const std::string& name, const std::string& bytes, bool unix, unsigned mode) {
  std::string extended;
  if (unix) {
    extended = "\x50";
    put16(extended, mode);
    put16(extended, 0);  // no further extended header
  }
  std::string base = "-lh0-";
  put32(base, static_cast<std::uint32_t>(bytes.size() + extended.size()));
  put32(base, static_cast<std::uint32_t>(bytes.size()));
  put16(base, kDosTime);
  put16(base, kDosDate);
  base += '\x20';                  // attribute
  base += unix ? '\x01' : '\x00';  // header level
  base += static_cast<char>(name.size());
  base += name;
  put16(base, crc16(bytes));
  if (unix) {
    base += 'U';  // made on Unix
    put16(base, static_cast<std::uint32_t>(extended.size()));
  }
  unsigned sum = 0;
  for (unsigned char c : base) sum += c;
  std::string out;
  out += static_cast<char>(base.size());
  out += static_cast<char>(sum & 0xFF);
  return out + base + extended + bytes;
}

}  // namespace

std::string unixLzh(const Members& members, const std::vector<unsigned>& modes) {
  std::string out;
  for (std::size_t i = 0; i < members.size(); ++i)
    out +=
        lzhMember(members[i].first, members[i].second, true, i < modes.size() ? modes[i] : 0100644);
  return out + '\0';
}

std::string dosLzh(const Members& members) {
  std::string out;
  for (const auto& [name, bytes] : members) out += lzhMember(name, bytes, false, 0);
  return out + '\0';
}

std::string toolPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string list = path != nullptr ? path : "";
  std::size_t at = 0;
  while (at <= list.size()) {
    std::size_t stop = list.find(':', at);
    if (stop == std::string::npos) stop = list.size();
    std::string candidate = list.substr(at, stop - at) + "/" + name;
    if (stop > at && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    at = stop + 1;
  }
  return {};
}

std::string makeArchive(const TempDir& dir, const std::string& kind, const std::string& archive,
                        const Members& members) {
  std::string tool;
  std::vector<std::string> words;
  if (kind == "ZIP")
    tool = "zip", words = {"-X", "-q"};
  else if (kind == "ARJ")
    tool = "arj", words = {"a", "-2d", "-y"};
  else if (kind == "LZH")
    tool = "jlha", words = {"c1"};
  else if (kind == "ARC" || kind == "PAK")
    tool = "arc", words = {"a"};
  else
    return "no packer makes " + kind;
  std::string program = toolPath(tool);
  if (program.empty()) return tool + " is not installed";

  std::string work = "work-" + kind;
  std::string made = "made." + kind;  // arc wants an extension it knows to leave alone
  if (kind == "PAK") made = "made.ARC";
  words.push_back("../" + made);
  for (const auto& [name, bytes] : members) {
    dir.write(work + "/" + name, bytes);
    words.push_back(name);
  }
  RunOptions options;
  options.program = program;
  options.args = words;
  options.cwd = dir.file(work);
  RunResult result = runProgram(options);
  std::error_code ec;
  fs::remove_all(dir.file(work), ec);
  if (!dir.exists(made)) return tool + " made no archive: " + result.out + result.err;
  fs::rename(dir.file(made), dir.file(archive), ec);
  return ec ? "cannot rename " + made : "";
}

std::string standIn(const std::string& name) {
  return std::string(GLEANOR_LIBEXEC) + "/" + name;
}

}  // namespace gleanor::testing
