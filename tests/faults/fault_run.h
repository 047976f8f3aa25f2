// SPDX-License-Identifier: MIT
// Runs the real gleanor for the fault tests: standard output into a file (or a
// path of the test's choice, such as /dev/full), standard error caught, a
// time limit, and the child's peak memory from the kernel (wait4).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace gleanor::testing {

struct FaultRunOptions {
  std::vector<std::string> args;
  std::string cwd;                         // required
  std::string stdoutPath;                  // empty: caught in a private file
  std::string stdinText;                   // answers to prompts
  std::map<std::string, std::string> env;  // added to LC_ALL=C, without GLEANPAR
  std::string fileSizeLimitShell;  // non-empty: run under "ulimit -f" of this many 512-byte blocks
  int timeoutSeconds = 60;
};

struct FaultRunResult {
  int exitCode = -1;  // 128 + signal when the child was killed
  bool timedOut = false;
  std::string out;    // standard output (when caught)
  std::string err;    // standard error (the console: reports, prompts)
  long maxRssKb = 0;  // peak resident memory of the child
  double seconds = 0;
};

FaultRunResult runFault(const FaultRunOptions& options);
// The plain case: gleanor with `args` in `cwd`, standard output caught.
FaultRunResult runFault(const std::string& cwd, const std::vector<std::string>& args);

// Peak memory of a run that does almost nothing: the yardstick for "memory
// does not grow with the input".
long baselineRssKb();

}  // namespace gleanor::testing
