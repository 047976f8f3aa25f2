// Approximate matching: an edit distance in which the pattern may hold "*"
// (any run of characters) and "?" (one character); the distance allowed is
// three sevenths of the text's length.
#pragma once

#include <string_view>

namespace gleanor::search {

bool approxMatch(std::string_view text, std::string_view pattern);
int wildcardDistance(std::string_view text, std::string_view pattern, int limit);

}  // namespace gleanor::search
