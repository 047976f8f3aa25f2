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
constexpr std::uint16_t kDosDate = kFixtureDosTime >> 16;
// The seconds of a DOS time count in steps of two, so the 3 in the low bits stands for 06. The
// halves come out as 0x1C65 for the date and 0x48A3 for the time.
constexpr std::uint16_t kDosTime = kFixtureDosTime & 0xFFFF;

// Low byte first, whatever the host's byte order: 0x1C65 becomes 65 1C. Bits above the low 16 are
// dropped without notice, so a size or count passed here has to fit in 16 bits.
void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

// The low half goes first, which is why the ZIP signature 0x04034B50 lands in the file as "PK" 03
// 04.
void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

// Bit-by-bit CRC-32 as ZIP uses it. Reading through unsigned char keeps bytes from 0x80 up from
// being sign-extended into the upper bits. Empty data gives 0.
std::uint32_t crc32(const std::string& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) {
    crc ^= byte;
    // The subtraction turns the low bit into a mask: all ones when it is 1, so the polynomial is
    // applied, and 0 when it is not.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The name field shared by ZOO and ARC: at most 12 characters, then zeros up to 13 bytes, so a
// terminator is there even for a name that was cut. "NODE.ZIP" gets five zeros.
std::string name13(const std::string& name) {
  std::string field = name.substr(0, 12);
  field.resize(13, '\0');
  return field;
}

}  // namespace

// Without a final inversion, empty data gives 0; the closing entry of storedZoo gets its CRC field
// that way.
std::uint16_t crc16(const std::string& data) {
  std::uint16_t crc = 0;
  for (unsigned char byte : data) {
    crc = static_cast<std::uint16_t>(crc ^ byte);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<std::uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
  }
  return crc;
}

// Local headers with their data grow in `out` while the matching directory records grow in
// `central`, which can only be appended once all the members are written. The data is stored, so
// the packed and the unpacked size are the same number, written twice.
std::string storedZip(const Members& members) {
  std::string out, central;
  for (const auto& [name, bytes] : members) {
    // Taken before the local header is written, because the directory record must point at that
    // header's first byte. A member "A" of 3 bytes takes 30 + 1 + 3 bytes, so the next one starts
    // at 34.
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
  // Must be read before `central` is appended: the end record gives the place where the directory
  // begins.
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
  // 20 bytes of text, the 4-byte tag, two 4-byte offsets and two version bytes make 34; this is
  // also where the first entry starts.
  constexpr std::uint32_t kHeader = 34;
  // The fixed fields that `entry` writes add up to 38 bytes and the name field to 13. A change to
  // the fields there has to change this sum too, or the data offsets go wrong.
  constexpr std::uint32_t kEntry = 38 + 13;
  std::string out = "ZOO 2.10 Archive.\x1a";
  out.resize(20, '\0');
  put32(out, 0xFDC4A7DC);
  put32(out, kHeader);
  // The two's complement of the offset before it, 0xFFFFFFDE for 34, so that the two fields add up
  // to 0 in 32 bits.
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
    // ZOO and ARC hold the date before the time, the reverse of ZIP.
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
    // Entries form a chain of absolute offsets. The first starts at 34 with its data at 85; with
    // 10 bytes of data its next entry is at 95, exactly where the following loop pass or the
    // closing entry writes.
    std::uint32_t at = static_cast<std::uint32_t>(out.size());
    std::uint32_t dataAt = at + kEntry;
    entry(dataAt + static_cast<std::uint32_t>(bytes.size()), dataAt, name, bytes);
    out += bytes;
  }
  entry(0, 0, "", "");  // the closing entry: no next one
  return out;
}

// ARC has no directory and no offsets: a reader gets from one 29-byte header to the next by the
// packed size, so each size must match the bytes appended. A mark with method 0 ends the archive,
// and stands alone when there are no members.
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

// The extended headers of levels 1 and 2 from the first size field on: each
// one's size, then its type and data, a size of 0 at the end.
std::string extendedHeaders(const std::vector<std::pair<unsigned, std::string>>& headers) {
  std::string out;
  for (const auto& [type, data] : headers) {
    // The size covers the type byte, the data and the two-byte size field that follows, hence the
    // 3. Two bytes of data give a size of 5.
    put16(out, static_cast<std::uint32_t>(3 + data.size()));
    out += static_cast<char>(type);
    out += data;
  }
  put16(out, 0);
  return out;
}

// Builds one header and its data. Level 2 returns early with a 16-bit header length and a CRC over
// the header; levels 0 and 1 share a base header with a one-byte length and checksum. The unpacked
// size and the data CRC come from `bytes`, even when `packed` supplies the data.
std::string lzhEntry(const LzhEntry& e) {
  std::string data = !e.packed.empty()     ? e.packed
                     : e.method == "-lh5-" ? literalLh5(e.bytes)
                     : e.method == "-lhd-" ? std::string()
                                           : e.bytes;
  std::string common = e.method;
  std::string sizes;
  put32(sizes, static_cast<std::uint32_t>(e.bytes.size()));
  std::string timeAndKind;
  put32(timeAndKind, e.time);
  timeAndKind += static_cast<char>(e.attribute);
  timeAndKind += static_cast<char>(e.level);
  std::uint16_t crc = e.method == "-lhd-" ? 0 : crc16(e.bytes);
  if (e.level == 2) {
    std::vector<std::pair<unsigned, std::string>> headers = {{0x00, std::string(2, '\0')},
                                                             {0x01, e.name}};
    headers.insert(headers.end(), e.extended.begin(), e.extended.end());
    std::string tail;
    put16(tail, crc);
    tail += e.os;
    tail += extendedHeaders(headers);
    // The whole header, these two length bytes included. For the name "A.TXT" and no further
    // extended headers it is 24 fixed bytes plus 15 of extended headers, 39.
    std::size_t length = 2 + common.size() + 4 + sizes.size() + timeAndKind.size() + tail.size();
    // The padding goes behind the closing size of 0 and is counted: 256 becomes 257, whose low
    // byte is 1. It has to happen before the length is written and the header CRC is taken.
    if (length % 256 == 0) tail += '\0', ++length;  // a first byte 0 would end the archive
    std::string header;
    put16(header, static_cast<std::uint32_t>(length));
    header += common;
    put32(header, static_cast<std::uint32_t>(data.size()));
    header += sizes + timeAndKind + tail;
    // Computed while the CRC field still holds its two zeros, then written over them; anything
    // added to the header later would make it wrong.
    std::uint16_t headerCrc = crc16(header);
    std::size_t crcAt = 27;  // behind the fixed 24 bytes, the first size field and type 00
    header[crcAt] = static_cast<char>(headerCrc & 0xFF);
    header[crcAt + 1] = static_cast<char>(headerCrc >> 8);
    return header + data;
  }
  // Level 1 splits this text: its first size field closes the base header, the rest follows
  // behind. Even without extended headers it is two bytes long, so the subtraction and the substr
  // calls below hold. With 100 bytes of data and 7 of extended headers the size field says 105.
  std::string extended = e.level == 1 ? extendedHeaders(e.extended) : std::string();
  std::string base = common;
  // Level 1 counts the extended headers behind the base header as packed data.
  put32(base, static_cast<std::uint32_t>(data.size() + (extended.size() - (e.level == 1 ? 2 : 0))));
  base += sizes + timeAndKind;
  base += static_cast<char>(e.name.size());
  base += e.name;
  put16(base, crc);
  if (e.level == 0) base += e.unixExtension;
  if (e.level == 1) base += e.os + extended.substr(0, 2);
  unsigned sum = 0;
  for (unsigned char c : base) sum += c;
  std::string out;
  // The length leaves out itself and the checksum byte. As one byte holds it, the name and the
  // extras must keep the base header within 255 bytes.
  out += static_cast<char>(base.size());
  out += static_cast<char>(sum & 0xFF);
  return out + base + (e.level == 1 ? extended.substr(2) : std::string()) + data;
}

}  // namespace

// The final zero sits where the next header's length would be and so ends the archive; no entries
// give just that byte.
std::string lzhArchive(const std::vector<LzhEntry>& entries) {
  std::string out;
  for (const LzhEntry& entry : entries) out += lzhEntry(entry);
  return out + '\0';
}

LzhEntry lzhFile(const std::string& name, const std::string& bytes, int level,
                 const std::string& method, char os) {
  LzhEntry e;
  e.name = name;
  e.bytes = bytes;
  e.level = level;
  e.method = method;
  e.os = os;
  // Level 2 counts seconds since 1970. The default DOS value, read that way, would be a day in
  // February 1985.
  if (level == 2) e.time = 773405106;
  return e;
}

std::string little16(unsigned value) {
  std::string out;
  put16(out, value);
  return out;
}

std::string little32(std::uint32_t value) {
  std::string out;
  put32(out, value);
  return out;
}

// Bits collect in `pending_` across calls, so a field may straddle bytes; put(5, 3) adds 1, 0, 1.
// Bits of `value` above the lowest `bits` are ignored. Returns itself so that calls can be
// chained.
LzhBits& LzhBits::put(std::uint32_t value, int bits) {
  for (int bit = bits - 1; bit >= 0; --bit) {
    pending_ = pending_ << 1 | ((value >> bit) & 1);
    if (++count_ == 8) out_ += static_cast<char>(pending_), pending_ = 0, count_ = 0;
  }
  return *this;
}

// Pads a copy and leaves the state alone, so more bits can follow. After put(5, 3) alone the
// result is the byte 0xA0.
std::string LzhBits::bytes() const {
  return count_ == 0 ? out_ : out_ + static_cast<char>(pending_ << (8 - count_));
}

// With all 256 literals at length 8, each one's code is the byte value itself, so the data goes
// out unchanged behind a 43-bit block header. One byte makes 51 bits, padded to 7 bytes. The block
// size has 16 bits, which sets the limit of 65535. Empty input gives no block at all.
std::string literalLh5(const std::string& bytes) {
  LzhBits bits;
  for (std::size_t at = 0; at < bytes.size(); at += 65535) {
    std::string block = bytes.substr(at, 65535);
    bits.put(static_cast<std::uint32_t>(block.size()), 16);
    bits.put(0, 5).put(10, 5);  // the lengths' code: only symbol 10, a length of 8
    bits.put(256, 9);           // 256 literal lengths, each of that one symbol
    bits.put(0, 4).put(0, 4);   // the positions' code: only symbol 0
    for (unsigned char c : block) bits.put(c, 8);
  }
  return bits.bytes();
}

std::string unixLzh(const Members& members, const std::vector<unsigned>& modes) {
  std::vector<LzhEntry> entries;
  for (std::size_t i = 0; i < members.size(); ++i) {
    // Modes pair with members by position; a member without one becomes a regular file with
    // rw-r--r--. The entries keep the default level 1, since level 0 would not write the extended
    // header that carries the mode.
    unsigned mode = i < modes.size() ? modes[i] : 0100644;
    std::string modeBytes;
    put16(modeBytes, mode);
    entries.push_back({.name = members[i].first,
                       .bytes = members[i].second,
                       .os = 'U',
                       .extended = {{0x50, modeBytes}}});
  }
  return lzhArchive(entries);
}

std::string dosLzh(const Members& members) {
  std::vector<LzhEntry> entries;
  for (const auto& [name, bytes] : members)
    entries.push_back({.name = name, .bytes = bytes, .level = 0});
  return lzhArchive(entries);
}

std::string toolPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string list = path != nullptr ? path : "";
  std::size_t at = 0;
  // The `<=` lets the last part be looked at when it ends the list; an unset or empty PATH passes
  // once and finds nothing. Empty parts, as between "::", are skipped, and the first match wins.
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
  // Looked up before anything is written, so a missing tool leaves `dir` untouched.
  std::string program = toolPath(tool);
  if (program.empty()) return tool + " is not installed";

  std::string work = "work-" + kind;
  std::string made = "made." + kind;  // arc wants an extension it knows to leave alone
  if (kind == "PAK") made = "made.ARC";
  // The packer runs inside the work folder, so the archive is one level up and the members go by
  // their bare names. The order is command and switches, archive, members.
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
  // Whether the archive exists decides on success, not the packer's exit code; the packer's own
  // output goes into the message.
  if (!dir.exists(made)) return tool + " made no archive: " + result.out + result.err;
  // Also sets `ec` anew, so a failed removal of the work folder is not reported as a failed
  // rename.
  fs::rename(dir.file(made), dir.file(archive), ec);
  return ec ? "cannot rename " + made : "";
}

std::string standIn(const std::string& name) {
  return std::string(GLEANOR_LIBEXEC) + "/" + name;
}

}  // namespace gleanor::testing
