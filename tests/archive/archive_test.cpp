// The archive walk and the temporary directory, driven in-process with real
// files in a temporary directory; packers are the real stand-ins or small
// scripts of the test's own. The packer choice is checked as a table.
#include "archive/archive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_fixtures.h"
#include "platform/io_result.h"
#include "settings/defaults.h"
#include "settings/records.h"
#include "support/run_gleanor.h"

namespace gleanor {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

struct CommandCase {
  const char* fileName;
  const char* listPath;
  const char* packer;
  const char* program;
  const char* arguments;
};

TEST(PackerCommandTest, ExtensionListPathAndNamedPackerChooseTheCommand) {
  const std::string start = "C:/home/fido";
  const std::string longPath = "D:\\" + std::string(70, 'L') + "\\";
  const CommandCase cases[] = {
      // The example of the original's documentation: an absolute list path stays.
      {"NODELIST.ZIP", "D:\\LISTS\\", "", "UNZIP", " -o -qq -aa -s D:\\LISTS\\NODELIST.ZIP"},
      {"NODE.ARJ", "", "", "UNARJ2", " e C:/home/fido/NODE.ARJ"},
      {"NODE.LZH", "", "", "LH", " e C:/home/fido/NODE.LZH"},
      {"NODE.ARC", "", "", "ARC2", " ewno C:/home/fido/NODE.ARC"},
      {"NODE.PAK", "", "", "PAK", " e /wa C:/home/fido/NODE.PAK"},
      {"NODE.ZOO", "", "", "ZOO", " eqO:. C:/home/fido/NODE.ZOO"},
      {"NODE.HYP", "", "", "HYPER", " -o C:/home/fido/NODE.HYP"},
      // Only upper-case extensions are in the table.
      {"node.arj", "", "", "", ""},
      {"node.arj", "", "MYPACK", "MYPACK", " C:/home/fido/node.arj"},
      // The extension text is compared by its first occurrence, four characters at most.
      {"LIST.ZIPX", "", "", "UNZIP", " -o -qq -aa -s C:/home/fido/LIST.ZIPX"},
      {"LIST.Z", "", "", "UNZIP", " -o -qq -aa -s C:/home/fido/LIST.Z"},
      {"LIST.ZO", "", "", "ZOO", " eqO:. C:/home/fido/LIST.ZO"},
      {"LIST.", "", "", "ARC2", " ewno C:/home/fido/LIST."},
      // "ZIP" without a dot stands at position 17, which is no row's.
      {"ZIP", "", "", "", ""},
      {"ZIP", "", "MYPACK", "MYPACK", " C:/home/fido/ZIP"},
      // A named packer takes what the table does not; the table still wins.
      {"FILES.TXT", "", "C:/bin/MYPACK", "C:/bin/MYPACK", " C:/home/fido/FILES.TXT"},
      {"NODE.ARJ", "", "MYPACK", "UNARJ2", " e C:/home/fido/NODE.ARJ"},
      // Relative list paths are meant from the start directory; a drive alone adds nothing.
      {"A.ZIP", "LISTS\\", "", "UNZIP", " -o -qq -aa -s C:/home/fido/LISTS\\A.ZIP"},
      {"A.ZIP", "D:LISTS\\", "", "UNZIP", " -o -qq -aa -s C:/home/fido/LISTS\\A.ZIP"},
      {"A.ZIP", "\\", "", "UNZIP", " -o -qq -aa -s \\A.ZIP"},
      // A name that the interpreter would take as a redirection is not unpacked.
      {"A.ZIP>X", "", "", "", ""},
      {"A.ZIP", "<IN\\", "", "", ""},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(std::string(c.fileName) + " in " + c.listPath + " packer " + c.packer);
    archive::PackerCommand got = archive::packerCommand(c.fileName, c.listPath, c.packer, start);
    EXPECT_EQ(got.program.str(), c.program);
    EXPECT_EQ(got.arguments, c.arguments);
  }
  // The argument text holds 78 characters: a long list path loses the name's end.
  archive::PackerCommand cut = archive::packerCommand("NODELIST.ZIP", longPath, "", start);
  EXPECT_EQ(cut.arguments.size(), 78u);
  EXPECT_EQ(cut.arguments, (" -o -qq -aa -s " + longPath + "NODELIST.ZIP").substr(0, 78));
}

TEST(PackerCommandTest, ExtensionPositionIsTheFirstOccurrence) {
  EXPECT_EQ(archive::extensionPosition("A.ARC"), 1);
  EXPECT_EQ(archive::extensionPosition("A.HYP"), 31);
  EXPECT_EQ(archive::extensionPosition("A.TXT"), 0);
  EXPECT_EQ(archive::extensionPosition("NOTE.TXT.ZIP"), 0);
  EXPECT_EQ(archive::extensionPosition(""), 0);
}

// Each test runs in a fresh directory, which is also the run's start directory.
class ArchiveWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    const char* path = std::getenv("PATH");
    savedPath_ = path != nullptr ? path : "";
    fs::current_path(dir_.path());
    config::applyDefaults({1994, 3, 5, 6}, {9, 5, 7, 0});
    archive::recordStartDirectory();
    platform::fetchIoResult();
  }

  void TearDown() override {
    platform::fetchIoResult();
    ::setenv("PATH", savedPath_.c_str(), 1);
    fs::current_path(saved_);
  }

  // A shell script of the test's own, executable.
  std::string script(const std::string& relative, const std::string& body) {
    std::string path = dir_.write(relative, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  // An interpreter that only leaves a mark that it was started.
  void markingInterpreter() {
    settings.interpreter = script("bin/MARKER", "touch \"" + dir_.file("STARTED") + "\"\n");
  }

  std::vector<std::string> walk() {
    std::vector<std::string> names;
    archive::unpackArchive();
    std::string folder = archive::tempDirectory().str();
    if (folder.size() >= 2 && folder[1] == ':') folder.erase(0, 2);
    for (char& c : folder)
      if (c == '\\') c = '/';
    if (settings.inputFile.empty() || !dir_.exists(folder + "/" + settings.inputFile.str())) return names;
    names.push_back(settings.inputFile.str());
    for (int guard = 0; guard < 20 && state.fromArchive; ++guard) {
      archive::nextArchiveFile();
      if (state.fromArchive) names.push_back(settings.inputFile.str());
    }
    return names;
  }

  TempDir dir_;
  fs::path saved_;
  std::string savedPath_;
};

TEST_F(ArchiveWalkTest, CommandWithoutProgramStartsNothingAndWalksWhatIsThere) {
  // Files left by an interrupted earlier run are walked as the archive's own.
  dir_.write("GLEANOR.DIR/A.TXT", "a");
  dir_.write("GLEANOR.DIR/B.TXT", "b");
  dir_.write("GLEANOR.DIR/C.TXT", "c");
  dir_.write("GLEANOR.DIR/.HIDDEN", "h");
  dir_.write("GLEANOR.DIR/SUB/D.TXT", "d");
  markingInterpreter();
  settings.inputFile = "ZIP";

  EXPECT_EQ(walk(), (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT"}));
  EXPECT_FALSE(dir_.exists("STARTED"));
  EXPECT_FALSE(state.fromArchive);
  EXPECT_EQ(state.ioCode, platform::rcNoMoreFiles);
  EXPECT_FALSE(dir_.exists("GLEANOR.DIR/A.TXT"));
  EXPECT_FALSE(dir_.exists("GLEANOR.DIR/C.TXT"));
  // Hidden files and subdirectories are neither deleted nor looked into, so the
  // directory stays after the run.
  archive::removeTempDir();
  EXPECT_TRUE(dir_.exists("GLEANOR.DIR/.HIDDEN"));
  EXPECT_TRUE(dir_.exists("GLEANOR.DIR/SUB/D.TXT"));
}

TEST_F(ArchiveWalkTest, RelativeArchiveReachesThePackerInsideTheTempDirectory) {
  dir_.write("LISTS/DATA.TXT", "the list\r\n");
  settings.interpreter = testing::standIn("CMD.EXE");
  // The packer copies its one argument and notes where it ran.
  settings.packer = script("bin/unpack.sh", "pwd > WHERE.TXT\ncp \"$1\" GOT.TXT\n");
  state.listPath = "LISTS\\";
  settings.inputFile = "DATA.TXT";

  archive::unpackArchive();
  EXPECT_TRUE(state.fromArchive);
  EXPECT_EQ(settings.inputFile, "GOT.TXT");
  EXPECT_EQ(dir_.read("GLEANOR.DIR/GOT.TXT"), "the list\r\n");
  EXPECT_EQ(fs::path(dir_.read("GLEANOR.DIR/WHERE.TXT").substr(0, dir_.read("GLEANOR.DIR/WHERE.TXT").size() - 1)),
            fs::canonical(dir_.file("GLEANOR.DIR")));
  EXPECT_EQ(fs::canonical(fs::current_path()), fs::canonical(dir_.path()));
  archive::nextArchiveFile();
  archive::nextArchiveFile();
  archive::removeTempDir();
  EXPECT_FALSE(dir_.exists("GLEANOR.DIR"));
}

TEST_F(ArchiveWalkTest, PackerIsNotStartedWhenTheTempDirectoryCannotBeEntered) {
  struct Case {
    const char* what;
    void (*prepare)(const TempDir&);
  };
  const Case cases[] = {
      {"GLEANOR.DIR is a plain file", [](const TempDir& d) { d.write("GLEANOR.DIR", "not a directory"); }},
      {"GLEANOR.DIR is a link to a directory",
       [](const TempDir& d) {
         d.write("ELSEWHERE/KEEP.TXT", "keep");
         fs::create_directory_symlink(d.file("ELSEWHERE"), d.file("GLEANOR.DIR"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir local;
    fs::current_path(local.path());
    archive::recordStartDirectory();
    c.prepare(local);
    settings.interpreter = script("bin/MARKER", "touch \"" + local.file("STARTED") + "\"\n");
    settings.inputFile = "NODE5.ZIP";
    state.listPath.clear();
    archive::unpackArchive();
    EXPECT_FALSE(local.exists("STARTED"));
    EXPECT_EQ(fs::canonical(fs::current_path()), fs::canonical(local.path()));
    archive::emptyTempDir();
    archive::removeTempDir();
    EXPECT_TRUE(local.exists("GLEANOR.DIR"));
    if (local.exists("ELSEWHERE")) {
      EXPECT_EQ(local.read("ELSEWHERE/KEEP.TXT"), "keep");
    }
    fs::current_path(dir_.path());
  }
}

TEST_F(ArchiveWalkTest, EmptyingRemovesLinksNotWhatTheyPointTo) {
  dir_.write("OUTSIDE.TXT", "precious");
  dir_.write("GLEANOR.DIR/PLAIN.TXT", "x");
  fs::create_symlink(dir_.file("OUTSIDE.TXT"), dir_.file("GLEANOR.DIR/LINK.TXT"));
  archive::emptyTempDir();
  EXPECT_FALSE(dir_.exists("GLEANOR.DIR/LINK.TXT"));
  EXPECT_FALSE(dir_.exists("GLEANOR.DIR/PLAIN.TXT"));
  EXPECT_EQ(dir_.read("OUTSIDE.TXT"), "precious");
}

TEST_F(ArchiveWalkTest, NamesThatLeadOutOfTheTempDirectoryAreNeitherWalkedNorDeleted) {
  // On this host "SUB\..\..\VICTIM.TXT" is one file name; joined to the
  // directory's path with "\" it would name the run directory's VICTIM.TXT.
  dir_.write("VICTIM.TXT", "precious");
  dir_.write("GLEANOR.DIR/SUB/KEEP.TXT", "x");
  dir_.write("GLEANOR.DIR/SUB\\..\\..\\VICTIM.TXT", "x");
  dir_.write("GLEANOR.DIR/LIST.TXT", "x");
  settings.inputFile = "ZIP";
  EXPECT_EQ(walk(), (std::vector<std::string>{"LIST.TXT"}));
  EXPECT_EQ(dir_.read("VICTIM.TXT"), "precious");
  EXPECT_FALSE(dir_.exists("GLEANOR.DIR/LIST.TXT"));
}

TEST_F(ArchiveWalkTest, FileThatCannotBeDeletedDoesNotStopTheEmptying) {
  dir_.write("GLEANOR.DIR/A.TXT", "a");
  dir_.write("GLEANOR.DIR/B.TXT", "b");
  dir_.write("GLEANOR.DIR/C.TXT", "c");
  // Root may delete anything but an immutable file; anyone else is stopped by
  // a directory without write permission.
  bool immutable = false;
  if (::geteuid() == 0) {
    std::string chattr = testing::toolPath("chattr");
    if (!chattr.empty()) {
      testing::RunOptions run;
      run.program = chattr;
      run.args = {"+i", dir_.file("GLEANOR.DIR/B.TXT")};
      run.cwd = dir_.path();
      immutable = testing::runProgram(run).exitCode == 0;
    }
    if (!immutable) GTEST_SKIP() << "no way to make an undeletable file as root here";
  } else {
    fs::permissions(dir_.file("GLEANOR.DIR"), fs::perms::owner_read | fs::perms::owner_exec);
  }
  archive::emptyTempDir();  // must come back
  EXPECT_TRUE(dir_.exists("GLEANOR.DIR/B.TXT"));
  if (immutable) {
    EXPECT_FALSE(dir_.exists("GLEANOR.DIR/A.TXT"));
    EXPECT_FALSE(dir_.exists("GLEANOR.DIR/C.TXT"));
    testing::RunOptions run;
    run.program = testing::toolPath("chattr");
    run.args = {"-i", dir_.file("GLEANOR.DIR/B.TXT")};
    run.cwd = dir_.path();
    testing::runProgram(run);
  } else {
    fs::permissions(dir_.file("GLEANOR.DIR"), fs::perms::owner_all);
  }
}

TEST_F(ArchiveWalkTest, MissingTempDirectoryLeavesTheParentsOneAlone) {
  dir_.write("GLEANOR.DIR/THEIRS.TXT", "not ours");
  fs::create_directory(dir_.file("WORK"));
  fs::current_path(dir_.file("WORK"));
  archive::removeTempDir();
  EXPECT_EQ(dir_.read("GLEANOR.DIR/THEIRS.TXT"), "not ours");
  EXPECT_EQ(fs::canonical(fs::current_path()), fs::canonical(dir_.file("WORK")));
}

TEST_F(ArchiveWalkTest, TempDirectoryUnderTmpDriveIsMadeEmptiedAndRemoved) {
  fs::create_directory(dir_.file("TMP"));
  settings.tmpDrive = "E:TMP\\";
  dir_.write("TMP/GLEANOR.DIR/LEFT.TXT", "x");
  settings.inputFile = "ZIP";
  EXPECT_EQ(walk(), (std::vector<std::string>{"LEFT.TXT"}));
  archive::removeTempDir();
  EXPECT_FALSE(dir_.exists("TMP/GLEANOR.DIR"));
  EXPECT_TRUE(dir_.exists("TMP"));
}

TEST_F(ArchiveWalkTest, NoFilesKeepsTheLastNameOfTheEarlierWalk) {
  dir_.write("GLEANOR.DIR/ONLY.TXT", "x");
  settings.inputFile = "ZIP";
  EXPECT_EQ(walk(), (std::vector<std::string>{"ONLY.TXT"}));
  settings.inputFile = "ZIP";
  archive::unpackArchive();
  EXPECT_TRUE(state.fromArchive);
  EXPECT_EQ(settings.inputFile, "ONLY.TXT");
}

class FindInterpreterTest : public ArchiveWalkTest {};

TEST_F(FindInterpreterTest, FoundOnPathInCurrentDirectoryOrNowhere) {
  std::string onPath = script("BIN/CMD.EXE", "exit 0\n");
  ::setenv("PATH", dir_.file("BIN").c_str(), 1);
  settings.interpreter.clear();
  archive::findInterpreter();
  EXPECT_EQ(settings.interpreter.str(), "C:" + onPath);

  // In the current directory it is found first, and written without a drive.
  script("CMD.EXE", "exit 0\n");
  archive::findInterpreter();
  EXPECT_EQ(settings.interpreter.str(), fs::current_path().string() + "/CMD.EXE");

  fs::remove(dir_.file("CMD.EXE"));
  ::setenv("PATH", dir_.file("NOWHERE").c_str(), 1);
  settings.interpreter = "KEPT";
  archive::findInterpreter();
  EXPECT_EQ(settings.interpreter, "KEPT");
}

TEST_F(FindInterpreterTest, DeepCurrentDirectoryDoesNotSpoilANameWithItsDrive) {
  std::string onPath = script("BIN/CMD.EXE", "exit 0\n");
  ::setenv("PATH", dir_.file("BIN").c_str(), 1);
  fs::path deep = dir_.path();
  for (int i = 0; i < 6; ++i) deep /= std::string(20, static_cast<char>('a' + i));
  fs::create_directories(deep);
  fs::current_path(deep);
  settings.interpreter.clear();
  archive::findInterpreter();
  EXPECT_EQ(settings.interpreter.str(), "C:" + onPath);
}

}  // namespace
}  // namespace gleanor
