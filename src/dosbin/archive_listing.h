// SPDX-License-Identifier: MIT
// Member lists of an archive: the one lsar prints as JSON (lsar -j), read just
// far enough to unpack PAK and ZOO archives one member at a time and to give
// LZH names their stored case, and a ZIP archive's central directory, read
// here (lsar takes a fifth of a second to start). They tell which members are
// files and which are encrypted.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace gleanor::dosbin {

struct ListedMember {
  long index = -1;
  std::string name;      // UTF-8, as lsar decoded it
  std::string modified;  // "YYYY-MM-DD HH:MM:SS +ZZZZ", empty when not given
  bool directory = false;
  bool link = false;
  bool resourceFork = false;
  bool encrypted = false;
};

// False when the text is not such a listing.
bool parseArchiveListing(std::string_view json, std::vector<ListedMember>& members);

// The end record of a ZIP archive in `tail` (the last bytes of the file, at most
// 64 KiB + 22): where its central directory begins and how long it is. False
// when there is none, or the archive needs ZIP64.
bool findZipDirectory(std::string_view tail, std::uint64_t& offset, std::uint64_t& size);
// The members of a ZIP central directory (names as stored; index in order).
// False when the bytes are no such directory.
bool parseZipDirectory(std::string_view directory, std::vector<ListedMember>& members);

// Seconds since 1970 of lsar's date text; false when it cannot be read.
bool parseListingDate(std::string_view text, std::time_t& when);

// The last component of a member name ("/", "\" and ":" separate); empty when
// nothing usable is left: ".", "..", or a hidden name beginning with ".".
std::string_view memberBaseName(std::string_view name);

}  // namespace gleanor::dosbin
