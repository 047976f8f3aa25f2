// SPDX-License-Identifier: MIT
// The block scans of the search's look-ahead against plain definitions: the
// first occurrence of any of the FROM strings (filtered wide and one byte at a
// time, and counting the line ends before it), the first end of a substring
// within an approximate pattern's limit, the last line end, and the count of
// line ends.
#include <cstdint>
#include <string>
#include <vector>

#include "common/short_text.h"
#include "fuzz_support.h"
#include "search/approx_match.h"
#include "search/approx_scan.h"
#include "search/string_set.h"

namespace {

using gleanor::fuzz::ByteSource;
namespace search = gleanor::search;

// A few letters, both cases, an umlaut and the line ends make hits, near
// misses and folding common; raw bytes keep it honest.
std::string mapped(std::string_view bytes, bool small) {
  static constexpr std::string_view kLetters = "ZIPzipA a\x81\x9a\r\n?";
  std::string out(bytes);
  if (small)
    for (char& c : out) c = kLetters[static_cast<unsigned char>(c) % kLetters.size()];
  return out;
}

std::string folded(std::string text, bool fold) {
  if (fold)
    for (char& c : text) c = gleanor::upperAscii(c);
  return text;
}

std::size_t firstOccurrence(const std::vector<std::string>& strings, const std::string& text) {
  std::size_t best = std::string::npos;
  for (const std::string& s : strings)
    if (!s.empty()) best = std::min(best, text.find(s));
  return best;
}

std::size_t firstApprox(const std::vector<std::string>& patterns, const std::string& text) {
  for (std::size_t e = 0; e < text.size(); ++e)
    for (const std::string& p : patterns) {
      const int limit = static_cast<int>(p.size() * 3 / 7);
      for (std::size_t s = 0; s <= e; ++s)
        if (search::wildcardDistanceReference(std::string_view(text).substr(s, e + 1 - s), p,
                                              limit) <= limit)
          return e;
    }
  return std::string::npos;
}

std::size_t lineEnds(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' ? (i == 0 || text[i - 1] != '\r') : text[i] == '\r') ++count;
  return count;
}

void show(const char* what, std::size_t expected, std::size_t actual) {
  if (expected != actual)
    gleanor::fuzz::fail(what, std::to_string(expected), std::to_string(actual));
}

// The candidate lines of the text repeated to a stretch of some KiB (what the
// parts side by side need): every line that holds a substring within a
// pattern's limit (findFirstApprox on the line alone) has a place, as far as
// the list is complete; places are in order, at most one a line per pattern.
void checkCandidateLines(const search::ApproxSet& set, std::size_t patterns,
                         const std::string& text) {
  std::string stretch;
  while (stretch.size() < 4200) stretch += text;
  std::size_t at[512];
  std::size_t count = 0;
  std::size_t complete = search::findApproxCandidates(set, stretch, at, 512, count);
  gleanor::fuzz::check(count <= 512 && complete <= stretch.size(),
                       "findApproxCandidates: list out of bounds");
  std::size_t listed = 0;
  for (std::size_t start = 0; start < stretch.size();) {
    std::size_t end = std::min(stretch.find_first_of("\r\n", start), stretch.size());
    std::size_t inLine = 0;
    for (; listed < count && at[listed] <= end; ++listed) {
      gleanor::fuzz::check(listed == 0 || at[listed - 1] <= at[listed],
                           "findApproxCandidates: places out of order");
      ++inLine;
    }
    gleanor::fuzz::check(inLine <= patterns,
                         "findApproxCandidates: a line listed twice for one pattern");
    if (end < complete && inLine == 0 &&
        search::findFirstApprox(set, std::string_view(stretch).substr(start, end - start)) !=
            std::string::npos)
      show("findApproxCandidates: a line with a find is missing, line at", start,
           std::string::npos);
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteSource in{data, size};
  std::uint8_t flags = in.byte();
  bool small = flags & 1, fold = flags & 2, approx = flags & 4;
  std::size_t count = 1 + in.byte() % (approx ? 3 : 30);
  std::vector<std::string> strings;
  for (std::size_t k = 0; k < count; ++k)
    strings.push_back(mapped(in.text(approx ? 12 : 40), small));
  std::string text = mapped(in.rest(), small);
  std::vector<std::string_view> views(strings.begin(), strings.end());

  show("findLastLineEnd", text.find_last_of("\r\n"), search::findLastLineEnd(text));
  // countLineEnds takes whole lines: up to and including the last line end.
  std::string_view whole = std::string_view(text).substr(0, text.find_last_of("\r\n") + 1);
  show("countLineEnds", lineEnds(whole), search::countLineEnds(whole));
  // A stretch that may begin between a CR and its LF counts as in the whole text.
  std::size_t from = (flags >> 3) * 11u % (text.size() + 1);
  show("countLineEndsBetween", lineEnds(text) - lineEnds(std::string_view(text).substr(0, from)),
       search::countLineEndsBetween(text, from, text.size()));

  if (!approx) {
    search::StringSet set;
    search::buildStringSet(set, views.data(), views.size(), fold);
    // Folding applies to the text; the strings are given as the search has them.
    std::size_t expected = firstOccurrence(strings, folded(text, fold));
    show("findFirstString", expected, search::findFirstString(set, text));
    show("findFirstStringScalar", expected, search::findFirstStringScalar(set, text));
    std::size_t counted = 0;
    show("findFirstString counting", expected, search::findFirstString(set, text, counted));
    std::string_view before = std::string_view(text).substr(0, expected);
    show("line ends before the string", lineEnds(before), counted);
    return 0;
  }
  search::ApproxSet set;
  bool scannable = search::buildApproxSet(set, views.data(), views.size(), fold);
  bool expectedScannable = true;
  for (const std::string& p : strings)
    if (p.empty() || p.size() > 64 || p.find('*') != std::string::npos) expectedScannable = false;
  gleanor::fuzz::check(scannable == expectedScannable, "buildApproxSet takes the wrong patterns");
  if (!scannable) return 0;
  if (text.size() <= 80) {  // the definition is slow
    show("findFirstApprox", firstApprox(strings, folded(text, fold)),
         search::findFirstApprox(set, text));
  }
  if (!text.empty()) checkCandidateLines(set, strings.size(), text);
  return 0;
}
