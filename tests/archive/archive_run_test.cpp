// SPDX-License-Identifier: MIT
// Archived file lists end to end: the real gleanor binary with its real
// stand-ins over archives made by the real packers, searched in file-list mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_fixtures.h"
#include "common/short_text.h"
#include "support/run_gleanor.h"

namespace gleanor::testing {
namespace {

namespace fs = std::filesystem;

const std::string k14(14, ' ');

// Two CP437 file lists as every archive holds them; the format's name in the
// descriptions tells where a find came from.
Members listsOf(const std::string& kind) {
  return {
      {"Alist.TXT", crlf("FIDO.ZIP      Liste " + kind + "\n" + k14 + "\x84nderungen f\x81r " +
                         kind + "\nREADME.TXT    nichts\n")},
      {"Blist.Txt", crlf("NODE.ZIP      Punkte " + kind + "\n")},
  };
}

// The finds of one archive: the list line's node stands over the finds of
// every file of the archive.
std::string findsOf(const std::string& kind, const std::string& node) {
  return crlf("\n===== *" + node + "* =====\nFIDO.ZIP      Liste " + kind + "\n" + k14 +
              "\x84nderungen f\x81r " + kind + "\n\n===== *" + node +
              "* =====\nNODE.ZIP      Punkte " + kind + "\n");
}

// The log text with the run's private directory's random part made "XXXXXX".
std::string withoutRandomName(std::string text) {
  std::size_t at = text.find("GLEANOR.DIR.");
  if (at != std::string::npos && at + 18 <= text.size()) text.replace(at + 12, 6, "XXXXXX");
  return text;
}

// The texts of the debug log's lines, behind "db hh:mm:ss EL=nnn ".
std::vector<std::string> logTexts(const TempDir& dir,
                                  const std::string& relative = "GLEANOR2.DEB") {
  return debugLogTexts(dir.read(relative));
}

// The log lines of the archive part: directories, programs, archive files.
std::vector<std::string> archiveLines(const std::vector<std::string>& texts) {
  std::vector<std::string> kept;
  for (const std::string& t : texts)
    if (!t.empty() && (t[0] == '$' || t[0] == '\xEE' || t[0] == '\xFE' || t.rfind("- no ", 0) == 0))
      kept.push_back(withoutRandomName(t));
  return kept;
}

bool anyFileNamed(const std::string& root, const std::string& part) {
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string name = entry.path().filename().string();
    for (char& c : name) c = upperAscii(c);
    if (name.find(part) != std::string::npos) return true;
  }
  return false;
}

std::string interpreter() {
  return "C:" + fs::canonical(GLEANOR_LIBEXEC).string() + "/CMD.EXE";
}

const std::vector<std::string> kFileListSearch = {"-list",  "LIST.TXT",  "-from",   "ZIP",
                                                  "-fl",    "-found",    "-output", "OUT.TXT",
                                                  "-debug", "-overwrite"};

TEST(ArchiveRunTest, EveryFileOfEveryArchiveIsSearchedInTheWalksOrder) {
  TempDir dir;
  struct Archive {
    const char* kind;
    const char* onDisk;   // the spelling on disk
    const char* inList;   // the spelling in the list
    const char* program;  // the stand-in and the original's words
    const char* node;
  };
  const Archive archives[] = {
      {"ZIP", "node5.zip", "node5.zip", "UNZIP -o -qq -aa -s", "2:240/5"},
      {"ARJ", "NODE7.ARJ", "node7.arj", "UNARJ2 e", "2:240/7"},
      {"LZH", "NODE9.LZH", "NODE9.LZH", "LH e", "2:240/9"},
      {"ARC", "node11.arc", "NODE11.ARC", "ARC2 ewno", "2:240/11"},
      {"PAK", "NODE13.PAK", "NODE13.PAK", "PAK e /wa", "2:240/13"},
      {"ZOO", "NODE15.ZOO", "NODE15.ZOO", "ZOO eqO:.", "2:240/15"},
  };
  std::string list, expected;
  std::vector<std::string> expectedLog;
  std::string here = fs::canonical(dir.path()).string();
  for (const Archive& a : archives) {
    if (std::string(a.kind) == "ZOO") {
      dir.write(a.onDisk, storedZoo(listsOf(a.kind)));
    } else {
      std::string why = makeArchive(dir, a.kind, a.onDisk, listsOf(a.kind));
      ASSERT_EQ(why, "") << "cannot make the " << a.kind << " archive";
    }
    list += std::string(a.node) + "=" + a.inList + "  the lists of " + a.node + "\r\n";
    expected += findsOf(a.kind, a.node);
    std::string upper = a.inList;
    for (char& c : upper) c = upperAscii(c);
    expectedLog.insert(
        expectedLog.end(),
        {"$ make directory GLEANOR.DIR.XXXXXX",
         "\xEE EXEC " + interpreter() + " /C " + a.program + " C:" + here + "/" + upper,
         "\xFE first file in archive: Alist.TXT", "\xFE next file in archive: Blist.Txt",
         "- no more files in archive"});
  }
  expectedLog.push_back("$ remove directory GLEANOR.DIR.XXXXXX");
  dir.write("LIST.TXT", list + "---\r\n");

  RunResult result = runGleanor(dir, kFileListSearch);
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_EQ(dir.read("OUT.TXT"), expected);
  EXPECT_EQ(archiveLines(logTexts(dir)), expectedLog);
  EXPECT_FALSE(anyFileNamed(dir.path(), "GLEANOR.DIR"));
}

TEST(ArchiveRunTest, NamedPackerUnpacksAnEntryThatIsNoArchive) {
  TempDir dir;
  dir.write("LISTS/FILES.TXT", crlf("PACK.ZIP      durch den Packer\n"));
  std::string packer = dir.write("unpack.sh", "#!/bin/sh\ncp \"$1\" UNPACKED.TXT\n");
  fs::permissions(packer, fs::perms::owner_all);
  dir.write("LIST.TXT", crlf("PATH=LISTS\nFILES.TXT\n"));
  std::vector<std::string> args = kFileListSearch;
  args.insert(args.end(), {"-packer", packer});

  RunResult result = runGleanor(dir, args);
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_EQ(dir.read("OUT.TXT"), crlf("\n===== ** =====\nPACK.ZIP      durch den Packer\n"));
  auto lines = archiveLines(logTexts(dir));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2], "\xFE first file in archive: UNPACKED.TXT");
  EXPECT_FALSE(anyFileNamed(dir.path(), "GLEANOR.DIR"));
}

// A failed unpack names its own archive, never one searched before it; the
// finds before it stay and the run ends with the code of the failure.
TEST(ArchiveRunTest, FailedArchiveIsReportedByItsOwnName) {
  TempDir dir;
  dir.write("LISTS/BROKEN.ZIP", "PK\x03\x04 this is no archive at all");
  ASSERT_EQ(makeArchive(dir, "ZIP", "LISTS/GOOD.ZIP", listsOf("ZIP")), "");
  dir.write("LISTS/NEVER.TXT", "NEVER.ZIP   not searched\r\n");
  dir.write("LIST.TXT",
            crlf("PATH=LISTS\n2:240/5=GOOD.ZIP\n2:240/6=BROKEN.ZIP\n2:240/7=NEVER.TXT\n"));

  RunResult result = runGleanor(dir, kFileListSearch);
  EXPECT_EQ(result.exitCode, 245) << result.err;
  EXPECT_EQ(dir.read("OUT.TXT"), findsOf("ZIP", "2:240/5"));
  auto texts = logTexts(dir);
  std::vector<std::string> reports;
  for (const std::string& t : texts)
    if (t.rfind("#ERROR: ", 0) == 0) reports.push_back(t);
  EXPECT_EQ(reports, std::vector<std::string>{"#ERROR: 245 unpack archive LISTS\\BROKEN.ZIP."});
  EXPECT_NE(result.err.find("UNZIP: "), std::string::npos) << "the stand-in says why";
  EXPECT_FALSE(anyFileNamed(dir.path(), "GLEANOR.DIR"));

  // Alone and missing, an archive is named as a missing input file is.
  TempDir alone;
  alone.write("LIST.TXT", crlf("GONE.ZIP\n"));
  RunResult missing = runGleanor(alone, {"-list", "LIST.TXT", "-fl", "-from", "ZIP"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.err, "#ERROR: 2 open input file GONE.ZIP.\r\n");
}

// REQUEST.DAT lists the finds of every file of an archive under the node of
// its list line.
TEST(ArchiveRunTest, RequestLinesOfEveryFileBelongToTheArchivesNode) {
  TempDir dir;
  ASSERT_EQ(makeArchive(dir, "ZIP", "NODE5.ZIP", listsOf("ZIP")), "");
  dir.write("LIST.TXT", crlf("2:240/5=NODE5.ZIP\n"));
  RunResult result = runGleanor(
      dir, {"-list", "LIST.TXT", "-from", "ZIP", "-fl", "-xp", "-output", "REQUEST.DAT"});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_EQ(dir.read("REQUEST.DAT"), crlf("2:240/5\nFIDO.ZIP \n\n2:240/5\nNODE.ZIP \n\n"));
}

TEST(ArchiveRunTest, ListEntriesCannotRunCommands) {
  struct Case {
    const char* entry;
    bool started;  // whether the packer is started at all
  };
  const Case cases[] = {
      {"A.ZIP;touch_PWNED", true},
      {"$(touch_PWNED).ZIP", true},
      {"`touch_PWNED`.ZIP", true},
      // Would send the packer's output to a file of the list's choosing.
      {"A.ZIP>PWNED", false},
      {"A.ZIP>>..\\PWNED", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    TempDir dir;
    dir.write(c.entry, storedZip({{"FILES.BBS", "A.ZIP  here\r\n"}}));
    dir.write("LIST.TXT", std::string("2:240/5=") + c.entry + "\r\n");
    RunResult result = runGleanor(dir, kFileListSearch);
    EXPECT_NE(result.exitCode, 255);
    // The archive itself is the only file whose name speaks of PWNED.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == c.entry || name.find("PWNED") == std::string::npos) << name;
    }
    EXPECT_FALSE(fs::exists(fs::path(dir.path()).parent_path() / "PWNED"));
    bool started = false;
    for (const std::string& t : logTexts(dir)) started = started || t.rfind("\xEE EXEC ", 0) == 0;
    EXPECT_EQ(started, c.started);
  }
}

TEST(ArchiveRunTest, MemberOutsideTheArchiveIsUnpackedInsideTheTempDirectory) {
  TempDir dir;
  dir.write("RUN/NODE5.ZIP", storedZip({{"../ESCAPE.TXT", crlf("ESC.ZIP       entkommen\n")},
                                        {"../../ESCAPE2.TXT", crlf("ESC2.ZIP      entkommen\n")}}));
  dir.write("RUN/LIST.TXT", crlf("2:240/5=NODE5.ZIP\n"));
  RunOptions options;
  options.args = kFileListSearch;
  options.cwd = dir.file("RUN");
  options.env["LC_ALL"] = "C";
  options.unsetEnv = {"GLEANPAR"};
  RunResult result = runProgram(options);
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_FALSE(anyFileNamed(dir.path(), "ESCAPE"));
  // Both were searched, from inside the temporary directory.
  EXPECT_EQ(dir.read("RUN/OUT.TXT"),
            crlf("\n===== *2:240/5* =====\nESC.ZIP       entkommen\n\n===== *2:240/5* "
                 "=====\nESC2.ZIP      entkommen\n"));
}

TEST(ArchiveRunTest, HyperSaysItCannotAndTheRunEndsWithTheFailure) {
  TempDir dir;
  dir.write("NODE.HYP", "HP\x1a not readable here");
  dir.write("LIST.TXT", crlf("2:240/5=NODE.HYP\n"));
  RunResult result = runGleanor(dir, kFileListSearch);
  EXPECT_EQ(result.exitCode, 245);
  std::size_t said = result.err.find("HYPER: ");
  ASSERT_NE(said, std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("HYPER: ", said + 1), std::string::npos);
  std::string line = result.err.substr(said, result.err.find('\n', said) - said);
  EXPECT_NE(line.find("HYP"), std::string::npos);
  auto lines = archiveLines(logTexts(dir));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].rfind("\xEE EXEC ", 0), 0u);
  EXPECT_EQ(lines[2], "$ remove directory GLEANOR.DIR.XXXXXX");
  EXPECT_FALSE(anyFileNamed(dir.path(), "GLEANOR.DIR"));
}

}  // namespace
}  // namespace gleanor::testing
