// SPDX-License-Identifier: MIT
// The packer's run inside the private directory (see child_process.h).
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>

#include "platform/host_internal.h"
#include "platform/io_result.h"
#include "platform/paths.h"
#include "platform/private_dir.h"

namespace gleanor::platform {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The running packer's process group (its leader's pid), 0 when none runs.
volatile std::sig_atomic_t packerGroup = 0;

// Tells when the child has ended without reaping it, so that its pid (and with
// it the process group) cannot be taken by another process before the group
// is stopped.
bool hasEnded(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// A descriptor that becomes readable when the child ends; -1 where the kernel
// has none (then the watch polls with short sleeps).
int endNotice(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

void waitAtMost(int notice, milliseconds wait) {
  long ms = std::clamp<long>(static_cast<long>(wait.count()), 1, 200);
  if (notice >= 0) {
    pollfd watch{notice, POLLIN, 0};
    ::poll(&watch, 1, static_cast<int>(ms));
  } else {
    ::usleep(static_cast<useconds_t>(std::min<long>(ms, 10) * 1000));
  }
}

bool overLimits(const DirectoryUsage& usage, const UnpackLimits& limits) {
  return usage.bytes > limits.maxBytes || usage.files > limits.maxFiles;
}

// Stops the whole group, then reaps its leader; returns the leader's wait status.
int stopGroup(pid_t pid) {
  ::kill(-pid, SIGKILL);
  host::FatalSignalsHeld held;
  packerGroup = 0;  // forgotten before the pid is free for reuse
  return host::waitForExit(pid);
}

}  // namespace

namespace host {
void stopPackerGroupNow() {
  pid_t group = packerGroup;
  if (group <= 0) return;
  ::kill(-group, SIGKILL);
  ::waitpid(group, nullptr, 0);
  packerGroup = 0;
}
}  // namespace host

CommandResult runCommand(std::string_view program, const std::vector<std::string>& words,
                         const UnpackLimits& limits) {
  CommandResult result;
  if (!havePrivateDirectory()) {
    result.startResult = rcPathNotFound;
    return result;
  }
  std::string path = hostPath(program);
  if (path.empty()) {
    result.startResult = rcFileNotFound;
    return result;
  }
  std::vector<std::string> hostWords;
  hostWords.reserve(words.size() + 1);
  hostWords.push_back(path);
  for (const std::string& word : words) hostWords.push_back(host::toHostText(word));
  std::vector<char*> argv;
  argv.reserve(hostWords.size() + 1);
  for (std::string& word : hostWords) argv.push_back(word.data());
  argv.push_back(nullptr);

  int nullIn = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int nullOut = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  host::SpawnRequest request;
  request.program = path.c_str();
  request.argv = argv.data();
  request.stdinFd = nullIn;
  request.stdoutFd = nullOut;
  request.workingDirectoryFd = privateDirectoryDescriptor();
  request.ownProcessGroup = true;
  request.privateFiles = true;
  request.fileSizeLimit = limits.maxBytes + 1;
  request.startedPid = &packerGroup;
  host::flushConsoleOutput();
  int error = 0;
  pid_t pid = host::spawnProcess(request, error);
  if (nullIn >= 0) ::close(nullIn);
  if (nullOut >= 0) ::close(nullOut);
  if (pid < 0) {
    result.startResult = host::resultForPath(error, path);
    return result;
  }

  result.end = CommandEnd::exited;
  int notice = endNotice(pid);
  Clock::time_point start = Clock::now();
  Clock::time_point deadline = start + std::chrono::seconds(limits.seconds);
  // Measuring costs a pass over the directory: not more often than every
  // 50 ms, nor more than a fifth of the time.
  Clock::time_point nextMeasure = start + milliseconds(20);
  while (!hasEnded(pid)) {
    Clock::time_point now = Clock::now();
    if (now >= deadline) {
      result.end = CommandEnd::deadlinePassed;
      break;
    }
    if (now >= nextMeasure) {
      bool over = overLimits(measurePrivateDirectory(limits.maxBytes, limits.maxFiles), limits);
      Clock::time_point measured = Clock::now();
      if (over) {
        result.end = CommandEnd::capPassed;
        break;
      }
      nextMeasure = measured + std::max<Clock::duration>(milliseconds(50), (measured - now) * 4);
    }
    waitAtMost(notice, std::chrono::duration_cast<milliseconds>(std::min(deadline, nextMeasure) -
                                                                Clock::now()));
  }
  if (notice >= 0) ::close(notice);
  int status = stopGroup(pid);
  if (result.end == CommandEnd::exited) {
    result.exitCode = host::exitCodeOf(status);
    result.bySignal = WIFSIGNALED(status);
  }
  // What it left: counted once more whole (and its exec bits cleared).
  if (overLimits(measurePrivateDirectory(limits.maxBytes, limits.maxFiles), limits) &&
      result.end == CommandEnd::exited)
    result.end = CommandEnd::capPassed;
  return result;
}

}  // namespace gleanor::platform
