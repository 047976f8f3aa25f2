// SPDX-License-Identifier: MIT
// The program's own LZH reader with any bytes as an archive. Whatever it takes
// as plain must hold what it promises (names without folders, none hidden,
// none twice when case is folded, data inside the file), and when it unpacks,
// every member lies in the private directory with its declared size and CRC;
// libarchive, whose road the reader stands in for, must then read the same
// archive without an error into the same members, bytes and dates.
//
// An input that begins "LH5:", "LH6:" or "LH7:" is coded data instead: a plain
// second decoder here finds what its whole blocks stand for, and they are
// packed into a level-2 header with that size and CRC, so that the reader and libarchive
// meet on any data, not only on data that passes a CRC by chance. The reader
// may leave such a member, but what it takes libarchive must read alike.
#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "archive/plain_lzh.h"
#include "archive/plain_zip.h"
#include "fuzz_support.h"
#include "platform/byte_file.h"
#include "platform/io_result.h"
#include "platform/private_dir.h"

namespace {

namespace own = gleanor::archive;
namespace platform = gleanor::platform;
using gleanor::fuzz::check;

std::string unpackedName;

std::uint16_t crc16(const std::string& data) {
  unsigned crc = 0;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return static_cast<std::uint16_t>(crc);
}

std::string folded(std::string name) {
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}

struct Read {
  std::string name;
  std::string bytes;
  std::int64_t modified = 0;
};

// The files libarchive reads from the archive, as the libarchive road keeps
// them (folders and hidden names passed over); false on any error.
bool readByLibarchive(const std::uint8_t* data, std::size_t size, std::vector<Read>& files) {
  struct archive* reader = archive_read_new();
  archive_read_support_format_lha(reader);
  bool whole = archive_read_open_memory(reader, data, size) == ARCHIVE_OK;
  struct archive_entry* entry = nullptr;
  int status = ARCHIVE_OK;
  while (whole && (status = archive_read_next_header(reader, &entry)) == ARCHIVE_OK) {
    const char* path = archive_entry_pathname(entry);
    std::string name = path != nullptr ? path : "";
    if (archive_entry_filetype(entry) == AE_IFDIR || own::keptMemberName(name).empty()) continue;
    Read file{name, {}, archive_entry_mtime(entry)};
    char block[16384];
    la_ssize_t got;
    while ((got = archive_read_data(reader, block, sizeof block)) > 0)
      file.bytes.append(block, static_cast<std::size_t>(got));
    whole = got == 0 && archive_entry_filetype(entry) == AE_IFREG;
    files.push_back(std::move(file));
  }
  whole = whole && status == ARCHIVE_EOF;
  archive_read_free(reader);
  return whole;
}

void put(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
}

// A level-2 archive of one member of `method`, coded as `data`.
std::string codedArchive(char method, const std::string& data, std::uint32_t size,
                         std::uint16_t crc) {
  std::string header;
  put(header, 0, 2);  // its length, set below
  header += std::string("-lh") + method + "-";
  put(header, static_cast<std::uint32_t>(data.size()), 4);
  put(header, size, 4);
  put(header, 773405106, 4);  // 1994-07-05
  header += '\x20';
  header += '\x02';
  put(header, crc, 2);
  header += 'M';
  put(header, 5, 2);  // the header CRC, 0 while it is taken
  header += '\x00';
  put(header, 0, 2);
  put(header, 8, 2);  // the name
  header += '\x01';
  header += "A.TXT";
  put(header, 0, 2);
  header[0] = static_cast<char>(header.size());
  std::uint16_t headerCrc = crc16(header);
  header[27] = static_cast<char>(headerCrc & 0xFF);
  header[28] = static_cast<char>(headerCrc >> 8);
  return header + data + '\0';
}

// A second decoder of -lhN- data, written plainly from the format: bit by
// bit, each code searched length by length, until fewer bits are left than a
// block's symbol count takes. It may decode data libarchive fails on; what it
// gives is only a guess of the member's bytes.
class SecondDecoder {
 public:
  SecondDecoder(const std::string& data, int windowBits)
      : data_(data), positionSymbols_(windowBits + 1), positionBits_(windowBits == 13 ? 4 : 5) {}

  // The bytes of the whole blocks, and in `usedBytes` the data they take.
  std::string run(std::size_t most, std::size_t& usedBytes) {
    std::string out;
    std::size_t whole = 0;
    usedBytes = 0;
    while (data_.size() * 8 - std::min(at_, data_.size() * 8) >= 16 && out.size() < most) {
      unsigned count = bits(16);
      if (count == 0 || !shortCode(lengthCode_, 19, 5, true) || !literalCode() ||
          !shortCode(positions_, positionSymbols_, positionBits_, false))
        break;
      for (; count > 0 && out.size() < most; --count) {
        int symbol = symbolOf(literals_);
        if (symbol < 0) break;
        if (symbol < 256) {
          out += static_cast<char>(symbol);
          continue;
        }
        int slot = symbolOf(positions_);
        if (slot < 0) break;
        std::size_t distance = slot <= 1 ? slot : (std::size_t{1} << (slot - 1)) + bits(slot - 1);
        for (int i = 0; i < symbol - 253; ++i)
          out += distance < out.size() ? out[out.size() - distance - 1] : ' ';
      }
      if (count > 0 || at_ > data_.size() * 8) break;
      whole = out.size();
      usedBytes = (at_ + 7) / 8;
    }
    out.resize(whole);
    return out;
  }

 private:
  struct Code {
    int only = -1;  // a code of one symbol and no bits
    std::vector<std::vector<int>> byLength = std::vector<std::vector<int>>(17);
  };

  unsigned bits(int count) {
    unsigned value = 0;
    for (; count > 0; --count, ++at_) {
      unsigned bit = 0;
      if (at_ < data_.size() * 8)
        bit = (static_cast<unsigned char>(data_[at_ / 8]) >> (7 - at_ % 8)) & 1;
      value = value << 1 | bit;
    }
    return value;
  }

  int symbolOf(const Code& code) {
    if (code.only >= 0) return code.only;
    unsigned value = 0, first = 0;
    for (int length = 1; length <= 16; ++length) {
      value = value << 1 | bits(1);
      unsigned count = static_cast<unsigned>(code.byLength[length].size());
      if (value - first < count) return code.byLength[length][value - first];
      first = (first + count) << 1;
    }
    return -1;
  }

  static void setLengths(Code& code, const std::vector<int>& lengths) {
    code = Code();
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol)
      if (lengths[symbol] > 0) code.byLength[lengths[symbol]].push_back(static_cast<int>(symbol));
  }

  bool shortCode(Code& code, int symbols, int countBits, bool zerosAfterThird) {
    int n = static_cast<int>(bits(countBits));
    if (n == 0) {
      code = Code();
      code.only = static_cast<int>(bits(countBits));
      return code.only < symbols;
    }
    if (n > symbols) return false;
    std::vector<int> lengths(symbols, 0);
    for (int i = 0; i < n;) {
      int length = static_cast<int>(bits(3));
      if (length == 7)
        while (bits(1) == 1)
          if (++length > 16) return false;
      lengths[i++] = length;
      if (zerosAfterThird && i == 3) {
        int zeros = static_cast<int>(bits(2));
        if (zeros > n - 3) return false;
        i += zeros;
      }
    }
    setLengths(code, lengths);
    return true;
  }

  bool literalCode() {
    int n = static_cast<int>(bits(9));
    if (n == 0) {
      literals_ = Code();
      literals_.only = static_cast<int>(bits(9));
      return literals_.only < 510;
    }
    if (n > 510) return false;
    std::vector<int> lengths(510, 0);
    for (int i = 0; i < n;) {
      int symbol = symbolOf(lengthCode_);
      if (symbol < 0) return false;
      if (symbol > 2) {
        lengths[i++] = symbol - 2;
        continue;
      }
      int zeros = symbol == 0   ? 1
                  : symbol == 1 ? static_cast<int>(bits(4)) + 3
                                : static_cast<int>(bits(9)) + 20;
      if (zeros > n - i) return false;
      i += zeros;
    }
    setLengths(literals_, lengths);
    return true;
  }

  const std::string& data_;
  std::size_t at_ = 0;  // in bits
  int positionSymbols_, positionBits_;
  Code lengthCode_, literals_, positions_;
};

// What libarchive makes of the one member of an archive; false on any error.
bool decodeByLibarchive(const std::string& archive, std::string& bytes) {
  struct archive* reader = archive_read_new();
  archive_read_support_format_lha(reader);
  struct archive_entry* entry = nullptr;
  bool whole = archive_read_open_memory(reader, archive.data(), archive.size()) == ARCHIVE_OK &&
               archive_read_next_header(reader, &entry) == ARCHIVE_OK;
  la_ssize_t got = 0;
  char block[16384];
  while (whole && (got = archive_read_data(reader, block, sizeof block)) > 0)
    bytes.append(block, static_cast<std::size_t>(got));
  whole = whole && got == 0;
  archive_read_free(reader);
  return whole;
}

own::PlainLzhEnd unpackOwn(const std::string& name, own::PlainLzh& lzh) {
  platform::ByteFile file;
  platform::openByteRead(file, name);
  check(platform::fetchIoResult() == 0, "archive opened");
  lzh = own::readPlainLzhHeaders(file, platform::byteFileSize(file), 10000);
  auto later = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  own::PlainLzhEnd end =
      lzh.plain ? own::unpackPlainLzh(file, lzh, 0, nullptr, later) : own::PlainLzhEnd::notPlain;
  platform::closeByte(file);
  platform::fetchIoResult();
  return end;
}

void fuzzCoded(char method, const std::string& data) {
  int windowBits = method == '5' ? 13 : method == '6' ? 15 : 16;
  // Only the whole blocks, so that no bytes are left over behind them.
  std::size_t usedBytes = 0;
  std::string guess = SecondDecoder(data, windowBits).run(1 << 20, usedBytes);
  if (guess.empty()) return;
  std::string archive = codedArchive(method, data.substr(0, usedBytes),
                                     static_cast<std::uint32_t>(guess.size()), crc16(guess));
  std::string path = gleanor::fuzz::inPrivate("CODED.LZH");
  gleanor::fuzz::writeFile(path, archive);
  own::PlainLzh lzh;
  if (unpackOwn(path, lzh) == own::PlainLzhEnd::unpacked) {
    std::string read;
    check(decodeByLibarchive(archive, read), "libarchive reads the member the reader took");
    check(gleanor::fuzz::readFile(unpackedName + "/A.TXT") == read, "the bytes libarchive reads");
  }
  platform::emptyPrivateDirectory();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gleanor::fuzz::makePrivateDirectory();
  unpackedName = gleanor::fuzz::makeRunPrivateDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (char method : {'5', '6', '7'}) {
    if (input.starts_with(std::string("LH") + method + ":")) {
      fuzzCoded(method, std::string(input.substr(4)));
      return 0;
    }
  }
  std::string path = gleanor::fuzz::inPrivate("IN.LZH");
  gleanor::fuzz::writeFile(path, std::string(reinterpret_cast<const char*>(data), size));
  platform::ByteFile file;
  platform::openByteRead(file, path);
  check(platform::fetchIoResult() == 0, "archive opened");
  std::int64_t length = platform::byteFileSize(file);
  own::PlainLzh lzh = own::readPlainLzhHeaders(file, length, 10000);
  if (lzh.plain) {
    std::set<std::string> names;
    for (const own::PlainLzhMember& member : lzh.members) {
      check(own::plainMemberName(member.name) && member.name.find('/') == std::string::npos &&
                member.name.front() != '.',
            "member name kept as a file of the directory");
      check(names.insert(folded(member.name)).second, "no name twice, case folded");
      check(member.dataAt + member.packed <= length, "member data inside the file");
      check(member.method != '0' || member.packed == member.size, "stored member whole");
    }
    check(lzh.entries >= lzh.members.size(), "every member counted");
    auto later = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    if (own::unpackPlainLzh(file, lzh, 0, nullptr, later) == own::PlainLzhEnd::unpacked) {
      std::vector<Read> read;
      check(readByLibarchive(data, size, read), "libarchive reads what the reader unpacked");
      check(read.size() == lzh.members.size(), "libarchive keeps as many members");
      for (std::size_t i = 0; i < lzh.members.size(); ++i) {
        const own::PlainLzhMember& member = lzh.members[i];
        std::string bytes = gleanor::fuzz::readFile(unpackedName + "/" + member.name);
        check(bytes.size() == member.size && crc16(bytes) == member.crc, "member unpacked whole");
        gleanor::fuzz::checkEqual(read[i].name, member.name, "libarchive's name");
        check(read[i].bytes == bytes, "libarchive's bytes");
        check(read[i].modified == member.modified, "libarchive's date");
      }
    }
    platform::emptyPrivateDirectory();
  }
  platform::closeByte(file);
  platform::fetchIoResult();
  return 0;
}
