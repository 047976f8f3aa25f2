// SPDX-License-Identifier: MIT
#include "search/approx_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace gleanor::search {
namespace {

// Printable form of a test text, high and control bytes as \xNN.
std::string show(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      static const char* hex = "0123456789ABCDEF";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out + "\" (" + std::to_string(s.size()) + ")";
}

int limitOf(std::string_view text) {
  return static_cast<int>(text.size() * 3 / 7);
}

bool matchReference(std::string_view text, std::string_view pattern) {
  return wildcardDistanceReference(text, pattern, limitOf(text)) <= limitOf(text);
}

// The search loop's test spelled out window by window over the reference.
bool findReference(std::string_view line, std::string_view pattern) {
  if (pattern.find('*') != std::string_view::npos || line.size() <= pattern.size())
    return matchReference(line, pattern);
  for (std::size_t w = 0; w + pattern.size() <= line.size(); ++w)
    if (matchReference(line.substr(w, pattern.size()), pattern)) return true;
  return false;
}

// The whole distance table, without any shortcut: the plain meaning of the costs.
int fullDistance(std::string_view text, std::string_view pattern) {
  const std::size_t n = text.size();
  std::vector<int> prev(n + 1), row(n + 1);
  for (std::size_t i = 0; i <= n; ++i) prev[i] = static_cast<int>(i);
  for (char ch : pattern) {
    const int gap = ch == '*' ? 0 : 1;
    const int sub = (ch == '*' || ch == '?') ? 0 : 1;
    row[0] = prev[0] + gap;
    for (std::size_t i = 1; i <= n; ++i) {
      const int cost = text[i - 1] == ch ? 0 : sub;
      row[i] = std::min({prev[i - 1] + cost, prev[i] + gap, row[i - 1] + gap});
    }
    std::swap(prev, row);
  }
  return prev[n];
}

struct Example {
  std::string text;
  std::string pattern;
  bool matches;
  int distance;  // 255: not within the limit
};

TEST(ApproxMatch, WorkedExamples) {
  const std::vector<Example> cases = {
      {"HALLO", "HELLO", true, 1},
      {"TEST", "TSET", false, 255},
      {"ABC", "XYZ", false, 255},
      {"AB", "AC", false, 255},
      {"AXC", "A?C", true, 0},
      {"AC", "A?C", false, 255},
      {"ABBC", "A?C", true, 1},
      {"FILE.ZIP", "*.ZIP", true, 0},
      {"WINDOWS", "WIN?OWS", true, 0},
      {"ABCDEFG", "A*X", true, 1},
      {"ABCDEFG", "ABC", false, 255},
      {"ABC", "ABCDEFG", false, 255},
      {"PASCAL", "BASIC", false, 255},
      {"", "", true, 0},
      {"", "*", true, 0},
      {" TERMINL", "TERMINAL", true, 2},
  };
  for (const Example& c : cases) {
    SCOPED_TRACE(show(c.text) + " against " + show(c.pattern));
    EXPECT_EQ(approxMatch(c.text, c.pattern), c.matches);
    EXPECT_EQ(wildcardDistance(c.text, c.pattern, limitOf(c.text)), c.distance);
    EXPECT_EQ(wildcardDistanceReference(c.text, c.pattern, limitOf(c.text)), c.distance);
  }
}

TEST(ApproxMatch, DistanceBeyondTheLimitIs255) {
  // TEST/TSET and PASCAL/BASIC are 2 and 4 apart: shown once the limit allows it.
  const struct {
    const char* text;
    const char* pattern;
    int limit;
    int expected;
  } cases[] = {
      {"TEST", "TSET", 2, 2},      {"TEST", "TSET", 1, 255}, {"PASCAL", "BASIC", 4, 4},
      {"PASCAL", "BASIC", 3, 255}, {"ABCDEFG", "ABC", 4, 4}, {"HALLO", "HELLO", 0, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.pattern + " limit " + std::to_string(c.limit));
    EXPECT_EQ(wildcardDistanceReference(c.text, c.pattern, c.limit), c.expected);
    EXPECT_EQ(wildcardDistance(c.text, c.pattern, c.limit), c.expected);
  }
}

TEST(ApproxMatch, UmlautBytesMatchOnlyThemselvesOrAWildcard) {
  // Code page 437: 8E is Ä, 84 is ä, 99 is Ö.
  const struct {
    std::string text;
    std::string pattern;
    int limit;
    int expected;
  } cases[] = {
      {"M\x8ERZ", "M\x8ERZ", 1, 0},
      {"M\x84RZ", "M\x8ERZ", 1, 1},
      {"MARZ", "M\x8ERZ", 1, 1},
      {"M\x8ERZ", "M?RZ", 1, 0},
      {"\x8E\x99", "\x84\x99", 0, 255},
      {"\x8E\x99", "\x8E\x99", 0, 0},
      {"\x99", "*", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(show(c.text) + " against " + show(c.pattern));
    EXPECT_EQ(wildcardDistanceReference(c.text, c.pattern, c.limit), c.expected);
    EXPECT_EQ(wildcardDistance(c.text, c.pattern, c.limit), c.expected);
  }
  EXPECT_FALSE(approxFind("README.TXT  Gr\x84nze", "GR\x8ENZE"));  // a-umlaut is not A-umlaut
  EXPECT_TRUE(approxFind("README.TXT  GR\x8ENZE", "GR\x8ENZE"));
}

TEST(ApproxMatch, LongTextIsCutTo255Bytes) {
  const std::string text = std::string(255, 'A') + std::string(100, 'B');
  const std::string pattern = std::string(200, 'A');
  // Cut to 255 bytes: 55 extra A within the limit 109; whole, the 100 B would count too.
  EXPECT_EQ(wildcardDistance(text, pattern, 109), 55);
  EXPECT_EQ(wildcardDistanceReference(text, pattern, 109), 55);
  EXPECT_TRUE(approxMatch(text, pattern));
}

struct FindCase {
  std::string line;
  std::string pattern;
  bool found;
};

TEST(ApproxFind, WindowsOfTheSearchLoop) {
  const std::vector<FindCase> cases = {
      // Empty pattern: every window is empty and matches.
      {"", "", true},
      {"ANY LINE", "", true},
      // "*" patterns compare the whole line.
      {"", "*", true},
      {"", "**", true},
      {"FILE.ZIP", "*.ZIP", true},
      // The limit comes from the whole line: "*" takes all but the last four
      // bytes, and four substitutions are within the 11 edits of 26 bytes.
      {"FILE.ZIP  Archive of texts", "*.ZIP", true},
      {"AB", "*XYZ", false},  // three literals cannot fit two bytes within limit 0
      // A line no longer than the pattern is one window with its own limit.
      {"HALO", "HALLO", true},  // limit 1
      {"AB", "ABC", false},     // limit 0
      {"", "A", false},
      {"TERMINAL", "TERMINAL", true},
      // Windows as long as the pattern, first and last position included.
      {"XTERM.ZIP  Some TERMINL program", "TERMINAL", true},
      {"TERMINLX.ZIP  something else", "TERMINAL", true},
      {"SOMETHING ELSE ALTOGETHER TERMINL", "TERMINAL", true},
      {"SOMETHING ELSE ALTOGETHER TERMI", "TERMINAL", false},
      {"MODEM.ARC  Nothing of the kind", "TERMINAL", false},
      // A window is exactly P long: a match that needs a longer stretch fails.
      {"..T_E_R_M_I_N_A_L..", "TERMINAL", false},
      // "?" takes any byte.
      {"GAME.ZIP  WIN3 driver", "WIN?", true},
      {"GAME.ZIP  driver", "W?N3XYZQ", false},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(show(c.line) + " for " + show(c.pattern));
    EXPECT_EQ(findReference(c.line, c.pattern), c.found);
    EXPECT_EQ(approxFind(c.line, c.pattern), c.found);
  }
}

// Random texts over a small alphabet (wildcard bytes and an umlaut included,
// so that texts may hold them too). Fixed seeds: a failure repeats.
class Generator {
 public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  int below(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }

  std::string text(int length, std::string_view alphabet) {
    std::string s;
    for (int i = 0; i < length; ++i) s += alphabet[below(static_cast<int>(alphabet.size()))];
    return s;
  }

  // A copy of `s` with a few substitutions, insertions and deletions.
  std::string mutate(std::string s, std::string_view alphabet, int edits) {
    for (int e = 0; e < edits; ++e) {
      const int kind = below(3);
      const char c = alphabet[below(static_cast<int>(alphabet.size()))];
      if (kind == 0 && !s.empty()) {
        s[below(static_cast<int>(s.size()))] = c;
      } else if (kind == 1 && s.size() < 255) {
        s.insert(s.begin() + below(static_cast<int>(s.size()) + 1), c);
      } else if (!s.empty()) {
        s.erase(s.begin() + below(static_cast<int>(s.size())));
      }
    }
    return s;
  }

 private:
  std::mt19937 rng_;
};

constexpr std::string_view kTextAlphabet = "ABC*?\x8E";
constexpr std::string_view kStarAlphabet = "ABC*?\x8E";
constexpr std::string_view kPlainAlphabet = "ABC?\x8E";

TEST(ApproxMatch, FastRoadAgreesWithReferenceOnRandomPairs) {
  Generator gen(20240611);
  for (int round = 0; round < 200000; ++round) {
    const bool longCase = round % 400 == 0;
    const int maxLength = longCase ? 255 : 40;
    const std::string_view patternAlphabet = gen.below(3) == 0 ? kStarAlphabet : kPlainAlphabet;
    std::string text = gen.text(gen.below(maxLength + 1), kTextAlphabet);
    std::string pattern;
    switch (gen.below(3)) {
      case 0:  // unrelated lengths
        pattern = gen.text(gen.below(maxLength + 1), patternAlphabet);
        break;
      case 1:  // as long as the text, as a window is
        pattern = gen.text(static_cast<int>(text.size()), patternAlphabet);
        break;
      default:  // close to the text
        text = gen.text(static_cast<int>(text.size()), kPlainAlphabet);
        pattern =
            gen.mutate(text, patternAlphabet, gen.below(static_cast<int>(text.size()) / 2 + 2));
        break;
    }
    const int limit =
        gen.below(2) == 0 ? limitOf(text) : gen.below(static_cast<int>(text.size() / 2) + 3);

    const int expected = wildcardDistanceReference(text, pattern, limit);
    ASSERT_EQ(wildcardDistance(text, pattern, limit), expected)
        << "round " << round << ": text " << show(text) << ", pattern " << show(pattern)
        << ", limit " << limit;
    ASSERT_EQ(approxMatch(text, pattern), matchReference(text, pattern))
        << "round " << round << ": text " << show(text) << ", pattern " << show(pattern);
  }
}

TEST(ApproxFind, AgreesWithPlainWindowLoopOnRandomLines) {
  Generator gen(7031);
  for (int round = 0; round < 60000; ++round) {
    const bool longCase = round % 300 == 0;
    const std::string_view patternAlphabet = gen.below(4) == 0 ? kStarAlphabet : kPlainAlphabet;
    const int patternLength = longCase ? gen.below(256) : gen.below(25);
    std::string pattern = gen.text(patternLength, patternAlphabet);
    std::string line = gen.text(longCase ? gen.below(256) : gen.below(81), kTextAlphabet);
    if (gen.below(2) == 0) {
      // Plant a near copy of the pattern somewhere in the line.
      const std::string near =
          gen.mutate(pattern, kPlainAlphabet, gen.below(patternLength / 2 + 2));
      line.insert(static_cast<std::size_t>(gen.below(static_cast<int>(line.size()) + 1)), near);
      if (line.size() > 255) line.resize(255);
    }
    ASSERT_EQ(approxFind(line, pattern), findReference(line, pattern))
        << "round " << round << ": line " << show(line) << ", pattern " << show(pattern);
  }
}

// The reference's quick rejections and early stop only cut work short: its
// result is the plain table's distance whenever that is within the limit.
TEST(ApproxMatch, ReferenceEqualsWholeTableWithinLimit) {
  Generator gen(99);
  for (int round = 0; round < 50000; ++round) {
    const std::string text = gen.text(gen.below(13), kTextAlphabet);
    const std::string_view patternAlphabet = gen.below(3) == 0 ? kStarAlphabet : kPlainAlphabet;
    const std::string pattern = gen.below(2) == 0 ? gen.text(gen.below(13), patternAlphabet)
                                                  : gen.mutate(text, patternAlphabet, gen.below(4));
    const int limit = gen.below(5);
    const int full = fullDistance(text, pattern);
    ASSERT_EQ(wildcardDistanceReference(text, pattern, limit), full <= limit ? full : 255)
        << "text " << show(text) << ", pattern " << show(pattern) << ", limit " << limit;
  }
}

}  // namespace
}  // namespace gleanor::search
