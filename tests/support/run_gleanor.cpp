// SPDX-License-Identifier: MIT
#include "support/run_gleanor.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Runs a program as a child process with chosen words, environment and standard input, and
// collects its output and exit code for tests. Both runners first turn RunOptions into argv and
// envp arrays; one then joins the child by three pipes, the other by a pseudo-terminal. Each loops
// on poll until output ends or the deadline passes, then reaps the child and turns its wait status
// into one number. The remaining helpers manage a scratch directory and read or reshape text for
// comparison.
extern char** environ;

namespace gleanor::testing {

namespace fs = std::filesystem;

// mkdtemp overwrites the X's in place, so the pattern is copied to a writable, NUL-terminated
// buffer and the final name is read back from there.
TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "gleanor-test-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TempDir::~TempDir() {
  // All errors go into ec and are dropped, because an exception must not leave a destructor.
  std::error_code ec;
  // Make everything removable again (tests may take away permissions).
  for (auto it = fs::recursive_directory_iterator(
           path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Rights are added before the iterator advances, which is when it descends into this
    // directory. Symlinks are skipped because fs::permissions follows them and would change the
    // target, perhaps outside the tree.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& relative, const std::string& bytes) const {
  fs::path target = fs::path(path_) / relative;
  fs::create_directories(target.parent_path());
  std::ofstream stream(target, std::ios::binary | std::ios::trunc);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return target.string();
}

std::string TempDir::read(const std::string& relative) const {
  return readFile(file(relative));
}

// Looks at the entry itself and not through a link, so a dangling symlink still counts as
// existing.
bool TempDir::exists(const std::string& relative) const {
  std::error_code ec;
  return fs::exists(fs::symlink_status(file(relative), ec));
}

std::vector<std::string> privateDirectories(const std::string& root) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(root)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("GLEANOR.DIR.", 0) == 0) found.push_back(name);
  }
  return found;
}

bool processIsRunning(int pid) {
  std::string text = readFile("/proc/" + std::to_string(pid) + "/stat");
  // The command name stands in parentheses and may itself contain ')' or spaces, so the last ')'
  // is the sure landmark: in "12 (a) b) S 1" the state letter S is two characters after it. A
  // process that is gone gives empty text, hence false.
  std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

std::string readFile(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream content;
  content << stream.rdbuf();
  return content.str();
}

// Expects bare LF input: "a\nb" becomes "a\r\nb", but a CR already present is kept, so "\r\n"
// would become "\r\r\n".
std::string crlf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

namespace {

// The child's environment: the test's own (or none), with the changes asked for.
std::vector<std::string> environmentFor(const RunOptions& options) {
  std::map<std::string, std::string> env;
  for (char** e = options.emptyEnvironment ? nullptr : environ; e != nullptr && *e != nullptr;
       ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    // Splits at the first '=', so "A=b=c" gives the name A and the value "b=c".
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Removal comes before the additions, so a name in both unsetEnv and env ends up set.
  for (const auto& name : options.unsetEnv) env.erase(name);
  for (const auto& [k, v] : options.env) env[k] = v;
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  return envStrings;
}

// The program, its words and its environment, in the form exec wants.
struct ChildCommand {
  explicit ChildCommand(const RunOptions& options)
      : program(options.program.empty() ? std::string(GLEANOR_BINARY) : options.program),
        envStrings(environmentFor(options)) {
    argStrings.push_back(program);
    argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
    // The pointers refer to this object's own strings, so they are taken only once argStrings is
    // complete (growth could move the strings), and the object must outlive the spawn or exec
    // call.
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  std::string program;
  std::vector<std::string> argStrings;
  std::vector<std::string> envStrings;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

}  // namespace

RunResult runProgram(const RunOptions& options) {
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0)
    throw std::runtime_error("pipe failed");

  ChildCommand command(options);
  const std::string& program = command.program;

  // The child performs these actions in the order added. The pipe ends are first duplicated to 0,
  // 1 and 2, then all six originals are closed; a leftover copy of inPipe[1] in the child would
  // keep its standard input from ever reaching end of file.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
    posix_spawn_file_actions_addclose(&actions, fd);
  // Replaces the pipe already placed on descriptor 0. O_NONBLOCK keeps the open from waiting when
  // the path is a FIFO without a writer.
  if (!options.stdinPath.empty())
    posix_spawn_file_actions_addopen(&actions, 0, options.stdinPath.c_str(), O_RDONLY | O_NONBLOCK,
                                     0);
  if (options.closeStdin) posix_spawn_file_actions_addclose(&actions, 0);
  if (options.closeStderr) posix_spawn_file_actions_addclose(&actions, 2);
  // Added last, so a relative stdinPath is resolved against the test's directory, while a relative
  // program path is resolved against cwd.
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, command.argv.data(),
                       command.envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up the child's ends: while it held a write end of the output pipes,
  // reading them would never report end of file.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) {
    close(inPipe[1]);
    close(outPipe[0]);
    close(errPipe[0]);
    throw std::runtime_error("posix_spawn failed: " + std::string(strerror(rc)));
  }

  RunResult result;
  std::size_t written = 0;
  int inFd = inPipe[1];
  if (options.stdinBytes.empty()) {
    close(inFd);
    inFd = -1;
  } else {
    // Input larger than the pipe's capacity is written piecemeal; a blocking write could stall
    // here while the child waits for its own output to be drained.
    fcntl(inFd, F_SETFL, O_NONBLOCK);
  }
  // A child that exits without reading its input then makes write fail with EPIPE instead of
  // killing the test process. The setting is process-wide and stays in force afterwards.
  signal(SIGPIPE, SIG_IGN);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  bool outOpen = true, errOpen = true;
  char buffer[65536];
  // Ends when both outputs reach end of file, not when the child exits. The 200 ms poll limit
  // makes sure the deadline is checked even if the child is silent.
  while (outOpen || errOpen) {
    std::vector<pollfd> fds;
    if (outOpen) fds.push_back({outPipe[0], POLLIN, 0});
    if (errOpen) fds.push_back({errPipe[0], POLLIN, 0});
    if (inFd >= 0) fds.push_back({inFd, POLLOUT, 0});
    int ready = poll(fds.data(), fds.size(), 200);
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
    if (ready <= 0) continue;
    for (const auto& p : fds) {
      if (p.revents == 0) continue;
      if (p.fd == inFd) {
        ssize_t n =
            ::write(inFd, options.stdinBytes.data() + written, options.stdinBytes.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        // Closing after the last byte is what gives the child end of file; a failed write drops
        // the rest of the input.
        if (n < 0 || written >= options.stdinBytes.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      ssize_t n = ::read(p.fd, buffer, sizeof buffer);
      std::string& sink = p.fd == outPipe[0] ? result.out : result.err;
      if (n > 0) {
        sink.append(buffer, static_cast<std::size_t>(n));
      } else {
        if (p.fd == outPipe[0])
          outOpen = false;
        else
          errOpen = false;
      }
    }
  }
  if (inFd >= 0) close(inFd);
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // An exit status is passed on as it is; death by a signal becomes 128 plus its number, so a run
  // killed at the deadline with SIGKILL (9) gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

TerminalResult runOnTerminal(const RunOptions& options, const std::string& keys,
                             bool waitForRawMode) {
  // Built before the fork, so the child only has to change directory and exec.
  ChildCommand command(options);

  TerminalResult result;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    // A failed chdir shows up as exit code 126 and a failed exec as 127. _exit skips the exit
    // handlers and stream buffers inherited from the test process.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    execve(command.program.c_str(), command.argv.data(), command.envp.data());
    _exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  bool typed = keys.empty();
  char buffer[4096];
  for (;;) {
    if (!typed) {
      struct termios mode;
      // The line settings are visible through the master side; ICANON being off is taken as raw
      // mode. The keys are sent once, in a single write.
      if (!waitForRawMode || (tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON) == 0)) {
        (void)!::write(master, keys.data(), keys.size());
        typed = true;
      }
    }
    pollfd watch{master, POLLIN, 0};
    // The short wait also sets how often the terminal mode is looked at again while the keys are
    // still pending.
    int ready = poll(&watch, 1, 20);
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
    if (ready <= 0) continue;
    ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) break;  // a terminal whose program has gone reports EIO
    result.screen.append(buffer, static_cast<std::size_t>(got));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  struct termios mode;
  // Read after the child has been reaped, to see the mode it left behind, and before the master is
  // closed.
  result.canonical = tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON) != 0;
  close(master);
  return result;
}

RunResult runGleanor(const TempDir& dir, const std::vector<std::string>& args,
                     const std::string& stdinBytes) {
  RunOptions options;
  options.args = args;
  options.cwd = dir.path();
  options.env["LC_ALL"] = "C";
  options.unsetEnv = {"GLEANPAR"};
  options.stdinBytes = stdinBytes;
  return runProgram(options);
}

std::vector<std::string> debugLogTexts(const std::string& log) {
  std::vector<std::string> texts;
  std::size_t from = 0;
  for (std::size_t end; (end = log.find("\r\n", from)) != std::string::npos; from = end + 2) {
    std::string line = log.substr(from, end - from);
    std::size_t el = line.find(" EL=");
    // The offset 8 covers " EL=", three digits and a space: in "db 12:34:56 EL=007 text", el is 11
    // and the result starts at 19, "text".
    texts.push_back(line.starts_with("db ") && el != std::string::npos ? line.substr(el + 8)
                                                                       : line);
  }
  // A last piece without CR LF is kept whole, even if it starts with "db "; a log that ends in CR
  // LF adds no empty entry.
  if (from < log.size()) texts.push_back(log.substr(from));
  return texts;
}

}  // namespace gleanor::testing
