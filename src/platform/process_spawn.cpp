// SPDX-License-Identifier: MIT
// Starting a child process: fork and exec, with what posix_spawn cannot give:
// the child dies with its parent (so no packer outlives a killed run), may lead
// a process group of its own, and takes resource limits and a file mask along.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host_internal.h"

extern char** environ;

namespace gleanor::platform::host {

namespace {

// Sends the errno of the failed step to the parent and ends the child.
[[noreturn]] void failInChild(int reportFd) {
  int err = errno;
  ssize_t ignored = ::write(reportFd, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void becomeChild(const SpawnRequest& request, pid_t parent, int reportFd,
                              const sigset_t& parentMask) {
  // The run's own signal handlers are not the child's business; a signal the
  // run ignores (nohup) stays ignored.
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  for (int sig : kFatalSignals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
      ::sigaction(sig, &plain, nullptr);
  }
  ::sigprocmask(SIG_SETMASK, &parentMask, nullptr);

  if (request.ownProcessGroup && ::setpgid(0, 0) != 0) failInChild(reportFd);
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) failInChild(reportFd);
  // The parent may have gone before the line above took effect.
  if (::getppid() != parent) ::_exit(127);

  const int streams[3] = {request.stdinFd, request.stdoutFd, request.stderrFd};
  for (int target = 0; target < 3; ++target) {
    if (streams[target] < 0 || streams[target] == target) continue;
    if (::dup2(streams[target], target) < 0) failInChild(reportFd);
  }
  if (request.workingDirectoryFd >= 0 && ::fchdir(request.workingDirectoryFd) != 0)
    failInChild(reportFd);
  if (request.workingDirectory != nullptr && ::chdir(request.workingDirectory) != 0)
    failInChild(reportFd);
  if (request.fileSizeLimit > 0) {
    struct rlimit size {
      request.fileSizeLimit, request.fileSizeLimit
    };
    struct rlimit current {};
    // A lower limit the run already has stays.
    if (::getrlimit(RLIMIT_FSIZE, &current) == 0 && current.rlim_max != RLIM_INFINITY &&
        current.rlim_max < request.fileSizeLimit)
      size.rlim_cur = size.rlim_max = current.rlim_max;
    if (::setrlimit(RLIMIT_FSIZE, &size) != 0) failInChild(reportFd);
    // A packer stopped by the size limit leaves no core file behind.
    struct rlimit noCore {
      0, 0
    };
    ::setrlimit(RLIMIT_CORE, &noCore);
  }
  if (request.privateFiles) ::umask(077);
  ::execve(request.program, request.argv, environ);
  failInChild(reportFd);
}

}  // namespace

pid_t spawnProcess(const SpawnRequest& request, int& error) {
  error = 0;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    error = errno;
    return -1;
  }
  pid_t pid = -1;
  int forkError = 0;
  {
    // No fatal signal may run the run's handler in the child before exec.
    FatalSignalsHeld held;
    pid_t parent = ::getpid();
    pid = ::fork();
    if (pid == 0) {
      ::close(report[0]);
      becomeChild(request, parent, report[1], held.saved);
    }
    forkError = errno;
    if (pid > 0 && request.ownProcessGroup)
      ::setpgid(pid, pid);  // the child does the same; either wins
    // Noted while the fatal signals are held back, so that their handler always
    // knows the group it must stop.
    if (pid > 0 && request.startedPid != nullptr) *request.startedPid = pid;
  }
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    error = forkError;
    return -1;
  }
  int childError = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &childError, sizeof childError);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof childError)) {
    // exec failed: the child has ended already.
    waitForExit(pid);
    if (request.startedPid != nullptr) *request.startedPid = 0;
    error = childError != 0 ? childError : ENOEXEC;
    return -1;
  }
  return pid;
}

int waitForExit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 255;
}

}  // namespace gleanor::platform::host
