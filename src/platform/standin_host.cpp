// SPDX-License-Identifier: MIT
// Host services for the stand-ins and the link-aware checks of the temporary
// directory (see standin_host.h).
#include "platform/standin_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/short_text.h"
#include "platform/host_internal.h"
#include "platform/io_result.h"
#include "platform/paths.h"

namespace gleanor::platform {

namespace {

// Deepest directory level the stand-ins look into; packers that unpack flat
// make none, so this only bounds a hostile archive.
constexpr int kMaxTreeDepth = 32;

// A negative pid means the start failed; error then holds the errno of a stream that did not open,
// or what host::spawnProcess reported.
struct Spawned {
  pid_t pid = -1;
  int error = 0;
};

// The streams of a child, opened here so that a failure can be told (-1:
// inherited); closed again by the destructor.
struct ChildStreams {
  // Indexed by the descriptor number the child will see: 0 input, 1 output, 2 error.
  int fds[3] = {-1, -1, -1};
  // The errno of the first open that failed; openOne does nothing once it is set, so a later
  // stream cannot overwrite it.
  int error = 0;
  ChildStreams(const ChildSpec& request, int captureFd) {
    openOne(0, request.stdinPath, O_RDONLY);
    // A capture descriptor wins over stdoutPath, which is then not opened at all. It is duplicated
    // so that the destructor closes only this copy, and to number 3 or above so that it cannot
    // land on a standard stream.
    if (captureFd >= 0)
      fds[1] = ::fcntl(captureFd, F_DUPFD_CLOEXEC, 3);
    else
      openOne(1, request.stdoutPath,
              O_WRONLY | O_CREAT | (request.stdoutAppend ? O_APPEND : O_TRUNC));
    // Standard error is always appended to, even when stdoutAppend is false and standard output is
    // cut to nothing.
    openOne(2, request.stderrPath, O_WRONLY | O_CREAT | O_APPEND);
  }
  // Closes this process's copies only. For runChildCapture this matters: a copy of the pipe's
  // write end left open here would keep its read loop from seeing the end of the output.
  ~ChildStreams() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  // A copy would close the same descriptor numbers a second time, by then perhaps belonging to
  // another file.
  ChildStreams(const ChildStreams&) = delete;
  ChildStreams& operator=(const ChildStreams&) = delete;

 private:
  void openOne(int which, const std::string& path, int flags) {
    if (path.empty() || error != 0) return;
    fds[which] = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fds[which] < 0) error = errno;
  }
};

// argv of the child: the program, then its words.
std::vector<char*> argumentsOf(const ChildSpec& request, std::vector<std::string>& words) {
  // The returned pointers lead into `words`, so the caller must keep it alive and unchanged until
  // the program is started. All words are stored before the first pointer is taken, because a
  // growing vector may move them. Two arguments give 3 words and 4 pointers, the last one null.
  words.clear();
  words.reserve(request.args.size() + 1);
  words.push_back(request.program);
  for (const std::string& arg : request.args) words.push_back(arg);
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  // The exec calls find the end of the list by this null pointer.
  argv.push_back(nullptr);
  return argv;
}

// Starts the child; `captureFd` >= 0 becomes its standard output. It dies with
// this process, so a stand-in stopped from outside leaves no tool running.
Spawned spawnChild(const ChildSpec& request, int captureFd) {
  Spawned result;
  // The streams are opened before the child gets its working directory, so relative stream paths
  // count from this process's current directory.
  ChildStreams streams(request, captureFd);
  if (streams.error != 0) {
    result.error = streams.error;
    return result;
  }
  std::vector<std::string> words;
  std::vector<char*> argv = argumentsOf(request, words);
  host::SpawnRequest spawn;
  spawn.program = request.program.c_str();
  spawn.argv = argv.data();
  spawn.stdinFd = streams.fds[0];
  spawn.stdoutFd = streams.fds[1];
  spawn.stderrFd = streams.fds[2];
  if (!request.workingDirectory.empty()) spawn.workingDirectory = request.workingDirectory.c_str();
  result.pid = host::spawnProcess(spawn, result.error);
  return result;
}

// Waits for the child; after the time limit it is killed.
void waitForChild(pid_t pid, int timeLimitMs, ChildResult& result) {
  int status = 0;
  // No limit: block until the child ends instead of polling.
  if (timeLimitMs <= 0) {
    result.exitCode = host::exitCodeOf(host::waitForExit(pid));
    return;
  }
  // The steady clock keeps the limit right when the system time is changed during the wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeLimitMs);
  // The pause in milliseconds doubles from 1 through 2, 4, 8, 16 and 32 to 64 and stays there: a
  // short run is noticed quickly, and a long one costs few wake-ups.
  int pause = 1;
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    // With WNOHANG a result of 0 means the child still runs; that and an interrupted call go on to
    // the deadline check.
    if (done == pid || (done < 0 && errno != EINTR)) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      // The killed child must still be reaped, or it would remain as a zombie; its status then
      // gives 128 + 9 = 137.
      status = host::waitForExit(pid);
      result.timedOut = true;
      break;
    }
    ::usleep(static_cast<useconds_t>(pause * 1000));
    if (pause < 50) pause *= 2;
  }
  result.exitCode = host::exitCodeOf(status);
}

bool sameNameAnyCase(std::string_view a, std::string_view b) {
  return equalsNoCaseAscii(a, b);
}

// Walks depth first and sorts each directory by itself, so the files of a subdirectory come where
// its name sorts: a directory "a" holding "b" beside a file "a.txt" gives "a/b", then "a.txt".
// Directories that cannot be opened are passed over.
void collectPlainFiles(const std::string& root, const std::string& relative, int depth,
                       std::vector<std::string>& found) {
  // The root has depth 0, so directories at depth 0 to 32 are read and deeper ones are left out
  // without a report.
  if (depth > kMaxTreeDepth) return;
  std::string directory = relative.empty() ? root : root + "/" + relative;
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return;
  // Names are gathered and the directory closed before going deeper, so the recursion holds no
  // more than one directory open at a time.
  std::vector<std::string> names;
  while (const dirent* item = ::readdir(dir)) {
    std::string_view name(item->d_name);
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string inside = relative.empty() ? name : relative + "/" + name;
    struct stat info;
    // lstat describes a link itself, which is neither directory nor regular file, so links drop
    // out below.
    if (::lstat((root + "/" + inside).c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode))
      collectPlainFiles(root, inside, depth + 1, found);
    else if (S_ISREG(info.st_mode) && info.st_nlink == 1)
      found.push_back(inside);
  }
}

// Works on the entry itself, so a symbolic link is unlinked and its target left alone. Directories
// are entered down to depth 33, one level below what collectPlainFiles reads.
void removeTreeAt(const std::string& path, int depth) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode) && depth <= kMaxTreeDepth + 1) {
    DIR* dir = ::opendir(path.c_str());
    if (dir != nullptr) {
      // The listing is finished before anything is deleted, since removing entries during readdir
      // leaves open what it returns next.
      std::vector<std::string> names;
      while (const dirent* item = ::readdir(dir)) {
        std::string_view name(item->d_name);
        if (name != "." && name != "..") names.emplace_back(name);
      }
      ::closedir(dir);
      // Contents go first because rmdir only takes an empty directory.
      for (const std::string& name : names) removeTreeAt(path + "/" + name, depth + 1);
    }
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

}  // namespace

ChildResult runChild(const ChildSpec& request) {
  ChildResult result;
  Spawned child = spawnChild(request, -1);
  if (child.pid < 0) {
    result.startError = child.error;
    return result;
  }
  result.started = true;
  waitForChild(child.pid, request.timeLimitMs, result);
  return result;
}

// Returns only on failure. By then descriptors 0 to 2 and the working directory may already have
// been changed.
int becomeProgram(const ChildSpec& request) {
  ChildStreams streams(request, -1);
  if (streams.error != 0) return streams.error;
  // dup2 onto another number clears close-on-exec, so the copies on 0 to 2 survive the exec while
  // the originals close.
  for (int target = 0; target < 3; ++target)
    if (streams.fds[target] >= 0 && ::dup2(streams.fds[target], target) < 0) return errno;
  // Follows the opening of the streams, but comes before the exec: a relative program path counts
  // from the new directory.
  if (!request.workingDirectory.empty() && ::chdir(request.workingDirectory.c_str()) != 0)
    return errno;
  std::vector<std::string> words;
  std::vector<char*> argv = argumentsOf(request, words);
  ::execv(request.program.c_str(), argv.data());
  // The errno is copied into the return value before the destructor of `streams` runs, whose close
  // calls could change it.
  return errno;
}

// Reads the pipe until the child's side is closed or the time is up, then reaps the child through
// waitForChild.
ChildResult runChildCapture(const ChildSpec& request, std::string& output, std::size_t maxBytes) {
  ChildResult result;
  output.clear();
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    result.startError = errno;
    return result;
  }
  // Whether or not the start succeeds, the write end is closed here next: while this process held
  // it, read would never report the end of the output.
  Spawned child = spawnChild(request, pipeFds[1]);
  ::close(pipeFds[1]);
  if (child.pid < 0) {
    ::close(pipeFds[0]);
    result.startError = child.error;
    return result;
  }
  result.started = true;
  // Used only when timeLimitMs is above 0.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(request.timeLimitMs);
  char buffer[16384];
  for (;;) {
    int waitMs = 200;
    if (request.timeLimitMs > 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        ::kill(child.pid, SIGKILL);
        result.timedOut = true;
        break;
      }
      // Never sleeps past the deadline: with 50 ms left poll waits 50, with 900 left it waits 200.
      waitMs = static_cast<int>(std::min<long long>(left.count(), 200));
    }
    pollfd watch{pipeFds[0], POLLIN, 0};
    int ready = ::poll(&watch, 1, waitMs);
    if (ready < 0 && errno != EINTR) break;
    // A poll that ran out or was interrupted goes round again, which checks the deadline anew.
    if (ready <= 0) continue;
    ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Reading goes on after the limit so that the child does not block on a full pipe. With
    // maxBytes 20000 and 16384 bytes kept, a further 16384 adds 3616; after that room is 0.
    std::size_t room = maxBytes > output.size() ? maxBytes - output.size() : 0;
    output.append(buffer, std::min(room, static_cast<std::size_t>(got)));
  }
  ::close(pipeFds[0]);
  bool killed = result.timedOut;
  // The end of the output need not be the end of the child, so a limit still applies here; after a
  // kill, 0 selects the plain blocking wait.
  waitForChild(child.pid, killed ? 0 : request.timeLimitMs, result);
  if (killed) result.timedOut = true;
  return result;
}

// The exact spelling is tried in all directories before any other case, so an exact match in the
// last entry beats a differing one in the first.
std::string findOnPath(std::string_view name, bool anyCase) {
  const char* path = std::getenv("PATH");
  if (name.empty() || path == nullptr) return {};
  const std::vector<std::string_view> directories = host::absolutePathEntries(path);
  for (std::string_view entry : directories) {
    std::string candidate = std::string(entry) + "/" + std::string(name);
    if (isExecutableFile(candidate)) return candidate;
  }
  if (!anyCase) return {};
  for (std::string_view entry : directories) {
    std::string directory(entry);
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) continue;
    std::vector<std::string> matches;
    while (const dirent* item = ::readdir(dir))
      if (sameNameAnyCase(item->d_name, name)) matches.emplace_back(item->d_name);
    ::closedir(dir);
    // readdir has no fixed order; sorting makes the choice repeatable. For "Unzip", "UNZIP" is
    // tried before "unzip".
    std::sort(matches.begin(), matches.end());
    for (const std::string& match : matches) {
      std::string candidate = directory + "/" + match;
      if (isExecutableFile(candidate)) return candidate;
    }
  }
  return {};
}

bool isExecutableFile(const std::string& hostName) {
  // The plain-file test is needed because X_OK also succeeds on a directory that may be searched.
  return host::isPlainFile(hostName) && ::access(hostName.c_str(), X_OK) == 0;
}

bool isRegularFile(const std::string& hostName) {
  return host::isPlainFile(hostName);
}

bool directoryIsFull(const std::string& hostName) {
  int fd = ::open(hostName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool full = host::noRoomLeft(fd);
  if (fd >= 0) ::close(fd);
  return full;
}

// Joins text only: "." and ".." stay, and the file need not exist. When the current directory
// cannot be told, the name comes back unchanged, still relative.
std::string absoluteHostPath(const std::string& hostName) {
  if (!hostName.empty() && hostName.front() == '/') return hostName;
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return hostName;
  std::string result(buffer);
  // Only the root directory already ends in a slash; this avoids "//name" there.
  if (result.back() != '/') result += '/';
  return result + hostName;
}

std::string makeStagingDirectory() {
  // mkdtemp writes the chosen letters over the X's, so this must be a writable array. The result
  // is relative and holds only while the current directory stays the same.
  char name[] = ".gleanor-unpack-XXXXXX";
  if (::mkdtemp(name) == nullptr) return {};
  return name;
}

std::vector<std::string> plainFilesBelow(const std::string& directory) {
  std::vector<std::string> found;
  collectPlainFiles(directory, "", 0, found);
  return found;
}

// Adds up file lengths, not disk blocks, so a sparse file counts in full. A file that has vanished
// since the listing counts as nothing.
std::uint64_t plainFileBytesBelow(const std::string& directory) {
  std::uint64_t bytes = 0;
  for (const std::string& relative : plainFilesBelow(directory)) {
    struct stat info;
    if (::lstat((directory + "/" + relative).c_str(), &info) == 0 && S_ISREG(info.st_mode))
      bytes += static_cast<std::uint64_t>(info.st_size);
  }
  return bytes;
}

bool moveFileReplacing(const std::string& from, const std::string& to) {
  struct stat seen;
  // 07111 covers the set-id, sticky and exec bits; the mask 0666 below keeps only read and write,
  // so 04755 becomes 0644.
  if (::lstat(from.c_str(), &seen) == 0 && (seen.st_mode & 07111) != 0) {
    // Changed through a descriptor of the file itself, never through a link.
    int fd = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // The type is checked again on the open descriptor, since the name may lead to another file
    // than lstat saw.
    struct stat info;
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
      ::fchmod(fd, info.st_mode & 0666);
    if (fd >= 0) ::close(fd);
  }
  // rename works only within one file system; across two it fails and `from` stays where it is.
  return ::rename(from.c_str(), to.c_str()) == 0;
}

void removeTree(const std::string& directory) {
  if (!directory.empty()) removeTreeAt(directory, 0);
}

void setModificationTime(const std::string& hostName, std::time_t when) {
  // utimensat takes the access time first, then the modification time.
  timespec times[2];
  times[0].tv_sec = when;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  ::utimensat(AT_FDCWD, hostName.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

void writeErrorLine(std::string_view line) {
  // Text and line end are joined first so that they normally go out in one write, unmixed with
  // output of other processes.
  std::string text(line);
  text += "\r\n";
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t wrote = ::write(2, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    // Other failures drop the rest silently, as there is nowhere left to report them; a short
    // write goes on from `done`.
    if (wrote <= 0) break;
    done += static_cast<std::size_t>(wrote);
  }
}

}  // namespace gleanor::platform
