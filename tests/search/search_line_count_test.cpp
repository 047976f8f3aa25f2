// SPDX-License-Identifier: MIT
// The number of lines read from an input file comes out the same on the fast
// road (which passes over whole blocks) and line by line: a look-ahead that
// passes over the last lines leaves no further line to read. Only -lastline
// reads the number, and the fast road keeps it only then: every case sets a
// last line that none of them reaches.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/records.h"
#include "main/run.h"
#include "search/search_loop.h"
#include "settings/defaults.h"
#include "settings/option_parser.h"
#include "support/run_gleanor.h"

namespace gleanor {
namespace {

namespace fs = std::filesystem;

struct Counted {
  std::int32_t lineNumber = -1;
  int status = -1;
  std::string output;
};

// The program's own search run over IN.TXT in `dir`: named alone, or by a list
// when the words hold "LIST".
Counted searchFile(const testing::TempDir& dir, const std::string& content, bool fastRoad,
                   std::vector<std::string> words) {
  const fs::path saved = fs::current_path();
  fs::current_path(dir.path());
  dir.write("IN.TXT", content);
  dir.write("NODES.LST", "IN.TXT\r\n");
  config::applyDefaults({1994, 3, 5, 6}, {9, 5, 7, 0});
  state.interpreter = "CMD.EXE";  // no look-up along the PATH
  bool listed = false;
  for (std::string& word : words)
    if (word == "LIST") {
      word = "NODES.LST";
      listed = true;
    }
  words.insert(words.begin(), "");
  if (!listed) words.insert(words.end(), {"-input", "IN.TXT"});
  words.insert(words.end(), {"-output", "OUT.TXT", "-overwrite", "-lastline", "1000"});
  config::parseWords(words);
  search::useFastRoad(fastRoad);
  app::searchRun();
  search::useFastRoad(true);
  Counted counted{state.lineNumber, state.status, dir.read("OUT.TXT")};
  fs::current_path(saved);
  return counted;
}

TEST(SearchLineCount, EveryLineCountedOnceOnBothRoads) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> words;
    std::int32_t lines;
    std::string output;
  };
  const Case cases[] = {
      {"no hit: the look-ahead passes over every line",
       "A\r\nB\r\n",
       {"-from", "ZIP", "-to", "ZIP"},
       2,
       ""},
      {"one line of a NUL byte", std::string("\0\r", 2), {"-from", "ZIP", "-comment"}, 1, ""},
      {"last line without a line end", "A\r\nB", {"-from", "ZIP", "-to", "ZIP"}, 2, ""},
      {"a hit, then lines passed over",
       "ZIP\r\nA\r\nB\r\n",
       {"-from", "ZIP", "-to", "ZIP"},
       3,
       "ZIP\r\n"},
      {"a list run: the file's end ends only its search",
       "A\nB\nC\n",
       {"-from", "ZIP", "-to", "ZIP", "-list", "LIST"},
       3,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool fast : {false, true}) {
      SCOPED_TRACE(fast ? "fast road" : "plain road");
      Counted counted = searchFile(dir, c.content, fast, c.words);
      EXPECT_EQ(counted.lineNumber, c.lines);
      EXPECT_EQ(counted.output, c.output);
    }
  }
}

}  // namespace
}  // namespace gleanor
