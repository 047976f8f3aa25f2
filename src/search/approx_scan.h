// SPDX-License-Identifier: MIT
// The approximate FROM test over a whole block (-levenshtein): where does a
// substring within a pattern's limit first end, and which lines hold one?
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "search/string_set.h"

namespace gleanor::search {

// The approximate FROM test over a whole block: the patterns' masks for the
// bit-parallel edit distance of a pattern against any substring of the text.
struct ApproxSet {
  std::size_t count = 0;
  std::array<std::array<std::uint64_t, 256>, StringSet::kMaxStrings> eq =
      {};  // pattern bits equal to a byte
  std::array<std::uint64_t, StringSet::kMaxStrings> lastBit = {};
  std::array<int, StringSet::kMaxStrings> length = {};
  std::array<int, StringSet::kMaxStrings> limit =
      {};  // the most edits any window of the pattern may have
};

// Builds the masks; false when a pattern cannot be scanned this way (empty,
// with "*", or longer than 64 bytes): the caller then tests line by line.
bool buildApproxSet(ApproxSet& set, const std::string_view* patterns, std::size_t count,
                    bool foldCase);

// The first position of `text` at which a substring of the text that ends
// there is within the limit of some pattern; npos when there is none. A line
// that any pattern's window search finds holds such a substring, so no line
// before the line of this position is found.
std::size_t findFirstApprox(const ApproxSet& set, std::string_view text);

// The candidate lines of a stretch of whole lines for the approximate test,
// all at once: for each line in which a substring within a pattern's limit
// ends, one place in that line (the first such end), in order, at most
// `capacity` of them. Returns how far the list is complete: every such line
// that ends before the returned position is listed (text.size() when all are).
// Parts of the stretch are scanned side by side: 32 in the bytes of the
// vector registers for a pattern of up to 8 bytes, otherwise four.
std::size_t findApproxCandidates(const ApproxSet& set, std::string_view text, std::size_t* at,
                                 std::size_t capacity, std::size_t& count);

}  // namespace gleanor::search
