// SPDX-License-Identifier: MIT
// Test archives: made by the real Debian packers where they exist, written
// byte by byte (stored members) where none can make what a test needs: ZOO
// archives, and member names such as "../ESCAPE.TXT".
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/run_gleanor.h"

namespace gleanor::testing {

using Members = std::vector<std::pair<std::string, std::string>>;  // name, bytes

// Stored (method 0) archives of the members, built in memory.
std::string storedZip(const Members& members);
std::string storedZoo(const Members& members);
std::string storedArc(const Members& members);
// An LZH archive of level-1 headers made on Unix: each member carries the
// Unix mode given for it (lhasa restores it, set-id bits included).
std::string unixLzh(const Members& members, const std::vector<unsigned>& modes);
// An LZH archive of level-0 headers, as DOS packers wrote them (lhasa writes
// the names of such archives in lower case).
std::string dosLzh(const Members& members);

// 1994-03-05 09:05:06 as a DOS date (high half) and time (low half): the date
// of every member the writers above and below make unless told otherwise.
inline constexpr std::uint32_t kFixtureDosTime =
    std::uint32_t{((1994 - 1980) << 9) | (3 << 5) | 5} << 16 | ((9 << 11) | (5 << 5) | 3);

// One member of an LZH archive written byte by byte, with the header of its
// level as the packers lay it out: the name in the base header (levels 0 and
// 1) or in an extended header after the header CRC (level 2), the extended
// headers given after those, the data stored (-lh0-) or coded by literalLh5
// (-lh5-). `packed`, when set, replaces the data as coded.
struct LzhEntry {
  std::string name = {};
  std::string bytes = {};
  int level = 1;
  std::string method = "-lh0-";
  char os = 'M';                         // levels 1 and 2
  unsigned attribute = 0x20;             // the DOS attribute byte
  std::uint32_t time = kFixtureDosTime;  // a DOS date and time; level 2: Unix time
  std::string unixExtension = {};        // level 0: the 12 bytes LHa for UNIX adds
  std::vector<std::pair<unsigned, std::string>> extended = {};  // levels 1 and 2: type, data
  std::string packed = {};
};
std::string lzhArchive(const std::vector<LzhEntry>& entries);
// A member of the fixtures' date; of level 2, dated 1994-07-05 10:45:06 UTC.
LzhEntry lzhFile(const std::string& name, const std::string& bytes, int level,
                 const std::string& method = "-lh0-", char os = 'M');
// Little-endian fields, as the extended headers hold them.
std::string little16(unsigned value);
std::string little32(std::uint32_t value);
// Bit fields (of up to 32 bits) as LZH data holds them, the highest bit
// first; bytes() fills the last byte with zero bits.
class LzhBits {
 public:
  LzhBits& put(std::uint32_t value, int bits);
  std::string bytes() const;

 private:
  std::string out_;
  std::uint32_t pending_ = 0;
  int count_ = 0;
};
// -lh5- data that codes each byte as a literal of 8 bits, a block per 65535:
// one-symbol codes for the lengths and the positions, the same length for all
// 256 literals.
std::string literalLh5(const std::string& bytes);
// The CRC-16 of LZH, ARC and ZOO (polynomial A001, start 0).
std::uint16_t crc16(const std::string& data);

// The host path of a program on PATH, empty when it is not installed.
std::string toolPath(const std::string& name);

// Writes the members into `dir`/`work`, runs the packer there to make
// `dir`/`archive` and removes the work folder. `kind` is ZIP, ARJ, LZH, ARC or
// PAK (an ARC archive under another name). Returns an empty text on success,
// otherwise why it failed (a missing tool names itself).
std::string makeArchive(const TempDir& dir, const std::string& kind, const std::string& archive,
                        const Members& members);

// The stand-in directory of the build and one stand-in in it.
std::string standIn(const std::string& name);

}  // namespace gleanor::testing
