// Host services for the stand-ins and the link-aware checks of the temporary
// directory (see standin_host.h).
#include "platform/standin_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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
#include "platform/io_result.h"
#include "platform/paths.h"

extern char** environ;

namespace gleanor::platform {

namespace {

// Deepest directory level the stand-ins look into; packers that unpack flat
// make none, so this only bounds a hostile archive.
constexpr int kMaxTreeDepth = 32;

int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 255;
}

struct Spawned {
  pid_t pid = -1;
  int error = 0;
};

// Starts the child; `captureFd` >= 0 becomes its standard output.
Spawned spawnChild(const ChildSpec& request, int captureFd) {
  Spawned result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!request.stdinPath.empty())
    posix_spawn_file_actions_addopen(&actions, 0, request.stdinPath.c_str(), O_RDONLY, 0);
  if (captureFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, captureFd, 1);
    posix_spawn_file_actions_addclose(&actions, captureFd);
  } else if (!request.stdoutPath.empty()) {
    int flags = O_WRONLY | O_CREAT | (request.stdoutAppend ? O_APPEND : O_TRUNC);
    posix_spawn_file_actions_addopen(&actions, 1, request.stdoutPath.c_str(), flags, 0666);
  }
  if (!request.stderrPath.empty())
    posix_spawn_file_actions_addopen(&actions, 2, request.stderrPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
  if (!request.workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, request.workingDirectory.c_str());

  std::vector<std::string> words;
  words.reserve(request.args.size() + 1);
  words.push_back(request.program);
  for (const std::string& arg : request.args) words.push_back(arg);
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int rc = ::posix_spawn(&result.pid, request.program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    result.pid = -1;
    result.error = rc;
  }
  return result;
}

// Waits for the child; after the time limit it is killed.
void waitForChild(pid_t pid, int timeLimitSeconds, ChildResult& result) {
  int status = 0;
  if (timeLimitSeconds <= 0) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = exitCodeOf(status);
    return;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeLimitSeconds);
  int pause = 1;
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      result.timedOut = true;
      break;
    }
    ::usleep(static_cast<useconds_t>(pause * 1000));
    if (pause < 50) pause *= 2;
  }
  result.exitCode = exitCodeOf(status);
}

bool sameNameAnyCase(std::string_view a, std::string_view b) { return equalsNoCaseAscii(a, b); }

void collectPlainFiles(const std::string& root, const std::string& relative, int depth,
                       std::vector<std::string>& found) {
  if (depth > kMaxTreeDepth) return;
  std::string directory = relative.empty() ? root : root + "/" + relative;
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return;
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
    if (::lstat((root + "/" + inside).c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode))
      collectPlainFiles(root, inside, depth + 1, found);
    else if (S_ISREG(info.st_mode) && info.st_nlink == 1)
      found.push_back(inside);
  }
}

void removeTreeAt(const std::string& path, int depth) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode) && depth <= kMaxTreeDepth + 1) {
    DIR* dir = ::opendir(path.c_str());
    if (dir != nullptr) {
      std::vector<std::string> names;
      while (const dirent* item = ::readdir(dir)) {
        std::string_view name(item->d_name);
        if (name != "." && name != "..") names.emplace_back(name);
      }
      ::closedir(dir);
      for (const std::string& name : names) removeTreeAt(path + "/" + name, depth + 1);
    }
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

}  // namespace

EntryKind entryKindNoFollow(std::string_view name) {
  std::string host = hostPath(name);
  // A trailing separator would make lstat look through a link.
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  struct stat info;
  if (host.empty() || ::lstat(host.c_str(), &info) != 0) return EntryKind::missing;
  if (S_ISLNK(info.st_mode)) return EntryKind::symbolicLink;
  if (S_ISDIR(info.st_mode)) return EntryKind::directory;
  if (S_ISREG(info.st_mode)) return EntryKind::plainFile;
  return EntryKind::other;
}

DirectoryMark markCurrentDirectory() {
  DirectoryMark mark;
  mark.fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return mark;
}

void returnToDirectory(DirectoryMark& mark) {
  if (mark.fd < 0) {
    noteIoResult(rcPathNotFound);
    return;
  }
  if (::fchdir(mark.fd) != 0) noteIoResult(rcPathNotFound);
  ::close(mark.fd);
  mark.fd = -1;
}

ChildResult runChild(const ChildSpec& request) {
  ChildResult result;
  Spawned child = spawnChild(request, -1);
  if (child.pid < 0) {
    result.startError = child.error;
    return result;
  }
  result.started = true;
  waitForChild(child.pid, request.timeLimitSeconds, result);
  return result;
}

ChildResult runChildCapture(const ChildSpec& request, std::string& output, std::size_t maxBytes) {
  ChildResult result;
  output.clear();
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    result.startError = errno;
    return result;
  }
  Spawned child = spawnChild(request, pipeFds[1]);
  ::close(pipeFds[1]);
  if (child.pid < 0) {
    ::close(pipeFds[0]);
    result.startError = child.error;
    return result;
  }
  result.started = true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(request.timeLimitSeconds);
  char buffer[16384];
  for (;;) {
    int waitMs = 200;
    if (request.timeLimitSeconds > 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        ::kill(child.pid, SIGKILL);
        result.timedOut = true;
        break;
      }
      waitMs = static_cast<int>(std::min<long long>(left.count(), 200));
    }
    pollfd watch{pipeFds[0], POLLIN, 0};
    int ready = ::poll(&watch, 1, waitMs);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    std::size_t room = maxBytes > output.size() ? maxBytes - output.size() : 0;
    output.append(buffer, std::min(room, static_cast<std::size_t>(got)));
  }
  ::close(pipeFds[0]);
  bool killed = result.timedOut;
  waitForChild(child.pid, killed ? 0 : request.timeLimitSeconds, result);
  if (killed) result.timedOut = true;
  return result;
}

std::string findOnPath(std::string_view name, bool anyCase) {
  const char* path = std::getenv("PATH");
  if (name.empty() || path == nullptr) return {};
  std::string_view list(path);
  for (int pass = 0; pass < (anyCase ? 2 : 1); ++pass) {
    std::size_t at = 0;
    while (at <= list.size()) {
      std::size_t stop = list.find(':', at);
      if (stop == std::string_view::npos) stop = list.size();
      std::string directory(list.substr(at, stop - at));
      at = stop + 1;
      if (directory.empty()) continue;  // the current directory is never searched
      if (pass == 0) {
        std::string candidate = directory + "/" + std::string(name);
        if (isExecutableFile(candidate)) return candidate;
        continue;
      }
      DIR* dir = ::opendir(directory.c_str());
      if (dir == nullptr) continue;
      std::vector<std::string> matches;
      while (const dirent* item = ::readdir(dir))
        if (sameNameAnyCase(item->d_name, name)) matches.emplace_back(item->d_name);
      ::closedir(dir);
      std::sort(matches.begin(), matches.end());
      for (const std::string& match : matches) {
        std::string candidate = directory + "/" + match;
        if (isExecutableFile(candidate)) return candidate;
      }
    }
  }
  return {};
}

bool isExecutableFile(const std::string& hostName) {
  struct stat info;
  return !hostName.empty() && ::stat(hostName.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(hostName.c_str(), X_OK) == 0;
}

bool isRegularFile(const std::string& hostName) {
  struct stat info;
  return !hostName.empty() && ::stat(hostName.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string absoluteHostPath(const std::string& hostName) {
  if (!hostName.empty() && hostName.front() == '/') return hostName;
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return hostName;
  std::string result(buffer);
  if (result.back() != '/') result += '/';
  return result + hostName;
}

std::string makeStagingDirectory() {
  char name[] = ".gleanor-unpack-XXXXXX";
  if (::mkdtemp(name) == nullptr) return {};
  return name;
}

std::vector<std::string> plainFilesBelow(const std::string& directory) {
  std::vector<std::string> found;
  collectPlainFiles(directory, "", 0, found);
  return found;
}

bool moveFileReplacing(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

void removeTree(const std::string& directory) {
  if (!directory.empty()) removeTreeAt(directory, 0);
}

void setModificationTime(const std::string& hostName, std::time_t when) {
  timespec times[2];
  times[0].tv_sec = when;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  ::utimensat(AT_FDCWD, hostName.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

void writeErrorLine(std::string_view line) {
  std::string text(line);
  text += "\r\n";
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t wrote = ::write(2, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    done += static_cast<std::size_t>(wrote);
  }
}

}  // namespace gleanor::platform
