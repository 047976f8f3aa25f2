// SPDX-License-Identifier: MIT
// Byte files: plain descriptors; they act even while a result is pending.
#include "platform/byte_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/host_internal.h"
#include "platform/io_result.h"
#include "platform/paths.h"

namespace gleanor::platform {

namespace {

// A file still open is closed first, so reusing the struct cannot leak a descriptor. When the open
// fails, the struct stays closed, with fd at -1 and writable false.
void openByte(ByteFile& file, std::string_view name, int flags, bool writable) {
  if (file.fd >= 0) closeByte(file);
  std::string host = hostPath(name);
  // What is only read must be a plain file: a FIFO or a device such as
  // /dev/zero would keep the reader waiting or reading for ever.
  int fd = writable
               ? host::acceptOpened(::open(host.c_str(), flags | O_CLOEXEC, 0666), host)
               : host::acceptReadable(::open(host.c_str(), flags | O_CLOEXEC | O_NONBLOCK), host);
  if (fd < 0) return;
  // O_NONBLOCK is there only to let the open of a FIFO without a writer return at once; reads
  // afterwards are to be ordinary blocking ones.
  if (!writable) host::clearNonBlocking(fd);
  file.fd = fd;
  file.writable = writable;
}

bool isOpen(const ByteFile& file) {
  if (file.fd >= 0) return true;
  noteIoResult(rcFileNotOpen);
  return false;
}

}  // namespace

void openByteRead(ByteFile& file, std::string_view name) {
  openByte(file, name, O_RDONLY, false);
}
void openByteUpdate(ByteFile& file, std::string_view name) {
  openByte(file, name, O_RDWR, true);
}
void createByte(ByteFile& file, std::string_view name) {
  // With O_EXCL the test for an existing name and the creation are one step, and a symbolic link
  // at that name is refused too, even one that points nowhere.
  openByte(file, name, O_RDWR | O_CREAT | O_EXCL, true);
}

void closeByte(ByteFile& file) {
  if (!isOpen(file)) return;
  int result = ::close(file.fd);
  int err = errno;
  // Forgotten whatever close returned: a second close could hit a descriptor number that has been
  // given out again meanwhile.
  file.fd = -1;
  file.writable = false;
  if (result != 0 && err != EINTR) noteIoResult(resultFromErrno(err, false, true));
}

std::int64_t byteFileSize(ByteFile& file) {
  if (!isOpen(file)) return 0;
  struct stat info;
  if (::fstat(file.fd, &info) != 0) {
    noteIoResult(resultFromErrno(errno, true, false));
    return 0;
  }
  return static_cast<std::int64_t>(info.st_size);
}

void seekByte(ByteFile& file, std::int64_t position) {
  if (!isOpen(file)) return;
  // A negative position never reaches lseek, so errno holds nothing about it and EINVAL stands in.
  // A position past the end is accepted.
  if (position < 0 || ::lseek(file.fd, static_cast<off_t>(position), SEEK_SET) < 0)
    noteIoResult(resultFromErrno(position < 0 ? EINVAL : errno, true, false));
}

void truncateByte(ByteFile& file, std::int64_t size) {
  if (!isOpen(file)) return;
  if (!file.writable) {
    noteIoResult(rcNotOpenForOutput);
    return;
  }
  // The file position does not move: after a cut below it, atEndByte is true, and a write without
  // a seek would leave a gap of zero bytes.
  if (size < 0 || ::ftruncate(file.fd, static_cast<off_t>(size)) != 0)
    noteIoResult(resultFromErrno(size < 0 ? EINVAL : errno, false, true));
}

std::size_t readBytes(ByteFile& file, void* buffer, std::size_t size) {
  if (!isOpen(file)) return 0;
  char* into = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = ::read(file.fd, into + done, size - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      noteIoResult(resultFromErrno(errno, true, false));
      // An error gives 0 even when earlier rounds have filled part of the buffer; only the pending
      // result tells this from the end of the file.
      return 0;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void writeBytes(ByteFile& file, const void* data, std::size_t size) {
  if (!isOpen(file)) return;
  if (!file.writable) {
    noteIoResult(rcNotOpenForOutput);
    return;
  }
  const char* from = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t done = ::write(file.fd, from, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      noteIoResult(resultFromErrno(errno, false, true));
      return;
    }
    if (done == 0) {
      noteIoResult(rcWriteError);
      return;
    }
    // One write may take less than asked: of 10 bytes with 6 taken, the next round starts 6
    // further on with 4 left.
    from += done;
    size -= static_cast<std::size_t>(done);
  }
}

bool atEndByte(ByteFile& file) {
  if (!isOpen(file)) return true;
  off_t position = ::lseek(file.fd, 0, SEEK_CUR);
  struct stat info;
  if (position < 0 || ::fstat(file.fd, &info) != 0) {
    noteIoResult(resultFromErrno(errno, true, false));
    // Failure counts as the end, so that a loop reading until the end stops.
    return true;
  }
  return position >= info.st_size;
}

}  // namespace gleanor::platform
