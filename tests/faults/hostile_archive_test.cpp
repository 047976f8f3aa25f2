// SPDX-License-Identifier: MIT
// Archives that strangers published and directories that other users share,
// tried end to end as an attacker would: the real gleanor binary, the real
// stand-ins and Debian's tools, archives made by the real packers (or written
// byte by byte where no tool makes them).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_fixtures.h"
#include "faults/fault_run.h"
#include "support/run_gleanor.h"

extern char** environ;

namespace gleanor::testing {
namespace {

namespace fs = std::filesystem;

bool waitUntil(const std::function<bool()>& done, int milliseconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void writeScript(const TempDir& dir, const std::string& name, const std::string& body) {
  dir.write(name, "#!/bin/sh\n" + body);
  fs::permissions(dir.file(name), fs::perms::owner_all);
}

// A file list of one entry per name.
std::string listOf(const std::vector<std::string>& names, const std::string& what) {
  std::string list;
  for (const std::string& name : names) list += name + "  " + what + "\r\n";
  return list;
}

// gleanor started in the background (for the tests that stop it or run two).
pid_t startGleanor(const std::string& cwd, const std::vector<std::string>& args,
                   const std::vector<std::string>& extraEnv = {}) {
  std::vector<std::string> words = {GLEANOR_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> given = extraEnv;
  given.push_back("LC_ALL=C");
  std::vector<std::string> envStrings = given;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    std::string key = entry.substr(0, entry.find('=') + 1);
    bool replaced = key == "GLEANPAR=";
    for (const std::string& g : given) replaced = replaced || g.rfind(key, 0) == 0;
    if (!replaced) envStrings.push_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  posix_spawn(&pid, GLEANOR_BINARY, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The exit code, or 128 + the signal that ended it.
int finish(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A level-1 LZH header carries Unix modes and lhasa restores them: a member of
// mode 4755 would be a set-uid program of the user running gleanor (root, from
// cron). No file the walk sees ever carries an exec or set-id bit, and no other
// user can reach one: the directory is the run's, mode 0700.
TEST(HostileArchives, ASetUidMemberNeverArrivesWithItsModeBits) {
  Members members = {{"SETUID.EXE", "#!/bin/sh\ntouch PWNED\n"}};
  std::vector<unsigned> modes = {0104755};
  for (int i = 0; i < 40; ++i) {
    members.push_back({"LIST" + std::to_string(i) + ".TXT", listOf({"TOOL.ZIP"}, "a tool")});
    modes.push_back(0106777);
  }
  std::string expected;
  for (int i = 0; i < 240; ++i) expected += "TOOL.ZIP  a tool\r\n";
  // lhasa restores the modes on the packer's road; the in-process road must not either.
  for (bool external : {true, false}) {
    SCOPED_TRACE(external ? "packer road" : "in-process road");
    bool sawDirectory = false;
    // The watcher must see the run's directories at least once; a run on an
    // idle machine can be over before it looks, so a few runs are allowed.
    for (int attempt = 0; attempt < 10 && !sawDirectory; ++attempt) {
      TempDir dir;
      dir.write("UNIX.LZH", unixLzh(members, modes));
      dir.write("LIST.TXT",
                "UNIX.LZH\r\nUNIX.LZH\r\nUNIX.LZH\r\nUNIX.LZH\r\nUNIX.LZH\r\nUNIX.LZH\r\n");
      std::atomic<bool> done{false};
      std::atomic<bool> seen{false};
      std::set<std::string> seenWithBits;
      std::set<std::string> seenOpenDirectories;
      std::thread watcher([&] {
        while (!done) {
          std::error_code ec;
          for (const auto& entry : fs::directory_iterator(dir.path(), ec)) {
            std::string name = entry.path().filename().string();
            if (name.rfind("GLEANOR.DIR", 0) != 0) continue;
            struct stat self;
            if (::lstat(entry.path().c_str(), &self) != 0) continue;
            seen = true;
            if ((self.st_mode & 07777) != 0700 || self.st_uid != ::geteuid())
              seenOpenDirectories.insert(name);
            // What the walk sees: the files at the top of the directory.
            for (const auto& file : fs::directory_iterator(entry.path(), ec)) {
              struct stat info;
              if (::lstat(file.path().c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                  (info.st_mode & 07111) != 0)
                seenWithBits.insert(file.path().filename().string());
            }
          }
        }
      });
      RunOptions run;
      run.cwd = dir.path();
      run.args = {"-list", "LIST.TXT", "-fl", "-from", "TOOL", "-output", "OUT.TXT"};
      run.env["LC_ALL"] = "C";
      if (external) run.env["GLEANOR_UNPACK_EXTERNAL"] = "1";
      run.unsetEnv = {"GLEANPAR"};
      RunResult result = runProgram(run);
      done = true;
      watcher.join();
      sawDirectory = seen;
      EXPECT_EQ(result.exitCode, 1) << result.err;
      EXPECT_EQ(seenWithBits, std::set<std::string>{});
      EXPECT_EQ(seenOpenDirectories, std::set<std::string>{});
      EXPECT_EQ(dir.read("OUT.TXT"), expected);
      EXPECT_FALSE(dir.exists("PWNED"));
      EXPECT_EQ(privateDirectories(dir.path()), std::vector<std::string>{});
    }
    EXPECT_TRUE(sawDirectory);
  }
}

// -tmpdrive on a directory every user may write to (mode 1777, like /tmp), a
// root run, and a second user who plants a GLEANOR.DIR with a link to a
// root-only file inside, a gleanor.dir that leads to a directory of their
// choice, and tries all the run long to rename, enter and fill the run's own
// directory. Nothing outside the run's directory is read, written or deleted.
TEST(HostileArchives, ASecondUserOnASharedTmpDriveGainsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "playing a second user needs root (setuid to nobody)";
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::replace);
  fs::create_directory(dir.file("SHARED"));
  fs::permissions(dir.file("SHARED"), fs::perms::all | fs::perms::sticky_bit,
                  fs::perm_options::replace);
  dir.write("SECRET.TXT", "SECRET.ZIP   for root's eyes only\r\n");
  fs::permissions(dir.file("SECRET.TXT"), fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::replace);
  dir.write("VICTIM/KEEP.TXT", "root's file");
  std::string list;
  for (int i = 0; i < 6; ++i) {
    std::string name = "NODE" + std::to_string(i) + ".ZIP";
    ASSERT_EQ(makeArchive(dir, "ZIP", name,
                          {{"FILES.BBS", listOf({"NODE.ZIP"}, "node " + std::to_string(i))}}),
              "");
    list += "2:240/" + std::to_string(i) + "=" + name + "\r\n";
  }
  dir.write("LIST.TXT", list);

  int ready[2], stop[2], report[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(stop), 0);
  ASSERT_EQ(::pipe(report), 0);
  pid_t attacker = ::fork();
  if (attacker == 0) {
    ::close(ready[0]);
    ::close(stop[1]);
    ::close(report[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0 ||
        ::getuid() != 65534)
      ::_exit(77);
    std::string shared = dir.file("SHARED");
    ::mkdir((shared + "/GLEANOR.DIR").c_str(), 0777);
    bool planted = ::symlink(dir.file("SECRET.TXT").c_str(),
                             (shared + "/GLEANOR.DIR/FILES.BBS").c_str()) == 0 &&
                   ::symlink(dir.file("VICTIM").c_str(), (shared + "/gleanor.dir").c_str()) == 0;
    (void)!::write(ready[1], planted ? "p" : "f", 1);
    ::fcntl(stop[0], F_SETFL, O_NONBLOCK);
    int gained = 0, tries = 0;
    char byte;
    while (::read(stop[0], &byte, 1) < 0) {
      for (const auto& entry : fs::directory_iterator(shared)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("GLEANOR.DIR.", 0) != 0) continue;
        std::string path = entry.path().string();
        ++tries;
        if (::rename(path.c_str(), (path + "X").c_str()) == 0) ++gained;
        if (::symlink(dir.file("SECRET.TXT").c_str(), (path + "/EVIL.TXT").c_str()) == 0) ++gained;
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd >= 0) {
          ++gained;
          ::close(fd);
        }
      }
    }
    std::string counts = std::to_string(gained) + " " + std::to_string(tries);
    (void)!::write(report[1], counts.data(), counts.size());
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(stop[0]);
  ::close(report[1]);
  char planted = 0;
  ASSERT_EQ(::read(ready[0], &planted, 1), 1);
  if (planted != 'p') {
    ::close(stop[1]);
    ::waitpid(attacker, nullptr, 0);
    GTEST_SKIP() << "the second user could not be played here";
  }

  RunResult result = runGleanor(dir, {"-list", "LIST.TXT", "-fl", "-from", "ZIP", "-tmpdrive",
                                      "SHARED", "-output", "OUT.TXT"});
  (void)!::write(stop[1], "s", 1);
  ::close(stop[1]);
  std::string counts(64, '\0');
  counts.resize(static_cast<std::size_t>(
      std::max<ssize_t>(0, ::read(report[0], counts.data(), counts.size()))));
  ::waitpid(attacker, nullptr, 0);

  EXPECT_EQ(result.exitCode, 1) << result.err;
  std::string expected;
  for (int i = 0; i < 6; ++i) expected += "NODE.ZIP  node " + std::to_string(i) + "\r\n";
  EXPECT_EQ(dir.read("OUT.TXT"), expected);
  EXPECT_EQ(counts.substr(0, counts.find(' ')), "0") << "gained, tries: " << counts;
  EXPECT_TRUE(fs::is_symlink(dir.file("SHARED/GLEANOR.DIR/FILES.BBS")));
  EXPECT_TRUE(fs::is_symlink(dir.file("SHARED/gleanor.dir")));
  EXPECT_EQ(dir.read("VICTIM/KEEP.TXT"), "root's file");
  EXPECT_EQ(dir.read("SECRET.TXT"), "SECRET.ZIP   for root's eyes only\r\n");
  EXPECT_EQ(privateDirectories(dir.file("SHARED")), std::vector<std::string>{});
}

// A GLEANOR.DIR of the user's own (in any case), with their files and the
// output file inside, is left as it is.
TEST(HostileArchives, TheUsersOwnGleanorDirIsNotTouched) {
  TempDir dir;
  dir.write("GLEANOR.DIR/MINE.TXT", "the user's own");
  dir.write("gleanor.dir/SUB/ALSO.TXT", "also the user's");
  ASSERT_EQ(
      makeArchive(dir, "ZIP", "NODE.ZIP", {{"FILES.BBS", listOf({"NODE.ZIP"}, "in the archive")}}),
      "");
  dir.write("LIST.TXT", "NODE.ZIP\r\n");
  RunResult result = runGleanor(
      dir, {"-list", "LIST.TXT", "-fl", "-from", "ZIP", "-output", "GLEANOR.DIR/OUT.TXT"});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_EQ(dir.read("GLEANOR.DIR/OUT.TXT"), "NODE.ZIP  in the archive\r\n");
  EXPECT_EQ(dir.read("GLEANOR.DIR/MINE.TXT"), "the user's own");
  EXPECT_EQ(dir.read("gleanor.dir/SUB/ALSO.TXT"), "also the user's");
  EXPECT_EQ(privateDirectories(dir.path()), std::vector<std::string>{});
}

// A run stopped while its packer works: by TERM (cleaned up by the run, the
// packer's whole group with it) and by KILL (the packer dies with it). The
// next run searches nothing the stopped one left and removes its directory.
TEST(HostileArchives, AStoppedRunLeavesNoPackerAndTheNextRunSearchesNothingOfIt) {
  struct Case {
    int signal;
    const char* tool;  // the fake unzip: marks its pid, writes into the run's directory, hangs
  };
  const Case cases[] = {
      {SIGTERM,
       "(while :; do sleep 0.05; done) &\necho $! > \"$MARK/HELPER.PID\"\necho $$ > "
       "\"$MARK/TOOL.PID\"\n"
       "printf 'STALE.ZIP  of the stopped run\\r\\n' > ../STALE.TXT\nexec sleep 30\n"},
      {SIGKILL,
       "echo $$ > \"$MARK/TOOL.PID\"\nprintf 'STALE.ZIP  of the stopped run\\r\\n' > ../STALE.TXT\n"
       "exec sleep 30\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    TempDir dir;
    writeScript(dir, "FAKE/unzip", c.tool);
    dir.write("HANG.ZIP", "the fake tool does not read it");
    dir.write("HANG.LST", "HANG.ZIP\r\n");
    pid_t run = startGleanor(dir.path(),
                             {"-list", "HANG.LST", "-fl", "-from", "ZIP", "-output", "OUT1.TXT"},
                             {"PATH=" + dir.file("FAKE") + ":/usr/bin:/bin", "MARK=" + dir.path()});
    ASSERT_TRUE(waitUntil([&] { return !readFile(dir.file("TOOL.PID")).empty(); }, 20000));
    pid_t tool = static_cast<pid_t>(std::stol(readFile(dir.file("TOOL.PID"))));
    ::kill(run, c.signal);
    EXPECT_EQ(finish(run), 128 + c.signal);
    EXPECT_TRUE(waitUntil([&] { return !processIsRunning(tool); }, 3000))
        << "the packer outlived the run";
    if (c.signal == SIGTERM) {
      pid_t helper = static_cast<pid_t>(std::stol(readFile(dir.file("HELPER.PID"))));
      EXPECT_TRUE(waitUntil([&] { return !processIsRunning(helper); }, 3000))
          << "a child of the packer outlived the run";
      EXPECT_EQ(privateDirectories(dir.path()), std::vector<std::string>{});
    }

    ASSERT_EQ(makeArchive(dir, "ZIP", "NODE.ZIP",
                          {{"FILES.BBS", listOf({"NODE.ZIP"}, "of the new run")}}),
              "");
    dir.write("NODE.LST", "NODE.ZIP\r\n");
    RunResult next =
        runGleanor(dir, {"-list", "NODE.LST", "-fl", "-from", "ZIP", "-output", "OUT2.TXT"});
    EXPECT_EQ(next.exitCode, 1) << next.err;
    EXPECT_EQ(dir.read("OUT2.TXT"), "NODE.ZIP  of the new run\r\n");
    EXPECT_EQ(privateDirectories(dir.path()), std::vector<std::string>{});
  }
}

// A ZIP of 3 MB that unpacks to 3 GB (three members of 1000 MiB of zeros,
// each a stream of repeated deflate blocks): stopped at the default cap of
// 1 GiB, reported, and the disk is given back.
TEST(HostileArchives, AZipBombIsStoppedAtTheCapAndTheDiskIsFreed) {
  if (toolPath("python3").empty()) GTEST_SKIP() << "python3 makes the bomb and is not installed";
  TempDir dir;
  dir.write("MAKE.PY", R"(import struct, sys, zlib
chunk = bytes(1 << 20)
c = zlib.compressobj(9, zlib.DEFLATED, -15)
first = c.compress(chunk) + c.flush(zlib.Z_FULL_FLUSH)
unit = c.compress(chunk) + c.flush(zlib.Z_FULL_FLUSH)
data = first + unit * 998 + c.compress(chunk) + c.flush()
size = 1000 << 20
crc = 0
for _ in range(1000): crc = zlib.crc32(chunk, crc)
out, central = bytearray(), bytearray()
for name in (b'A.TXT', b'B.TXT', b'C.TXT'):
    at = len(out)
    out += struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 8, 0, 0x21, crc, len(data), size, len(name), 0) + name + data
    central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 8, 0, 0x21, crc, len(data), size,
                           len(name), 0, 0, 0, 0, 0, at) + name
start = len(out)
out += central + struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 3, 3, len(central), start, 0)
open(sys.argv[1], 'wb').write(out)
)");
  RunOptions make;
  make.program = toolPath("python3");
  make.args = {dir.file("MAKE.PY"), dir.file("BOMB.ZIP")};
  make.cwd = dir.path();
  ASSERT_EQ(runProgram(make).exitCode, 0);
  ASSERT_LT(fs::file_size(dir.file("BOMB.ZIP")), 4u << 20);
  dir.write("GOOD.TXT", "GOOD.ZIP  before the bomb\r\n");
  dir.write("LIST.TXT", "GOOD.TXT\r\nBOMB.ZIP\r\nGOOD.TXT\r\n");
  struct statvfs before;
  ASSERT_EQ(::statvfs(dir.path().c_str(), &before), 0);

  FaultRunOptions options;
  options.args = {"-list", "LIST.TXT", "-fl", "-from", "ZIP", "-output", "OUT.TXT"};
  options.cwd = dir.path();
  options.timeoutSeconds = 120;
  FaultRunResult r = runFault(options);
  EXPECT_EQ(r.exitCode, 247) << r.err;
  EXPECT_EQ(r.err, "#ERROR: 247 unpack archive BOMB.ZIP.\r\n");
  EXPECT_EQ(dir.read("OUT.TXT"), "GOOD.ZIP  before the bomb\r\n");
  EXPECT_EQ(privateDirectories(dir.path()), std::vector<std::string>{});
  struct statvfs after;
  ASSERT_EQ(::statvfs(dir.path().c_str(), &after), 0);
  // Others use the disk too: what counts is that the gigabyte is not kept.
  double lostMiB = (static_cast<double>(before.f_bavail) - static_cast<double>(after.f_bavail)) *
                   static_cast<double>(before.f_frsize) / (1 << 20);
  EXPECT_LT(lostMiB, 256.0);
}

// Archives cut short (each format) and a ZIP with an encrypted member: the
// members that did come out are not searched; the failure is reported by the
// archive's name with its code, after the finds of the file before it.
TEST(HostileArchives, CutArchivesAndEncryptedMembersAreFailures) {
  struct Case {
    const char* kind;
    const char* name;
    int code;
  };
  const Case cases[] = {
      {"ZIP", "CUT.ZIP", 245},
      {"ARJ", "CUT.ARJ", 245},
      {"LZH", "CUT.LZH", 245},
      {"ARC", "CUT.ARC", 245},
      {"PAK", "CUT.PAK", 245},
      {"ZOO", "CUT.ZOO", 245},
      {"ZIP-ENCRYPTED", "SECRET.ZIP", 246},
  };
  std::string longList;
  for (int i = 0; i < 400; ++i)
    longList +=
        "CUTB" + std::to_string(i * 7919 % 10007) + ".ZIP  line " + std::to_string(i) + "\r\n";
  const Members members = {{"A.TXT", "CUTA.ZIP  complete first member\r\n"}, {"B.TXT", longList}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    TempDir dir;
    std::string kind = c.kind;
    if (kind == "ZOO") {
      dir.write(c.name, storedZoo(members));
    } else if (kind == "ZIP-ENCRYPTED") {
      dir.write("WORK/A.TXT", members[0].second);
      dir.write("WORK/B.TXT", members[1].second);
      RunOptions zip;
      zip.program = toolPath("zip");
      zip.args = {"-X", "-q", "-P", "secret", "../" + std::string(c.name), "B.TXT"};
      zip.cwd = dir.file("WORK");
      ASSERT_EQ(runProgram(zip).exitCode, 0);
      zip.args = {"-X", "-q", "../" + std::string(c.name), "A.TXT"};
      ASSERT_EQ(runProgram(zip).exitCode, 0);
    } else {
      ASSERT_EQ(makeArchive(dir, kind, c.name, members), "");
    }
    if (kind != "ZIP-ENCRYPTED") {
      // Cut inside the long second member.
      std::string whole = dir.read(c.name);
      dir.write(c.name, whole.substr(0, whole.size() - whole.size() / 4));
    }
    dir.write("GOOD.TXT", "GOOD.ZIP  before it\r\n");
    dir.write("LIST.TXT", "GOOD.TXT\r\n" + std::string(c.name) + "\r\nGOOD.TXT\r\n");
    FaultRunResult r =
        runFault(dir.path(), {"-list", "LIST.TXT", "-fl", "-from", "ZIP", "-output", "OUT.TXT"});
    EXPECT_EQ(r.exitCode, c.code) << r.err;
    std::string report =
        "#ERROR: " + std::to_string(c.code) + " unpack archive " + c.name + ".\r\n";
    ASSERT_GE(r.err.size(), report.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - report.size()), report);
    EXPECT_EQ(dir.read("OUT.TXT"), "GOOD.ZIP  before it\r\n");
    EXPECT_EQ(privateDirectories(dir.path()), std::vector<std::string>{});
  }
}

// A disk that fills while the packer unpacks (a tmpfs of 1 MiB in a mount
// namespace of its own): reported as the write error it is, and the space the
// partial files took is given back.
TEST(HostileArchives, ADiskThatFillsWhileUnpackingIsAWriteError) {
  std::string unshare = toolPath("unshare");
  if (::geteuid() != 0 || unshare.empty())
    GTEST_SKIP() << "needs root and unshare to mount a small file system";
  TempDir probe;
  fs::create_directory(probe.file("MNT"));
  RunOptions check;
  check.program = unshare;
  check.args = {"-m", "sh", "-c", "mount -t tmpfs -o size=1m tmpfs \"$0\"", probe.file("MNT")};
  check.cwd = probe.path();
  if (runProgram(check).exitCode != 0) GTEST_SKIP() << "a tmpfs cannot be mounted here";

  TempDir dir;
  fs::create_directory(dir.file("SMALL"));
  std::string big;
  for (int i = 0; i < 200000; ++i) big += "BIG.ZIP   a line of a big list\r\n";
  ASSERT_EQ(makeArchive(dir, "ZIP", "BIG.ZIP", {{"BIG.TXT", big}}), "");
  dir.write("GOOD.TXT", "GOOD.ZIP  before it\r\n");
  dir.write("LIST.TXT", "GOOD.TXT\r\nBIG.ZIP\r\n");
  RunOptions run;
  run.program = unshare;
  run.args = {
      "-m",
      "sh",
      "-c",
      "mount -t tmpfs -o size=1m tmpfs \"$0\" || exit 99; \"$@\"; rc=$?; ls -A \"$0\" > LEFT.TXT; "
      "df -k \"$0\" | tail -1 | awk '{print $3}' > USED.TXT; exit $rc",
      dir.file("SMALL"),
      GLEANOR_BINARY,
      "-list",
      "LIST.TXT",
      "-fl",
      "-from",
      "ZIP",
      "-output",
      "OUT.TXT",
      "-tmpdrive",
      "SMALL"};
  run.cwd = dir.path();
  run.env["LC_ALL"] = "C";
  run.unsetEnv = {"GLEANPAR"};
  RunResult r = runProgram(run);
  EXPECT_EQ(r.exitCode, 101) << r.err;
  std::string report = "#ERROR: 101 unpack archive BIG.ZIP.\r\n";
  ASSERT_GE(r.err.size(), report.size()) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - report.size()), report);
  EXPECT_EQ(dir.read("OUT.TXT"), "GOOD.ZIP  before it\r\n");
  EXPECT_EQ(dir.read("LEFT.TXT"), "");
  EXPECT_LT(std::stol("0" + dir.read("USED.TXT")), 64);
}

// A CMD.EXE (in any case) that arrived in the directory the run starts in is
// never taken for the interpreter, however PATH leads there.
TEST(HostileArchives, ACmdExeInTheCurrentDirectoryNeverRuns) {
  TempDir dir;
  for (const char* name : {"CMD.EXE", "cmd.exe", "Cmd.Exe", "UNZIP", "unzip"})
    writeScript(dir, name, "touch '" + dir.file(std::string("RAN-") + name) + "'\n");
  ASSERT_EQ(makeArchive(dir, "ZIP", "NODE.ZIP", {{"FILES.BBS", listOf({"NODE.ZIP"}, "searched")}}),
            "");
  dir.write("LIST.TXT", "NODE.ZIP\r\n");
  for (const char* path : {":/usr/bin:/bin", ".:/usr/bin:/bin", "/usr/bin:/bin:."}) {
    SCOPED_TRACE(path);
    FaultRunOptions options;
    options.args = {"-list", "LIST.TXT", "-fl", "-from", "ZIP", "-output", "OUT.TXT"};
    options.cwd = dir.path();
    options.env = {{"PATH", path}, {"COMSPEC", "CMD.EXE"}};
    fs::remove(dir.file("OUT.TXT"));
    FaultRunResult r = runFault(options);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(dir.read("OUT.TXT"), "NODE.ZIP  searched\r\n");
    for (const auto& entry : fs::directory_iterator(dir.path()))
      EXPECT_NE(entry.path().filename().string().rfind("RAN-", 0), 0u) << entry.path();
  }
}

// Paths the DOS original cut at 78 or 79 characters or split at blanks: a
// current directory with a blank, an install prefix 150 characters deep, and
// an absolute PATH= as long as a list line holds all reach the packer whole.
TEST(HostileArchives, BlanksAndDeepPathsReachThePackerWhole) {
  std::string cmake = toolPath("cmake");
  if (cmake.empty()) GTEST_SKIP() << "cmake installs the program and is not installed";
  TempDir dir;
  std::string prefix = dir.file(std::string(70, 'p') + "/" + std::string(79, 'q'));
  RunOptions install;
  install.program = cmake;
  install.args = {"--install", GLEANOR_BUILD_DIR, "--prefix", prefix};
  install.cwd = dir.path();
  RunResult installed = runProgram(install);
  ASSERT_EQ(installed.exitCode, 0) << installed.err;
  // A list line keeps 80 characters: "PATH=" and 75 of the path.
  std::string deepList = dir.file("lists/");
  deepList += std::string(75 - deepList.size(), 'd');
  const Members members = {{"FILES.BBS", listOf({"NODE.ZIP"}, "found")}};
  fs::create_directory(dir.file("my lists"));
  ASSERT_EQ(makeArchive(dir, "ZIP", "my lists/NODE.ZIP", members), "");
  fs::create_directories(deepList);
  ASSERT_EQ(
      makeArchive(dir, "ZIP", fs::relative(deepList, dir.path()).string() + "/NODE.ZIP", members),
      "");
  dir.write("my lists/LIST.TXT", "2:240/5=NODE.ZIP\r\n");
  dir.write("my lists/DEEP.TXT", "PATH=" + deepList + "\r\n2:240/5=NODE.ZIP\r\n");
  struct Case {
    const char* what;
    std::string program;
    const char* list;
  };
  const Case cases[] = {
      {"a current directory with a blank", GLEANOR_BINARY, "LIST.TXT"},
      {"an install prefix 150 characters deep", prefix + "/bin/gleanor", "LIST.TXT"},
      {"an absolute PATH= of 75 characters", GLEANOR_BINARY, "DEEP.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions run;
    run.program = c.program;
    run.args = {"-list", c.list, "-fl", "-found", "-from", "ZIP"};
    run.cwd = dir.file("my lists");
    run.env = {{"LC_ALL", "C"}, {"PATH", "/usr/bin:/bin"}};
    run.unsetEnv = {"GLEANPAR"};
    RunResult r = runProgram(run);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "\r\n===== *2:240/5* =====\r\nNODE.ZIP  found\r\n");
  }
}

// Member names that differ only in case, and one of 120 characters: each file
// is searched once, by its own name.
TEST(HostileArchives, MembersThatDifferInCaseAndLongNamesAreEachSearchedOnce) {
  std::string longName = std::string(116, 'L') + ".TXT";
  const Members members = {{"a.txt", listOf({"LOWER.ZIP"}, "in a.txt")},
                           {"A.TXT", listOf({"UPPER.ZIP"}, "in A.TXT")},
                           {longName, listOf({"LONG.ZIP"}, "in the long name")}};
  for (const char* kind : {"ZIP", "LZH", "ARJ"}) {
    SCOPED_TRACE(kind);
    TempDir dir;
    std::string archive = std::string("NODE.") + kind;
    ASSERT_EQ(makeArchive(dir, kind, archive, members), "");
    dir.write("LIST.TXT", archive + "\r\n");
    RunResult r = runGleanor(dir, {"-list", "LIST.TXT", "-fl", "-from", "ZIP"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = r.out.find("\r\n", at)) != std::string::npos; at = end + 2)
      lines.push_back(r.out.substr(at, end - at));
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"LONG.ZIP  in the long name", "LOWER.ZIP  in a.txt",
                                               "UPPER.ZIP  in A.TXT"}));
  }
}

// Two runs over the same 30 archives, started together in one directory:
// each output is what a run alone writes.
TEST(HostileArchives, TwoRunsInOneDirectoryDoNotDisturbEachOther) {
  TempDir dir;
  std::string list;
  for (int i = 0; i < 30; ++i) {
    std::string name = "N" + std::to_string(i) + ".ZIP";
    Members members;
    for (int f = 0; f < 3; ++f)
      members.push_back(
          {"L" + std::to_string(f) + ".TXT",
           listOf({"F" + std::to_string(i * 10 + f) + ".ZIP"}, "archive " + std::to_string(i))});
    ASSERT_EQ(makeArchive(dir, "ZIP", name, members), "");
    list += "2:240/" + std::to_string(i) + "=" + name + "\r\n";
  }
  dir.write("LIST.TXT", list);
  const std::vector<std::string> search = {"-list", "LIST.TXT", "-fl",    "-found",
                                           "-from", "ZIP",      "-output"};
  auto with = [&](const std::string& out) {
    std::vector<std::string> args = search;
    args.push_back(out);
    return args;
  };
  pid_t alone = startGleanor(dir.path(), with("ALONE.TXT"));
  ASSERT_EQ(finish(alone), 1);
  pid_t first = startGleanor(dir.path(), with("FIRST.TXT"));
  pid_t second = startGleanor(dir.path(), with("SECOND.TXT"));
  EXPECT_EQ(finish(first), 1);
  EXPECT_EQ(finish(second), 1);
  std::string expected = dir.read("ALONE.TXT");
  EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 30 * 3 * 3);
  EXPECT_EQ(dir.read("FIRST.TXT"), expected);
  EXPECT_EQ(dir.read("SECOND.TXT"), expected);
  EXPECT_EQ(privateDirectories(dir.path()), std::vector<std::string>{});
}

// Each file of the walk is dated by its own entry: 10,000 members (the
// default cap on files) are unpacked and walked in well under 10 s.
TEST(HostileArchives, TenThousandMembersAreWalkedQuickly) {
  TempDir dir;
  Members members;
  for (int i = 0; i < 10000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "L%05d.TXT", i);
    members.push_back({name, std::string("F") + name + "  entry\r\n"});
  }
  ASSERT_EQ(makeArchive(dir, "ZIP", "MANY.ZIP", members), "");
  dir.write("LIST.TXT", "MANY.ZIP\r\n");
  FaultRunOptions options;
  options.args = {"-list", "LIST.TXT", "-fl", "-from", "entry", "-output", "OUT.TXT"};
  options.cwd = dir.path();
  FaultRunResult r = runFault(options);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  std::string out = dir.read("OUT.TXT");
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 10000);
  EXPECT_EQ(out.substr(0, 24), "FL00000.TXT  entry\r\nFL00");
  EXPECT_LT(r.seconds, 10.0);
}

}  // namespace
}  // namespace gleanor::testing
