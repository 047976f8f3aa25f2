// SPDX-License-Identifier: MIT
// Settings completion driven directly, with settings that need no prompt; the
// prompts themselves are answered through standard input of the real program.
#include "settings/completion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/records.h"
#include "diagnostics/debug_log.h"
#include "main/run.h"
#include "platform/io_result.h"
#include "settings/defaults.h"
#include "support/run_gleanor.h"

namespace gleanor {
namespace {

namespace fs = std::filesystem;
using testing::crlf;
using testing::runGleanor;
using testing::TempDir;

// Runs the completion step on the shared globals settings and state, then reads the results back
// from the same globals. The fixture gives each test a temporary current directory and a known
// start: defaults, the search string "abc" and a named interpreter. A test then changes single
// fields, calls completeSettings and compares. Tables call reset() at the top of each round, since
// nothing else clears what the round before left. The CompletionPrompts tests need no fixture:
// they start the program through runGleanor, feed its standard input and judge error output, exit
// code and written files.
class CompletionTest : public ::testing::Test {
 protected:
  // The old directory is stored before the change, as TearDown has to return there. From here on,
  // relative names such as "list.txt" refer to the temporary directory.
  void SetUp() override {
    saved_ = fs::current_path();
    fs::current_path(dir_.path());
    reset();
  }
  // Runs after every test, also where no debug log was opened. The current directory is moved back
  // here because dir_ is destroyed only after TearDown, so the process has left it by then.
  void TearDown() override {
    diag::closeDebugLog();
    platform::fetchIoResult();
    fs::current_path(saved_);
  }
  // Start values, one search string, and an interpreter so that none is looked up.
  void reset() {
    // Must come first: it puts fromCount back to 0, so that from("abc") fills slot 1 in every
    // round. Fields set before this call are lost.
    config::applyDefaults({1994, 3, 5, 6}, {9, 5, 7, 0});
    // Silences the console report only; the debug log still receives the error line, which
    // ErrorLineNamesTheCheck depends on.
    settings.noError = true;
    state.interpreter = "CMD.EXE";
    from("abc");
  }
  void from(const char* text) {
    // The count is raised before it is used as the index, so strings start at slot 1: after
    // reset() holds "abc", a further from("def") goes to slot 2 and fromCount is 2.
    settings.fromCount = static_cast<std::uint8_t>(settings.fromCount + 1);
    settings.fromStrings[settings.fromCount] = text;
  }

  TempDir dir_;
  fs::path saved_;
};

// Each row gives the flags as the parser would leave them and the flags expected after completion.
// -comment, -names, -fl and -xp all end in file-list mode, with ignoreEmpty and singleLine on and
// exclude off.
TEST_F(CompletionTest, FileListOptionsImplyOneAnother) {
  struct Case {
    const char* name;
    bool commentIn, namesIn, flIn, xpIn;
    // A column of 0 stands for -comment without a number and is completed to 30; a given 40 stays.
    int columnIn;
    bool commentOut, namesOut, showFoundOut;
    int columnOut;
  };
  // With both flags set, commentMode wins and namesOnly is cleared. -fl or -xp alone turns both
  // on, but -xp beside -names leaves commentMode off. Only the -xp rows switch showFound on.
  const Case cases[] = {
      {"-comment", true, false, false, false, 0, true, false, false, 30},
      {"-comment 40", true, false, false, false, 40, true, false, false, 40},
      {"-names", false, true, false, false, 30, false, true, false, 30},
      {"-fl", false, false, true, false, 30, true, true, false, 30},
      {"-names with -comment", true, true, false, false, 0, true, false, false, 30},
      {"-xp", false, false, false, true, 30, true, true, true, 30},
      {"-xp with -names", false, true, false, true, 30, false, true, true, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    settings.commentMode = c.commentIn;
    settings.namesOnly = c.namesIn;
    settings.fileListMode = c.flIn;
    settings.xpFormat = c.xpIn;
    settings.commentColumn = static_cast<std::uint8_t>(c.columnIn);
    // These fields start with values that completion has to change or keep, so an untouched
    // default cannot pass for a result: exclude must be cleared, while the frame and the hyphen
    // line survive except under -xp.
    settings.framed = true;
    settings.hyphenLine = "^=";
    settings.exclude = true;
    config::completeSettings();

    EXPECT_EQ(state.status, kCarryOn);
    EXPECT_TRUE(settings.fileListMode);
    EXPECT_EQ(settings.commentMode, c.commentOut);
    EXPECT_EQ(settings.namesOnly, c.namesOut);
    EXPECT_EQ(settings.commentColumn, c.columnOut);
    EXPECT_EQ(settings.showFound, c.showFoundOut);
    EXPECT_EQ(settings.framed, !c.xpIn);
    // "^=" grows to 78 characters in the ordinary modes; -xp empties the line instead.
    EXPECT_EQ(settings.hyphenLine.size(), c.xpIn ? 0u : 78u);
    EXPECT_TRUE(settings.ignoreEmpty);
    EXPECT_FALSE(settings.exclude);
    EXPECT_TRUE(state.singleLine);
  }
}

TEST_F(CompletionTest, OutsideFileListModeNothingIsImplied) {
  // A second search string is supplied because an empty one would be asked for at the prompt.
  settings.toString = "xyz";
  settings.exclude = true;
  config::completeSettings();
  EXPECT_EQ(state.status, kCarryOn);
  EXPECT_FALSE(settings.fileListMode);
  EXPECT_FALSE(settings.ignoreEmpty);
  EXPECT_TRUE(settings.exclude);
  EXPECT_FALSE(state.singleLine);
  EXPECT_EQ(settings.toString, "xyz");
}

// Pins the order of two steps. The first string is copied to toString before blanks and upper case
// are applied, so slot 1 becomes "A B" while the copy stays "a_b". Preparing first, or preparing
// the copy too, would fail here. A toString given by the user is overwritten.
TEST_F(CompletionTest, FileListModeCopiesTheFirstSearchStringUnprepared) {
  reset();
  settings.fromStrings[1] = "a_b";
  settings.fileListMode = true;
  settings.noCase = true;
  settings.toString = "ignored";
  config::completeSettings();
  EXPECT_EQ(settings.fromStrings[1], "A B");
  EXPECT_EQ(settings.toString, "a_b");
}

// Help ends completion before any other step: commentMode does not bring on file-list mode, the
// underscore and "^=" stay unexpanded, and the empty toString causes no prompt.
TEST_F(CompletionTest, HelpSetsStatusZeroAndChangesNothingElse) {
  settings.help = true;
  settings.commentMode = true;
  settings.fromStrings[1] = "a_b";
  settings.hyphenLine = "^=";
  config::completeSettings();
  EXPECT_EQ(state.status, 0);
  EXPECT_FALSE(settings.fileListMode);
  EXPECT_EQ(settings.fromStrings[1], "a_b");
  EXPECT_EQ(settings.hyphenLine, "^=");
}

TEST_F(CompletionTest, HyphenLineForms) {
  struct Case {
    const char* in;
    std::string out;
  };
  // A leading "^" repeats the character after it to a width of 78. Alone it has nothing to repeat
  // and stays, and after another character, as in "x^=", it is plain text. Underscores become
  // blanks, in "^_" as well, which yields 78 blanks.
  const Case cases[] = {
      {"^=", std::string(78, '=')}, {"^", "^"}, {"a_b", "a b"},
      {"^_", std::string(78, ' ')}, {"", ""},   {"x^=", "x^="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    reset();
    settings.toString = "xyz";
    settings.hyphenLine = c.in;
    config::completeSettings();
    EXPECT_EQ(settings.hyphenLine.str(), c.out);
  }
}

TEST_F(CompletionTest, SearchStringsGetBlanksAndCase) {
  struct Case {
    bool noCase;
    const char* from;
    const char* to;
    const char* fromOut;
    const char* toOut;
  };
  // Underscores turn into blanks in every row; upper case is applied only with noCase. The
  // expected bytes \x84 and \x8E equal the input, so only the plain letters around them change.
  const Case cases[] = {
      {false, "Test_Text", "x_y", "Test Text", "x y"},
      {true, "Test_Text", "x_y", "TEST TEXT", "X Y"},
      {true, "\x84rger_\x8E", "z", "\x84RGER \x8E", "Z"},  // umlauts stay as they are
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    reset();
    settings.noCase = c.noCase;
    settings.fromStrings[1] = c.from;
    // The preparation must reach every stored string, not just slot 1, so a second one is checked
    // in each round.
    from("second_one");
    settings.toString = c.to;
    config::completeSettings();
    EXPECT_EQ(settings.fromStrings[1], c.fromOut);
    EXPECT_EQ(settings.fromStrings[2], c.noCase ? "SECOND ONE" : "second one");
    EXPECT_EQ(settings.toString, c.toOut);
  }
}

TEST_F(CompletionTest, InterpreterIsLookedUpOnlyWhenEmpty) {
  // A decoy: a look-up that tried the current directory would find this file, and the path check
  // below would fail.
  dir_.write("CMD.EXE", "");
  struct Case {
    const char* given;
    bool keep;
  };
  const Case cases[] = {{"", false}, {"C:\\MY\\SHELL.EXE", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    reset();
    settings.toString = "xyz";
    state.interpreter = c.given;
    // The look-up is tested through completeRun rather than completeSettings, which the other
    // fixture tests call directly.
    app::completeRun();
    if (c.keep) {
      EXPECT_EQ(state.interpreter, c.given);
    } else {
      // The stand-in beside the program, never the CMD.EXE of the current directory.
      std::string found = state.interpreter.str();
      // Guards the next line: with fewer than 7 characters, size() - 7 would wrap around to a huge
      // offset and substr would throw.
      ASSERT_GE(found.size(), 7u) << found;
      EXPECT_EQ(found.substr(found.size() - 7), "CMD.EXE");
      EXPECT_EQ(found.find(dir_.path()), std::string::npos) << found;
    }
  }
}

// With both names set, the list name is emptied and the input name is left as typed.
TEST_F(CompletionTest, InputFileWinsOverListFile) {
  settings.toString = "xyz";
  state.inputFile = "in.txt";
  state.listFile = "list.txt";
  config::completeSettings();
  EXPECT_TRUE(state.listFile.empty());
  EXPECT_EQ(state.inputFile, "in.txt");
}

// Names that exist pass without a prompt. Only the list name changes case; header and footer names
// keep their spelling.
TEST_F(CompletionTest, ExistingFilesAreKeptAndListNameUpperCased) {
  dir_.write("list.txt", "A.TXT\r\n");
  dir_.write("head.txt", "h\r\n");
  fs::create_directory(dir_.file("FOOTDIR"));  // a directory of that name counts
  settings.toString = "xyz";
  state.listFile = "list.txt";
  settings.headerFile = "head.txt";
  settings.footerFile = "FOOTDIR";
  config::completeSettings();
  EXPECT_EQ(state.status, kCarryOn);
  EXPECT_EQ(state.listFile, "LIST.TXT");
  EXPECT_EQ(settings.headerFile, "head.txt");
  EXPECT_EQ(settings.footerFile, "FOOTDIR");
}

TEST_F(CompletionTest, ChecksReportOnlyTheFirstFailure) {
  struct Case {
    const char* name;
    const char* from;
    bool fileList;
    int first, last;
    int status;
  };
  // 255 means that no check stopped the run. In the first row both faults are present, 10 after 5
  // and no string, and 254 wins. A last line of 0 sets no limit, so 10 to 0 passes, but a negative
  // one is still compared: -5 comes before -1 and gives 252. File-list mode skips the line check
  // yet still requires a first string.
  const Case cases[] = {
      {"empty first string", "", false, 10, 5, 254},
      {"empty first string, file list", "", true, 0, 0, 254},
      {"last before first", "abc", false, 10, 5, 252},
      {"equal lines", "abc", false, 5, 5, 255},
      {"no last line", "abc", false, 10, 0, 255},
      {"negative lines compare signed", "abc", false, -1, -5, 252},
      {"no check in file-list mode", "abc", true, 10, 5, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    settings.fromStrings[1] = c.from;
    settings.toString = "xyz";
    settings.fileListMode = c.fileList;
    settings.firstLine = c.first;
    settings.lastLine = c.last;
    config::completeSettings();
    EXPECT_EQ(state.status, c.status);
  }
}

TEST_F(CompletionTest, ErrorLineNamesTheCheck) {
  settings.fromStrings[1] = "";
  settings.debug = true;
  state.overwrite = true;
  // The log has to be open before completion runs, or the report would have nowhere to go. It is
  // closed again before the file is read, so that the whole line is on disk.
  diag::openDebugLog();
  ASSERT_TRUE(state.debugOpen);
  settings.toString = "xyz";
  config::completeSettings();
  diag::closeDebugLog();
  EXPECT_EQ(dir_.read("GLEANOR2.DEB"), crlf("#ERROR: 254 missing first searchstring.\n"));
}

TEST_F(CompletionTest, NetmailSubjectAndPacketDirectory) {
  struct Case {
    const char* name;
    bool fileList;
    const char* pktPath;
    const char* about;
    const char* pktOut;
    std::string aboutOut;
  };
  // The subject joins the search strings with commas and adds " - " and toString only outside
  // file-list mode. A subject already given is kept. The directory gains a closing backslash once:
  // "OUT" and "OUT\" both end as "OUT\". Without a packet directory no subject is made.
  const Case cases[] = {
      {"from..to", false, "OUT", "", "OUT\\", "Re: abc,def - xyz"},
      {"file list", true, "OUT\\", "", "OUT\\", "Re: abc,def"},
      {"given subject", false, "OUT", "mine", "OUT\\", "mine"},
      {"no packet", false, "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    from("def");
    settings.toString = "xyz";
    settings.fileListMode = c.fileList;
    settings.pktPath = c.pktPath;
    state.about = c.about;
    // Both names and addresses are filled in, since an absent name would start the netmail
    // prompts.
    settings.myName = "Me";
    state.myAddress = "2:240/5";
    state.userName = "You";
    state.userAddress = "2:240/6";
    config::completeSettings();
    EXPECT_EQ(settings.pktPath, c.pktOut);
    EXPECT_EQ(state.about.str(), c.aboutOut);
  }
}

TEST_F(CompletionTest, NetmailSubjectIsCutAt255) {
  reset();
  settings.fromStrings[1] = std::string(200, 'a');
  from(std::string(100, 'b').c_str());
  settings.toString = "xyz";
  settings.pktPath = "OUT";
  settings.myName = "Me";
  state.userName = "You";  // a name from -me/-user is not asked for, even without address
  config::completeSettings();
  EXPECT_EQ(settings.pktPath, "OUT\\");
  // 255 characters in all: 4 for "Re: ", 200 of a, 1 comma, which leaves 50 of the 100 b's. The "
  // - xyz" part falls off entirely.
  EXPECT_EQ(state.about.str(), "Re: " + std::string(200, 'a') + "," + std::string(50, 'b'));
}

// The prompts, answered through standard input of the real program.

TEST(CompletionPrompts, FileListSearchStringsUntilEmptyAnswer) {
  TempDir dir;
  dir.write("IN.TXT", "x\r\n");
  // Three lines are fed in: two strings and an empty one that ends the questions.
  auto r =
      runGleanor(dir, {"-fl", "-input", "IN.TXT", "-output", "OUT.TXT", "-debug", "-overwrite"},
                 "abc\ndef\n\n");
  // The empty third answer makes the program go back to the line's start and overwrite the prompt
  // with 77 blanks, so the fourth prompt is never written.
  const std::string blanks(77, ' ');
  EXPECT_NE(r.err.find("\r\nSuche File/Beschreibung 1:\r\nSuche File/Beschreibung 2:"
                       "\r\nSuche File/Beschreibung 3:\r" +
                       blanks + "\r\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Suche File/Beschreibung 4:"), std::string::npos);
  std::string log = dir.read("GLEANOR2.DEB");
  EXPECT_EQ(log.find("#ERROR"), std::string::npos) << log;
}

TEST(CompletionPrompts, EmptyFirstAnswerMissesTheFirstSearchString) {
  TempDir dir;
  dir.write("IN.TXT", "x\r\n");
  // -names leads to the file-list prompt, like -fl. The single empty line ends the questions with
  // nothing stored, and the check for the first string then fails.
  auto r = runGleanor(dir, {"-names", "-input", "IN.TXT", "-output", "OUT.TXT"}, "\n");
  EXPECT_NE(r.err.find("\r\nSuche File/Beschreibung 1:\r"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Suche File/Beschreibung 2:"), std::string::npos);
  EXPECT_NE(r.err.find("#ERROR: 254 missing first searchstring."), std::string::npos) << r.err;
  EXPECT_EQ(r.exitCode, 254);  // the report's code is the exit status
}

TEST(CompletionPrompts, FromAndToOutsideFileListMode) {
  TempDir dir;
  dir.write("IN.TXT", "x\r\n");
  // Outside file-list mode one prompt line covers both strings. "abc" fills the first; the empty
  // answer leaves the second missing, which is code 253 rather than 254.
  auto r = runGleanor(dir, {"-input", "IN.TXT", "-output", "OUT.TXT"}, "abc\n\n");
  EXPECT_NE(r.err.find("\r\nSuche von   :       bis  :\r\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("#ERROR: 253 missing second searchstring."), std::string::npos) << r.err;
  EXPECT_EQ(r.exitCode, 253);
}

TEST(CompletionPrompts, MissingHeaderIsAskedForOnce) {
  TempDir dir;
  dir.write("IN.TXT", "x\r\n");
  auto r = runGleanor(
      dir,
      {"-from", "x", "-to", "y", "-input", "IN.TXT", "-output", "OUT.TXT", "-header", "NOHEAD.TXT"},
      "ALSO.MISSING\n");
  std::size_t first = r.err.find("Headerdatei :");
  // Has to stop the test on failure: npos + 1 wraps to 0, and the next search would start from the
  // beginning again.
  ASSERT_NE(first, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Headerdatei :", first + 1), std::string::npos) << r.err;
  // The typed name is used as it stands, and its open then fails.
  EXPECT_NE(r.err.find("open header file ALSO.MISSING"), std::string::npos) << r.err;
}

TEST(CompletionPrompts, MissingListFileIsAskedForAndTakenAsTyped) {
  TempDir dir;
  dir.write("real.lst", "A.TXT\r\n");
  dir.write("A.TXT", "x\r\n");
  auto r = runGleanor(
      dir, {"-fl", "-from", "x", "-list", "none.lst", "-output", "OUT.TXT", "-debug", "-overwrite"},
      "real.lst\n");
  EXPECT_NE(r.err.find("Listendatei :\r\n"), std::string::npos) << r.err;
  std::string log = dir.read("GLEANOR2.DEB");
  // The typed name keeps its lower case, unlike a list name that was found at once, which is
  // upper-cased.
  EXPECT_NE(log.find("\xAE open list file real.lst"), std::string::npos) << log;
  // Shows that the list was really read: A.TXT appears only inside real.lst.
  EXPECT_NE(log.find(": set file = A.TXT"), std::string::npos) << log;
}

TEST(CompletionPrompts, EmptySenderCancelsThePacketWithoutAskingForRecipient) {
  TempDir dir;
  dir.write("IN.TXT", "x\r\n");
  // The search string and file names are all given, so the one empty line in the input is the
  // answer to the sender prompt.
  auto r = runGleanor(
      dir, {"-fl", "-from", "x", "-input", "IN.TXT", "-output", "OUT.TXT", "-pktpath", "PKT"},
      "\n");
  EXPECT_NE(r.err.find("Absender    :\r\n\r\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Adresse (4D):"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Empf\x84nger"), std::string::npos) << r.err;
}

// The end of the input at a netmail prompt is no answer: nothing is sent, and
// the run says so with its code. An empty line typed cancels the packet as before.
TEST(CompletionPrompts, NoAnswerAtANetmailPromptIsReported) {
  // Each row supplies one more answer than the row before, so the input runs out one prompt later
  // each time.
  struct Case {
    std::string input;
    std::string report;
  } cases[] = {
      {"", "no answer for the sender."},
      {"Me Myself\n", "no answer for the sender's address."},
      {"Me Myself\n2:240/5\n", "no answer for the recipient."},
      {"Me Myself\n2:240/5\nYou There\n", "no answer for the recipient's address."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    // A new directory for each round, so that a PKT left by one row cannot affect the next.
    TempDir dir;
    dir.write("IN.TXT", "x\r\n");
    auto r = runGleanor(
        dir, {"-fl", "-from", "x", "-input", "IN.TXT", "-output", "OUT.TXT", "-pktpath", "PKT"},
        c.input);
    EXPECT_EQ(r.exitCode, 243);
    EXPECT_NE(r.err.find("#ERROR: 243 no netmail sent, " + c.report + "\r\n"), std::string::npos)
        << r.err;
    EXPECT_FALSE(dir.exists("PKT"));
  }
}

TEST(CompletionPrompts, SenderAndRecipientWithAddresses) {
  TempDir dir;
  dir.write("IN.TXT", "x\r\n");
  // Four answers, the last one empty: the recipient's address prompt accepts an empty line, and
  // both address prompts still appear in order.
  auto r = runGleanor(
      dir, {"-fl", "-from", "x", "-input", "IN.TXT", "-output", "OUT.TXT", "-pktpath", "PKT"},
      "Me Myself\n2:240/5\nYou There\n\n");
  EXPECT_NE(
      r.err.find("Absender    :\r\nAdresse (4D):\r\n\r\nEmpf\x84nger   :\r\nAdresse (4D):\r\n\r\n"),
      std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace gleanor
