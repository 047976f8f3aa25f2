// SPDX-License-Identifier: MIT
// The archive walk and the private temporary directory, driven in-process with
// real files in a temporary directory; the command interpreter is a small
// script of the test's own that plays the packer. The packer choice is checked
// as a table.
#include "archive/archive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_fixtures.h"
#include "archive/unpack_guard.h"
#include "common/records.h"
#include "diagnostics/debug_log.h"
#include "platform/io_result.h"
#include "platform/system.h"
#include "settings/defaults.h"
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
  std::vector<std::string> words;
};

TEST(PackerCommandTest, ExtensionListPathAndNamedPackerChooseTheCommand) {
  const std::string start = "C:/home/fido";
  const std::string deep = "D:\\" + std::string(200, 'L') + "\\";
  const std::vector<std::string> unzip = {"-o", "-qq", "-aa", "-s"};
  auto with = [](std::vector<std::string> words, const std::string& path) {
    words.push_back(path);
    return words;
  };
  const CommandCase cases[] = {
      // The example of the original's documentation: an absolute list path stays.
      {"NODELIST.ZIP", "D:\\LISTS\\", "", "UNZIP", with(unzip, "D:\\LISTS\\NODELIST.ZIP")},
      {"NODE.ARJ", "", "", "UNARJ2", {"e", "C:/home/fido/NODE.ARJ"}},
      {"NODE.LZH", "", "", "LH", {"e", "C:/home/fido/NODE.LZH"}},
      {"NODE.ARC", "", "", "ARC2", {"ewno", "C:/home/fido/NODE.ARC"}},
      {"NODE.PAK", "", "", "PAK", {"e", "/wa", "C:/home/fido/NODE.PAK"}},
      {"NODE.ZOO", "", "", "ZOO", {"eqO:.", "C:/home/fido/NODE.ZOO"}},
      {"NODE.HYP", "", "", "HYPER", {"-o", "C:/home/fido/NODE.HYP"}},
      // Only upper-case extensions are in the table.
      {"node.arj", "", "", "", {}},
      {"node.arj", "", "MYPACK", "MYPACK", {"/home/fido/node.arj"}},
      // The extension text is compared by its first occurrence, four characters at most.
      {"LIST.ZIPX", "", "", "UNZIP", with(unzip, "C:/home/fido/LIST.ZIPX")},
      {"LIST.Z", "", "", "UNZIP", with(unzip, "C:/home/fido/LIST.Z")},
      {"LIST.ZO", "", "", "ZOO", {"eqO:.", "C:/home/fido/LIST.ZO"}},
      {"LIST.", "", "", "ARC2", {"ewno", "C:/home/fido/LIST."}},
      // The extension is the name's own, whatever directory stands in front.
      {"SUB.X\\NODE.ZOO", "", "", "ZOO", {"eqO:.", "C:/home/fido/SUB.X\\NODE.ZOO"}},
      // "ZIP" without a dot stands at position 17, which is no row's.
      {"ZIP", "", "", "", {}},
      {"ZIP", "", "MYPACK", "MYPACK", {"/home/fido/ZIP"}},
      // A named packer takes what the table does not; the table still wins.
      {"FILES.TXT", "", "C:/bin/MYPACK", "C:/bin/MYPACK", {"/home/fido/FILES.TXT"}},
      // A packer named by a relative path is meant from the start directory.
      {"FILES.TXT", "", "bin/MYPACK", "C:/home/fido/bin/MYPACK", {"/home/fido/FILES.TXT"}},
      // A packer of the user's own gets the host's spelling of the path.
      {"FILES.TXT", "LISTS\\", "MYPACK", "MYPACK", {"/home/fido/LISTS/FILES.TXT"}},
      {"NODE.ARJ", "", "MYPACK", "UNARJ2", {"e", "C:/home/fido/NODE.ARJ"}},
      // Relative list paths are meant from the start directory; a drive alone adds nothing.
      {"A.ZIP", "LISTS\\", "", "UNZIP", with(unzip, "C:/home/fido/LISTS\\A.ZIP")},
      {"A.ZIP", "D:LISTS\\", "", "UNZIP", with(unzip, "C:/home/fido/LISTS\\A.ZIP")},
      {"A.ZIP", "\\", "", "UNZIP", with(unzip, "\\A.ZIP")},
      // The path is one word, whole, whatever it holds and however long it is.
      {"A.ZIP", deep.c_str(), "", "UNZIP", with(unzip, deep + "A.ZIP")},
      {"A\"B'.ZIP", "", "", "UNZIP", with(unzip, "C:/home/fido/A\"B'.ZIP")},
      // A name that an interpreter would take as a redirection is not unpacked.
      {"A.ZIP>X", "", "", "", {}},
      {"A.ZIP", "<IN\\", "", "", {}},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(std::string(c.fileName) + " in " + c.listPath + " packer " + c.packer);
    archive::PackerCommand got = archive::packerCommand(c.fileName, c.listPath, c.packer, start);
    EXPECT_EQ(got.program.str(), c.program);
    if (!got.program.empty()) {
      EXPECT_EQ(got.words, c.words);
    }
  }
  // A start directory with a blank stays inside the one word of the path.
  archive::PackerCommand blank = archive::packerCommand("A.ZIP", "", "", "C:/home/my lists");
  EXPECT_EQ(blank.words.back(), "C:/home/my lists/A.ZIP");
}

TEST(PackerCommandTest, ExtensionPositionIsTheFirstOccurrence) {
  EXPECT_EQ(archive::extensionPosition("A.ARC"), 1);
  EXPECT_EQ(archive::extensionPosition("A.HYP"), 31);
  EXPECT_EQ(archive::extensionPosition("A.TXT"), 0);
  EXPECT_EQ(archive::extensionPosition("NOTE.TXT.ZIP"), 0);
  EXPECT_EQ(archive::extensionPosition(""), 0);
}

// Each test runs in a fresh directory, which is also the run's start
// directory; the interpreter is a script that the test writes.
class ArchiveWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    fs::current_path(dir_.path());
    config::applyDefaults({1994, 3, 5, 6}, {9, 5, 7, 0});
    archive::recordStartDirectory();
    platform::fetchIoResult();
  }

  void TearDown() override {
    archive::removeTempDir();
    if (input_.mode != platform::TextMode::closed) platform::closeText(input_);
    diag::closeDebugLog();
    platform::fetchIoResult();
    for (const char* name :
         {"GLEANOR_UNPACK_MAX_BYTES", "GLEANOR_UNPACK_MAX_FILES", "GLEANOR_UNPACK_SECONDS"})
      ::unsetenv(name);
    fs::current_path(saved_);
  }

  // A shell script of the test's own, executable.
  std::string script(const std::string& relative, const std::string& body) {
    std::string path = dir_.write(relative, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  // The interpreter: a script that does what a packer would, in the current
  // directory (the private directory) it is started in.
  void packerDoes(const std::string& body) { state.interpreter = script("bin/PACKER", body); }

  // Unpacks `archive` (written when missing) and walks it: the names and
  // contents of its files, in the walk's order.
  std::vector<std::pair<std::string, std::string>> walk(const std::string& archive = "NODE.ZIP") {
    if (!dir_.exists(archive)) dir_.write(archive, "an archive");
    state.inputFile = archive;
    std::vector<std::pair<std::string, std::string>> files;
    archive::unpackArchive();
    for (int guard = 0; guard < 50 && state.fromArchive; ++guard) {
      std::uint32_t packed = 0;
      archive::openArchiveFile(input_, packed);
      std::string content;
      if (platform::fetchIoResult() == 0) {
        while (!platform::atEndText(input_))
          content += std::string(platform::readTextLine(input_, 255)) + "|";
        platform::closeText(input_);
      }
      files.emplace_back(state.inputFile.str(), content);
      archive::nextArchiveFile();
    }
    return files;
  }

  // The run's private directory (host path), empty when there is none.
  std::string privateDirectory() {
    std::vector<std::string> found = testing::privateDirectories(dir_.path());
    return found.size() == 1 ? dir_.file(found[0]) : std::string();
  }

  std::vector<std::string> reports() {
    diag::closeDebugLog();
    std::vector<std::string> found;
    for (const std::string& t : testing::debugLogTexts(dir_.read("GLEANOR2.DEB")))
      if (t.rfind("#ERROR: ", 0) == 0) found.push_back(t);
    return found;
  }

  void startLog() {
    settings.debug = true;
    state.overwrite = true;
    diag::openDebugLog();
  }

  TempDir dir_;
  fs::path saved_;
  platform::TextFile input_;
};

TEST_F(ArchiveWalkTest, WalkTakesEachPlainFileOnceByItsExactName) {
  dir_.write("OUTSIDE.TXT", "precious");
  std::string longName(120, 'N');
  longName += ".TXT";
  packerDoes("printf lower > a.txt\nprintf upper > A.TXT\nprintf long > " + longName +
             "\nprintf hidden > .HIDDEN\nmkdir SUB && printf deep > SUB/D.TXT\n"
             "ln -s '" +
             dir_.file("OUTSIDE.TXT") + "' LINK.TXT\nln '" + dir_.file("OUTSIDE.TXT") +
             "' HARD.TXT\nmkfifo PIPE.TXT\nprintf 'x' > SETUID.TXT && chmod 4755 SETUID.TXT\n");
  auto files = walk();
  std::vector<std::pair<std::string, std::string>> expected = {
      {"A.TXT", "upper|"}, {longName, "long|"}, {"SETUID.TXT", "x|"}, {"a.txt", "lower|"}};
  EXPECT_EQ(files, expected);
  EXPECT_FALSE(state.fromArchive);
  EXPECT_EQ(state.status, kCarryOn);
  // Nothing the packer made stays, and nothing it linked to was touched.
  std::string inside = privateDirectory();
  ASSERT_FALSE(inside.empty());
  EXPECT_TRUE(fs::is_empty(inside));
  EXPECT_EQ(dir_.read("OUTSIDE.TXT"), "precious");
  archive::removeTempDir();
  EXPECT_EQ(privateDirectory(), "");
}

TEST_F(ArchiveWalkTest, NoFileCarriesAnExecOrSetIdBit) {
  packerDoes(
      "printf 'x' > RUN.ME && chmod 6755 RUN.ME\nprintf 'y' > PLAIN.TXT && chmod 0711 PLAIN.TXT\n");
  state.inputFile = "NODE.ZIP";
  dir_.write("NODE.ZIP", "x");
  archive::unpackArchive();
  ASSERT_TRUE(state.fromArchive);
  std::string inside = privateDirectory();
  for (const auto& entry : fs::directory_iterator(inside)) {
    struct stat info;
    ASSERT_EQ(::lstat(entry.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07111, 0u) << entry.path();
  }
  struct stat self;
  ASSERT_EQ(::stat(inside.c_str(), &self), 0);
  EXPECT_EQ(self.st_mode & 07777, 0700u);
  EXPECT_EQ(self.st_uid, ::geteuid());
}

TEST_F(ArchiveWalkTest, ADirectoryTheRunDidNotMakeIsNeverEnteredEmptiedOrRemoved) {
  dir_.write("GLEANOR.DIR/MINE.TXT", "the user's own");
  dir_.write("gleanor.dir/OTHER.TXT", "also the user's");
  dir_.write("GLEANOR.DIR.ABCDEF/KEEP.TXT", "not of this form: a directory of 0755");
  packerDoes("printf 'ZIP' > FOUND.TXT\n");
  auto files = walk();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].first, "FOUND.TXT");
  archive::removeTempDir();
  EXPECT_EQ(dir_.read("GLEANOR.DIR/MINE.TXT"), "the user's own");
  EXPECT_EQ(dir_.read("gleanor.dir/OTHER.TXT"), "also the user's");
  EXPECT_EQ(dir_.read("GLEANOR.DIR.ABCDEF/KEEP.TXT"), "not of this form: a directory of 0755");
  EXPECT_EQ(testing::privateDirectories(dir_.path()),
            std::vector<std::string>{"GLEANOR.DIR.ABCDEF"});
}

TEST_F(ArchiveWalkTest, DirectoriesOfEndedRunsGoThoseOfLiveRunsStay) {
  // Left by runs that were killed: ours, 0700, and nobody holds their lock.
  dir_.write("GLEANOR.DIR.ENDED1/STALE.TXT", "ZIP stale");
  fs::permissions(dir_.file("GLEANOR.DIR.ENDED1"), fs::perms::owner_all, fs::perm_options::replace);
  // A live run holds the lock of its own.
  dir_.write("GLEANOR.DIR.LIVE01/BUSY.TXT", "in use");
  fs::permissions(dir_.file("GLEANOR.DIR.LIVE01"), fs::perms::owner_all, fs::perm_options::replace);
  int lock[2];
  ASSERT_EQ(::pipe(lock), 0);
  pid_t live = ::fork();
  if (live == 0) {
    int fd = ::open(dir_.file("GLEANOR.DIR.LIVE01").c_str(), O_RDONLY | O_DIRECTORY);
    ::flock(fd, LOCK_EX);
    ::close(lock[0]);
    char ready = 'r';
    (void)!::write(lock[1], &ready, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(lock[1]);
  char ready;
  ASSERT_EQ(::read(lock[0], &ready, 1), 1);
  ::close(lock[0]);

  packerDoes("printf 'ZIP new' > NEW.TXT\n");
  auto files = walk();
  ::kill(live, SIGKILL);
  ::waitpid(live, nullptr, 0);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].first, "NEW.TXT");
  EXPECT_FALSE(dir_.exists("GLEANOR.DIR.ENDED1"));
  EXPECT_EQ(dir_.read("GLEANOR.DIR.LIVE01/BUSY.TXT"), "in use");
}

TEST_F(ArchiveWalkTest, TempDirectoryLiesWhereTmpDriveSays) {
  fs::create_directory(dir_.file("TMP"));
  settings.tmpDrive = "E:TMP\\";
  packerDoes("pwd > WHERE.TXT\n");
  auto files = walk();
  ASSERT_EQ(files.size(), 1u);
  std::string where = files[0].second.substr(0, files[0].second.size() - 1);
  EXPECT_EQ(fs::path(where).parent_path(), fs::canonical(dir_.file("TMP")));
  EXPECT_EQ(fs::path(where).filename().string().rfind("GLEANOR.DIR.", 0), 0u) << where;
  EXPECT_EQ(archive::tempDirectory().str(), "E:TMP\\" + fs::path(where).filename().string());
  // The run's own current directory never changes.
  EXPECT_EQ(fs::canonical(fs::current_path()), fs::canonical(dir_.path()));
  archive::removeTempDir();
  EXPECT_TRUE(fs::is_empty(dir_.file("TMP")));
}

// How each failure of an unpack is reported: the code, the text with the
// archive as the list gave it; the walk does not start and nothing stays.
TEST_F(ArchiveWalkTest, FailedUnpacksAreReportedWithTheirCodes) {
  struct Case {
    const char* what;
    const char* archive;  // in LISTS, named as LISTS\NAME by the list path
    const char* packer;   // the interpreter script's body
    const char* limit;    // NAME=VALUE set for the case, or ""
    const char* report;
  };
  const Case cases[] = {
      {"exit code", "A.ZIP", "printf 'ZIP' > PART.TXT\nexit 2\n", "",
       "#ERROR: 245 unpack archive LISTS\\A.ZIP."},
      {"a signal", "A.ZIP", "printf 'ZIP' > PART.TXT\nkill -SEGV $$\n", "",
       "#ERROR: 245 unpack archive LISTS\\A.ZIP."},
      {"a member skipped (stand-in)", "A.ARJ", "printf 'ZIP' > PART.TXT\nexit 3\n", "",
       "#ERROR: 246 unpack archive LISTS\\A.ARJ."},
      {"exit 3 of a packer of the user's own", "A.TXT", "exit 3\n", "",
       "#ERROR: 245 unpack archive LISTS\\A.TXT."},
      {"too many bytes", "A.ZIP", "head -c 5000 /dev/zero > BIG.TXT\n",
       "GLEANOR_UNPACK_MAX_BYTES=4000", "#ERROR: 247 unpack archive LISTS\\A.ZIP."},
      {"too many files", "A.ZIP", "for i in 1 2 3 4 5 6; do : > F$i.TXT; done\n",
       "GLEANOR_UNPACK_MAX_FILES=5", "#ERROR: 247 unpack archive LISTS\\A.ZIP."},
      {"too long", "A.ZIP", "printf 'ZIP' > PART.TXT\nexec sleep 30\n", "GLEANOR_UNPACK_SECONDS=1",
       "#ERROR: 248 unpack archive LISTS\\A.ZIP."},
      {"no file at all", "A.ZIP", "mkdir SUB\n", "", "#ERROR: 2 unpack archive LISTS\\A.ZIP."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    config::applyDefaults({1994, 3, 5, 6}, {9, 5, 7, 0});
    startLog();
    if (*c.limit != '\0') ::putenv(const_cast<char*>(c.limit));
    packerDoes(c.packer);
    if (std::string(c.archive) == "A.TXT") settings.packer = "MYPACK";
    state.listPath = "LISTS\\";
    dir_.write(std::string("LISTS/") + c.archive, "an archive");
    state.inputFile = c.archive;
    auto started = std::chrono::steady_clock::now();
    archive::unpackArchive();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_FALSE(state.fromArchive);
    EXPECT_EQ(reports(), std::vector<std::string>{c.report});
    std::string inside = privateDirectory();
    ASSERT_FALSE(inside.empty());
    EXPECT_TRUE(fs::is_empty(inside));
    archive::removeTempDir();
    for (const char* name :
         {"GLEANOR_UNPACK_MAX_BYTES", "GLEANOR_UNPACK_MAX_FILES", "GLEANOR_UNPACK_SECONDS"})
      ::unsetenv(name);
  }
}

TEST_F(ArchiveWalkTest, ArchiveOrInterpreterThatIsNotThereIsNamed) {
  struct Case {
    const char* what;
    void (*prepare)(const TempDir&);
    const char* interpreter;  // relative to the test directory; "" for none
    const char* tmpDrive;
    const char* report;
  };
  const Case cases[] = {
      {"a missing archive", [](const TempDir&) {}, "bin/PACKER", "",
       "#ERROR: 2 open input file NODE.ZIP."},
      {"an archive that is a directory",
       [](const TempDir& d) { fs::create_directory(d.file("NODE.ZIP")); }, "bin/PACKER", "",
       "#ERROR: 5 open input file NODE.ZIP."},
      {"no interpreter", [](const TempDir& d) { d.write("NODE.ZIP", "x"); }, "bin/NOSUCH", "",
       "#ERROR: 249 start interpreter "},
      {"-tmpdrive names a plain file",
       [](const TempDir& d) {
         d.write("NODE.ZIP", "x");
         d.write("PLAIN", "a plain file");
       },
       "bin/PACKER", "PLAIN\\", "#ERROR: 3 make directory PLAIN\\GLEANOR.DIR."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir local;
    fs::current_path(local.path());
    archive::recordStartDirectory();
    config::applyDefaults({1994, 3, 5, 6}, {9, 5, 7, 0});
    settings.debug = true;
    state.overwrite = true;
    diag::openDebugLog();
    c.prepare(local);
    std::string marker = local.file("STARTED");
    std::string interpreter = local.write("bin/PACKER", "#!/bin/sh\ntouch '" + marker + "'\n");
    fs::permissions(interpreter, fs::perms::owner_all);
    state.interpreter = local.file(c.interpreter);
    settings.tmpDrive = c.tmpDrive;
    state.inputFile = "NODE.ZIP";
    archive::unpackArchive();
    diag::closeDebugLog();
    std::string expected = c.report;
    if (expected.back() == ' ') expected += state.interpreter.str() + ".";
    std::vector<std::string> found;
    for (const std::string& t : testing::debugLogTexts(local.read("GLEANOR2.DEB")))
      if (t.rfind("#ERROR: ", 0) == 0) found.push_back(t);
    EXPECT_EQ(found, std::vector<std::string>{expected});
    EXPECT_FALSE(state.fromArchive);
    EXPECT_FALSE(local.exists("STARTED"));
    archive::removeTempDir();
    EXPECT_EQ(testing::privateDirectories(local.path()), std::vector<std::string>{});
    fs::current_path(dir_.path());
  }
}

class FindInterpreterTest : public ArchiveWalkTest {
 protected:
  void SetUp() override {
    ArchiveWalkTest::SetUp();
    const char* path = std::getenv("PATH");
    savedPath_ = path != nullptr ? path : "";
    const char* comspec = std::getenv("COMSPEC");
    hadComspec_ = comspec != nullptr;
    savedComspec_ = hadComspec_ ? comspec : "";
  }
  void TearDown() override {
    ::setenv("PATH", savedPath_.c_str(), 1);
    if (hadComspec_)
      ::setenv("COMSPEC", savedComspec_.c_str(), 1);
    else
      ::unsetenv("COMSPEC");
    ArchiveWalkTest::TearDown();
  }
  std::string savedPath_, savedComspec_;
  bool hadComspec_ = false;
};

TEST_F(FindInterpreterTest, NeverAFileOfTheCurrentDirectory) {
  // A CMD.EXE that arrived in the directory the run starts in, in any case.
  for (const char* name : {"CMD.EXE", "cmd.exe", "Cmd.Exe"}) script(name, "exit 0\n");
  std::string standIn = "C:" + fs::canonical(GLEANOR_LIBEXEC).string() + "/CMD.EXE";
  for (const char* path : {"", ".", "::", "bin:.", "./"}) {
    SCOPED_TRACE(std::string("PATH=") + path);
    ::setenv("PATH", path, 1);
    ::unsetenv("COMSPEC");
    state.interpreter.clear();
    archive::findInterpreter();
    EXPECT_EQ(state.interpreter.str(), standIn);
  }
  // COMSPEC counts when it names an executable file by its full path.
  std::string mine = script("SHELLS/MYCMD", "exit 0\n");
  std::string plain = dir_.write("SHELLS/PLAIN", "not executable");
  const std::pair<std::string, std::string> comspecs[] = {
      {mine, mine}, {"CMD.EXE", standIn}, {plain, standIn}, {dir_.file("SHELLS/NONE"), standIn}};
  for (const auto& [comspec, expected] : comspecs) {
    SCOPED_TRACE("COMSPEC=" + comspec);
    ::setenv("COMSPEC", comspec.c_str(), 1);
    state.interpreter.clear();
    archive::findInterpreter();
    EXPECT_EQ(state.interpreter.str(), expected);
  }
}

}  // namespace
}  // namespace gleanor
