// SPDX-License-Identifier: MIT
// The look-ahead of the search loop against the plain line-by-line road: the
// same random file lists, searched with many option sets both ways, must give
// the same output bytes, console bytes, log lines, exit status and counters.
// Beside it, the string set and the line-end count against plain definitions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/records.h"
#include "diagnostics/debug_log.h"
#include "main/run.h"
#include "output/output_file.h"
#include "platform/io_result.h"
#include "platform/text_file.h"
#include "search/approx_match.h"
#include "search/approx_scan.h"
#include "search/search_loop.h"
#include "search/string_set.h"
#include "settings/completion.h"
#include "settings/defaults.h"
#include "settings/option_parser.h"
#include "support/run_gleanor.h"

namespace gleanor {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// ---------------------------------------------------------------------------
// The string set and the line-end count.

std::size_t firstOccurrence(const std::vector<std::string>& strings, std::string text, bool fold) {
  if (fold)
    for (char& c : text) c = upperAscii(c);
  std::size_t best = std::string::npos;
  for (const std::string& s : strings) {
    if (s.empty()) continue;
    std::size_t at = text.find(s);
    if (at < best) best = at;
  }
  return best;
}

std::string randomText(std::mt19937& rng, std::size_t size, const std::string& alphabet) {
  std::string text(size, ' ');
  for (char& c : text) c = alphabet[rng() % alphabet.size()];
  return text;
}

TEST(StringSet, FindsTheFirstOccurrenceOfAnyString) {
  std::mt19937 rng(1994);
  // A small alphabet makes near misses and overlapping strings common.
  const std::string alphabet =
      "abcABC \r\n\x81\x8E"
      "Zz";
  for (int round = 0; round < 600; ++round) {
    SCOPED_TRACE(round);
    std::size_t count = 1 + rng() % (round % 3 == 0 ? 30 : 9);
    std::vector<std::string> strings;
    for (std::size_t k = 0; k < count; ++k)
      strings.push_back(randomText(rng, rng() % 6 == 0 ? rng() % 2 : 1 + rng() % 7, alphabet));
    if (round % 5 == 0) {
      for (std::string& s : strings)
        for (char& c : s) c = upperAscii(c);
    }
    bool fold = round % 2 == 1;
    std::vector<std::string_view> views(strings.begin(), strings.end());
    search::StringSet set;
    search::buildStringSet(set, views.data(), views.size(), fold);
    // Lengths around the 64- and 32-byte steps, so that the tails are checked too.
    std::string text = randomText(rng, rng() % (round % 4 == 0 ? 700 : 200), alphabet);
    std::size_t expected = firstOccurrence(strings, text, fold);
    EXPECT_EQ(search::findFirstString(set, text), expected);
    EXPECT_EQ(search::findFirstStringScalar(set, text), expected);
    // Counting the line ends on the way: those of the text up to the place.
    std::size_t lineEnds = 0;
    EXPECT_EQ(search::findFirstString(set, text, lineEnds), expected);
    EXPECT_EQ(lineEnds, search::countLineEnds(std::string_view(text).substr(0, expected))) << text;
  }
}

TEST(StringSet, EdgesOfTheText) {
  struct Case {
    const char* name;
    std::vector<std::string> strings;
    std::string text;
    bool fold;
    std::size_t expected;
  };
  const std::size_t none = std::string::npos;
  const std::string pad(70, '.');
  const Case cases[] = {
      {"a string ending on the last byte", {"END"}, pad + "END", false, pad.size()},
      {"a string cut by the end of the text", {"ENDE"}, pad + "END", false, none},
      {"empty strings never occur", {"", ""}, pad, false, none},
      {"an empty string beside a real one", {"", "."}, pad, false, 0},
      {"folded: the text's letters a-z count as A-Z", {"ZIP"}, pad + "zIp", true, pad.size()},
      {"folded: umlauts are not folded", {"\x8E"}, pad + "\x84", true, none},
      {"unfolded: case matters", {"ZIP"}, pad + "zip", false, none},
      {"a lower-case string never occurs in folded text", {"zip"}, pad + "zip", true, none},
      {"the earlier of two strings wins", {"XYZ", "B"}, pad + "AXYZB", false, pad.size() + 1},
      {"nine strings share the filter's buckets",
       {"ONE", "TWO", "THREE", "FOUR", "FIVE", "SIX", "SEVEN", "EIGHT", "NINE"},
       pad + "xSEVENx",
       false,
       pad.size() + 1},
      {"a single byte", {"~"}, pad + "~", false, pad.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string_view> views(c.strings.begin(), c.strings.end());
    search::StringSet set;
    search::buildStringSet(set, views.data(), views.size(), c.fold);
    EXPECT_EQ(search::findFirstString(set, c.text), c.expected);
    EXPECT_EQ(search::findFirstStringScalar(set, c.text), c.expected);
  }
}

// The first end of a substring within the pattern's limit, by the plain
// definition: every substring against the whole pattern, row by row.
std::size_t firstApproxByDefinition(const std::vector<std::string>& patterns, std::string text,
                                    bool fold) {
  if (fold)
    for (char& c : text) c = upperAscii(c);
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

TEST(ApproxSet, FirstEndOfASubstringWithinTheLimit) {
  std::mt19937 rng(7);
  const std::string alphabet = "TERMINALterminal ?\x81";
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::string> patterns;
    for (std::size_t k = 0, n = 1 + rng() % 3; k < n; ++k) {
      std::string p = randomText(rng, 1 + rng() % 9, alphabet);
      if (round % 2 == 0)
        for (char& c : p) c = upperAscii(c);
      patterns.push_back(p);
    }
    bool fold = round % 3 == 0;
    std::vector<std::string_view> views(patterns.begin(), patterns.end());
    search::ApproxSet set;
    ASSERT_TRUE(search::buildApproxSet(set, views.data(), views.size(), fold));
    std::string text = randomText(rng, rng() % 60, alphabet);
    EXPECT_EQ(search::findFirstApprox(set, text), firstApproxByDefinition(patterns, text, fold));
    // A line that the window search of the search loop finds is never passed over.
    std::string line = text;
    if (fold)
      for (char& c : line) c = upperAscii(c);
    for (const std::string& p : patterns) {
      if (search::approxFind(line, p)) {
        EXPECT_NE(search::findFirstApprox(set, text), std::string::npos) << p;
      }
    }
  }
}

// Every line holding a substring within the limit has a place in the list,
// as far as the list says it is complete; places are in order, one a line per
// pattern at most.
void expectCandidatesCoverTheLines(const search::ApproxSet& set, std::size_t patterns,
                                   const std::string& text, std::size_t capacity) {
  std::vector<std::size_t> at(capacity + 1);
  std::size_t count = 0;
  std::size_t complete = search::findApproxCandidates(set, text, at.data(), capacity, count);
  ASSERT_LE(count, capacity);
  ASSERT_LE(complete, text.size());
  for (std::size_t k = 1; k < count; ++k) EXPECT_LE(at[k - 1], at[k]);
  std::size_t start = 0;
  std::size_t listed = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::size_t inLine = 0;
    while (listed < count && at[listed] <= end) {
      ++inLine;
      ++listed;
    }
    EXPECT_LE(inLine, patterns);
    if (end < complete &&
        search::findFirstApprox(set, std::string_view(text).substr(start, end - start)) !=
            std::string::npos) {
      EXPECT_GT(inLine, 0u) << "line at " << start;
    }
    start = end + 1;
  }
}

TEST(ApproxSet, CandidateLinesOfALongStretch) {
  std::mt19937 rng(1200);
  const char* const words[] = {"Terminal", "terminl", "TERMINAL", "Termnial",
                               "mail",     "the",     "of",       "Zip"};
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    std::string text;
    while (text.size() < 9000 + rng() % 9000) {
      for (int w = static_cast<int>(rng() % 8); w > 0; --w)
        text += std::string(words[rng() % 8]) + " ";
      text += rng() % 3 ? "\r\n" : "\n";
    }
    std::vector<std::string> patterns = {"TERMINAL"};
    if (round % 3 == 0) patterns.push_back("Mail?");
    std::vector<std::string_view> views(patterns.begin(), patterns.end());
    search::ApproxSet set;
    ASSERT_TRUE(search::buildApproxSet(set, views.data(), views.size(), round % 2 == 0));
    for (std::size_t capacity : {512u, 16u, 5u})
      expectCandidatesCoverTheLines(set, patterns.size(), text, capacity);
  }
}

// Lines of every length up to many hundred bytes (a line may span several of
// the parts that are scanned side by side), line ends of every kind, and
// patterns with "?", umlauts and bytes that share their low nibble.
TEST(ApproxSet, CandidateLinesOfOddStretches) {
  std::mt19937 rng(1994);
  const std::string alphabet = "AQaqTERMINALterminal?1 \x81\x9a\x84";
  const char* const ends[] = {"\r\n", "\n", "\r"};
  const std::vector<std::vector<std::string>> patternSets = {
      {"TERMINAL"},  {"T?RM"}, {"AQaq"}, {"\x81q1"}, {"QA", "TERMINAL", "aq?"},
      {"TERMINALS"}, {"A"}};
  for (int round = 0; round < 28; ++round) {
    SCOPED_TRACE(round);
    std::string text;
    const std::size_t size = 4000 + rng() % 20000;
    while (text.size() < size) {
      std::size_t length = rng() % 4 == 0 ? rng() % 900 : rng() % 80;
      text += randomText(rng, length, alphabet) + ends[rng() % 3];
    }
    if (round % 5 == 0) text.resize(text.size() - 1);  // no line end at the very end
    const std::vector<std::string>& patterns =
        patternSets[static_cast<std::size_t>(round) % patternSets.size()];
    std::vector<std::string_view> views(patterns.begin(), patterns.end());
    search::ApproxSet set;
    ASSERT_TRUE(search::buildApproxSet(set, views.data(), views.size(), round % 2 == 0));
    for (std::size_t capacity : {512u, 7u})
      expectCandidatesCoverTheLines(set, patterns.size(), text, capacity);
  }
}

TEST(ApproxSet, EveryLineACandidateFillsTheListAndSaysHowFarItGoes) {
  std::string text;
  for (int i = 0; i < 1500; ++i) text += i % 2 ? "ab\r\n" : "b\n";
  std::vector<std::string> patterns = {"?", "A?"};
  std::vector<std::string_view> views(patterns.begin(), patterns.end());
  search::ApproxSet set;
  ASSERT_TRUE(search::buildApproxSet(set, views.data(), views.size(), true));
  for (std::size_t capacity : {512u, 100u}) {
    SCOPED_TRACE(capacity);
    expectCandidatesCoverTheLines(set, patterns.size(), text, capacity);
    std::vector<std::size_t> at(capacity);
    std::size_t count = 0;
    // The list fills up (at least a share of it, where parts of the stretch
    // fill their shares), and is complete only as far as it got.
    std::size_t complete = search::findApproxCandidates(set, text, at.data(), capacity, count);
    EXPECT_LT(complete, text.size());
    EXPECT_GE(count, capacity / 4);
    EXPECT_LE(count, capacity);
  }
}

// Lines of one byte that is the pattern, one place a line: a place lost at
// the edge of a part of the stretch loses its line.
TEST(ApproxSet, EveryPlaceOfAStretchIsLookedAt) {
  std::string pattern = "Q";
  std::string_view view = pattern;
  search::ApproxSet set;
  ASSERT_TRUE(search::buildApproxSet(set, &view, 1, false));
  for (const std::string lead : {"", "\n", "x\r\n"})
    for (const std::string line : {"Q\n", "Qxxxxxxxxx\r\n"})
      for (std::size_t size : {4100u, 6000u}) {
        SCOPED_TRACE(std::to_string(lead.size()) + " " + std::to_string(line.size()) + " " +
                     std::to_string(size));
        std::string text = lead;
        while (text.size() < size) text += line;
        expectCandidatesCoverTheLines(set, 1, text, 512);
      }
}

TEST(ApproxSet, PatternsTheScanCannotTake) {
  for (std::string p : {std::string(), std::string("A*B"), std::string(65, 'A')}) {
    std::string_view view = p;
    search::ApproxSet set;
    EXPECT_FALSE(search::buildApproxSet(set, &view, 1, false)) << p;
  }
}

TEST(FindLastLineEnd, LastCrOrLfAtAnyDistance) {
  std::mt19937 rng(255);
  for (int round = 0; round < 300; ++round) {
    // Mostly long stretches without a line end, so that the wide loop and its tail run.
    std::string text = randomText(rng, rng() % 400, "abcdefgh\x81 ");
    for (int k = static_cast<int>(rng() % 3); k > 0 && !text.empty(); --k)
      text[rng() % text.size()] = round % 2 ? '\r' : '\n';
    std::size_t expected = text.find_last_of("\r\n");
    EXPECT_EQ(search::findLastLineEnd(text), expected) << round;
  }
  EXPECT_EQ(search::findLastLineEnd("\n" + std::string(300, 'x')), 0u);
  EXPECT_EQ(search::findLastLineEnd(std::string(300, 'x')), std::string::npos);
}

// Line ends of text[from, to) by definition: a CR, or an LF that no CR precedes.
std::size_t lineEndsByDefinition(const std::string& text, std::size_t from, std::size_t to) {
  std::size_t count = 0;
  for (std::size_t i = from; i < to; ++i)
    count += text[i] == '\r' || (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'));
  return count;
}

TEST(CountLineEnds, EveryCrAndLfAndCrLfOnce) {
  std::mt19937 rng(437);
  for (int round = 0; round < 300; ++round) {
    std::string text = randomText(rng, rng() % (round % 3 == 0 ? 1000 : 300), "ab\r\n");
    EXPECT_EQ(search::countLineEnds(text), lineEndsByDefinition(text, 0, text.size())) << round;
    // A stretch inside the text, which may begin between a CR and its LF.
    std::size_t from = text.empty() ? 0 : rng() % text.size();
    std::size_t to = from + rng() % (text.size() - from + 1);
    EXPECT_EQ(search::countLineEndsBetween(text, from, to), lineEndsByDefinition(text, from, to))
        << round;
  }
  EXPECT_EQ(search::countLineEnds(std::string(31, 'x') + "\r\n"),
            1u);  // the pair across a 32-byte step
  EXPECT_EQ(search::countLineEnds(std::string(63, 'x') + "\r\n"), 1u);  // across a 64-byte step
  EXPECT_EQ(search::countLineEndsBetween("a\r\nb", 2, 4), 0u);  // the LF of a CR LF before it
  // Texts of nothing but line ends fill the counters of the wide loop to the
  // top, many times over.
  for (const char* end : {"\n", "\r", "\r\n", "\n\r"}) {
    std::string text;
    while (text.size() < 40000) text += end;
    EXPECT_EQ(search::countLineEnds(text), lineEndsByDefinition(text, 0, text.size())) << end;
  }
}

// ---------------------------------------------------------------------------
// Whole runs both ways.

struct Outcome {
  std::string output;
  std::string console;
  std::string log;
  int status = 0;
  std::int32_t totalHits = 0;
  std::int32_t lineNumber = 0;  // of the last file searched
  bool lineNumberRead = false;  // only -lastline reads it: the fast road keeps it for it alone
  std::uint8_t listsSearched = 0;
};

// Drops the clock from every log line: "db 9:05:07 EL=..." -> "db EL=...".
std::string withoutTimes(const std::string& log) {
  std::string out;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(start, end - start);
    std::size_t el = line.find(" EL=");
    if (line.rfind("db ", 0) == 0 && el != std::string::npos) line = "db" + line.substr(el);
    out += line + "\n";
    start = end + 1;
  }
  return out;
}

class FastRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    fs::current_path(dir_.path());
  }

  void TearDown() override {
    search::useFastRoad(true);
    platform::setTextBlockSizeForTesting(0);
    fs::current_path(saved_);
  }

  // The search run of the program, in this process, with the console (standard
  // error) caught in a file.
  Outcome run(const std::vector<std::string>& args, bool fast) {
    std::fflush(stderr);
    int savedErr = ::dup(2);
    std::FILE* console = std::fopen("CONSOLE.BIN", "w+b");
    ::dup2(::fileno(console), 2);

    config::applyDefaults({1994, 3, 5, 6}, {9, 5, 7, 0});
    state.interpreter = "CMD.EXE";
    std::vector<std::string> words{""};
    words.insert(words.end(), args.begin(), args.end());
    config::parseWords(words);
    search::useFastRoad(fast);
    app::searchRun();
    diag::closeDebugLog();
    platform::fetchIoResult();

    std::fflush(stderr);
    ::dup2(savedErr, 2);
    ::close(savedErr);
    std::fclose(console);

    Outcome o;
    o.output = dir_.read("OUT.TXT");
    o.console = dir_.read("CONSOLE.BIN");
    o.log = dir_.exists("GLEANOR2.DEB") ? withoutTimes(dir_.read("GLEANOR2.DEB")) : "";
    o.status = state.status;
    o.totalHits = state.totalHits;
    o.lineNumber = state.lineNumber;
    o.lineNumberRead = settings.lastLine > 0;
    o.listsSearched = state.listsSearched;
    fs::remove(dir_.file("OUT.TXT"));
    fs::remove(dir_.file("GLEANOR2.DEB"));
    return o;
  }

  void expectSameBothWays(const std::vector<std::string>& args, std::size_t blockSize,
                          bool& anyFind) {
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    SCOPED_TRACE("block " + std::to_string(blockSize) + ": " + shown);
    platform::setTextBlockSizeForTesting(blockSize);
    Outcome plain = run(args, false);
    Outcome fast = run(args, true);
    EXPECT_EQ(fast.status, plain.status);
    EXPECT_EQ(fast.totalHits, plain.totalHits);
    if (plain.lineNumberRead) {
      EXPECT_EQ(fast.lineNumber, plain.lineNumber);
    }
    EXPECT_EQ(fast.listsSearched, plain.listsSearched);
    EXPECT_EQ(fast.log, plain.log);
    EXPECT_EQ(fast.console, plain.console);
    ASSERT_EQ(fast.output, plain.output);
    anyFind = anyFind || !plain.output.empty();
  }

  TempDir dir_;
  fs::path saved_;
};

// Random file lists with everything the search rules look at: entry lines of
// upper- and lower-case names, continuation lines indented by 4, 12 and 31
// blanks, area headers, remarks, empty lines (also long runs of them), lines
// over 255 bytes with words behind byte 255, umlauts, "^" lines, CR, LF and
// CR LF line ends, byte 1A and a last line without a line end.
class ListMaker {
 public:
  explicit ListMaker(unsigned seed) : rng_(seed) {}

  std::string word() {
    static const char* const words[] = {"ZIP",
                                        "zip",
                                        "Zip",
                                        "TERMINAL",
                                        "Terminal",
                                        "terminl",
                                        "Mailer",
                                        "MAILER",
                                        "OS/2",
                                        "os/2",
                                        "f\x81r",
                                        "F\x9aR",
                                        "\x8e"
                                        "nderung",
                                        "ABC",
                                        "abcd",
                                        "xyz",
                                        "of",
                                        "the",
                                        "Packer",
                                        "pakcer",
                                        "BinkleyTerm",
                                        "Binkley",
                                        "Fido",
                                        "FIDO",
                                        "net",
                                        "a",
                                        "1.2",
                                        "v2.0",
                                        "-",
                                        "=====",
                                        "*",
                                        "?"};
    return words[rng_() % (sizeof words / sizeof words[0])];
  }

  std::string words(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += (i ? " " : "") + word();
    return out;
  }

  std::string name() {
    static const char* const stems[] = {"TERMINAL",
                                        "ZIPPER",
                                        "mailer",
                                        "A",
                                        "OS2UTIL",
                                        "!READ",
                                        "\x81"
                                        "BER",
                                        "F00",
                                        "ab_cd",
                                        "XY"};
    static const char* const exts[] = {".ZIP", ".arj", ".TXT", ".EXE", ".Z", "."};
    return std::string(stems[rng_() % 10]) + exts[rng_() % 6];
  }

  std::string line() {
    switch (rng_() % 16) {
      case 0:
      case 1:
        return "";
      case 2:
        return std::string(31, ' ') + words(1 + static_cast<int>(rng_() % 5));
      case 3:
        return std::string(4 + rng_() % 10, ' ') + words(1 + static_cast<int>(rng_() % 3));
      case 4:
        return "==== Area " + std::to_string(rng_() % 99) + ": " + words(2) + " ====";
      case 5:
        return words(2 + static_cast<int>(rng_() % 4));
      case 6: {
        std::string longLine = name() + "  " + words(40 + static_cast<int>(rng_() % 40));
        return longLine;
      }
      case 7:
        return "^" + words(2);
      case 8:
        return std::string(1, static_cast<char>("\x8e\x80\xa5\xf0 #"[rng_() % 6])) + name() + " " +
               words(2);
      default: {
        std::string entry = name();
        entry.resize(std::max<std::size_t>(entry.size() + 1, 13), ' ');
        return entry + std::to_string(rng_() % 99999) + "  0" + std::to_string(1 + rng_() % 9) +
               "-12-94  " + words(1 + static_cast<int>(rng_() % 6));
      }
    }
  }

  std::string file(std::size_t lines) {
    static const char* const ends[] = {"\r\n", "\n", "\r"};
    int style = static_cast<int>(rng_() % 5);  // 0-2 one kind of line end, 3-4 mixed
    std::string out;
    for (std::size_t i = 0; i < lines; ++i) {
      if (rng_() % 60 == 0) {
        std::size_t run = rng_() % 3 == 0 ? 240 + rng_() % 40 : 2 + rng_() % 5;
        for (std::size_t k = 0; k < run; ++k) out += ends[style < 3 ? style : rng_() % 3];
      }
      out += line();
      if (i + 1 < lines || rng_() % 4 != 0) out += ends[style < 3 ? style : rng_() % 3];
    }
    if (rng_() % 8 == 0) out.insert(rng_() % (out.size() + 1), "\x1A");
    return out;
  }

  std::vector<std::string> options(bool list) {
    std::vector<std::string> args;
    int strings = 1 + static_cast<int>(rng_() % 4);
    for (int i = 0; i < strings; ++i) {
      args.push_back("-from");
      std::string w = word();
      if (rng_() % 6 == 0) w += "_" + word();  // "_" stands for a blank
      args.push_back(w);
    }
    int mode = static_cast<int>(rng_() % 6);
    if (mode == 0) args.push_back("-fl");
    if (mode == 1) args.push_back("-names");
    if (mode == 2) {
      args.push_back("-comment");
      if (rng_() % 2) args.push_back(std::to_string(10 + rng_() % 30));
    }
    if (mode >= 3) {
      args.push_back("-to");
      args.push_back(mode == 3 ? "_" : (mode == 4 ? args[1] : word()));
      if (rng_() % 4 == 0) args.push_back("-exclude");
    }
    auto maybe = [&](unsigned oneIn, std::initializer_list<std::string> words) {
      if (rng_() % oneIn == 0) args.insert(args.end(), words);
    };
    maybe(3, {"-nocase"});
    maybe(6, {"-levenshtein"});
    maybe(5, {"-firstline", std::to_string(1 + rng_() % 40)});
    maybe(5, {"-lastline", std::to_string(1 + rng_() % 300)});
    maybe(5, {"-times", std::to_string(1 + rng_() % 4)});
    maybe(7, {"-onceonly"});
    maybe(4, {"-found"});
    maybe(4, {"-hyphen", "^-"});
    maybe(6, {"-date"});
    maybe(4, {"-ignore"});
    maybe(7, {"-frame", std::to_string(rng_() % 9)});
    maybe(8, {"-xp"});
    maybe(10, {"-working"});
    maybe(8, {"-debug", "-overwrite"});
    if (list) {
      args.insert(args.end(), {"-list", "NODES.LST"});
    } else {
      args.insert(args.end(), {"-input", "LIST1.TXT"});
    }
    args.insert(args.end(), {"-output", "OUT.TXT"});
    return args;
  }

  unsigned pick(unsigned n) { return rng_() % n; }

 private:
  std::mt19937 rng_;
};

TEST_F(FastRoadTest, RandomFileListsGiveTheSameBytesBothWays) {
  // Tiny blocks put line ends and CR LF pairs on block edges (1 byte is left to
  // the chosen cases: it reads byte by byte).
  const std::size_t blockSizes[] = {0, 0, 2, 7, 64, 300};
  int runsWithFinds = 0;
  const unsigned seeds = 120;
  for (unsigned seed = 1; seed <= seeds; ++seed) {
    ListMaker maker(seed);
    dir_.write("LIST1.TXT", maker.file(30 + maker.pick(400)));
    dir_.write("LIST2.TXT", maker.file(30 + maker.pick(200)));
    dir_.write("LIST3.TXT", maker.file(5 + maker.pick(50)));
    dir_.write("NODES.LST",
               "PATH=.\r\n2:240/5=LIST1.TXT\r\nLIST2.TXT  no node\r\n1:2/3.4=list3.txt\r\n");
    for (int k = 0; k < 4; ++k) {
      bool anyFind = false;
      expectSameBothWays(maker.options(k == 3), blockSizes[maker.pick(6)], anyFind);
      if (HasFatalFailure()) return;
      runsWithFinds += anyFind;
    }
  }
  // Most option sets must find something, or the comparison shows little.
  EXPECT_GT(runsWithFinds, static_cast<int>(seeds * 4 / 2));
}

// Lists long enough that the approximate scan splits them into parts.
TEST_F(FastRoadTest, LongListsWithLevenshteinGiveTheSameBytesBothWays) {
  const std::size_t blockSizes[] = {0, 4096, 9000};
  for (unsigned seed = 500; seed < 506; ++seed) {
    ListMaker maker(seed);
    dir_.write("LIST1.TXT", maker.file(2000 + maker.pick(1500)));
    dir_.write("LIST2.TXT", maker.file(30));
    dir_.write("LIST3.TXT", maker.file(30));
    dir_.write("NODES.LST", "LIST1.TXT\r\nLIST2.TXT\r\nLIST3.TXT\r\n");
    for (int k = 0; k < 3; ++k) {
      std::vector<std::string> args = maker.options(k == 2);
      args.push_back("-levenshtein");
      bool anyFind = false;
      expectSameBothWays(args, blockSizes[k], anyFind);
      if (HasFatalFailure()) return;
    }
  }
}

// Cases that the random lists meet only by chance, written out.
TEST_F(FastRoadTest, ChosenCasesGiveTheSameBytesBothWays) {
  const std::string k31(31, ' ');
  struct Case {
    const char* name;
    std::string list;
    std::vector<std::string> args;
  };
  const std::string entries = "AREA ONE\r\n\r\nA.ZIP  one\r\n" + k31 +
                              "more ZIP\r\n    four\r\nB.ARJ  two\r\n" +
                              "            twelve\r\n\r\nC.ZIP three\r\n";
  std::string longRun;
  for (int i = 0; i < 300; ++i) longRun += "\r\n";
  const Case cases[] = {
      {"a hit in a continuation line writes the whole entry", entries, {"-fl", "-from", "more"}},
      {"names: a hit in a description is none", entries, {"-names", "-from", "one"}},
      {"comment column past the line", entries, {"-comment", "40", "-from", "ZIP"}},
      {"300 empty lines before a FROM..TO find",
       "x\r\n" + longRun + "FROM\r\nTO\r\n",
       {"-from", "FROM", "-to", "TO"}},
      {"300 empty lines inside a file-list entry",
       "A.ZIP x\r\n" + longRun + "            ZIP\r\n",
       {"-fl", "-from", "ZIP"}},
      {"a hit behind byte 255 is no hit",
       std::string(300, 'a') + "ZIP\r\nZIP\r\n",
       {"-from", "ZIP", "-to", "_"}},
      {"a hit right at byte 255 is one",
       std::string(252, 'a') + "ZIP\r\n",
       {"-from", "ZIP", "-to", "ZIP"}},
      {"CR LF cut by the block", "a\r\nb\r\nZIP\r\nc\r\n", {"-from", "ZIP", "-to", "ZIP"}},
      {"1A ends the file before a hit",
       "a\r\nb\x1A"
       "ZIP\r\n",
       {"-from", "ZIP", "-to", "ZIP"}},
      {"last line without a line end", "a\r\nb\r\nZIP", {"-from", "ZIP", "-to", "ZIP"}},
      {"lastline stops in front of a hit",
       "a\r\nb\r\nc\r\nZIP\r\n",
       {"-from", "ZIP", "-to", "ZIP", "-lastline", "3"}},
      {"lastline on the hit",
       "a\r\nb\r\nc\r\nZIP\r\n",
       {"-from", "ZIP", "-to", "ZIP", "-lastline", "4"}},
      {"firstline on an empty line",
       "ZIP\r\n\r\nZIP\r\n",
       {"-from", "ZIP", "-to", "ZIP", "-firstline", "2"}},
      {"nocase folds the text", "zip\r\nZiP\r\n", {"-from", "ZIP", "-to", "_", "-nocase"}},
      {"a TO string inside the FROM string", "ZIP\r\nI\r\n", {"-from", "ZIP", "-to", "I"}},
      {"a line longer than the read block",
       "ZIP a\r\n" + std::string(140000, 'x') + "ZIP\r\nb\r\nZIP c\r\n",
       {"-from", "ZIP", "-to", "ZIP"}},
      {"FROM string with a line end never hits", "a\r\nb\r\n", {"-from", "a\rb", "-to", "b"}},
  };
  const std::size_t blockSizes[] = {0, 1, 2, 3, 5};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.write("LIST1.TXT", c.list);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-input", "LIST1.TXT", "-output", "OUT.TXT"});
    for (std::size_t block : blockSizes) {
      bool anyFind = false;
      expectSameBothWays(args, block, anyFind);
      if (HasFatalFailure()) return;
    }
  }
}

// The real file lists, searched through a list file that points at their
// folder: old line ends, byte 1A at the end, LF-only lines, long entries.
TEST_F(FastRoadTest, RealFileListsGiveTheSameBytesBothWays) {
  const fs::path lists = GLEANOR_REAL_LISTS;
  if (!fs::exists(lists / "walnut-cpm_CPMNOV01.LST")) GTEST_SKIP() << "real lists not present";
  std::string list = "PATH=" + fs::canonical(lists).string() + "\r\n";
  for (const auto& entry : fs::directory_iterator(lists))
    if (entry.path().filename() != "SOURCES.md")
      list += "1:2/3=" + entry.path().filename().string() + "\r\n";
  dir_.write("NODES.LST", list);
  const std::vector<std::string> five = {"-from", "Kaypro", "-from",  "WordStar", "-from",
                                         "Z80",   "-from",  "MBASIC", "-from",    "printer"};
  const std::vector<std::vector<std::string>> optionSets = {
      {"-to", "_"},
      {"-fl"},
      {"-names"},
      {"-comment", "30"},
      {"-to", "_", "-nocase"},
      {"-to", "source", "-hyphen", "^-"},
      {"-fl", "-lastline", "400", "-found"},
      {"-to", "_", "-levenshtein"},
      {"-fl", "-nocase", "-levenshtein", "-times", "3"},
  };
  for (const std::vector<std::string>& options : optionSets)
    for (std::size_t block : {0u, 5u}) {
      std::vector<std::string> args = five;
      args.insert(args.end(), options.begin(), options.end());
      args.insert(args.end(), {"-list", "NODES.LST", "-output", "OUT.TXT"});
      bool anyFind = false;
      expectSameBothWays(args, block, anyFind);
      if (HasFatalFailure()) return;
      EXPECT_TRUE(anyFind);
    }
}

// The look-ahead really passes over lines: a file of a hit between many lines
// is searched with the reader's view moved in whole blocks, and what comes out
// is the find alone, with the number of lines right for -lastline.
TEST_F(FastRoadTest, PassesOverLinesAndKeepsTheLineCount) {
  std::string list;
  for (int i = 1; i <= 5000; ++i) list += "LINE" + std::to_string(i) + (i % 3 ? "\r\n" : "\n");
  dir_.write("LIST1.TXT", list);
  for (bool fast : {true, false}) {
    Outcome o = run({"-from", "LINE4999", "-to", "LINE", "-lastline", "4999", "-input", "LIST1.TXT",
                     "-output", "OUT.TXT"},
                    fast);
    EXPECT_EQ(o.output, "LINE4999\r\n");
    Outcome early = run({"-from", "LINE4999", "-to", "LINE", "-lastline", "4998", "-input",
                         "LIST1.TXT", "-output", "OUT.TXT"},
                        fast);
    EXPECT_EQ(early.output, "");
  }
}

}  // namespace
}  // namespace gleanor
