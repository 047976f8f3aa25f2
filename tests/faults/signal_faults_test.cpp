// SPDX-License-Identifier: MIT
// The signals that end a run (INT, TERM, HUP, QUIT), sent to the real gleanor
// while it waits for a typed answer or a key on a real pseudo-terminal: the
// terminal is put back as it was, and the run ends by that signal as it would
// without a handler. A run stopped while archives are unpacked ahead on
// worker threads leaves no directory of its own that the next run keeps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_fixtures.h"
#include "support/run_gleanor.h"

extern char** environ;

namespace gleanor::testing {
namespace {

struct Stopped {
  bool rawSeen = false;   // the prompt put the terminal in raw mode
  int signal = 0;         // the signal that ended the program
  bool lineMode = false;  // canonical mode and echo afterwards
};

// In a child just forked: becomes gleanor with `args` in `dir`, without a core file.
[[noreturn]] void becomeGleanor(const TempDir& dir, const std::vector<std::string>& args) {
  struct rlimit noCore {
    0, 0
  };
  setrlimit(RLIMIT_CORE, &noCore);
  if (chdir(dir.path().c_str()) != 0) _exit(127);
  setenv("LC_ALL", "C", 1);
  unsetenv("GLEANPAR");
  std::vector<char*> argv = {const_cast<char*>(GLEANOR_BINARY)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execve(GLEANOR_BINARY, argv.data(), environ);
  _exit(127);
}

// gleanor on a terminal with `args`, waiting in raw mode; `sig` arrives while it waits.
Stopped stopWhileWaiting(const TempDir& dir, const std::vector<std::string>& args, int sig) {
  Stopped seen;
  int master = -1;
  pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  if (child == 0) becomeGleanor(dir, args);
  if (child < 0) return seen;
  for (int i = 0; i < 500 && !seen.rawSeen; ++i) {
    struct termios mode;
    seen.rawSeen = tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON) == 0;
    if (!seen.rawSeen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(child, sig);
  // Drain what it wrote, so that it is never blocked on a full terminal.
  struct pollfd watch {
    master, POLLIN, 0
  };
  char buffer[1024];
  while (poll(&watch, 1, 3000) > 0 && read(master, buffer, sizeof buffer) > 0) {
  }
  int status = 0;
  waitpid(child, &status, 0);
  seen.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  struct termios mode;
  seen.lineMode =
      tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON) != 0 && (mode.c_lflag & ECHO) != 0;
  close(master);
  return seen;
}

TEST(SignalFaults, EachFatalSignalPutsTheTerminalBackAndEndsTheRun) {
  TempDir dir;
  dir.write("LIST.TXT", "NODE.ZIP  a list\r\n");
  struct Wait {
    const char* name;
    std::vector<std::string> args;
  };
  // The search-string prompt, and the key wait of the help screen's pause.
  const Wait waits[] = {{"a prompt", {"-input", "LIST.TXT"}}, {"a key wait", {"-help"}}};
  for (const Wait& wait : waits) {
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGINT}) {
      SCOPED_TRACE(std::string(wait.name) + ", " + strsignal(sig));
      Stopped seen = stopWhileWaiting(dir, wait.args, sig);
      ASSERT_TRUE(seen.rawSeen) << "it never waited";
      EXPECT_EQ(seen.signal, sig);
      EXPECT_TRUE(seen.lineMode);
    }
  }
}

// gleanor with `args` in `dir`, one worker unpacking ahead; `sig` arrives
// after `delay`. The signal that ended it, 0 when it ended by itself.
int stopAfter(const TempDir& dir, const std::vector<std::string>& args, int sig,
              std::chrono::milliseconds delay) {
  pid_t child = fork();
  if (child == 0) {
    int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, 1);
    dup2(devNull, 2);
    setenv("GLEANOR_UNPACK_AHEAD", "1", 1);
    unsetenv("GLEANOR_UNPACK_EXTERNAL");
    becomeGleanor(dir, args);
  }
  if (child < 0) return -1;
  std::this_thread::sleep_for(delay);
  kill(child, sig);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

TEST(SignalFaults, ARunStoppedWhileUnpackingAheadLeavesNoDirectoryTheNextRunKeeps) {
  TempDir dir;
  std::string list;
  std::string lines;
  for (int i = 0; i < 3000; ++i)
    lines += "FILE" + std::to_string(i) + ".ZIP  a file of the list\r\n";
  for (int i = 0; i < 30; ++i) {
    std::string name = "N" + std::to_string(i) + ".ZIP";
    ASSERT_EQ(makeArchive(dir, "ZIP", name, {{"FILES.BBS", lines}, {"MORE.TXT", lines}}), "");
    list += name + "\r\n";
  }
  dir.write("LIST.TXT", list);
  const std::vector<std::string> args = {"-list", "LIST.TXT", "-fl", "-from", "NOTHING.ZIP"};
  int stopped = 0;
  for (int ms : {5, 20, 40, 80, 150}) {
    SCOPED_TRACE(ms);
    int sig = stopAfter(dir, args, SIGTERM, std::chrono::milliseconds(ms));
    EXPECT_TRUE(sig == SIGTERM || sig == 0) << sig;
    stopped += sig == SIGTERM;
    // A worker that wrote while the handler removed may leave a staging
    // directory; the next run removes it, as any directory of an ended run.
    std::vector<std::string> left = privateDirectories(dir.path());
    if (!left.empty()) {
      RunResult r = runGleanor(dir, {"-input", "N0.ZIP", "-fl", "-from", "FILE1.ZIP"});
      EXPECT_NE(r.out.find("FILE1.ZIP"), std::string::npos) << r.err;
    }
    EXPECT_EQ(privateDirectories(dir.path()), std::vector<std::string>{});
  }
  EXPECT_GT(stopped, 0) << "no run was stopped while it worked";
}

}  // namespace
}  // namespace gleanor::testing
