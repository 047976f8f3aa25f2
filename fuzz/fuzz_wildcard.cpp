// SPDX-License-Identifier: MIT
// The approximate matcher: the bit-parallel road must give the numbers of the
// plain row computation for every text, pattern and limit, and the window
// search must agree with trying every window by the reference.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "search/approx_match.h"

namespace {

using gleanor::fuzz::ByteSource;

// A small alphabet makes near matches (and wildcards) common; raw bytes keep
// the comparison honest for umlauts and control characters.
std::string mapped(std::string_view bytes, int alphabet) {
  static constexpr std::string_view kSmall[] = {"AB", "AB?", "ABC*?", "AB \x84\x8E?*"};
  if (alphabet == 0) return std::string(bytes);
  std::string_view letters = kSmall[(alphabet - 1) % 4];
  std::string out;
  for (char c : bytes) out += letters[static_cast<unsigned char>(c) % letters.size()];
  return out;
}

std::string_view cut(std::string_view text) {
  return text.substr(0, 255);
}

bool referenceFind(std::string_view line, std::string_view pattern) {
  using gleanor::search::wildcardDistanceReference;
  line = cut(line);
  pattern = cut(pattern);
  auto matches = [&](std::string_view text) {
    int limit = static_cast<int>(text.size() * 3 / 7);
    return wildcardDistanceReference(text, pattern, limit) <= limit;
  };
  if (pattern.find('*') != std::string_view::npos || line.size() <= pattern.size())
    return matches(line);
  for (std::size_t w = 0; w + pattern.size() <= line.size(); ++w)
    if (matches(line.substr(w, pattern.size()))) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gleanor::search;
  ByteSource in{data, size};
  std::uint8_t shape = in.byte();
  int alphabet = shape & 7;
  std::uint8_t limitByte = in.byte();
  std::string text = mapped(in.text(255 + 40), alphabet);
  std::string pattern = mapped(in.rest(), alphabet);

  // Limits of real texts (three sevenths of the length), and any other.
  int limit = (shape & 8) != 0 ? static_cast<int>(cut(text).size() * 3 / 7)
                               : static_cast<int>(limitByte) + ((shape & 16) != 0 ? 45 : -3);
  int fast = wildcardDistance(text, pattern, limit);
  int reference = wildcardDistanceReference(text, pattern, limit);
  if (fast != reference)
    gleanor::fuzz::fail("wildcardDistance differs from wildcardDistanceReference",
                        std::to_string(reference), std::to_string(fast));

  int naturalLimit = static_cast<int>(cut(text).size() * 3 / 7);
  bool expectedMatch = wildcardDistanceReference(text, pattern, naturalLimit) <= naturalLimit;
  gleanor::fuzz::check(approxMatch(text, pattern) == expectedMatch,
                       "approxMatch differs from the reference");
  gleanor::fuzz::check(approxFind(text, pattern) == referenceFind(text, pattern),
                       "approxFind differs from trying every window by the reference");
  return 0;
}
