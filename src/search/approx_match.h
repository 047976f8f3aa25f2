// SPDX-License-Identifier: MIT
// Approximate matching: an edit distance in which the pattern may hold "*"
// (any run of characters) and "?" (one character); the distance allowed is
// three sevenths of the text's length.
//
// Bytes are compared as they are (no case folding; umlauts match only
// themselves). Texts and patterns longer than 255 bytes are cut to 255, as the
// program's line and string fields hold no more.
#pragma once

#include <string_view>

namespace gleanor::search {

// True when text and pattern are within (n * 3) div 7 edits, n = text length.
bool approxMatch(std::string_view text, std::string_view pattern);

// The distance of the whole text against the whole pattern when it is at most
// `limit`, otherwise 255. Takes the bit-parallel road where it can; its results
// are those of wildcardDistanceReference for every input.
int wildcardDistance(std::string_view text, std::string_view pattern, int limit);

// The plain row-by-row computation with its quick rejections and early stop:
// the definition the fast road is checked against.
int wildcardDistanceReference(std::string_view text, std::string_view pattern, int limit);

// The approximate test of the search loop for one line and one pattern: with a
// "*" in the pattern the whole line is compared; otherwise some window of the
// line as long as the pattern (the whole line when it is not longer) must match.
bool approxFind(std::string_view line, std::string_view pattern);

}  // namespace gleanor::search
