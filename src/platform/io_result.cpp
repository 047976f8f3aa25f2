// SPDX-License-Identifier: MIT
// The one pending result of file operations and the mapping of host errors.
#include "platform/io_result.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/host_internal.h"

namespace gleanor::platform {

namespace {
// Each thread has its own: a worker that reads an archive never takes or
// leaves the main thread's result.
thread_local int pendingResult = 0;
}  // namespace

int fetchIoResult() {
  int code = pendingResult;
  pendingResult = 0;
  return code;
}

bool ioResultPending() {
  return pendingResult != 0;
}

void noteIoResult(int code) {
  if (code != 0) pendingResult = code;
}

int resultFromErrno(int err, bool whileReading, bool whileWriting) {
  switch (err) {
    case 0:
      return rcOk;
    case ENOENT:
      return rcFileNotFound;
    case ENOTDIR:
      return rcPathNotFound;
    case EMFILE:
    case ENFILE:
      return rcTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
      return rcAccessDenied;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return rcWriteError;
    case EBADF:
      return rcFileNotOpen;
    default:
      break;
  }
  if (whileWriting) return rcWriteError;
  if (whileReading) return rcReadError;
  return rcAccessDenied;
}

namespace host {

int resultForPath(int err, const std::string& hostName) {
  if (err != ENOENT) return resultFromErrno(err);
  // Look at the directory part: a missing directory is "path not found".
  std::size_t slash = hostName.find_last_of('/');
  if (slash == std::string::npos) return rcFileNotFound;
  std::string parent = slash == 0 ? std::string("/") : hostName.substr(0, slash);
  struct stat info;
  if (::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return rcFileNotFound;
  return rcPathNotFound;
}

namespace {

// Takes the result of open() when `accepted` says yes to what fstat tells.
template <class Accepted>
int acceptIf(int fd, const std::string& hostName, struct stat* info, Accepted accepted) {
  if (fd < 0) {
    noteIoResult(resultForPath(errno, hostName));
    return -1;
  }
  struct stat own;
  struct stat& told = info != nullptr ? *info : own;
  bool known = ::fstat(fd, &told) == 0;
  if (!known) told = {};
  if (!accepted(known, told)) {
    ::close(fd);
    noteIoResult(rcAccessDenied);
    return -1;
  }
  return fd;
}

}  // namespace

int acceptOpened(int fd, const std::string& hostName, struct stat* info) {
  return acceptIf(fd, hostName, info,
                  [](bool known, const struct stat& s) { return !known || !S_ISDIR(s.st_mode); });
}

int acceptReadable(int fd, const std::string& hostName, struct stat* info) {
  return acceptIf(fd, hostName, info,
                  [](bool known, const struct stat& s) { return known && S_ISREG(s.st_mode); });
}

bool isPlainDescriptor(int fd) {
  struct stat info;
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

void clearNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

void clearNonBlocking(int fd, int openFlags) {
  // O_APPEND is the only other status flag the program opens with.
  ::fcntl(fd, F_SETFL, openFlags & O_APPEND);
}

}  // namespace host

}  // namespace gleanor::platform
