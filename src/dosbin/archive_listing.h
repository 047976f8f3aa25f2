// The member list that lsar prints as JSON (lsar -j), read just far enough to
// unpack PAK and ZOO archives one member at a time, and to check what the
// other packers left.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace gleanor::dosbin {

struct ListedMember {
  long index = -1;
  std::string name;  // UTF-8, as lsar decoded it
  std::string modified;  // "YYYY-MM-DD HH:MM:SS +ZZZZ", empty when not given
  bool directory = false;
  bool link = false;
  bool resourceFork = false;
  bool encrypted = false;
};

// False when the text is not such a listing.
bool parseArchiveListing(std::string_view json, std::vector<ListedMember>& members);

// Seconds since 1970 of lsar's date text; false when it cannot be read.
bool parseListingDate(std::string_view text, std::time_t& when);

// The last component of a member name ("/", "\" and ":" separate); empty when
// nothing usable is left: ".", "..", or a hidden name beginning with ".".
std::string_view memberBaseName(std::string_view name);

}  // namespace gleanor::dosbin
