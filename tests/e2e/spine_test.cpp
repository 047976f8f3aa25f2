// SPDX-License-Identifier: MIT
// The program's start and end: the help screen, exit codes, option sources and
// the debug log, through the real binary.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "support/run_gleanor.h"

namespace gleanor::testing {
namespace {

// Holds the expected screen as raw code page 437 bytes. The tests compare it byte for byte, so
// saving the data file in another encoding breaks them.
std::string helpScreen() {
  return readFile(GLEANOR_SOURCE_DIR "/tests/e2e/data/help_screen.cp437");
}

TEST(Spine, NoParameterShowsTheHelpScreenAndExits255) {
  TempDir dir;
  RunResult r = runGleanor(dir, {});
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(r.err, helpScreen());
  EXPECT_EQ(r.out, "");
}

TEST(Spine, HelpScreenReachesAUtf8ConsoleAsUtf8) {
  TempDir dir;
  RunOptions options;
  options.cwd = dir.path();
  // This locale makes the screen arrive translated; with LC_ALL=C it matches the code page 437
  // bytes of helpScreen(). That is why this test looks for UTF-8 fragments instead of comparing
  // the whole screen.
  options.env["LC_ALL"] = "C.UTF-8";
  options.unsetEnv = {"GLEANPAR"};
  RunResult r = runProgram(options);
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_NE(r.err.find("Konfigurationsdatei f\xC3\xBCr Gleanor"), std::string::npos);
  EXPECT_NE(r.err.find("Gro\xC3\x9F-/Kleinschreibung"), std::string::npos);
  // The ü is 0x81 in code page 437 but C3 BC in UTF-8, so a 0x81 here means an untranslated byte.
  // The check relies on the screen having no character whose UTF-8 form contains 0x81, such as Á
  // (C3 81).
  EXPECT_EQ(r.err.find('\x81'), std::string::npos);
}

TEST(Spine, HelpWordsShowTheScreen) {
  // The spellings cover a hyphen or a slash in front, upper case and a shortened word.
  for (const char* word : {"-help", "-?", "-HILFE", "/hel"}) {
    TempDir dir;
    RunResult r = runGleanor(dir, {word});
    EXPECT_EQ(r.err, helpScreen()) << word;
    EXPECT_EQ(r.exitCode, 1) << word;  // the search steps still ran: no input file
  }
}

TEST(Spine, AMissingConfigFileShowsHelpAndExitsWithItsCode) {
  TempDir dir;
  RunResult r = runGleanor(dir, {"-config", "NOPE.CFG", "-from", "x", "-debug", "-overwrite"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("--- Gleanor 1.80 OS/2"), std::string::npos);
  std::string log = dir.read("GLEANOR2.DEB");
  EXPECT_NE(log.find("#ERROR: 2 open config file NOPE.CFG.\r\n"), std::string::npos) << log;
}

TEST(Spine, DebugLogLinesCarryTimeAndStatus) {
  TempDir dir;
  dir.write("T.CFG", "-help\r\n");
  RunResult r = runGleanor(dir, {"-debug", "-overwrite", "-config", "T.CFG"});
  std::string log = dir.read("GLEANOR2.DEB");
  // Hours have no leading zero except at midnight: 9:05:07 and 00:05:07 match, 09:05:07 and
  // 0:05:07 do not. In code page 437 the bytes AE and AF are « and », which mark the open and the
  // close; the read between them has "=".
  std::regex line(
      "db ([1-9]|1[0-9]|2[0-3]|00):[0-5][0-9]:[0-5][0-9] EL=255 \xAE open config file T.CFG\r\n");
  EXPECT_TRUE(std::regex_search(log, line)) << log;
  EXPECT_NE(log.find(" EL=255 = read config file\r\n"), std::string::npos);
  EXPECT_NE(log.find(" EL=255 \xAF close config file\r\n"), std::string::npos);
}

TEST(Spine, AnEmptyDebugFileDoesNotStayBehind) {
  TempDir dir;
  RunOptions options;
  options.cwd = dir.path();
  // Options that come only from GLEANPAR and name no work do not count as a request: the run ends
  // with the help screen and 255, as with no parameters at all.
  options.env = {{"LC_ALL", "C"}, {"GLEANPAR", "-debug -overwrite"}};
  RunResult r = runProgram(options);
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(r.err, helpScreen());
  EXPECT_FALSE(dir.exists("GLEANOR2.DEB"));
}

TEST(Spine, WithoutOverwriteTheDebugLogGoesToTheConsole) {
  TempDir dir;
  RunResult r = runGleanor(dir, {"-debug", "-config", "NONE.CFG"});
  EXPECT_FALSE(dir.exists("GLEANOR2.DEB"));
  EXPECT_NE(r.err.find("#ERROR: 2 open config file NONE.CFG.\r\n"), std::string::npos);
}

TEST(Spine, AConfigFileNamedInGleanparRequestsARun) {
  TempDir dir;
  dir.write("LIST.TXT", "ALPHA.ZIP  first\r\nBETA.ZIP   second\r\n");
  // FROM and TO both match on the second line of the list, so the find starts and ends there and
  // the ALPHA line stays out of the output.
  dir.write("RUN.CFG", "-input LIST.TXT\r\n-from BETA\r\n-to BETA\r\n");
  RunOptions options;
  options.cwd = dir.path();
  options.env = {{"LC_ALL", "C"}, {"GLEANPAR", "-config RUN.CFG"}};
  RunResult r = runProgram(options);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "BETA.ZIP   second\r\n");
}

TEST(Spine, ErrorsGoToTheConsoleUnlessNoerror) {
  TempDir dir;
  RunResult loud = runGleanor(dir, {"-input", "MISSING.TXT", "-from", "a", "-to", "b"});
  EXPECT_EQ(loud.exitCode, 2);
  EXPECT_NE(loud.err.find("#ERROR: 2 open input file MISSING.TXT.\r\n"), std::string::npos);
  RunResult quiet =
      runGleanor(dir, {"-input", "MISSING.TXT", "-from", "a", "-to", "b", "-noerror"});
  // The option silences only the message; the exit code still tells the caller that the open
  // failed.
  EXPECT_EQ(quiet.exitCode, 2);
  EXPECT_EQ(quiet.err.find("#ERROR"), std::string::npos);
}

// The closing blank, the bells and the line end are for someone at a
// terminal; a console that is no terminal (cron) gets none of them.
TEST(Spine, BeepGivesEightBellsBeforeTheLastLineEndAtATerminal) {
  TempDir dir;
  RunOptions options;
  options.cwd = dir.path();
  options.env["LC_ALL"] = "C";
  options.unsetEnv = {"GLEANPAR"};
  options.args = {"-help", "-beep"};
  TerminalResult shown = runOnTerminal(options, " ");  // the help screen waits for a key
  // The program's CR LF arrives as CR CR LF because the terminal puts its own CR before each LF.
  // Without this step the tail compared below would be one byte longer.
  std::string screen =
      std::regex_replace(shown.screen, std::regex("\r\r\n"), "\r\n");  // the terminal's CR
  // The tail is 1 blank + 8 bells + CR + LF = 11 bytes. On a shorter screen the unsigned
  // subtraction below would wrap around and substr would throw, so the test has to stop here.
  ASSERT_GE(screen.size(), 11u) << screen;
  EXPECT_EQ(screen.substr(screen.size() - 11), " \a\a\a\a\a\a\a\a\r\n");

  RunResult batch = runGleanor(dir, {"-help", "-beep"});
  EXPECT_EQ(batch.err, helpScreen());
}

}  // namespace
}  // namespace gleanor::testing

namespace gleanor::testing {
namespace {

// An output file without finds is deleted with -noerror -overwrite, but only a
// plain file: a name that leads to a device is left alone.
TEST(Spine, AnOutputWithoutFindsIsDeletedOnlyWhenItIsAPlainFile) {
  TempDir dir;
  dir.write("LIST.TXT", "ALPHA.ZIP  first\r\n");
  RunResult plain = runGleanor(dir, {"-input", "LIST.TXT", "-from", "NONE", "-to", "x", "-output",
                                     "RESULT.TXT", "-noerror", "-overwrite"});
  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_FALSE(dir.exists("RESULT.TXT"));
  // The link gives the device a name inside the test directory. Deleting the output would remove
  // this link, not /dev/null itself, so the last check sees whether the name survived.
  ASSERT_EQ(symlink("/dev/null", dir.file("DEVICE").c_str()), 0);
  RunResult device = runGleanor(dir, {"-input", "LIST.TXT", "-from", "NONE", "-to", "x", "-output",
                                      "DEVICE", "-noerror", "-overwrite"});
  EXPECT_EQ(device.exitCode, 0);
  EXPECT_TRUE(dir.exists("DEVICE"));
}

}  // namespace
}  // namespace gleanor::testing
