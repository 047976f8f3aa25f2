// SPDX-License-Identifier: MIT
// The plain LZH reader (see plain_lzh.h). It reads through the platform's
// byte files and writes through the private directory's own calls; its
// buffers are held per thread and have a fixed size.
//
// Where it must agree with the libarchive road it takes that road's rules:
// the header sum of levels 0 and 1, the header CRC of level 2, the CRC-16 of
// every member, the member's bits used up to the last byte, names as stored,
// dates as DOS local time or Unix time. Where libarchive would fail on an
// archive that is whole, the packer decides, so such archives are left too.
#include "archive/plain_lzh.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>

#include "archive/byte_fields.h"
#include "archive/plain_zip.h"
#include "platform/private_dir.h"
#include "platform/system.h"

namespace gleanor::archive {

namespace {

using Clock = std::chrono::steady_clock;

// A level 2 header is at most this long; extended headers of level 1 are
// held to the same.
constexpr std::size_t kMostHeaderBytes = 65535;
constexpr std::size_t kBaseBytes = 22;  // method, sizes, date, attribute, level, name length
constexpr std::size_t kLevel2Bytes = 24;
constexpr std::size_t kBlock = 64 * 1024;
constexpr std::size_t kMostWindow = 64 * 1024;
constexpr std::size_t kLongestMatch = 256;
constexpr unsigned kAttributeArchive = 0x20;
constexpr unsigned kUnixTypeMask = 0170000;
constexpr unsigned kUnixRegular = 0100000;
constexpr unsigned kUnixDirectory = 0040000;
// Times from 2038 on: readers that take them as signed see 1901.
constexpr std::uint32_t kLatestTime = 0x7FFFFFFF;

// Extended headers of levels 1 and 2 that the reader knows.
constexpr unsigned kExtHeaderCrc = 0x00;
constexpr unsigned kExtName = 0x01;
constexpr unsigned kExtFolder = 0x02;
constexpr unsigned kExtDosAttribute = 0x40;
constexpr unsigned kExtUnixMode = 0x50;
constexpr unsigned kExtUnixOwner = 0x51;
constexpr unsigned kExtUnixGroupName = 0x52;
constexpr unsigned kExtUnixUserName = 0x53;
constexpr unsigned kExtUnixTime = 0x54;

// The CRC-16 of LZH (polynomial A001, reflected, start 0), eight bytes a step.
struct Crc16Tables {
  std::uint16_t table[8][256];
  constexpr Crc16Tables() : table{} {
    for (unsigned byte = 0; byte < 256; ++byte) {
      unsigned crc = byte;
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1;
      table[0][byte] = static_cast<std::uint16_t>(crc);
    }
    for (int k = 1; k < 8; ++k)
      for (unsigned byte = 0; byte < 256; ++byte)
        table[k][byte] = static_cast<std::uint16_t>((table[k - 1][byte] >> 8) ^
                                                    table[0][table[k - 1][byte] & 0xFF]);
  }
};
constexpr Crc16Tables kCrc16;

std::uint16_t crc16(std::uint16_t crc, const unsigned char* data, std::size_t size) {
  const auto& t = kCrc16.table;
  unsigned value = crc;
  for (; size >= 8; size -= 8, data += 8) {
    unsigned low = value ^ (data[0] | data[1] << 8);
    value = t[7][low & 0xFF] ^ t[6][low >> 8] ^ t[5][data[2]] ^ t[4][data[3]] ^ t[3][data[4]] ^
            t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
  }
  for (; size > 0; --size) value = (value >> 8) ^ t[0][(value ^ *data++) & 0xFF];
  return static_cast<std::uint16_t>(value);
}

// DOS dates the packers write: a day that exists in form, seconds below 60.
bool plainDosTime(std::uint32_t packed) {
  unsigned month = (packed >> 21) & 0x0F, day = (packed >> 16) & 0x1F;
  unsigned hour = (packed >> 11) & 0x1F, minute = (packed >> 5) & 0x3F, seconds = packed & 0x1F;
  return month >= 1 && month <= 12 && day >= 1 && hour <= 23 && minute <= 59 && seconds <= 29;
}

// The bytes of one header, read as far as its parts need.
class HeaderBytes {
 public:
  HeaderBytes(platform::ByteFile& file, std::int64_t at, std::int64_t fileSize, std::string& buffer)
      : file_(file), at_(at), left_(fileSize - at), bytes_(buffer) {
    bytes_.clear();
  }
  // False when the header would pass the file's end or the most a header holds.
  bool need(std::size_t count) {
    if (count <= bytes_.size()) return true;
    if (count > kMostHeaderBytes || static_cast<std::int64_t>(count) > left_) return false;
    // One read takes in most headers whole.
    std::size_t want = std::max<std::size_t>(count, 512);
    if (static_cast<std::int64_t>(want) > left_) want = static_cast<std::size_t>(left_);
    std::size_t had = bytes_.size();
    bytes_.resize(want);
    if (readAt(file_, at_ + static_cast<std::int64_t>(had), bytes_.data() + had, want - had))
      return true;
    // What a failed read left is nothing to go on.
    bytes_.clear();
    left_ = 0;
    return false;
  }
  const unsigned char* data() const {
    return reinterpret_cast<const unsigned char*>(bytes_.data());
  }

 private:
  platform::ByteFile& file_;
  std::int64_t at_;
  std::int64_t left_;
  std::string& bytes_;
};

struct Header {
  std::size_t length = 0;    // with its extended headers
  std::uint32_t packed = 0;  // the data behind it
  std::uint32_t size = 0;
  std::uint16_t crc = 0;
  char method = 0;  // '0', '5', '6', '7', or 'd' for a folder
  int level = 0;
  std::int64_t modified = 0;
  std::string folder;  // from the extended header, "/" its separator
  std::string name;
  bool modeSet = false;
  unsigned mode = 0;
};

bool plainTime(std::uint32_t seconds, std::int64_t& modified) {
  modified = seconds;
  return seconds <= kLatestTime;
}

// The extended headers from `at` (the first size field) on, each within
// `limit` bytes as libarchive counts them; `end` is set behind the closing
// size field and `crcAt` to the header CRC's offset (0: none). False when one
// is not plain.
bool readExtended(HeaderBytes& h, std::size_t at, std::size_t limit, int level, Header& header,
                  std::size_t& end, std::size_t& crcAt) {
  std::bitset<256> seen;
  std::size_t counted = 2;
  for (;;) {
    if (!h.need(at + 2)) return false;
    std::size_t size = little(h.data() + at, 2);
    if (size == 0) {
      end = at + 2;
      return true;
    }
    if (size < 3 || counted + size > limit || !h.need(at + size)) return false;
    counted += size;
    unsigned type = h.data()[at + 2];
    const unsigned char* data = h.data() + at + 3;
    std::size_t length = size - 3;
    if (seen[type]) return false;
    seen[type] = true;
    std::string_view text(reinterpret_cast<const char*>(data), length);
    switch (type) {
      case kExtHeaderCrc:
        if (length != 2) return false;
        crcAt = at + 3;
        break;
      case kExtName:
        // Level 1 names its member in the base header; a folder's is empty.
        if (level != 2) return false;
        header.name = std::string(text);
        break;
      case kExtFolder:
        if (length == 0 || data[length - 1] != 0xFF) return false;
        header.folder = std::string(text);
        std::replace(header.folder.begin(), header.folder.end(), '\xFF', '/');
        break;
      case kExtDosAttribute:
        if (length != 2 || (little(data, 2) & ~kAttributeArchive) != 0) return false;
        break;
      case kExtUnixMode:
        if (length != 2) return false;
        header.mode = little(data, 2);
        header.modeSet = true;
        break;
      case kExtUnixOwner:
        if (length != 4) return false;
        break;
      case kExtUnixGroupName:
      case kExtUnixUserName:
        break;
      case kExtUnixTime:
        if (length != 4 || !plainTime(little(data, 4), header.modified)) return false;
        break;
      default:
        return false;
    }
    at += size;
  }
}

bool plainOs(unsigned os) {
  return os == 0 || os == 'M' || os == 'U';  // generic (jlha), MS-DOS, Unix
}

bool readLevel0(HeaderBytes& h, Header& header) {
  std::size_t length = h.data()[0] + 2u;
  std::size_t nameBytes = h.data()[21];
  if (length < kBaseBytes + 2 + nameBytes || nameBytes > 221 || !h.need(length)) return false;
  const unsigned char* p = h.data();
  unsigned sum = 0;
  for (std::size_t i = 2; i < length; ++i) sum += p[i];
  if ((sum & 0xFF) != p[1]) return false;
  header.length = length;
  header.name.assign(reinterpret_cast<const char*>(p + kBaseBytes), nameBytes);
  header.crc = static_cast<std::uint16_t>(little(p + kBaseBytes + nameBytes, 2));
  std::size_t extended = length - (kBaseBytes + 2 + nameBytes);
  if (extended == 0) return true;
  // Only the Unix extension of LHa for UNIX: 'U', a version, time, mode, owner.
  const unsigned char* unix = p + kBaseBytes + 2 + nameBytes;
  if (extended != 12 || unix[0] != 'U' || !plainTime(little(unix + 2, 4), header.modified))
    return false;
  header.mode = little(unix + 6, 2);
  header.modeSet = true;
  return true;
}

bool readLevel1(HeaderBytes& h, Header& header) {
  std::size_t length = h.data()[0] + 2u;
  std::size_t nameBytes = h.data()[21];
  // Name, CRC, OS and the first size field, nothing else.
  if (length != kBaseBytes + 5 + nameBytes || !h.need(length)) return false;
  const unsigned char* p = h.data();
  unsigned sum = 0;
  for (std::size_t i = 2; i < length; ++i) sum += p[i];
  if ((sum & 0xFF) != p[1] || !plainOs(p[kBaseBytes + 2 + nameBytes])) return false;
  header.name.assign(reinterpret_cast<const char*>(p + kBaseBytes), nameBytes);
  header.crc = static_cast<std::uint16_t>(little(p + kBaseBytes + nameBytes, 2));
  // The packed size counts the extended headers; libarchive does not check
  // the header CRC of this level, so neither does the reader.
  std::size_t end = 0, crcAt = 0;
  if (!readExtended(h, length - 2, std::size_t{header.packed} + 2, 1, header, end, crcAt))
    return false;
  header.length = end;
  header.packed -= static_cast<std::uint32_t>(end - length);
  return true;
}

bool readLevel2(HeaderBytes& h, Header& header) {
  std::size_t length = little(h.data(), 2);
  if (length < kLevel2Bytes || !h.need(length)) return false;
  const unsigned char* p = h.data();
  header.crc = static_cast<std::uint16_t>(little(p + 21, 2));
  if (!plainOs(p[23]) || !plainTime(little(p + 15, 4), header.modified)) return false;
  std::size_t end = 0, crcAt = 0;
  if (!readExtended(h, kLevel2Bytes, length - kLevel2Bytes, 2, header, end, crcAt) || crcAt == 0 ||
      end > length || length - end > 1)
    return false;
  // The header's CRC covers all of it, its own two bytes taken as 0.
  p = h.data();
  static constexpr unsigned char kZeros[2] = {0, 0};
  std::uint16_t crc = crc16(0, p, crcAt);
  crc = crc16(crc, kZeros, 2);
  crc = crc16(crc, p + crcAt + 2, length - crcAt - 2);
  if (crc != little(p + crcAt, 2)) return false;
  header.length = length;
  return true;
}

// One header at the start of `h`; false when it is not plain.
bool readHeader(HeaderBytes& h, Header& header) {
  if (!h.need(kBaseBytes)) return false;
  const unsigned char* p = h.data();
  if (std::memcmp(p + 2, "-lh", 3) != 0 || p[6] != '-') return false;
  header.method = static_cast<char>(p[5]);
  if (std::string_view("0567d").find(header.method) == std::string_view::npos) return false;
  header.packed = little(p + 7, 4);
  header.size = little(p + 11, 4);
  unsigned attribute = p[19];
  std::uint32_t dosTime = little(p + 17, 2) << 16 | little(p + 15, 2);
  header.level = p[20];
  switch (header.level) {
    case 0:
      if ((attribute & ~kAttributeArchive) != 0 || !plainDosTime(dosTime)) return false;
      header.modified = platform::secondsOfLocalPackedTime(dosTime);
      return readLevel0(h, header);
    case 1:
      if (attribute != kAttributeArchive || !plainDosTime(dosTime)) return false;
      header.modified = platform::secondsOfLocalPackedTime(dosTime);
      return readLevel1(h, header);
    case 2:
      return attribute == kAttributeArchive && readLevel2(h, header);
    default:
      return false;
  }
}

// A folder the libarchive road passes over: a name of plain parts.
bool plainFolder(const Header& header) {
  std::string path = header.folder + header.name;
  if (header.level == 0) std::replace(path.begin(), path.end(), '\\', '/');
  if (header.packed != 0 || header.size != 0 || !plainMemberName(path) ||
      (header.modeSet && (header.mode & kUnixTypeMask) != kUnixDirectory))
    return false;
  if (path.back() == '/') path.pop_back();
  std::string_view rest = path;
  for (;;) {
    std::string_view part = rest.substr(0, rest.find('/'));
    if (part.empty() || part == "." || part == ".." || part.find('|') != part.npos) return false;
    if (part.size() == rest.size()) return true;
    rest.remove_prefix(part.size() + 1);
  }
}

// A file the stand-in writes under the name it has in the archive.
bool plainFile(const Header& header) {
  const std::string& name = header.name;
  return header.folder.empty() && plainMemberName(name) && name.find('/') == name.npos &&
         name.find('|') == name.npos &&
         (!header.modeSet || (header.mode & kUnixTypeMask) == kUnixRegular);
}

// Where a member's bytes go: its file, with their CRC, and the checks an
// unpack makes between its blocks.
struct Sink {
  platform::PrivateFileOut& out;
  const std::atomic<bool>* stop;
  Clock::time_point deadline;
  std::uint16_t crc = 0;
  PlainLzhEnd end = PlainLzhEnd::notPlain;  // why put() said no

  bool put(const unsigned char* data, std::size_t size) {
    crc = crc16(crc, data, size);
    if (platform::writePrivateFile(out, data, size) != 0) return false;
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
      end = PlainLzhEnd::stopped;
      return false;
    }
    if (Clock::now() >= deadline) {
      end = PlainLzhEnd::deadlinePassed;
      return false;
    }
    return true;
  }
};

// A canonical Huffman code as LZH builds it (codes by length, then by
// symbol) in lookup tables: `root` bits index the first; a longer code
// continues in a table of `sub` bits behind it.
constexpr std::uint32_t kLink = 0x80000000u;
constexpr int kCodeEntries = 8192;
struct Code {
  int root = 1;
  int sub = 0;
  std::array<std::uint32_t, kCodeEntries> entry;  // symbol | length << 16, or kLink | table
};

// A code of one symbol that takes no bits.
void singleSymbol(Code& code, unsigned symbol) {
  code.root = 1;
  code.sub = 0;
  code.entry[0] = code.entry[1] = symbol;
}

// False unless the lengths make a complete code, as every LZH code is.
bool buildCode(Code& code, const unsigned char* lengths, int symbols, int mostRoot) {
  int count[17] = {};
  for (int i = 0; i < symbols; ++i) ++count[lengths[i]];
  count[0] = 0;
  std::uint32_t room = 0;
  int longest = 0;
  for (int length = 1; length <= 16; ++length) {
    room += static_cast<std::uint32_t>(count[length]) << (16 - length);
    if (count[length] != 0) longest = length;
  }
  if (room != 1u << 16) return false;
  code.root = std::min(longest, mostRoot);
  code.sub = longest - code.root;
  std::uint32_t next[17] = {};
  for (int length = 1, first = 0; length <= 16; ++length) {
    first = (first + count[length - 1]) << 1;
    next[length] = static_cast<std::uint32_t>(first);
  }
  std::size_t used = std::size_t{1} << code.root;
  std::fill_n(code.entry.begin(), used, 0u);
  for (int symbol = 0; symbol < symbols; ++symbol) {
    int length = lengths[symbol];
    if (length == 0) continue;
    std::uint32_t bits = next[length]++;
    std::uint32_t value = static_cast<std::uint32_t>(symbol) | static_cast<std::uint32_t>(length)
                                                                   << 16;
    if (length <= code.root) {
      std::size_t from = std::size_t{bits} << (code.root - length);
      std::fill_n(code.entry.begin() + from, std::size_t{1} << (code.root - length), value);
      continue;
    }
    std::uint32_t& link = code.entry[bits >> (length - code.root)];
    if ((link & kLink) == 0) {
      if (used + (std::size_t{1} << code.sub) > kCodeEntries) return false;
      link = kLink | static_cast<std::uint32_t>(used);
      std::fill_n(code.entry.begin() + used, std::size_t{1} << code.sub, 0u);
      used += std::size_t{1} << code.sub;
    }
    int tail = length - code.root;
    std::size_t span = std::size_t{1} << (code.sub - tail);
    std::size_t from = (link & 0xFFFF) + (bits & ((1u << tail) - 1)) * span;
    std::fill_n(code.entry.begin() + from, span, value);
  }
  return true;
}

constexpr int kLiteralSymbols = 510;  // 256 bytes, then match lengths 3..256
constexpr int kLengthSymbols = 19;
constexpr int kLiteralRoot = 12;
constexpr int kShortRoot = 10;

// Decodes one -lh5-, -lh6- or -lh7- member: the packed bytes stream in a
// block at a time, the bytes come out through the window into the sink.
class Decoder {
 public:
  Decoder()
      : in_(std::make_unique_for_overwrite<unsigned char[]>(kBlock + 8)),
        out_(std::make_unique_for_overwrite<unsigned char[]>(kMostWindow + kBlock + kLongestMatch +
                                                             16)) {}

  bool stored(platform::ByteFile& file, const PlainLzhMember& member, Sink& sink) {
    std::int64_t at = member.dataAt;
    for (std::uint32_t left = member.packed; left > 0;) {
      std::size_t step = std::min<std::size_t>(left, kBlock);
      if (!readAt(file, at, in_.get(), step) || !sink.put(in_.get(), step)) return false;
      at += static_cast<std::int64_t>(step);
      left -= static_cast<std::uint32_t>(step);
    }
    return sink.crc == member.crc;
  }

  bool decode(platform::ByteFile& file, const PlainLzhMember& member, Sink& sink) {
    file_ = &file;
    next_ = member.dataAt;
    left_ = member.packed;
    totalBits_ = std::uint64_t{member.packed} * 8;
    at_ = end_ = in_.get();
    bits_ = 0;
    count_ = 0;
    fed_ = 0;
    failed_ = false;
    blockLeft_ = 0;
    // The position code: one symbol per bit of the window and one more.
    int windowBits = member.method == '5' ? 13 : member.method == '6' ? 15 : 16;
    positionSymbols_ = windowBits + 1;
    positionCountBits_ = windowBits == 13 ? 4 : 5;
    std::size_t window = std::size_t{1} << windowBits;

    unsigned char* out = out_.get();
    std::size_t at = 0, written = 0;
    std::uint64_t made = 0;
    const std::uint64_t size = member.size;
    while (made < size) {
      if (blockLeft_ == 0 && !readBlock()) return false;
      if (!decodeSymbols(out, at, made, size, window + kBlock)) return false;
      if (at >= window + kBlock) {
        if (!sink.put(out + written, at - written)) return false;
        std::memmove(out, out + at - window, window);
        at = written = window;
      }
    }
    if (at > written && !sink.put(out + written, at - written)) return false;
    // Every block ended, and nothing but the last byte's padding left over.
    return blockLeft_ == 0 && !failed_ && used() <= totalBits_ && totalBits_ - used() < 8 &&
           sink.crc == member.crc;
  }

 private:
  // The block's symbols until it ends, the member is whole or the output
  // reaches `full`; the bit state is held in locals meanwhile, out of reach of
  // the bytes written. False when a match is not plain.
  bool decodeSymbols(unsigned char* out, std::size_t& at, std::uint64_t& made, std::uint64_t size,
                     std::size_t full) {
    std::uint64_t bits = bits_, fed = fed_;
    int count = count_;
    const unsigned char* in = at_;
    const unsigned char* end = end_;
    // The codes' shapes in locals too: stores of bytes could change them for all
    // the compiler knows.
    struct Lookup {
      const std::uint32_t* entry;
      int root, sub;
    };
    const Lookup literals{literals_.entry.data(), literals_.root, literals_.sub};
    const Lookup positions{positions_.entry.data(), positions_.root, positions_.sub};
    auto symbolOf = [&bits, &count](const Lookup& code) {
      std::uint32_t value = code.entry[bits >> (64 - code.root)];
      if ((value & kLink) != 0)
        value = code.entry[(value & 0xFFFF) + ((bits << code.root) >> (64 - code.sub))];
      int length = static_cast<int>(value >> 16);
      bits <<= length;
      count -= length;
      return value & 0xFFFF;
    };
    unsigned left = blockLeft_;
    bool plain = true;
    for (; left > 0 && made < size && at < full; --left) {
      if (end - in >= 8) {
        refillFrom(in, bits, count, fed);
      } else {
        bits_ = bits, count_ = count, at_ = in, fed_ = fed;
        plain = refillSlowly();
        bits = bits_, count = count_, in = at_, end = end_, fed = fed_;
        if (!plain) break;
      }
      unsigned symbol = symbolOf(literals);
      if (symbol < 256) {
        out[at++] = static_cast<unsigned char>(symbol);
        ++made;
        continue;
      }
      std::size_t length = symbol - 253;
      unsigned slot = symbolOf(positions);
      std::size_t distance = slot;
      if (slot > 1) {
        int extra = static_cast<int>(slot) - 1;
        distance = (std::size_t{1} << extra) + static_cast<std::size_t>(bits >> (64 - extra));
        bits <<= extra;
        count -= extra;
      }
      // A match from before the member's start, or past its end: not plain.
      if (distance >= made || length > size - made) {
        plain = false;
        break;
      }
      copyMatch(out + at, distance + 1, length);
      at += length;
      made += length;
    }
    bits_ = bits, count_ = count, at_ = in, fed_ = fed;
    blockLeft_ = left;
    return plain;
  }

  // Tops the bits up to 56 or more from eight bytes in hand (those not
  // counted yet come again next time, the same).
  static void refillFrom(const unsigned char*& in, std::uint64_t& bits, int& count,
                         std::uint64_t& fed) {
    std::uint64_t next;
    std::memcpy(&next, in, 8);
    bits |= __builtin_bswap64(next) >> count;
    int bytes = (63 - count) >> 3;
    in += bytes;
    fed += static_cast<std::uint64_t>(bytes);
    count |= 56;
  }

  // At least 56 bits in hand; past the packed bytes zeros come in, counted
  // as read, so that reading past the end shows.
  void refill() {
    if (end_ - at_ >= 8)
      refillFrom(at_, bits_, count_, fed_);
    else
      refillSlowly();
  }
  // Near the end of the packed bytes in hand: a byte at a time, the next block
  // read when they are used up.
  // False once the data could not be read, or so many zeros came in that some
  // were surely used: the member is not plain, and no more is decoded.
  [[gnu::noinline]] bool refillSlowly() {
    while (count_ < 56) {
      if (at_ == end_ && left_ > 0) {
        std::size_t step = std::min<std::size_t>(left_, kBlock);
        if (!readAt(*file_, next_, in_.get(), step)) {
          failed_ = true;
          std::memset(in_.get(), 0, step);
        }
        next_ += static_cast<std::int64_t>(step);
        left_ -= static_cast<std::uint32_t>(step);
        at_ = in_.get();
        end_ = at_ + step;
        if (step >= 8) {
          refill();
          break;
        }
      }
      if (at_ < end_) bits_ |= std::uint64_t{*at_++} << (56 - count_);
      count_ += 8;
      ++fed_;
    }
    return !failed_ && fed_ < totalBits_ / 8 + 8;
  }
  std::uint32_t peek(int bits) const { return static_cast<std::uint32_t>(bits_ >> (64 - bits)); }
  void drop(int bits) {
    bits_ <<= bits;
    count_ -= bits;
  }
  // 1 to 16 bits.
  std::uint32_t take(int bits) {
    if (count_ < bits) refill();
    std::uint32_t value = peek(bits);
    drop(bits);
    return value;
  }
  std::uint64_t used() const { return fed_ * 8 - static_cast<std::uint64_t>(count_); }

  unsigned decodeWith(const Code& code) {
    std::uint32_t value = code.entry[peek(code.root)];
    if ((value & kLink) != 0)
      value = code.entry[(value & 0xFFFF) + ((bits_ << code.root) >> (64 - code.sub))];
    drop(static_cast<int>(value >> 16));
    return value & 0xFFFF;
  }

  // Copies in steps of 16 or 8 bytes where the source lies that far back;
  // the buffer has room for the last step's overshoot.
  static void copyMatch(unsigned char* to, std::size_t back, std::size_t length) {
    const unsigned char* from = to - back;
    if (back >= 16) {
      for (std::size_t i = 0; i < length; i += 16) std::memcpy(to + i, from + i, 16);
    } else if (back >= 8) {
      for (std::size_t i = 0; i < length; i += 8) std::memcpy(to + i, from + i, 8);
    } else {
      for (std::size_t i = 0; i < length; ++i) to[i] = from[i];
    }
  }

  // A block's symbol count and its three codes.
  bool readBlock() {
    blockLeft_ = take(16);
    if (blockLeft_ == 0 || !readShortLengths(lengthCode_, kLengthSymbols, 5, true) ||
        !readLiteralLengths() ||
        !readShortLengths(positions_, positionSymbols_, positionCountBits_, false))
      return false;
    // libarchive fails on tables read within 7 bytes of the member's end (it
    // takes a short read there for the end); such members are its to decide.
    return used() <= totalBits_ && totalBits_ - used() > 56;
  }

  // How many lengths a code has; none stands for a code of one symbol, which
  // follows. False when either is out of range.
  bool readCount(Code& code, int symbols, int countBits, int& n) {
    n = static_cast<int>(take(countBits));
    if (n != 0) return n <= symbols;
    unsigned only = take(countBits);
    if (only >= static_cast<unsigned>(symbols)) return false;
    singleSymbol(code, only);
    return true;
  }

  // The lengths of the position code, or of the code for the literal code's
  // lengths: 0 to 6 in three bits, longer ones as 111 and a run of ones.
  bool readShortLengths(Code& code, int symbols, int countBits, bool zerosAfterThird) {
    int n = 0;
    if (!readCount(code, symbols, countBits, n)) return false;
    if (n == 0) return true;
    unsigned char lengths[kLengthSymbols] = {};
    for (int i = 0; i < n;) {
      refill();
      int length = static_cast<int>(peek(3));
      if (length == 7) {
        std::uint32_t run = peek(13);
        for (std::uint32_t bit = 1u << 9; (run & bit) != 0; bit >>= 1) ++length;
        if (length > 16) return false;
        drop(length - 3);
      } else {
        drop(3);
      }
      lengths[i++] = static_cast<unsigned char>(length);
      if (zerosAfterThird && i == 3) {
        int zeros = static_cast<int>(take(2));
        if (zeros > n - 3) return false;
        i += zeros;
      }
    }
    return buildCode(code, lengths, n, kShortRoot);
  }

  bool readLiteralLengths() {
    int n = 0;
    if (!readCount(literals_, kLiteralSymbols, 9, n)) return false;
    if (n == 0) return true;
    unsigned char lengths[kLiteralSymbols] = {};
    for (int i = 0; i < n;) {
      refill();
      unsigned symbol = decodeWith(lengthCode_);
      if (symbol > 2) {
        lengths[i++] = static_cast<unsigned char>(symbol - 2);
        continue;
      }
      int zeros = symbol == 0   ? 1
                  : symbol == 1 ? static_cast<int>(take(4)) + 3
                                : static_cast<int>(take(9)) + 20;
      if (zeros > n - i) return false;
      i += zeros;
    }
    return buildCode(literals_, lengths, n, kLiteralRoot);
  }

  std::unique_ptr<unsigned char[]> in_;
  std::unique_ptr<unsigned char[]> out_;
  Code lengthCode_, literals_, positions_;
  platform::ByteFile* file_ = nullptr;
  std::int64_t next_ = 0;   // where the next packed block is read
  std::uint32_t left_ = 0;  // packed bytes not read yet
  std::uint64_t totalBits_ = 0;
  const unsigned char* at_ = nullptr;
  const unsigned char* end_ = nullptr;
  std::uint64_t bits_ = 0;  // the next bit at the top
  int count_ = 0;
  std::uint64_t fed_ = 0;  // bytes taken into bits_, zeros past the end too
  bool failed_ = false;
  unsigned blockLeft_ = 0;
  int positionSymbols_ = 0;
  int positionCountBits_ = 0;
};

thread_local std::unique_ptr<Decoder> decoder;

}  // namespace

std::string foldedCase(std::string_view name) {
  std::string folded(name);
  for (char& c : folded)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return folded;
}

PlainLzh readPlainLzhHeaders(platform::ByteFile& archive, std::int64_t size,
                             std::uint64_t mostEntries) {
  PlainLzh lzh;
  std::set<std::string> folded;
  std::string buffer;
  std::int64_t at = 0;
  for (;;) {
    // The packers end an archive with a byte 0; libarchive may fail on a last
    // member with nothing behind it, and takes what follows the 0 for nothing.
    HeaderBytes h(archive, at, size, buffer);
    if (!h.need(1)) return lzh;
    if (h.data()[0] == 0) {
      if (at + 1 != size) return lzh;
      break;
    }
    Header header;
    if (!readHeader(h, header)) return lzh;
    std::int64_t dataAt = at + static_cast<std::int64_t>(header.length);
    if (header.packed > size - dataAt) return lzh;
    at = dataAt + header.packed;
    if (header.method == 'd') {
      if (!plainFolder(header)) return lzh;
      continue;
    }
    if (!plainFile(header) || ++lzh.entries > mostEntries) return lzh;
    lzh.bytes += header.size;
    // A hidden member counts, but is neither written nor unpacked.
    std::string_view kept = keptMemberName(header.name);
    if (kept.empty()) continue;
    // lhasa writes the names of DOS archives in lower case; names that would
    // meet so are the packer's.
    if (!folded.insert(foldedCase(kept)).second) return lzh;
    bool stored = header.method == '0';
    if (stored ? header.packed != header.size : header.packed == 0 || header.size == 0) return lzh;
    PlainLzhMember member;
    member.name = std::move(header.name);
    member.dataAt = dataAt;
    member.packed = header.packed;
    member.size = header.size;
    member.crc = header.crc;
    member.method = header.method;
    member.modified = header.modified;
    lzh.members.push_back(std::move(member));
  }
  lzh.plain = !lzh.members.empty();
  return lzh;
}

PlainLzhEnd unpackPlainLzh(platform::ByteFile& archive, const PlainLzh& lzh, int area,
                           const std::atomic<bool>* stop,
                           std::chrono::steady_clock::time_point deadline) {
  if (!lzh.plain) return PlainLzhEnd::notPlain;
  if (!decoder) decoder = std::make_unique<Decoder>();
  for (const PlainLzhMember& member : lzh.members) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return PlainLzhEnd::stopped;
    if (Clock::now() >= deadline) return PlainLzhEnd::deadlinePassed;
    platform::PrivateFileOut out;
    if (platform::createPrivateFile(out, member.name, area) != 0) return PlainLzhEnd::notPlain;
    Sink sink{out, stop, deadline};
    bool done = member.method == '0' ? decoder->stored(archive, member, sink)
                                     : decoder->decode(archive, member, sink);
    if (!done) {
      platform::abandonPrivateFile(out);
      return sink.end;
    }
    if (platform::finishPrivateFile(out, member.modified) != 0) return PlainLzhEnd::notPlain;
  }
  return PlainLzhEnd::unpacked;
}

}  // namespace gleanor::archive
