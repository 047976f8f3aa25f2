// SPDX-License-Identifier: MIT
// End-to-end support: runs the real gleanor binary in a fresh temporary
// directory with given words, environment and standard input, and captures
// the exit code, standard output and standard error as bytes.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace gleanor::testing {

struct RunResult {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error (the console)
};

// A fresh directory under the system's temporary directory, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Writes `bytes` to path()/relative, making directories as needed.
  std::string write(const std::string& relative, const std::string& bytes) const;
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;
  std::string file(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

struct RunOptions {
  std::vector<std::string> args;           // argv[1..]
  std::map<std::string, std::string> env;  // added to (or replacing) the environment
  std::vector<std::string> unsetEnv;       // removed from the environment
  bool emptyEnvironment = false;           // start from nothing but `env` (as cron and env -i do)
  std::string stdinBytes;                  // fed to standard input, then closed
  std::string stdinPath;                   // opened as standard input instead (such as /dev/null)
  bool closeStdin = false;                 // standard input closed (0<&-)
  bool closeStderr = false;                // standard error closed (2>&-)
  std::string cwd;                         // working directory (required)
  std::string program;                     // default: the gleanor binary
  int timeoutSeconds = 60;
};

RunResult runProgram(const RunOptions& options);

// The program on a pseudo-terminal (standard input, output and error): `keys`
// are typed once it has put the terminal in raw mode (at once when
// `waitForRawMode` is false). `err` gets what the terminal showed.
struct TerminalResult {
  int exitCode = -1;
  std::string screen;
  bool canonical = false;  // the terminal's line mode after the program ended
};
TerminalResult runOnTerminal(const RunOptions& options, const std::string& keys,
                             bool waitForRawMode = true);

// Shorthand: gleanor with `args` in `dir`, LC_ALL=C, GLEANPAR unset, empty stdin.
RunResult runGleanor(const TempDir& dir, const std::vector<std::string>& args,
                     const std::string& stdinBytes = "");

// The run's private temporary directories below `root` (names beginning with
// "GLEANOR.DIR."), in directory order.
std::vector<std::string> privateDirectories(const std::string& root);
// True while the process exists and is no zombie.
bool processIsRunning(int pid);

// Reads a whole file; empty when it cannot be read.
std::string readFile(const std::string& path);
// Replaces "\n" by "\r\n" (for writing expected CR LF text readably).
std::string crlf(const std::string& text);
// The lines of a debug log (CR LF ended) with "db hh:mm:ss EL=nnn " taken
// off the front of log lines; other lines ("#ERROR: ...") whole.
std::vector<std::string> debugLogTexts(const std::string& log);

}  // namespace gleanor::testing
