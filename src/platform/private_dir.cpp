// SPDX-License-Identifier: MIT
// The run's private temporary directory (see private_dir.h). Everything below
// it is reached from its descriptor with the *at calls and O_NOFOLLOW; the
// removal is async-signal-safe, so that the fatal-signal handler can use it.
#include "platform/private_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/host_internal.h"
#include "platform/io_result.h"
#include "platform/paths.h"

namespace gleanor::platform {

namespace {

// Deepest level below the directory that is looked into; the packers unpack
// flat, so only a hostile archive goes deeper (and its rest is left alone).
constexpr int kMaxDepth = 16;
constexpr std::size_t kRandomLength = 6;
constexpr char kNameAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// The directory, read by the signal handler too: written only while the fatal
// signals are held back.
volatile std::sig_atomic_t locationFd = -1;   // where it was made (O_PATH)
volatile std::sig_atomic_t directoryFd = -1;  // the directory itself, locked
char directoryName[64];
// Staging areas beside it, made and forgotten on the main thread only; a
// worker thread writes into them through their descriptors.
volatile std::sig_atomic_t stagingFd[kStagingAreas] = {-1, -1, -1, -1};
char stagingName[kStagingAreas][64];
std::size_t prefixLength = 0;  // of directoryName, before its "."

// Reads the entries of a directory without allocating (async-signal-safe).
struct EntryReader {
  explicit EntryReader(int parent)
      : fd(::openat(parent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~EntryReader() {
    if (fd >= 0) ::close(fd);
  }
  EntryReader(const EntryReader&) = delete;
  EntryReader& operator=(const EntryReader&) = delete;

  // The next entry other than "." and ".."; false at the end.
  bool next(const char*& name, unsigned char& type) {
    for (;;) {
      if (at >= used) {
        if (fd < 0) return false;
        ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
        if (got <= 0) return false;
        used = got;
        at = 0;
      }
      auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += entry->d_reclen;
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      name = entry->d_name;
      type = entry->d_type;
      return true;
    }
  }

  int fd;
  alignas(8) char buffer[1024];
  ssize_t used = 0;
  ssize_t at = 0;
};

bool isDirectoryEntry(int parent, const char* name, unsigned char type) {
  if (type != DT_UNKNOWN) return type == DT_DIR;
  struct stat info;
  return ::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

// Deletes everything below `directory`; links are removed themselves.
// Async-signal-safe.
void removeBelow(int directory, int depth) {
  // Entries are deleted while they are read; a second pass finds what a
  // directory listing may have left out.
  for (int pass = 0; pass < 2; ++pass) {
    EntryReader reader(directory);
    const char* name;
    unsigned char type;
    bool any = false;
    while (reader.next(name, type)) {
      any = true;
      if (isDirectoryEntry(directory, name, type)) {
        if (depth < kMaxDepth) {
          int below = ::openat(directory, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
          if (below >= 0) {
            ::fchmod(below, 0700);  // a packer may have restored a read-only directory
            removeBelow(below, depth + 1);
            ::close(below);
          }
        }
        ::unlinkat(directory, name, AT_REMOVEDIR);
      } else {
        ::unlinkat(directory, name, 0);
      }
    }
    if (!any) return;
  }
}

// Async-signal-safe: removes a staging area and forgets it.
void tearDownStaging(int slot) {
  int staging = stagingFd[slot];
  stagingFd[slot] = -1;
  if (staging < 0) return;
  removeBelow(staging, 0);
  if (locationFd >= 0) ::unlinkat(locationFd, stagingName[slot], AT_REMOVEDIR);
  ::close(staging);  // releases its lock
  stagingName[slot][0] = '\0';
}

// Async-signal-safe: removes the directory and its staging areas, and forgets them.
void tearDown() {
  for (int slot = 0; slot < kStagingAreas; ++slot) tearDownStaging(slot);
  int directory = directoryFd;
  int location = locationFd;
  if (directory >= 0) {
    removeBelow(directory, 0);
    if (location >= 0) ::unlinkat(location, directoryName, AT_REMOVEDIR);
    ::close(directory);  // releases the lock
  }
  if (location >= 0) ::close(location);
  directoryFd = -1;
  locationFd = -1;
  directoryName[0] = '\0';
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool isOurName(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + 1 + kRandomLength || name.substr(0, prefix.size()) != prefix ||
      name[prefix.size()] != '.')
    return false;
  for (char c : name.substr(prefix.size() + 1))
    if (std::strchr(kNameAlphabet, c) == nullptr || c == '\0') return false;
  return true;
}

// Removes directories of earlier runs that are provably the user's and over:
// our name, owned by the user, mode 0700, and nobody holds their lock (a run
// holds it until it ends, however it ends).
void removeEndedRuns(int location, std::string_view prefix) {
  std::vector<std::string> candidates;
  {
    EntryReader reader(location);
    const char* name;
    unsigned char type;
    while (reader.next(name, type))
      if (isOurName(name, prefix)) candidates.emplace_back(name);
  }
  for (const std::string& name : candidates) {
    struct stat seen;
    if (::fstatat(location, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(seen.st_mode) || seen.st_uid != ::geteuid() || (seen.st_mode & 07777) != 0700)
      continue;
    int fd = ::openat(location, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened;
    if (::fstat(fd, &opened) == 0 && sameFile(seen, opened) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      removeBelow(fd, 0);
      ::unlinkat(location, name.c_str(), AT_REMOVEDIR);
    }
    ::close(fd);
  }
}

void randomName(std::string_view prefix, char* out) {
  unsigned char bytes[kRandomLength];
  if (::getentropy(bytes, sizeof bytes) != 0) {
    // Uniqueness, not secrecy, is what counts: the directory is made exclusively.
    static unsigned counter = 0;
    unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u + ++counter * 40503u +
                    static_cast<unsigned>(::time(nullptr));
    for (unsigned char& b : bytes) {
      seed = seed * 1103515245u + 12345u;
      b = static_cast<unsigned char>(seed >> 16);
    }
  }
  std::size_t at = 0;
  for (char c : prefix) out[at++] = c;
  out[at++] = '.';
  for (unsigned char b : bytes) out[at++] = kNameAlphabet[b % (sizeof kNameAlphabet - 1)];
  out[at] = '\0';
}

// The location's descriptor: the path the user named is followed once, here.
int openLocation(std::string_view location, int flags) {
  std::string host = host::withoutDrive(location).empty() ? std::string() : hostPath(location);
  return ::open(host.empty() ? "." : host.c_str(), flags | O_DIRECTORY | O_CLOEXEC);
}

int directoryResult(int err) {
  return err == ENOENT || err == ENOTDIR ? rcPathNotFound : resultFromErrno(err);
}

}  // namespace

namespace host {
void removePrivateDirectoryNow() {
  tearDown();
}
}  // namespace host

namespace {

// Makes a fresh directory `prefix`.XXXXXX in `where`, mode 0700, locked; its
// name goes to `name`. The descriptor, or -1. Called with the fatal signals
// held, so that the handler learns of it as soon as it exists.
int makeLockedDirectory(int where, std::string_view prefix, char* name, int& err) {
  err = EACCES;
  for (int attempt = 0; attempt < 100; ++attempt) {
    randomName(prefix, name);
    if (::mkdirat(where, name, 0700) != 0) {
      if (errno == EEXIST) continue;
      err = errno;
      return -1;
    }
    int fd = ::openat(where, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened, named;
    // Still the directory this run made, and locked by it before anyone could
    // take it for the leftover of an ended run.
    if (::fstat(fd, &opened) != 0 || opened.st_uid != ::geteuid() || ::fchmod(fd, 0700) != 0 ||
        ::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        ::fstatat(where, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(opened, named)) {
      ::close(fd);
      continue;
    }
    return fd;
  }
  return -1;
}

int areaDescriptor(int area) {
  if (area == 0) return directoryFd;
  return area > 0 && area <= kStagingAreas ? static_cast<int>(stagingFd[area - 1]) : -1;
}

}  // namespace

int makePrivateDirectory(std::string_view location, std::string_view prefix) {
  if (directoryFd >= 0) return rcOk;
  if (prefix.empty() || prefix.size() + 1 + kRandomLength >= sizeof directoryName)
    return rcAccessDenied;
  int where = openLocation(location, O_PATH);
  if (where < 0) return directoryResult(errno);
  int readable = openLocation(location, O_RDONLY);
  if (readable >= 0) {
    removeEndedRuns(readable, prefix);
    ::close(readable);
  }
  char name[sizeof directoryName];
  host::FatalSignalsHeld held;
  int err = 0;
  int fd = makeLockedDirectory(where, prefix, name, err);
  if (fd < 0) {
    ::close(where);
    return err == EACCES ? rcAccessDenied : directoryResult(err);
  }
  std::memcpy(directoryName, name, sizeof name);
  prefixLength = prefix.size();
  locationFd = where;
  directoryFd = fd;
  return rcOk;
}

int makeStagingArea() {
  if (directoryFd < 0) return 0;
  for (int slot = 0; slot < kStagingAreas; ++slot) {
    if (stagingFd[slot] >= 0) continue;
    host::FatalSignalsHeld held;
    int err = 0;
    int fd = makeLockedDirectory(locationFd, std::string_view(directoryName, prefixLength),
                                 stagingName[slot], err);
    if (fd < 0) return 0;
    stagingFd[slot] = fd;
    return slot + 1;
  }
  return 0;
}

void removeStagingArea(int area) {
  if (area <= 0 || area > kStagingAreas) return;
  host::FatalSignalsHeld held;
  tearDownStaging(area - 1);
}

int adoptStagingArea(int area) {
  int from = areaDescriptor(area);
  if (area == 0 || from < 0 || directoryFd < 0) return rcPathNotFound;
  std::vector<std::string> names;
  {
    EntryReader reader(from);
    const char* name;
    unsigned char type;
    while (reader.next(name, type)) names.emplace_back(name);
  }
  for (const std::string& name : names)
    if (::renameat(from, name.c_str(), directoryFd, name.c_str()) != 0)
      return resultFromErrno(errno);
  return rcOk;
}

bool havePrivateDirectory() {
  return directoryFd >= 0;
}

std::string privateDirectoryName() {
  return directoryFd >= 0 ? host::fromHostText(directoryName) : std::string();
}

int privateDirectoryDescriptor() {
  return directoryFd;
}

void emptyPrivateDirectory(int area) {
  int fd = areaDescriptor(area);
  if (fd >= 0) removeBelow(fd, 0);
}

void removePrivateDirectory() {
  host::FatalSignalsHeld held;
  tearDown();
}

namespace {

// Clears exec and set-id bits of a plain file, opened without following a link.
void clearExecBits(int directory, const char* name) {
  int fd = ::openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 07111) != 0)
    ::fchmod(fd, info.st_mode & 0666);
  ::close(fd);
}

// A file that the packer moves while it is counted (the stand-ins move what
// they unpacked out of a staging directory) is met twice: it counts once.
using SeenFiles = std::unordered_set<ino_t>;

bool measureBelow(int directory, int depth, std::uint64_t byteLimit, std::uint64_t fileLimit,
                  DirectoryUsage& usage, SeenFiles& seen) {
  EntryReader reader(directory);
  const char* name;
  unsigned char type;
  while (reader.next(name, type)) {
    struct stat info;
    if (::fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::uint64_t size = static_cast<std::uint64_t>(info.st_size > 0 ? info.st_size : 0);
    if (S_ISDIR(info.st_mode)) {
      usage.bytes += size;
      if (depth >= kMaxDepth) continue;
      int below = ::openat(directory, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (below < 0) continue;
      bool more = measureBelow(below, depth + 1, byteLimit, fileLimit, usage, seen);
      ::close(below);
      if (!more) return false;
    } else if (seen.insert(info.st_ino).second) {
      usage.bytes += size;
      ++usage.files;
      if (S_ISREG(info.st_mode) && (info.st_mode & 07111) != 0) clearExecBits(directory, name);
    }
    if (usage.bytes > byteLimit || usage.files > fileLimit) return false;
  }
  return true;
}

}  // namespace

DirectoryUsage measurePrivateDirectory(std::uint64_t byteLimit, std::uint64_t fileLimit, int area) {
  DirectoryUsage usage;
  SeenFiles seen;
  int fd = areaDescriptor(area);
  if (fd >= 0) measureBelow(fd, 0, byteLimit, fileLimit, usage, seen);
  return usage;
}

namespace host {
bool noRoomLeft(int directory) {
  struct statvfs space;
  if (directory < 0 || ::fstatvfs(directory, &space) != 0) return false;
  // Root may fill the blocks kept back for it; others stop before them.
  std::uint64_t blocks = ::geteuid() == 0 ? space.f_bfree : space.f_bavail;
  constexpr std::uint64_t kNoRoom = 64 * 1024;
  return blocks * space.f_frsize < kNoRoom || (space.f_files > 0 && space.f_favail == 0);
}
}  // namespace host

bool privateDirectoryIsFull() {
  return host::noRoomLeft(directoryFd);
}

std::string listPrivateFiles() {
  std::vector<std::string> names;
  if (directoryFd >= 0) {
    EntryReader reader(directoryFd);
    const char* name;
    unsigned char type;
    while (reader.next(name, type)) {
      struct stat info;
      if (name[0] == '.' || ::fstatat(directoryFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISREG(info.st_mode) && info.st_nlink == 1) names.emplace_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  std::string list;
  for (const std::string& name : names) {
    list += name;
    list += '\0';
  }
  return list;
}

void openPrivateFile(TextFile& file, std::string_view hostName, std::uint32_t& packedTime) {
  packedTime = 0;
  std::string name(hostName);
  if (directoryFd < 0 || name.empty() || name.find('/') != std::string::npos) {
    noteIoResult(rcFileNotFound);
    return;
  }
  int fd = ::openat(directoryFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    noteIoResult(errno == ENOENT ? rcFileNotFound
                                 : resultFromErrno(errno == ELOOP ? EACCES : errno));
    return;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
    ::close(fd);
    noteIoResult(rcAccessDenied);
    return;
  }
  if ((info.st_mode & 07111) != 0) ::fchmod(fd, info.st_mode & 0666);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  packedTime = host::packTime(info.st_mtime);
  host::adoptTextInput(file, fd);
}

int createPrivateFile(PrivateFileOut& file, std::string_view hostName, int area) {
  abandonPrivateFile(file);
  std::string name(hostName);
  int directory = areaDescriptor(area);
  if (directory < 0 || name.empty() || name.find('/') != std::string::npos || name == "." ||
      name == "..")
    return rcPathNotFound;
  // The name may stand for a file written before (a later member of that name
  // replaces it); whatever it is, it goes, and the new file is made exclusively.
  if (::unlinkat(directory, name.c_str(), 0) != 0 && errno == EISDIR) return rcAccessDenied;
  int fd =
      ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return resultFromErrno(errno, false, true);
  file.fd = fd;
  return rcOk;
}

int writePrivateFile(PrivateFileOut& file, const void* data, std::size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t wrote = ::write(file.fd, at, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return resultFromErrno(wrote < 0 ? errno : ENOSPC, false, true);
    at += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return rcOk;
}

int finishPrivateFile(PrivateFileOut& file, std::int64_t modified) {
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(modified);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  int result = ::futimens(file.fd, times) == 0 ? rcOk : resultFromErrno(errno, false, true);
  // A full disk may show only when the file is closed (network file systems).
  if (::close(file.fd) != 0 && errno != EINTR && result == rcOk)
    result = resultFromErrno(errno, false, true);
  file.fd = -1;
  return result;
}

void abandonPrivateFile(PrivateFileOut& file) {
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
}

}  // namespace gleanor::platform
