// SPDX-License-Identifier: MIT
// The FROM strings tested at once over a whole block of input: where does the
// first of them occur? A filter on the first bytes of every string picks the
// places worth a look (64 places per step), and only those are compared.
// Beside them, the last line end before a place and the count of line ends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/short_text.h"

namespace gleanor::search {

struct StringSet {
  static constexpr std::size_t kMaxStrings = 30;
  static constexpr std::size_t kBuckets = 8;
  static constexpr std::size_t kFilterBytes = 3;

  std::array<ShortText<255>, kMaxStrings> strings;
  std::size_t count = 0;
  bool foldCase = false;  // the text is compared with its letters a-z as A-Z
  std::size_t shortest = 0;
  std::size_t filterBytes = 0;  // how many first bytes of each string the filter looks at

  // For filter byte k and a text byte c: the buckets whose strings may have c
  // there are lowNibble[k][c & 15] & highNibble[k][c >> 4] (one bit a bucket).
  // Each table is held twice over, as the 32-byte shuffles want it.
  alignas(32) std::uint8_t lowNibble[kFilterBytes][32] = {};
  alignas(32) std::uint8_t highNibble[kFilterBytes][32] = {};
  std::array<std::array<std::uint8_t, kMaxStrings>, kBuckets> bucketStrings = {};
  std::array<std::uint8_t, kBuckets> bucketSize = {};

  // The first 8 bytes of each string as one word, for a candidate's first
  // test: (text word | headFold) & headMask == head. Where that decides the
  // whole string, headDecides is set.
  std::array<std::uint64_t, kMaxStrings> head = {}, headMask = {}, headFold = {};
  std::array<bool, kMaxStrings> headDecides = {};

  // One string alone: a cheaper filter on two of its bytes.
  std::size_t probeOffset = 0;                   // of the second byte
  std::uint8_t probeFirst = 0, probeSecond = 0;  // the bytes, lower case when folded
  std::uint8_t foldFirst = 0, foldSecond = 0;    // 0x20 where a letter is folded
};

// Builds the set from the strings; empty strings are left out (they never occur).
void buildStringSet(StringSet& set, const std::string_view* strings, std::size_t count,
                    bool foldCase);

// The first position of `text` at which one of the strings begins; npos when
// none does. Uses the widest filter the processor has.
std::size_t findFirstString(const StringSet& set, std::string_view text);
// The same, and the line ends of the text before that position (before the
// end when there is none), counted in the same pass: what countLineEnds gives
// for the text up to there.
std::size_t findFirstString(const StringSet& set, std::string_view text, std::size_t& lineEnds);

// The same answer with the filter one byte at a time (any processor).
std::size_t findFirstStringScalar(const StringSet& set, std::string_view text);

// The position of the last CR or LF of the text; npos when it has none.
std::size_t findLastLineEnd(std::string_view text);

// Line ends in a text: every CR and every LF, a CR LF once.
std::size_t countLineEnds(std::string_view text);
// Line ends of text[from, to) as they count in the whole text: a CR LF that
// `from` cuts was counted at its CR, before `from`.
std::size_t countLineEndsBetween(std::string_view text, std::size_t from, std::size_t to);

}  // namespace gleanor::search
