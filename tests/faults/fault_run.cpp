// SPDX-License-Identifier: MIT
#include "faults/fault_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "support/run_gleanor.h"

// Runs the program as a child process and turns its end into a FaultRunResult. Input text and
// captured output pass through files in a temporary directory, not pipes, so a child that writes a
// lot cannot block on a full pipe while the parent only polls for its exit. The output files are
// read back after the child has been reaped. The shorter overload and the memory baseline both go
// through the main runFault.
extern char** environ;

namespace gleanor::testing {

namespace {

std::vector<std::string> environmentFor(const FaultRunOptions& options) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    std::size_t eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Removed before the caller's entries are applied, so a test can still set it through
  // options.env, or replace LC_ALL.
  env.erase("GLEANPAR");
  env["LC_ALL"] = "C";
  for (const auto& [name, value] : options.env) env[name] = value;
  std::vector<std::string> out;
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

int openOrThrow(const std::string& path, int flags) {
  // The descriptors opened here close on exec; the copies dup2 makes on 0, 1 and 2 do not, so the
  // child keeps just those.
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  return fd;
}

}  // namespace

FaultRunResult runFault(const FaultRunOptions& options) {
  TempDir capture;
  capture.write("IN", options.stdinText);
  std::string outPath = options.stdoutPath.empty() ? capture.file("OUT") : options.stdoutPath;
  int in = openOrThrow(capture.file("IN"), O_RDONLY);
  // Opened in the parent, so a relative stdoutPath is resolved against the parent's directory, not
  // options.cwd.
  int out = openOrThrow(outPath, O_WRONLY | O_CREAT | O_TRUNC);
  int err = openOrThrow(capture.file("ERR"), O_WRONLY | O_CREAT | O_TRUNC);

  std::vector<std::string> words;
  std::string program = GLEANOR_BINARY;
  if (options.fileSizeLimitShell.empty()) {
    words.push_back(program);
  } else {
    // The shell sets the limit and ignores SIGXFSZ, so that a write beyond
    // the limit fails with EFBIG instead of ending the program.
    program = "/bin/sh";
    // The binary becomes $0 and the arguments $@, so no argument is parsed as shell text. exec
    // keeps the pid, so the timeout kill and the memory figure apply to gleanor itself.
    words = {"sh", "-c",
             "ulimit -f " + options.fileSizeLimitShell + " && trap '' XFSZ && exec \"$0\" \"$@\"",
             GLEANOR_BINARY};
  }
  words.insert(words.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  // argv points into the strings of words, which must not change until the spawn.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings = environmentFor(options);
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  auto started = std::chrono::steady_clock::now();
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in);
  ::close(out);
  ::close(err);
  if (rc != 0) throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(rc));

  FaultRunResult result;
  int status = 0;
  struct rusage usage {};
  auto deadline = started + std::chrono::seconds(options.timeoutSeconds);
  for (;;) {
    // Polls without blocking so that the deadline can be checked between sleeps.
    pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &usage);
      result.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // A child killed at the deadline gives 128 + 9 = 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.maxRssKb = usage.ru_maxrss;
  if (options.stdoutPath.empty()) result.out = capture.read("OUT");
  result.err = capture.read("ERR");
  return result;
}

FaultRunResult runFault(const std::string& cwd, const std::vector<std::string>& args) {
  FaultRunOptions options;
  options.args = args;
  options.cwd = cwd;
  return runFault(options);
}

long baselineRssKb() {
  // Measured on the first call and reused for the rest of the process.
  static long baseline = [] {
    TempDir dir;
    dir.write("IN.TXT", "ZIP\r\n");
    return runFault(dir.path(), {"-input", "IN.TXT", "-from", "ZIP", "-to", "_"}).maxRssKb;
  }();
  return baseline;
}

}  // namespace gleanor::testing
