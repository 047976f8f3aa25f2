// SPDX-License-Identifier: MIT
// The list file and the choice of input files, driven through selectNextInput
// with real files in a temporary directory; log and error lines are read back
// from the real debug log.
#include "input/input_selection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "common/records.h"
#include "diagnostics/debug_log.h"
#include "platform/io_result.h"
#include "settings/defaults.h"
#include "support/run_gleanor.h"

namespace gleanor {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

struct Selection {
  std::string file;
  std::string node;
  std::string path;
};

class InputSelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    fs::current_path(dir_.path());
    config::applyDefaults({1994, 3, 5, 6}, {9, 5, 7, 0});
  }

  void TearDown() override {
    if (input::inputText().mode != platform::TextMode::closed)
      platform::closeText(input::inputText());
    input::closeListFile();
    diag::closeDebugLog();
    platform::fetchIoResult();
    fs::current_path(saved_);
  }

  // The log goes to GLEANOR2.DEB in the temporary directory.
  void startLog() {
    settings.debug = true;
    state.overwrite = true;
    diag::openDebugLog();
    ASSERT_TRUE(state.debugOpen);
  }

  // The texts of the log lines (behind "EL=nnn ") and the "#ERROR: " lines whole.
  std::vector<std::string> logTexts() {
    diag::closeDebugLog();
    return testing::debugLogTexts(dir_.read("GLEANOR2.DEB"));
  }

  bool logHas(const std::vector<std::string>& texts, const std::string& text) {
    for (const auto& t : texts)
      if (t == text) return true;
    return false;
  }

  // Opens the list and selects input files until the status stops the loop.
  std::vector<Selection> selectAll() {
    input::openListFile();
    std::vector<Selection> out;
    for (int guard = 0; guard < 50; ++guard) {
      input::selectNextInput();
      if (state.status != kCarryOn) break;
      out.push_back({state.inputFile.str(), state.listNode.str(), state.listPath.str()});
      input::closeInputFile();
    }
    return out;
  }

  TempDir dir_;
  fs::path saved_;
};

TEST_F(InputSelectionTest, ListLinesGiveDirectoryNodeAndFileInTurn) {
  dir_.write("SUB1/A.TXT", "a\r\n");
  dir_.write("SUB1/B.TXT", "b\r\n");
  dir_.write("SUB1/C.TXT", "c\r\n");
  dir_.write("SUB1/D.TXT", "d\r\n");
  dir_.write("LIST.TXT",
             "PATH=SUB1 trailing words\r\n"
             "  2:240/5=a.txt  the lists of node 5\r\n"
             "\r\n"
             "b.txt\r\n"
             "path=SUB2\r\n"
             "   ---\r\n"
             "  c.txt description\r\n"
             "---\r\n"
             "d.txt\r\n");
  state.listFile = "LIST.TXT";
  startLog();
  std::vector<Selection> got = selectAll();

  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].file, "A.TXT");
  EXPECT_EQ(got[0].node, "2:240/5");
  EXPECT_EQ(got[0].path, "SUB1\\");
  EXPECT_EQ(got[1].file, "B.TXT");
  EXPECT_EQ(got[1].node, "");
  // The lower-case "path=" is no directory line: its "path" is a node prefix that
  // waits for the next file line, and the indented "---" is passed over.
  EXPECT_EQ(got[2].file, "C.TXT");
  EXPECT_EQ(got[2].node, "path");
  EXPECT_EQ(got[2].path, "SUB1\\");
  EXPECT_EQ(state.status, 1);
  EXPECT_EQ(state.listFile, "LIST.TXT");  // ended by "---", not used up

  auto texts = logTexts();
  EXPECT_TRUE(logHas(texts, "\xAE open list file LIST.TXT"));
  EXPECT_TRUE(logHas(texts, ": define path = SUB1\\"));
  EXPECT_TRUE(logHas(texts, ": set file = A.TXT"));
  EXPECT_TRUE(logHas(texts, "\xAE open input file A.TXT"));
  EXPECT_TRUE(logHas(texts, "\xE4 hits: 0"));
  EXPECT_TRUE(logHas(texts, "\xAF close input file"));
  EXPECT_TRUE(logHas(texts, "! found --- in list file LIST.TXT and stopped"));
  EXPECT_FALSE(logHas(texts, ": set file = D.TXT"));
}

TEST_F(InputSelectionTest, DirectoryLineForms) {
  struct Case {
    const char* line;
    const char* listPath;
  };
  const Case cases[] = {
      {"PATH=SUB", "SUB\\"},
      {"PATH=SUB\\", "SUB\\"},
      {"files in PATH=SUB more", "SUB\\"},
      {"PATH=", "\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    config::applyDefaults({1994, 3, 5, 6}, {9, 5, 7, 0});
    settings.noError = true;
    dir_.write("LIST.TXT", std::string(c.line) + "\r\nX.TXT\r\n");
    state.listFile = "LIST.TXT";
    input::openListFile();
    input::selectNextInput();  // X.TXT is not there: the open fails, the path is set
    EXPECT_EQ(state.listPath, c.listPath);
    EXPECT_EQ(state.inputFile, "X.TXT");
    input::closeListFile();
    platform::fetchIoResult();
  }
}

TEST_F(InputSelectionTest, LastLineWithoutLineEndIsSelected) {
  dir_.write("A.TXT", "a\r\n");
  dir_.write("B.TXT", "b\r\n");
  dir_.write("LIST.TXT", "A.TXT\r\nB.TXT");
  state.listFile = "LIST.TXT";
  std::vector<Selection> got = selectAll();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].file, "B.TXT");
  EXPECT_EQ(state.status, 1);
  EXPECT_TRUE(state.listFile.empty());  // used up
}

TEST_F(InputSelectionTest, OnlyTheFirst80CharactersOfAListLineCount) {
  dir_.write("B.TXT", "b\r\n");
  dir_.write("Z.TXT", "z\r\n");
  // The name behind column 80 is skipped with the rest of its line, and so is a
  // directory line whose "PATH=" begins beyond it.
  dir_.write("LIST.TXT",
             std::string(80, 'x') + " Z.TXT\r\n" + std::string(78, ' ') + "PATH=SUB\r\nB.TXT\r\n");
  state.listFile = "LIST.TXT";
  std::vector<Selection> got = selectAll();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].file, "B.TXT");
  EXPECT_EQ(got[0].path, "");
}

TEST_F(InputSelectionTest, NameFieldIsThirtyCharacters) {
  const std::string at30 = std::string(29, 'n') + ".TXT";
  const std::string at31 = std::string(30, 'n') + ".TXT";
  dir_.write(at30, "x\r\n");
  dir_.write(at31, "x\r\n");
  // In a list, a line whose first "." is beyond 30 is no file line; it is passed over.
  dir_.write("LIST.TXT", at31 + "\r\n" + at30 + "\r\n");
  state.listFile = "LIST.TXT";
  std::vector<Selection> got = selectAll();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].file, std::string(29, 'N') + ".TXT");
}

// The single input is named by the shell: any length, no "." needed, blanks
// inside. Only the case of a-z is folded (the names are looked up without
// regard to it).
TEST_F(InputSelectionTest, SingleInputIsTakenWholeAndUpperCased) {
  const std::string deep = "filelists/boss/" + std::string(40, 'd') + "/";
  const char* names[] = {"FILES.BBS", "filesbbs", "walnut-cpm_ZNODE3-UPLOADS_FILES.BBS",
                         "My Lists.txt"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    config::applyDefaults({1994, 3, 5, 6}, {9, 5, 7, 0});
    dir_.write(deep + name, "x\r\n");
    state.inputFile = deep + name;
    input::selectNextInput();
    EXPECT_EQ(state.status, kCarryOn);
    std::string upper = deep + name;
    for (char& c : upper) c = upperAscii(c);
    EXPECT_EQ(state.inputFile.str(), upper);
    EXPECT_EQ(input::inputText().mode, platform::TextMode::input);
    input::closeInputFile();
  }
}

// A code reported before (a check, a list that failed to open, a prompt without
// answer) is the exit status: the selection ends without reading anything.
// Only a help run's 0 becomes the 1 of a list run's end.
TEST_F(InputSelectionTest, AReportedCodeOnEntryStays) {
  dir_.write("A.TXT", "a\r\n");
  for (int entry : {254, 240, 2, 0}) {
    SCOPED_TRACE(entry);
    state.inputFile = "A.TXT";
    state.status = static_cast<StatusCode>(entry);
    input::selectNextInput();
    EXPECT_EQ(state.status, entry == 0 ? 1 : entry);
    EXPECT_EQ(input::inputText().mode, platform::TextMode::closed);
  }
}

// A remark with a date in it ("5.4.94") names no file: its first word holds no
// ".". It is passed over, and the files behind it are searched.
TEST_F(InputSelectionTest, RemarkWithDateIsPassedOver) {
  dir_.write("A.TXT", "a\r\n");
  dir_.write("B.TXT", "b\r\n");
  dir_.write("LIST.TXT", "A.TXT\r\nLists of 5.4.94\r\nB.TXT\r\n");
  state.listFile = "LIST.TXT";
  startLog();
  std::vector<Selection> got = selectAll();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].file, "B.TXT");
  EXPECT_EQ(state.status, 1);
  for (const auto& t : logTexts()) EXPECT_EQ(t.find("#ERROR"), std::string::npos) << t;
}

// Directories of any depth before a name: the "." test counts from the name
// itself, or from the start of the word as on short DOS paths; a path that
// runs beyond column 80 is read whole; a TAB ends a name as a blank does.
TEST_F(InputSelectionTest, ListNamesBehindLongDirectories) {
  const std::string deep = std::string(200, 'd');
  dir_.write(deep + "/FILES.BBS", "a\r\n");
  dir_.write("fido.old/FILES", "b\r\n");
  dir_.write("boss/FILES.BBS", "c\r\n");
  dir_.write("CPM.LST", "d\r\n");
  dir_.write("LIST.TXT", "2:240/5=" + deep +
                             "/FILES.BBS  the lists of node 5\r\n"
                             "fido.old/FILES\r\n"
                             "PATH=" +
                             deep +
                             "/../boss\r\n"
                             "FILES.BBS\r\n"
                             "PATH=.\r\n"
                             "\tCPM.LST\tremark behind a TAB\r\n"
                             "see /home/fido/x.txt for more\r\n");
  state.listFile = "LIST.TXT";
  std::vector<Selection> got = selectAll();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].file, std::string(200, 'D') + "/FILES.BBS");
  EXPECT_EQ(got[0].node, "2:240/5");
  EXPECT_EQ(got[1].file, "FIDO.OLD/FILES");
  EXPECT_EQ(got[2].path, deep + "/../boss\\");
  EXPECT_EQ(got[3].file, "CPM.LST");
  EXPECT_EQ(state.status, 1);
}

// A path longer than the host allows is reported, never cut to another name.
TEST_F(InputSelectionTest, APathLongerThanTheHostAllowsIsReported) {
  const std::string tooLong(kPathLength + 1, 'x');
  struct Case {
    const char* name;
    std::string list;
  } cases[] = {
      {"a name", tooLong + "/A.TXT\r\n"},
      {"a directory line", "PATH=" + tooLong + "\r\nA.TXT\r\n"},
      {"directory and name together",
       "PATH=" + std::string(kPathLength - 4, 'p') + "\r\nA.TXT\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::applyDefaults({1994, 3, 5, 6}, {9, 5, 7, 0});
    settings.noError = true;
    dir_.write("LIST.TXT", c.list);
    state.listFile = "LIST.TXT";
    std::vector<Selection> got = selectAll();
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(state.status, kPathTooLong);
    input::closeListFile();
  }
}

TEST_F(InputSelectionTest, ListWithoutAnyFileNameIsReported) {
  dir_.write("LIST.TXT", "remarks only\r\n\r\n   ---\r\n");
  state.listFile = "list.txt";  // as the user gave it; the completion upper-cases it
  startLog();
  std::vector<Selection> got = selectAll();
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(state.status, 251);  // the exit status
  EXPECT_TRUE(state.listFile.empty());
  input::closeListFile();
  auto texts = logTexts();
  EXPECT_TRUE(logHas(texts, "#ERROR: 251 could not find any filename in list.txt."));
  EXPECT_TRUE(logHas(texts, "\xAF close list file "));  // the name was emptied at exhaustion
}

TEST_F(InputSelectionTest, UsedUpListAfterFilesIsNotReported) {
  dir_.write("A.TXT", "a\r\n");
  dir_.write("LIST.TXT", "A.TXT\r\nno more names\r\n");
  state.listFile = "LIST.TXT";
  startLog();
  std::vector<Selection> got = selectAll();
  EXPECT_EQ(got.size(), 1u);
  EXPECT_EQ(state.status, 1);
  for (const auto& t : logTexts()) EXPECT_EQ(t.find("#ERROR"), std::string::npos) << t;
}

// The first report is the one: no "no file name" report follows it.
TEST_F(InputSelectionTest, MissingListFileIsReportedOnce) {
  state.listFile = "MISSING.LST";
  startLog();
  input::openListFile();
  EXPECT_EQ(state.status, 2);
  input::selectNextInput();
  EXPECT_EQ(state.status, 2);
  input::closeListFile();  // never opened: nothing to close, nothing logged
  auto texts = logTexts();
  std::vector<std::string> errors;
  for (const auto& t : texts)
    if (t.rfind("#ERROR", 0) == 0) errors.push_back(t);
  ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(texts);
  EXPECT_EQ(errors[0], "#ERROR: 2 open list file MISSING.LST.");
  for (const auto& t : texts) EXPECT_EQ(t.find("close list file"), std::string::npos) << t;
}

TEST_F(InputSelectionTest, MissingInputFileIsReportedWithItsCode) {
  state.inputFile = "nothere.txt";
  state.fileDate = "01.01.1990";
  startLog();
  input::selectNextInput();
  EXPECT_EQ(state.status, 2);
  // No date of an earlier file is carried over to a file that is not there.
  EXPECT_TRUE(state.fileDate.empty());
  EXPECT_TRUE(logHas(logTexts(), "#ERROR: 2 open input file NOTHERE.TXT."));
}

TEST_F(InputSelectionTest, FileDateIsTheModificationDay) {
  std::string file = dir_.write("DATED.TXT", "x\r\n");
  std::tm local{};
  local.tm_year = 94;
  local.tm_mon = 2;
  local.tm_mday = 5;
  local.tm_hour = 12;
  local.tm_isdst = -1;
  auto when = std::chrono::system_clock::from_time_t(std::mktime(&local));
  fs::last_write_time(file, std::chrono::file_clock::from_sys(when));
  state.inputFile = "dated.txt";
  input::selectNextInput();
  EXPECT_EQ(state.status, kCarryOn);
  EXPECT_EQ(state.fileDate, "05.03.1994");
}

std::string upperCased(std::string text) {
  for (char& c : text) c = upperAscii(c);
  return text;
}

// The interpreter is a script that plays the packer: it leaves one file.
std::string unpackingInterpreter(const TempDir& dir) {
  std::string path =
      dir.write("bin/UNPACK", "#!/bin/sh\nprintf 'ZIP unpacked\\r\\n' > UNPACKED.TXT\n");
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

TEST_F(InputSelectionTest, ExtensionDecidesWhetherAnArchiveIsUnpacked) {
  struct Case {
    const char* name;
    bool archive;
  };
  // The extension is at most four characters from the first "."; a partial
  // extension or a bare "." still occurs in the table.
  const Case cases[] = {
      {"NOTE.TXT.ZIP", false},
      {"FILES.BBS", false},
      {"LIST.", true},
      {"NODE.ZI", true},
      {"NODE.A", true},
      {"NODE.ZIPX", true},
      {"node.zip", true},  // names are upper-cased before the test
      // The extension is the name's own, not a directory's; no "." is none.
      {"fido.d/NODE.ZIP", true},
      {".fido/NODE.ZIP", true},
      {"lists.zip/FILES", false},
      {"ARC", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::applyDefaults({1994, 3, 5, 6}, {9, 5, 7, 0});
    state.interpreter = unpackingInterpreter(dir_);
    dir_.write(c.name, "x\r\n");
    state.inputFile = c.name;
    input::selectNextInput();
    EXPECT_EQ(state.status, kCarryOn);
    EXPECT_EQ(state.fromArchive, c.archive);
    EXPECT_EQ(state.inputFile.str(), c.archive ? "UNPACKED.TXT" : upperCased(c.name));
    if (input::inputText().mode != platform::TextMode::closed) input::closeInputFile();
    archive::removeTempDir();
    platform::fetchIoResult();
  }
}

TEST_F(InputSelectionTest, NamedPackerUnpacksAnyFile) {
  dir_.write("FILES.TXT", "x\r\n");
  state.interpreter = unpackingInterpreter(dir_);
  state.inputFile = "FILES.TXT";
  settings.packer = "MYPACK";
  input::selectNextInput();
  EXPECT_TRUE(state.fromArchive);
  EXPECT_EQ(state.inputFile, "UNPACKED.TXT");
  EXPECT_EQ(std::string(platform::readTextLine(input::inputText(), 255)), "ZIP unpacked");
  input::closeInputFile();
  archive::removeTempDir();
}

TEST_F(InputSelectionTest, NodeAddressFromFileNameInFileListMode) {
  struct Case {
    std::uint16_t digits[4];
    bool fileListMode;
    const char* listLine;
    const char* node;
  };
  const Case cases[] = {
      {{1, 3, 4, 0}, true, "22400123.TXT", "2:240/0123"},
      {{1, 3, 4, 0}, true, "2:241/7=22400123.TXT", "2:241/7"},  // a prefix wins
      {{1, 3, 4, 0}, false, "22400123.TXT", ""},
      {{0, 0, 0, 0}, true, "22400123.TXT", ""},
      {{2, 3, 4, 3}, true, "FILES.TXT", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listLine);
    config::applyDefaults({1994, 3, 5, 6}, {9, 5, 7, 0});
    dir_.write("22400123.TXT", "x\r\n");
    dir_.write("FILES.TXT", "x\r\n");
    dir_.write("LIST.TXT", std::string(c.listLine) + "\r\n");
    state.listFile = "LIST.TXT";
    settings.fileListMode = c.fileListMode;
    for (int k = 0; k < 4; ++k) settings.nodeDigits[static_cast<std::size_t>(k)] = c.digits[k];
    std::vector<Selection> got = selectAll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].node, c.node);
    input::closeListFile();
  }
}

TEST(NodeFromFileName, DigitCountsCutTheName) {
  struct Case {
    std::uint16_t digits[4];
    const char* name;
    const char* node;
  };
  const Case cases[] = {
      {{1, 3, 4, 0}, "22400123.ZIP", "2:240/0123"},
      {{1, 3, 3, 3}, "2400105.001", "2:400/105.001"},
      {{1, 3, 4, 0}, "224001.ZIP", "2:240/01ZI"},  // only one character is taken off
      {{2, 3, 4, 3}, "FILES.BBS", ""},
      {{1, 3, 4, 0}, "LISTS\\22400123.ZIP", "2:240/0123"},
      {{1, 3, 4, 0}, "D:\\A.B\\C\\22400123.ZIP", "2:240/0123"},
      // The "." taken out is the name's own, not that of a directory.
      {{1, 3, 3, 3}, "FIDO.D/2400105.001", "2:400/105.001"},
      {{1, 3, 4, 0}, "LISTS/22400123.ZIP", "2:240/0123"},
      {{1, 3, 4, 3}, "2.", "2:/"},  // separators stay where characters are missing
      {{0, 0, 0, 3}, "123.ZIP", "123"},
      {{0, 3, 0, 0}, "123.ZIP", "123"},
      {{9, 9, 9, 9}, "123456789012345678901234567890.TXT", "123456789:012345678"},
      {{1, 3, 4, 0}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(input::nodeFromFileName(c.name, c.digits).str(), c.node);
  }
}

TEST_F(InputSelectionTest, RealListsAreFoundThroughTheListPath) {
  const fs::path lists = GLEANOR_REAL_LISTS;
  if (!fs::exists(lists / "SuperHackerDocs_FILES.BBS") ||
      !fs::exists(lists / "walnut-cpm_BEENEW.LST"))
    GTEST_SKIP() << "real lists not present";
  const std::string dir = fs::canonical(lists).string();
  ASSERT_LT(dir.size(), 70u);
  dir_.write("LIST.TXT",
             "PATH=" + dir + "\r\n1:105/7=SuperHackerDocs_FILES.BBS\r\nwalnut-cpm_BEENEW.LST\r\n");
  state.listFile = "LIST.TXT";
  input::openListFile();
  std::vector<std::string> firstLines;
  for (int guard = 0; guard < 5; ++guard) {
    input::selectNextInput();
    if (state.status != kCarryOn) break;
    EXPECT_EQ(state.fileDate.size(), 10u);
    firstLines.push_back(std::string(platform::readTextLine(input::inputText(), 255)));
    input::closeInputFile();
  }
  ASSERT_EQ(firstLines.size(), 2u);
  // The upper-cased names still reach the files, whatever case they have on disk.
  auto firstLineOf = [&](const char* name) {
    std::string all = testing::readFile((lists / name).string());
    return all.substr(0, all.find_first_of("\r\n"));
  };
  EXPECT_EQ(firstLines[0], firstLineOf("SuperHackerDocs_FILES.BBS"));
  EXPECT_EQ(firstLines[1], firstLineOf("walnut-cpm_BEENEW.LST"));
  EXPECT_EQ(state.status, 1);
}

// The real program over a list: one "\xFE" per searched file with -working.

int countFE(const std::string& text) {
  int n = 0;
  for (char c : text)
    if (c == '\xFE') ++n;
  return n;
}

TEST(InputSelectionRun, WorkingMarksEachSearchedListFile) {
  TempDir dir;
  dir.write("A.TXT", "one line\r\n");
  dir.write("B.TXT", "one line\r\n");
  dir.write("C.TXT", "one line\r\n");
  dir.write("LIST.TXT", "A.TXT\r\nB.TXT\r\nC.TXT\r\n");
  auto r = testing::runGleanor(
      dir, {"-fl", "-from", "zzz", "-list", "LIST.TXT", "-output", "OUT.TXT", "-working"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(countFE(r.err), 3) << r.err;

  // A single input file ends the run in its search: it is never closed here.
  auto single = testing::runGleanor(
      dir, {"-fl", "-from", "zzz", "-input", "A.TXT", "-output", "OUT.TXT", "-working"});
  EXPECT_EQ(single.exitCode, 0);
  EXPECT_EQ(countFE(single.err), 0) << single.err;
}

TEST(InputSelectionRun, NodeOptionGivesTheAddressInTheHeading) {
  TempDir dir;
  dir.write("22400123.TXT", "FILE.ZIP  a zip file\r\n");
  dir.write("LIST.TXT", "22400123.TXT\r\n");
  auto r = testing::runGleanor(dir, {"-fl", "-from", "ZIP", "-found", "-node", "1340", "-list",
                                     "LIST.TXT", "-output", "OUT.TXT"});
  EXPECT_EQ(r.exitCode, 1);
  std::string out = dir.read("OUT.TXT");
  EXPECT_NE(out.find("2:240/0123"), std::string::npos) << out;
  EXPECT_EQ(out.find("2:240/0123."), std::string::npos) << out;
}

TEST(InputSelectionRun, ArchiveInTheListIsSearchedFileByFile) {
  if (!fs::exists("/usr/bin/zip") || !fs::exists("/usr/bin/unzip"))
    GTEST_SKIP() << "zip/unzip not installed";
  TempDir dir;
  dir.write("pack/FIRST.TXT", "FIRST.ZIP  one\r\n");
  dir.write("pack/SECOND.TXT", "SECOND.ZIP  two\r\n");
  testing::RunOptions zip;
  zip.program = "/usr/bin/zip";
  zip.args = {"-X", "-q", "../LISTS/NODE5.ZIP", "FIRST.TXT", "SECOND.TXT"};
  zip.cwd = dir.file("pack");
  fs::create_directory(dir.file("LISTS"));
  ASSERT_EQ(testing::runProgram(zip).exitCode, 0);
  dir.write("LISTS/AFTER.TXT", "AFTER.TXT  three\r\n");
  // The packer runs inside the temporary directory, so the list names the archive's directory in
  // full.
  dir.write("LIST.TXT",
            "PATH=" + dir.file("LISTS") + "\r\n2:240/5=NODE5.ZIP  node five\r\nAFTER.TXT\r\n");

  auto r = testing::runGleanor(dir, {"-fl", "-from", "ZIP", "-list", "LIST.TXT", "-output",
                                     "OUT.TXT", "-debug", "-overwrite"});
  std::string log = dir.read("GLEANOR2.DEB");
  EXPECT_EQ(r.exitCode, 1) << log;
  const char* expected[] = {": set file = NODE5.ZIP",  "\xAE open input file FIRST.TXT",
                            ": set file = SECOND.TXT", "\xAE open input file SECOND.TXT",
                            ": set file = AFTER.TXT",  "\xAE open input file AFTER.TXT"};
  std::size_t at = 0;
  for (const char* text : expected) {
    std::size_t found = log.find(text, at);
    ASSERT_NE(found, std::string::npos) << text << "\n" << log;
    at = found;
  }
  EXPECT_EQ(log.find("#ERROR"), std::string::npos) << log;
  EXPECT_FALSE(dir.exists("GLEANOR.DIR"));
}

}  // namespace
}  // namespace gleanor
