// SPDX-License-Identifier: MIT
#include "output/output_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/records.h"
#include "diagnostics/debug_log.h"
#include "platform/console.h"
#include "platform/io_result.h"
#include "platform/text_file.h"
#include "settings/defaults.h"
#include "support/run_gleanor.h"

namespace gleanor::output {
namespace {

namespace fs = std::filesystem;

// The output file lives in a temporary directory, which is also the current
// directory, so that the debug log (GLEANOR2.DEB) lands there too. Error
// lines without a log go to the console (standard error), which is captured.
class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedDirectory = fs::current_path();
    fs::current_path(dir.path());
    diag::closeDebugLog();
    config::applyDefaults(platform::DateValue{1994, 3, 5, 6}, platform::TimeValue{9, 5, 7, 0});
    platform::fetchIoResult();
    path = dir.file("OUT.TXT");
    state.outputFile = path;
    state.userName = "Hans Muster";
    settings.fromStrings[1] = "abc";
    settings.fromStrings[2] = "de";
    settings.fromStrings[3] = "f";
    settings.fromCount = 3;
    settings.toString = "MOD";
    platform::consoleFlush();
    ::testing::internal::CaptureStderr();
  }
  void TearDown() override {
    if (!consoleTaken) console();
    diag::closeDebugLog();
    platform::closeText(outputText());
    platform::fetchIoResult();
    fs::current_path(savedDirectory);
  }
  // What the console showed so far (once per test).
  std::string console() {
    consoleTaken = true;
    platform::consoleFlush();
    return ::testing::internal::GetCapturedStderr();
  }
  // A debug log in GLEANOR2.DEB of the temporary directory.
  void startDebugLog() {
    settings.debug = true;
    state.overwrite = true;
    diag::openDebugLog();
    state.overwrite = false;
    ASSERT_TRUE(state.debugOpen);
  }
  // The texts of the log lines, without "db <time> EL=nnn ".
  std::vector<std::string> logTexts() {
    diag::closeDebugLog();
    return gleanor::testing::debugLogTexts(dir.read("GLEANOR2.DEB"));
  }

  gleanor::testing::TempDir dir;
  fs::path savedDirectory;
  std::string path;
  bool consoleTaken = false;
};

TEST_F(OutputFileTest, AppendsToAnExistingFileOrWritesItAnew) {
  for (bool overwrite : {false, true}) {
    dir.write("OUT.TXT", "old\r\n");
    state.outputFile = path;
    state.overwrite = overwrite;
    openOutput();
    platform::writeTextLine(outputText(), "new");
    closeOutput();
    EXPECT_EQ(dir.read("OUT.TXT"), overwrite ? "new\r\n" : "old\r\nnew\r\n");
    EXPECT_EQ(state.overwrite, overwrite);
    EXPECT_EQ(state.mailBodyFile.str(), path);
    EXPECT_TRUE(state.outputFile.empty());
  }
  EXPECT_EQ(state.status, kCarryOn);
  EXPECT_EQ(console(), "");
}

TEST_F(OutputFileTest, CreatesAMissingFileAndSetsOverwrite) {
  for (bool overwrite : {false, true}) {
    fs::remove(path);
    state.outputFile = path;
    state.overwrite = overwrite;
    openOutput();
    EXPECT_TRUE(state.overwrite);
    closeOutput();
    EXPECT_TRUE(dir.exists("OUT.TXT"));
    EXPECT_EQ(dir.read("OUT.TXT"), "");
  }
  EXPECT_EQ(state.status, kCarryOn);
  EXPECT_EQ(console(), "");
}

TEST_F(OutputFileTest, HeaderAndFooterPassThroughTheMacros) {
  // The last header line has no line end; the footer ends at byte 1A.
  dir.write("HEAD.TXT", "Suche von $USER nach $FROM bis $TO\r\n\r\n$NUMBER Funde bisher");
  dir.write("FOOT.TXT",
            "$NUMBER Funde in $LISTS Listen\n\x1A"
            "danach nichts mehr\r\n");
  settings.headerFile = dir.file("HEAD.TXT");
  settings.footerFile = dir.file("FOOT.TXT");
  openOutput();
  platform::writeTextLine(outputText(), "FIND.ZIP");
  state.totalHits = 12;
  state.listsSearched = 3;
  closeOutput();
  EXPECT_EQ(dir.read("OUT.TXT"),
            "Suche von Hans Muster nach abc,de,f bis MOD\r\n\r\n0 Funde bisher\r\n"
            "FIND.ZIP\r\n"
            "12 Funde in 3 Listen\r\n");
  EXPECT_EQ(state.status, kCarryOn);
  EXPECT_EQ(console(), "");
}

TEST_F(OutputFileTest, HeaderLinesAreCutTo255) {
  dir.write("HEAD.TXT", std::string(300, 'h') + "\r\nnext\r\n");
  settings.headerFile = dir.file("HEAD.TXT");
  openOutput();
  closeOutput();
  EXPECT_EQ(dir.read("OUT.TXT"), std::string(255, 'h') + "\r\nnext\r\n");
}

TEST_F(OutputFileTest, DebugLinesOfOpenHeaderAndClose) {
  startDebugLog();
  dir.write("EMPTY.TXT", "");
  settings.headerFile = "EMPTY.TXT";
  openOutput();
  closeOutput();
  EXPECT_EQ(dir.read("OUT.TXT"), "");
  EXPECT_EQ(logTexts(), (std::vector<std::string>{
                            "\xAE open output file " + path,
                            ": define search string(s) <FROM>: abc,de,f",
                            ": define search string <TO>: MOD",
                            "\xAE open header file EMPTY.TXT",
                            "= read header file",
                            "\xAF close header file",
                            "\xAF close output file",
                        }));
}

TEST_F(OutputFileTest, SingleLineLogsTheFromListAsTheTo) {
  startDebugLog();
  state.singleLine = true;
  openOutput();
  closeOutput();
  const std::vector<std::string> texts = logTexts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[2], ": define search string(s) <TO>: abc,de,f");
}

TEST_F(OutputFileTest, MissingHeaderIsReportedTwiceAndEndsWith103) {
  settings.headerFile = "NOPE.TXT";
  openOutput();
  EXPECT_EQ(state.status, 103);
  closeOutput();
  EXPECT_EQ(dir.read("OUT.TXT"), "");
  EXPECT_EQ(console(),
            "#ERROR: 2 open header file NOPE.TXT.\r\n#ERROR: 103 close header file NOPE.TXT.\r\n");
}

TEST_F(OutputFileTest, WriteErrorShowsAtTheClose) {
  dir.write("HEAD.TXT", "a header line\r\n");
  settings.headerFile = dir.file("HEAD.TXT");
  state.outputFile = "/dev/full";
  openOutput();
  EXPECT_EQ(state.status, kCarryOn);
  closeOutput();
  EXPECT_EQ(state.status, 101);
  EXPECT_EQ(state.mailBodyFile.str(), "/dev/full");
  EXPECT_EQ(console(), "#ERROR: 101 close output file /dev/full.\r\n");
}

// The header lines written to the output that could not be opened are lost;
// that failure is the output's, reported when it is closed, not the header's.
TEST_F(OutputFileTest, UnopenedOutputLosesTheHeaderAndReportsAtItsClose) {
  dir.write("HEAD.TXT", "a header line\r\n");
  settings.headerFile = dir.file("HEAD.TXT");
  state.outputFile = dir.file("NO/SUCH/DIR/OUT.TXT");
  openOutput();
  closeOutput();
  EXPECT_EQ(console(), "#ERROR: 3 open output file " + dir.file("NO/SUCH/DIR/OUT.TXT") +
                           ".\r\n#ERROR: 103 close output file " + dir.file("NO/SUCH/DIR/OUT.TXT") +
                           ".\r\n");
  EXPECT_EQ(state.status, 103);
}

TEST_F(OutputFileTest, OverwriteErasesOnlyPlainFiles) {
  // A link to a device stays (the device would be what is erased), and so
  // does a file that carries the console's name.
  fs::create_symlink("/dev/null", dir.file("DEVICE"));
  dir.write("CON", "keep\r\n");
  for (const std::string& name : {dir.file("DEVICE"), std::string("CON")}) {
    state.outputFile = name;
    state.overwrite = true;
    openOutput();
    platform::writeTextLine(outputText(), "out");
    closeOutput();
  }
  EXPECT_TRUE(fs::is_symlink(dir.file("DEVICE")));
  EXPECT_EQ(dir.read("CON"), "keep\r\n");
  EXPECT_EQ(console(), "out\r\n");
  EXPECT_FALSE(isErasableFile(dir.path()));
  EXPECT_FALSE(isErasableFile("con"));
  EXPECT_TRUE(isErasableFile(dir.file("CON")));
}

}  // namespace
}  // namespace gleanor::output
