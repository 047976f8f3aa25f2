// SPDX-License-Identifier: MIT
#include "settings/option_parser.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "common/records.h"
#include "settings/defaults.h"
#include "support/run_gleanor.h"

namespace gleanor::config {
namespace {

// Turns words, environment text and configuration lines into values in the shared settings and
// state, and compares those fields with what each option should leave. A test resets the globals,
// feeds one of the readers and then looks at the fields. Word 0 stands for the program name and is
// not read as an option, so this helper starts its list with an empty word; it splits at white
// space and cuts each word to 80 characters.
std::vector<std::string> wordsOf(const std::string& line) {
  std::vector<std::string> words(1);
  std::istringstream stream(line);
  for (std::string w; stream >> w;) words.push_back(w.substr(0, 80));
  return words;
}

// Needed before each parse, since options add to what is already there: -from would otherwise go
// on counting. It also puts noError back, so a test that wants silence sets it again afterwards.
void reset() {
  applyDefaults({}, {});
}

// One command line and the checks to run straight after it is parsed, while the globals still hold
// its result.
struct OptionCase {
  const char* words;
  std::function<void()> check;
};

// Option words may begin with "-", "/" or "\" and in either case. Longer words can match by their
// beginning, so "\FROMAGE" works as -from, but "-fr" is too short, and "-flx" does not switch on
// file-list mode.
TEST(OptionParser, EveryRowOfTheTable) {
  const Settings& s = settings;
  std::vector<OptionCase> cases = {
      {"-about Hi", [&] { EXPECT_EQ(state.about.view(), "Hi"); }},
      {"-beep", [&] { EXPECT_TRUE(s.beep); }},
      {"-comment 40",
       [&] {
         // The column is kept in eight bits, so the row with 300 expects 300 - 256 = 44 and no
         // error.
         EXPECT_TRUE(s.commentMode);
         EXPECT_EQ(s.commentColumn, 40);
       }},
      {"-comment 300", [&] { EXPECT_EQ(s.commentColumn, 44); }},
      {"-comment -names",
       [&] {
         // A following word that is no number gives column 0, which completion later replaces with
         // 30. namesOnly stays off here, as it does with the two options in the other order.
         EXPECT_TRUE(s.commentMode);
         EXPECT_EQ(s.commentColumn, 0);
         EXPECT_FALSE(s.namesOnly);
       }},
      {"-names -comment 5",
       [&] {
         EXPECT_FALSE(s.namesOnly);
         EXPECT_TRUE(s.commentMode);
       }},
      {"-names", [&] { EXPECT_TRUE(s.namesOnly); }},
      {"-config X.CFG", [&] { EXPECT_EQ(s.configFile.view(), "X.CFG"); }},
      {"-date",
       [&] {
         // -date brings showFound with it, though -found is not among the words.
         EXPECT_TRUE(s.insertDate);
         EXPECT_TRUE(s.showFound);
       }},
      {"-debug -exclude -found -ignore -key -levenshtein -nocase -noerror -onceonly -overwrite "
       "-working -xp -fl",
       [&] {
         // All flags are tested in one expression, so a failure does not tell which one is off.
         // overwrite is the only one kept in state.
         EXPECT_TRUE(s.debug && s.exclude && s.showFound && s.ignoreEmpty && s.waitKey &&
                     s.levenshtein && s.noCase && s.noError && s.onceOnly && state.overwrite &&
                     s.working && s.xpFormat && s.fileListMode);
       }},
      {"-firstline 10 -lastline $14 -times -3",
       [&] {
         // "$" introduces a hexadecimal number: $14 is 16 + 4 = 20. A value may also start with a
         // minus sign, as -3 does, without being read as an option.
         EXPECT_EQ(s.firstLine, 10);
         EXPECT_EQ(s.lastLine, 20);
         EXPECT_EQ(s.times, -3);
       }},
      {"-footer F -header H -hyphen ^= -input I -interpreter C -list L -output O -packer P "
       "-pktpath K -to T",
       [&] {
         // Every value is different, so one stored in the wrong field is noticed.
         EXPECT_EQ(s.footerFile.view(), "F");
         EXPECT_EQ(s.headerFile.view(), "H");
         EXPECT_EQ(s.hyphenLine.view(), "^=");
         EXPECT_EQ(state.inputFile.view(), "I");
         EXPECT_EQ(state.interpreter.view(), "C");
         EXPECT_EQ(state.listFile.view(), "L");
         EXPECT_EQ(state.outputFile.view(), "O");
         EXPECT_EQ(s.packer.view(), "P");
         EXPECT_EQ(s.pktPath.view(), "K");
         EXPECT_EQ(s.toString.view(), "T");
       }},
      {"-frame 3",
       [&] {
         EXPECT_TRUE(s.framed);
         EXPECT_EQ(s.frameStyle, 3);
       }},
      {"-frame 9", [&] { EXPECT_EQ(s.frameStyle, 2); }},
      {"-frame 0", [&] { EXPECT_EQ(s.frameStyle, 2); }},
      {"-frame word", [&] { EXPECT_EQ(s.frameStyle, 2); }},
      {"-frame -xp",
       [&] {
         // The word after -frame does not act as an option: -xp has no effect here, and as it is
         // no valid style the result is 2. The rows with 9, 0 and "word" fall back to 2 in the
         // same way.
         EXPECT_EQ(s.frameStyle, 2);
         EXPECT_FALSE(s.xpFormat);
       }},
      {"-debug",
       [&] {
         EXPECT_TRUE(s.debug);
         EXPECT_FALSE(s.framed);
         // Style 1 is the default without -frame; the 2 above comes from the option itself.
         EXPECT_EQ(s.frameStyle, 1);
       }},
      {"-from a -from b",
       [&] {
         EXPECT_EQ(s.fromCount, 2);
         EXPECT_EQ(s.fromStrings[1].view(), "a");
         EXPECT_EQ(s.fromStrings[2].view(), "b");
       }},
      {"-help", [&] { EXPECT_TRUE(s.help); }},
      {"-Hilfe", [&] { EXPECT_TRUE(s.help); }},
      {"-?", [&] { EXPECT_TRUE(s.help); }},
      {"/from x", [&] { EXPECT_EQ(s.fromStrings[1].view(), "x"); }},
      {"\\FROMAGE y", [&] { EXPECT_EQ(s.fromStrings[1].view(), "y"); }},
      {"-fr x", [&] { EXPECT_EQ(s.fromCount, 0); }},
      {"-flx", [&] { EXPECT_FALSE(s.fileListMode); }},
      {"-me Point@2:240/5.1",
       [&] {
         // The value is split at "@": name before it, address after it. Either side may be empty.
         EXPECT_EQ(s.myName.view(), "Point");
         EXPECT_EQ(state.myAddress.view(), "2:240/5.1");
       }},
      {"-me Point -beep",
       [&] {
         // Without an "@" nothing is stored as the name, and the option after it is still read.
         EXPECT_TRUE(s.myName.empty());
         EXPECT_TRUE(s.beep);
       }},
      {"-me Sysop@",
       [&] {
         EXPECT_EQ(s.myName.view(), "Sysop");
         EXPECT_TRUE(state.myAddress.empty());
       }},
      {"-user @1:2/3",
       [&] {
         EXPECT_TRUE(state.userName.empty());
         EXPECT_EQ(state.userAddress.view(), "1:2/3");
       }},
      {"-node 1340",
       [&] {
         // One digit for each place, filled from the left, with 0 for places not given: "23"
         // becomes 2, 3, 0, 0.
         EXPECT_EQ(s.nodeDigits, (std::array<std::uint16_t, 4>{1, 3, 4, 0}));
       }},
      {"-node 23",
       [&] {
         EXPECT_EQ(s.nodeDigits, (std::array<std::uint16_t, 4>{2, 3, 0, 0}));
       }},
      {"-node x9",
       [&] {
         // A character that is no digit counts as 0 but keeps its place, so the 9 stays second.
         EXPECT_EQ(s.nodeDigits, (std::array<std::uint16_t, 4>{0, 9, 0, 0}));
       }},
      {"-tmpdrive E:", [&] { EXPECT_EQ(s.tmpDrive.view(), "E:\\"); }},
      {"-tmpdrive E:\\TMP\\", [&] { EXPECT_EQ(s.tmpDrive.view(), "E:\\TMP\\"); }},
      {"-tmpdrive", [&] { EXPECT_EQ(s.tmpDrive.view(), "\\"); }},
      // A long directory keeps its separator: the temporary directory goes inside it.
      {"-tmpdrive ABCDEFGHIJKLMNOPQRST",
       [&] { EXPECT_EQ(s.tmpDrive.view(), "ABCDEFGHIJKLMNOPQRST\\"); }},
      {"-from",
       [&] {
         // -from as the last word still takes a slot and leaves it empty; the check for a missing
         // first string comes later, in completion.
         EXPECT_EQ(s.fromCount, 1);
         EXPECT_TRUE(s.fromStrings[1].empty());
       }},
      {"plain -unknown -beep", [&] { EXPECT_TRUE(s.beep); }},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.words);
    reset();
    parseWords(wordsOf(c.words));
    c.check();
  }
}

TEST(OptionParser, AThirtyFirstFromReplacesTheThirtieth) {
  reset();
  std::string line;
  // Numbered from 1, so that each text matches its slot and the replaced one is easy to see.
  for (int i = 1; i <= 31; ++i) line += "-from s" + std::to_string(i) + " ";
  parseWords(wordsOf(line));
  // The count stops at 30 and the last slot is written again: s31 replaces s30, and s29 is
  // untouched.
  EXPECT_EQ(settings.fromCount, 30);
  EXPECT_EQ(settings.fromStrings[29].view(), "s29");
  EXPECT_EQ(settings.fromStrings[30].view(), "s31");
}

// The word loop's index once wrapped at 65536 words and the loop never ended;
// every word of a longer command line counts, the last one included.
TEST(OptionParser, MoreThan65535WordsAreAllRead) {
  // The sizes lie just below, at and well above the 16-bit limit. The only option that matters
  // sits in the last two words, so a loop that ends early misses it.
  for (std::size_t count : {std::size_t{65535}, std::size_t{65536}, std::size_t{70001}}) {
    SCOPED_TRACE(count);
    reset();
    std::vector<std::string> words(count + 1, "-x");
    words[0] = "";
    words[count - 1] = "-from";
    words[count] = "last";
    // The returned number leaves out word 0: the list holds count + 1 entries.
    EXPECT_EQ(parseWords(words), count);
    EXPECT_EQ(settings.fromStrings[1].view(), "last");
  }
}

TEST(OptionParser, EnvironmentWordsSplitAtSingleBlanks) {
  // Each blank ends a word, so two in a row leave an empty word between them and a leading one
  // leaves an empty word in front. A blank at the end adds nothing.
  EXPECT_EQ(splitEnvironmentWords("-debug  -beep"),
            (std::vector<std::string>{"", "-debug", "", "-beep"}));
  EXPECT_EQ(splitEnvironmentWords(" -beep "), (std::vector<std::string>{"", "", "-beep"}));
  // Words are kept whole and all of them count: a value is cut where it is
  // taken (80 characters), a path never.
  EXPECT_EQ(splitEnvironmentWords(std::string(90, 'a')).at(1).size(), 90u);
  std::string many;
  for (int i = 0; i < 60; ++i) many += "-beep ";
  EXPECT_EQ(splitEnvironmentWords(many).size(), 61u);
  reset();
  // The empty word in the middle must not end the parsing, or -beep would be missed.
  parseWords(splitEnvironmentWords("-debug  -beep"));
  EXPECT_TRUE(settings.debug);
  EXPECT_TRUE(settings.beep);
}

// Path values are taken whole, up to the host's longest path; a longer one is
// reported (241) and the option keeps what it had. Other values keep 80
// characters of a word.
TEST(OptionParser, PathValuesAreWholeAndALongerOneIsReported) {
  reset();
  settings.noError = true;  // keep the reports off the test's console
  const std::string path = "/" + std::string(199, 'p');
  parseWords(
      {"", "-output", path, "-from", std::string(100, 'f'), "-tmpdrive", std::string(4094, 't')});
  // The path has 200 characters, well over the 80 that limit the -from value on the next line.
  EXPECT_EQ(state.outputFile.view(), path);
  EXPECT_EQ(settings.fromStrings[1].size(), 80u);
  // The added backslash counts towards the limit: 4094 characters plus the separator still fit.
  EXPECT_EQ(settings.tmpDrive.view(), std::string(4094, 't') + "\\");
  EXPECT_EQ(state.status, kCarryOn);

  // No reset before this call: the earlier output name has to be in place to show that a refused
  // value leaves it alone.
  parseWords({"", "-output", std::string(kPathLength + 1, 'o'), "-beep"});
  EXPECT_EQ(state.status, kPathTooLong);
  EXPECT_EQ(state.outputFile.view(), path) << "never cut to another name";
  EXPECT_TRUE(settings.beep) << "the long word was the value, not an option word";

  reset();
  settings.noError = true;
  parseWords({"", "-tmpdrive", std::string(kPathLength, 't')});  // no room left for its "\\"
  EXPECT_EQ(state.status, kPathTooLong);
  EXPECT_TRUE(settings.tmpDrive.empty());
}

// A configuration line holds a path of any length; other values keep what is
// left of the line's first 255 characters. A file written in UTF-8 is read as
// code page 437.
TEST(OptionParser, ConfigLinesHoldLongPathsAndUtf8) {
  testing::TempDir dir;
  const std::string deep = std::string(300, 'd') + "/My Results.txt";
  dir.write("T.CFG",
            "-output " + deep + "\r\n-from " + std::string(300, 'f') + "\r\n-to f\xC3\xBCr\r\n");
  reset();
  settings.configFile = dir.file("T.CFG");
  readConfigFile();
  EXPECT_EQ(state.status, kCarryOn);
  EXPECT_EQ(state.outputFile.view(), deep);
  // "-from " uses 6 of the line's 255 characters, which leaves 249 for the value.
  EXPECT_EQ(settings.fromStrings[1].view(), std::string(255 - 6, 'f'));
  // The two UTF-8 bytes C3 BC become the single byte 81 of code page 437.
  EXPECT_EQ(settings.toString.view(), "f\x81r");
}

TEST(OptionParser, ConfigFileLinesTakeTheRestAsValueAndStopAtDashes) {
  testing::TempDir dir;
  dir.write("T.CFG",
            "-from  two blanks\r\n"
            "-to end of it\r\n"
            "; a remark\r\n"
            "\r\n"
            " -beep\r\n"
            "-frame\r\n"
            "---\r\n"
            "-debug\r\n");
  reset();
  settings.configFile = dir.file("T.CFG");
  readConfigFile();
  EXPECT_TRUE(state.runRequested);
  // Only the first blank separates option and value; the second belongs to the value.
  EXPECT_EQ(settings.fromStrings[1].view(), " two blanks");
  EXPECT_EQ(settings.toString.view(), "end of it");
  // The line starts with a blank, so it is not taken as an option.
  EXPECT_FALSE(settings.beep);
  EXPECT_TRUE(settings.framed);
  EXPECT_EQ(settings.frameStyle, 2);
  // "---" ends the reading, so the -debug line after it has no effect.
  EXPECT_FALSE(settings.debug);
  EXPECT_EQ(state.status, kCarryOn);
}

TEST(OptionParser, AMissingConfigFileCancelsTheRunWithItsCode) {
  testing::TempDir dir;
  reset();
  settings.noError = true;  // keep the report off the test's console
  // Set beforehand, so that the false below can only come from the failed read.
  state.runRequested = true;
  settings.configFile = dir.file("MISSING.CFG");
  readConfigFile();
  EXPECT_FALSE(state.runRequested);
  EXPECT_EQ(state.status, 2);
}

}  // namespace
}  // namespace gleanor::config
