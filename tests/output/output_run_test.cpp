// SPDX-License-Identifier: MIT
// The output through the real program: the output file, the console and the
// standard output as a user sees them after a run.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/run_gleanor.h"

namespace gleanor::testing {
namespace {

// Runs the program on small lists in a temporary directory and compares exit code, files, standard
// output and console text (standard error). The first test walks a table of cases; the second
// feeds keys to a long listing and checks where it pauses. In this shared list "ZIP" finds FILE1
// with its continuation line and FILE2, "OTHER" finds one entry and "NOTHERE" none.
const char* const kNodeList =
    "FILE1.ZIP  Ein Programm ZIP\r\n"
    "           weiter\r\n"
    "OTHER.ARJ  nichts\r\n"
    "FILE2.ZIP  noch ZIP\r\n";

struct RunCase {
  const char* title;
  std::map<std::string, std::string> filesBefore;
  std::vector<std::string> args;
  // The table expects 0 from the runs with -input, with or without a find, and 1 from those with
  // -list.
  int exitCode;
  // Files after the run: their bytes, or nullopt when the file must not exist.
  std::map<std::string, std::optional<std::string>> filesAfter;
  // Without a value the standard output goes unchecked; an empty string demands that nothing was
  // written there.
  std::optional<std::string> standardOutput;
  // Pieces that must occur somewhere in the console text, in no fixed order, so other output may
  // stand between them.
  std::vector<std::string> consoleHolds;
  std::vector<std::string> consoleLacks = {};
};

TEST(OutputRunTest, OutputFileConsoleAndStandardOutput) {
  const RunCase cases[] = {
      {"-noerror -overwrite without a find erases the output file",
       {{"NODE.TXT", kNodeList}, {"OUT.TXT", "old\r\n"}},
       {"-input", "NODE.TXT", "-from", "NOTHERE", "-fl", "-output", "OUT.TXT", "-noerror",
        "-overwrite"},
       0,
       {{"OUT.TXT", std::nullopt}},
       "",
       {}},
      {"-noerror alone: the file it had to create goes again",
       {{"NODE.TXT", kNodeList}},
       {"-input", "NODE.TXT", "-from", "NOTHERE", "-fl", "-output", "OUT.TXT", "-noerror"},
       0,
       {{"OUT.TXT", std::nullopt}},
       "",
       {}},
      {"without -noerror the empty output file stays",
       {{"NODE.TXT", kNodeList}},
       {"-input", "NODE.TXT", "-from", "NOTHERE", "-fl", "-output", "OUT.TXT"},
       0,
       {{"OUT.TXT", ""}},
       "",
       {}},
      {"-noerror -overwrite with a find keeps the file",
       {{"NODE.TXT", kNodeList}, {"OUT.TXT", "old\r\n"}},
       {"-input", "NODE.TXT", "-from", "OTHER", "-fl", "-output", "OUT.TXT", "-noerror",
        "-overwrite"},
       0,
       {{"OUT.TXT", "OTHER.ARJ  nichts\r\n"}},
       "",
       {}},
      {"CON is the console; no file of that name is made",
       {{"NODE.TXT", kNodeList}},
       {"-input", "NODE.TXT", "-from", "ZIP", "-fl", "-output", "CON", "-overwrite"},
       0,
       {{"CON", std::nullopt}},
       "",
       {"FILE1.ZIP  Ein Programm ZIP\r\n           weiter\r\nFILE2.ZIP  noch ZIP\r\n"}},
      {"no -output: the standard output, with header and footer",
       {{"NODE.TXT", kNodeList},
        {"HEAD.TXT", "Suche nach $FROM\r\n"},
        {"FOOT.TXT", "$NUMBER Funde"}},
       {"-input", "NODE.TXT", "-from", "ZIP", "-fl", "-header", "HEAD.TXT", "-footer", "FOOT.TXT"},
       0,
       {},
       "Suche nach ZIP\r\n"
       "FILE1.ZIP  Ein Programm ZIP\r\n           weiter\r\nFILE2.ZIP  noch ZIP\r\n"
       "2 Funde\r\n",
       {}},
      {"REQUEST.DAT with node lines, listed on the console",
       {{"NODE.TXT", kNodeList},
        {"OTHER.TXT", "ARC.LZH  ZIP-Werkzeug\r\n"},
        {"LIST.LST", "1:2/3=NODE.TXT\r\n2:240/5=OTHER.TXT\r\n"}},
       {"-list", "LIST.LST", "-from", "ZIP", "-xp", "-output", "REQUEST.DAT"},
       1,
       {{"REQUEST.DAT", "1:2/3\r\nFILE1.ZIP FILE2.ZIP \r\n\r\n2:240/5\r\nARC.LZH \r\n\r\n"}},
       "",
       {" \r\nNode 1:2/3 hat das/die File(s): \r\n   FILE1.ZIP ", " \r\n   FILE2.ZIP ",
        " \r\nNode 2:240/5 hat das/die File(s): \r\n   ARC.LZH "}},
      {"REQUEST.DAT to the standard output: no listing",
       {{"NODE.TXT", kNodeList}, {"LIST.LST", "1:2/3=NODE.TXT\r\n"}},
       {"-list", "LIST.LST", "-from", "ZIP", "-xp"},
       1,
       {},
       "1:2/3\r\nFILE1.ZIP FILE2.ZIP \r\n\r\n",
       {},
       {"hat das/die"}},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.title);
    // A new directory for each case, so that a file left by one run cannot meet or spoil the
    // expectations of the next.
    TempDir dir;
    for (const auto& [name, bytes] : c.filesBefore) dir.write(name, bytes);
    const RunResult result = runGleanor(dir, c.args);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    for (const auto& [name, bytes] : c.filesAfter) {
      // This asks whether a value is present, not whether it is empty: "" demands an existing file
      // of zero bytes, nullopt a missing one.
      if (bytes) {
        EXPECT_TRUE(dir.exists(name)) << name;
        EXPECT_EQ(dir.read(name), *bytes) << name;
      } else {
        EXPECT_FALSE(dir.exists(name)) << name;
      }
    }
    if (c.standardOutput) {
      EXPECT_EQ(result.out, *c.standardOutput);
    }
    for (const std::string& text : c.consoleHolds)
      EXPECT_NE(result.err.find(text), std::string::npos) << text;
    for (const std::string& text : c.consoleLacks)
      EXPECT_EQ(result.err.find(text), std::string::npos) << text;
  }
}

// Thirty names make one page break and one pause at the end. The pauses are located in the console
// text, and the names on either side of them show where the listing stopped and went on.
TEST(OutputRunTest, ListingPausesForAKeyAfterEachPage) {
  TempDir dir;
  std::string list;
  for (int i = 1; i <= 30; ++i) list += "F" + std::to_string(i) + ".ZIP  ZIP-Archiv\r\n";
  dir.write("NODE.TXT", list);
  dir.write("LIST.LST", "1:2/3=NODE.TXT\r\n");
  // The last argument holds two characters, one for each of the two pauses checked below.
  const RunResult result = runGleanor(
      dir, {"-list", "LIST.LST", "-from", "ZIP", "-xp", "-key", "-output", "REQUEST.DAT"}, "xy");
  EXPECT_EQ(result.exitCode, 1);
  // Seven backspaces and seven blanks overwrite the seven characters of "[Taste]" once a key has
  // come.
  const std::string pause = "    [Taste]\b\b\b\b\b\b\b       ";
  // The "Node " line and 22 names fill a page of 23 lines.
  const std::size_t at = result.err.find(pause);
  ASSERT_NE(at, std::string::npos) << result.err;
  EXPECT_TRUE(result.err.substr(0, at).ends_with("   F22.ZIP ")) << result.err;
  // Behind it, past the activity sign, the listing goes on with the next name.
  EXPECT_EQ(result.err.find(".ZIP", at), result.err.find("   F23.ZIP ", at) + 6);
  // The next pause is the final one, after the last name.
  const std::size_t last = result.err.find(pause, at + 1);
  ASSERT_NE(last, std::string::npos);
  EXPECT_TRUE(result.err.substr(0, last).ends_with("   F30.ZIP ")) << result.err;
  std::string names;
  for (int i = 1; i <= 30; ++i) names += "F" + std::to_string(i) + ".ZIP ";
  // The pauses leave no trace in the file. All names fit on one line: 9 of 7 characters and 21 of
  // 8, blanks included, make 231.
  EXPECT_EQ(dir.read("REQUEST.DAT"), "1:2/3\r\n" + names + "\r\n\r\n");
}

}  // namespace
}  // namespace gleanor::testing
