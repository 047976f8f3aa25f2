// SPDX-License-Identifier: MIT
// Text files: block reader that cuts lines out of its buffer, buffered writer
// that ends lines with CR LF, and the devices "", "CON" and "NUL".
#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "common/short_text.h"
#include "platform/console.h"
#include "platform/host_internal.h"
#include "platform/io_result.h"
#include "platform/paths.h"

namespace gleanor::platform {

void TextBlockDelete::operator()(char* block) const {
  ::operator delete[](block, std::align_val_t(kTextBlockAlignment));
}

namespace {

constexpr char kEndOfFile = 0x1A;
std::size_t blockSize = kTextBlockSize;

TextDevice deviceOf(std::string_view name) {
  if (name.empty()) return TextDevice::standardOutput;
  if (equalsNoCaseAscii(name, "CON")) return TextDevice::console;
  if (equalsNoCaseAscii(name, "NUL")) return TextDevice::null;
  return TextDevice::file;
}

// The first CR or LF in [from, stop), or stop.
const char* findLineEnd(const char* from, const char* stop) {
#ifdef __SSE2__
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  while (stop - from >= 16) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    int hits =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, lf)));
    if (hits != 0) return from + __builtin_ctz(static_cast<unsigned>(hits));
    from += 16;
  }
#endif
  for (; from < stop; ++from)
    if (*from == '\r' || *from == '\n') return from;
  return stop;
}

// Writes everything; returns 0 or the errno of the failure.
int writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t done = ::write(fd, data, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (done == 0) return EIO;
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return 0;
}

void prepareBuffer(TextFile& file, std::size_t size) {
  if (!file.buffer || file.capacity != size) {
    file.buffer.reset(new (std::align_val_t(kTextBlockAlignment)) char[size]);
    file.capacity = size;
  }
  file.start = 0;
  file.end = 0;
}

// Hands the buffered output to the host; on failure the bytes are dropped
// and the failure becomes the pending result.
void flushBuffer(TextFile& file) {
  if (file.end == 0) return;
  int err = writeAll(file.fd, file.buffer.get(), file.end);
  file.end = 0;
  if (err == 0) return;
  file.writeFailure = resultFromErrno(err, false, true);
  noteIoResult(file.writeFailure);
}

// Releases the host side of the file; returns the errno of a failed close.
int releaseFile(TextFile& file) {
  int err = 0;
  if (file.device == TextDevice::file && file.fd >= 0) {
    if (::close(file.fd) != 0 && errno != EINTR) err = errno;
  }
  file.fd = -1;
  file.mode = TextMode::closed;
  file.start = 0;
  file.end = 0;
  file.skipLf = false;
  file.atPhysicalEnd = false;
  return err;
}

// A text file that ends in byte 1A gets its new lines in place of that mark,
// so that readers do not stop in front of them. Only a mark at the very end
// goes: bytes behind an earlier 1A are the user's and stay.
void dropTrailingEndMark(int fd) {
  off_t size = ::lseek(fd, 0, SEEK_END);
  if (size <= 0) return;
  char last = 0;
  if (::pread(fd, &last, 1, size - 1) != 1 || last != kEndOfFile) return;
  if (::ftruncate(fd, size - 1) == 0) ::lseek(fd, size - 1, SEEK_SET);
}

enum class OpenKind { read, append, create };

// Opens an existing file to append to. A plain file is opened for reading too,
// to find a final 1A; anything else for writing only, so that a FIFO without a
// reader is refused at once instead of taking what is written until it is full.
int openForAppend(const std::string& host, struct stat& info) {
  int fd = ::open(host.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0 && !host::isPlainDescriptor(fd)) {
    ::close(fd);
    fd = ::open(host.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  } else if (fd >= 0) {
    dropTrailingEndMark(fd);
  } else if (errno == EACCES) {
    fd = ::open(host.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) ::lseek(fd, 0, SEEK_END);
  }
  return host::acceptOpened(fd, host, &info);
}

// Notes which plain file the descriptor `fd` is, from what fstat told.
void takeIdentity(TextFile& file, const struct stat& info) {
  file.plainFile = S_ISREG(info.st_mode);
  file.fileDevice = file.plainFile ? static_cast<std::uint64_t>(info.st_dev) : 0;
  file.fileInode = file.plainFile ? static_cast<std::uint64_t>(info.st_ino) : 0;
}

void openText(TextFile& file, std::string_view name, OpenKind kind) {
  if (file.mode != TextMode::closed) {
    if (file.mode == TextMode::output) flushBuffer(file);
    releaseFile(file);
  }
  TextMode mode = kind == OpenKind::read ? TextMode::input : TextMode::output;
  file.device = deviceOf(name);
  file.writeFailure = 0;
  file.toUtf8 = false;
  file.atPhysicalEnd = false;
  file.skipLf = false;
  file.fd = -1;
  struct stat info {};
  switch (file.device) {
    case TextDevice::standardOutput:
      file.fd = mode == TextMode::input ? 0 : 1;
      file.toUtf8 = mode == TextMode::output && standardOutputIsTerminal() && localeIsUtf8();
      if (::fstat(file.fd, &info) != 0) info = {};
      break;
    case TextDevice::console:
      file.fd = mode == TextMode::input ? 0 : 2;
      file.toUtf8 = mode == TextMode::output && localeIsUtf8();
      if (::fstat(file.fd, &info) != 0) info = {};
      break;
    case TextDevice::null:
      file.atPhysicalEnd = true;
      break;
    case TextDevice::file: {
      std::string host;
      int fd = -1;
      // Without O_NONBLOCK the open of a FIFO waits for its other end, for ever
      // when there is none; the flag is taken off again once the file is open.
      if (kind == OpenKind::read) {
        constexpr int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
        host = host::spelledAsGiven(name);
        int opened = host.empty() ? -1 : ::open(host.c_str(), flags);
        if (opened < 0) {
          host = hostPath(name);
          opened = ::open(host.c_str(), flags);
        }
        fd = host::acceptReadable(opened, host, &info);
        if (fd >= 0) host::clearNonBlocking(fd, flags);
      } else if (kind == OpenKind::create) {
        host = hostPath(name);
        constexpr int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK;
        fd = host::acceptOpened(::open(host.c_str(), flags, 0666), host, &info);
        if (fd >= 0) host::clearNonBlocking(fd, flags);
      } else {
        host = hostPath(name);
        fd = openForAppend(host, info);
        if (fd >= 0) host::clearNonBlocking(fd);
      }
      if (fd < 0) return;
      file.fd = fd;
      break;
    }
  }
  // Room for one converted character (3 bytes) whatever the test block size.
  std::size_t size = mode == TextMode::output ? std::max<std::size_t>(blockSize, 4) : blockSize;
  prepareBuffer(file, size);
  takeIdentity(file, info);
  file.mode = mode;
}

// Reads the next block; false when the data has ended (or a read failed).
bool fillBlock(TextFile& file) {
  file.start = 0;
  file.end = 0;
  if (file.atPhysicalEnd) return false;
  char* buffer = file.buffer.get();
  ssize_t got;
  do {
    got = ::read(file.fd, buffer, file.capacity);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    noteIoResult(resultFromErrno(errno, true, false));
    file.atPhysicalEnd = true;
    return false;
  }
  if (got == 0) {
    file.atPhysicalEnd = true;
    return false;
  }
  std::size_t size = static_cast<std::size_t>(got);
  if (const void* mark = std::memchr(buffer, kEndOfFile, size)) {
    size = static_cast<std::size_t>(static_cast<const char*>(mark) - buffer);
    file.atPhysicalEnd = true;
  }
  file.end = size;
  ++file.blocksRead;
  return size > 0;
}

// Makes an unread byte available, first dropping the LF that completes a CR
// already taken as a line end; false at the end of the data.
bool haveData(TextFile& file) {
  for (;;) {
    if (file.start == file.end && !fillBlock(file)) {
      file.skipLf = false;
      return false;
    }
    if (file.skipLf) {
      file.skipLf = false;
      if (file.buffer[file.start] == '\n') {
        ++file.start;
        continue;
      }
    }
    return true;
  }
}

// Moves past the line end at `at` (CR, CR LF or LF).
void passLineEnd(TextFile& file, std::size_t at) {
  const char* buffer = file.buffer.get();
  file.start = at + 1;
  if (buffer[at] != '\r') return;
  if (file.start < file.end) {
    if (buffer[file.start] == '\n') ++file.start;
  } else {
    file.skipLf = true;
  }
}

bool readable(TextFile& file) {
  if (ioResultPending()) return false;
  if (file.mode == TextMode::input) return true;
  noteIoResult(file.mode == TextMode::closed ? rcFileNotOpen : rcNotOpenForInput);
  return false;
}

bool writable(TextFile& file) {
  if (ioResultPending()) return false;
  if (file.mode == TextMode::output) return file.device != TextDevice::null;
  file.writeFailure = file.mode == TextMode::closed ? rcFileNotOpen : rcNotOpenForOutput;
  noteIoResult(file.writeFailure);
  return false;
}

void putBytes(TextFile& file, const char* data, std::size_t size) {
  char* buffer = file.buffer.get();
  if (!file.toUtf8) {
    while (size > 0) {
      if (file.end == file.capacity) {
        flushBuffer(file);
        if (ioResultPending()) return;
      }
      std::size_t take = std::min(size, file.capacity - file.end);
      std::memcpy(buffer + file.end, data, take);
      file.end += take;
      data += take;
      size -= take;
    }
    return;
  }
  for (std::size_t i = 0; i < size; ++i) {
    if (file.capacity - file.end < 3) {
      flushBuffer(file);
      if (ioResultPending()) return;
    }
    file.end += host::cp437ByteToUtf8(static_cast<unsigned char>(data[i]), buffer + file.end);
  }
}

// The console shows every write at once; a terminal on standard output gets
// each line as it ends.
void afterWrite(TextFile& file, bool lineEnded) {
  if (file.device == TextDevice::console ||
      (lineEnded && file.device == TextDevice::standardOutput && standardOutputIsTerminal()))
    flushBuffer(file);
}

}  // namespace

void openTextRead(TextFile& file, std::string_view name) {
  openText(file, name, OpenKind::read);
}

namespace host {
void adoptTextInput(TextFile& file, int fd) {
  if (file.mode != TextMode::closed) {
    if (file.mode == TextMode::output) flushBuffer(file);
    releaseFile(file);
  }
  file.device = TextDevice::file;
  file.toUtf8 = false;
  file.atPhysicalEnd = false;
  file.skipLf = false;
  file.fd = fd;
  prepareBuffer(file, blockSize);
  struct stat info {};
  if (::fstat(fd, &info) != 0) info = {};
  takeIdentity(file, info);
  file.mode = TextMode::input;
}
}  // namespace host
void openTextAppend(TextFile& file, std::string_view name) {
  openText(file, name, OpenKind::append);
}
void createText(TextFile& file, std::string_view name) {
  openText(file, name, OpenKind::create);
}

void closeText(TextFile& file) {
  if (file.mode == TextMode::closed) {
    noteIoResult(rcFileNotOpen);
    return;
  }
  bool output = file.mode == TextMode::output;
  if (output) flushBuffer(file);
  int err = releaseFile(file);
  if (err != 0 && output) noteIoResult(resultFromErrno(err, false, true));
}

bool atEndText(TextFile& file) {
  if (!readable(file)) return true;
  return !haveData(file);
}

std::string_view readTextLine(TextFile& file, std::size_t maxLength) {
  if (!readable(file)) return {};
  maxLength = std::min(maxLength, sizeof file.carry - 1);
  if (!haveData(file)) return {};
  const char* buffer = file.buffer.get();
  const char* from = buffer + file.start;
  const char* stop = buffer + file.end;
  const char* lineEnd = findLineEnd(from, stop);
  if (lineEnd != stop) {
    passLineEnd(file, static_cast<std::size_t>(lineEnd - buffer));
    return std::string_view(from, std::min(static_cast<std::size_t>(lineEnd - from), maxLength));
  }
  // The line goes on in the next block: keep what fits in the carry buffer.
  std::size_t kept = 0;
  for (;;) {
    std::size_t take = std::min(static_cast<std::size_t>(lineEnd - from), maxLength - kept);
    std::memcpy(file.carry + kept, from, take);
    kept += take;
    if (lineEnd != stop) {
      passLineEnd(file, static_cast<std::size_t>(lineEnd - buffer));
      break;
    }
    file.start = file.end;
    if (!fillBlock(file)) break;
    from = buffer + file.start;
    stop = buffer + file.end;
    lineEnd = findLineEnd(from, stop);
  }
  return std::string_view(file.carry, kept);
}

std::string_view peekTextBlock(TextFile& file) {
  if (!readable(file) || !haveData(file)) return {};
  return std::string_view(file.buffer.get() + file.start, file.end - file.start);
}

void skipTextBytes(TextFile& file, std::size_t size) {
  if (file.mode != TextMode::input || size == 0 || size > file.end - file.start) return;
  passLineEnd(file, file.start + size - 1);
}

void writeText(TextFile& file, std::string_view text) {
  if (!writable(file)) return;
  putBytes(file, text.data(), text.size());
  afterWrite(file, false);
}

void writeTextByte(TextFile& file, char byte) {
  if (!writable(file)) return;
  putBytes(file, &byte, 1);
  afterWrite(file, false);
}

void writeLineEnd(TextFile& file) {
  if (!writable(file)) return;
  putBytes(file, "\r\n", 2);
  afterWrite(file, true);
}

void writeTextLine(TextFile& file, std::string_view text) {
  if (!writable(file)) return;
  putBytes(file, text.data(), text.size());
  if (!ioResultPending()) putBytes(file, "\r\n", 2);
  afterWrite(file, true);
}

void flushText(TextFile& file) {
  if (file.mode == TextMode::closed) {
    noteIoResult(rcFileNotOpen);
    return;
  }
  if (file.mode == TextMode::output) flushBuffer(file);
}

namespace {

struct FileKey {
  dev_t device = 0;
  ino_t inode = 0;
};

// The identity of a plain file; false for anything else.
bool keyOf(const struct stat& info, bool gotIt, FileKey& key) {
  if (!gotIt || !S_ISREG(info.st_mode)) return false;
  key = FileKey{info.st_dev, info.st_ino};
  return true;
}

bool keyOfDescriptor(int fd, FileKey& key) {
  struct stat info;
  return fd >= 0 && keyOf(info, ::fstat(fd, &info) == 0, key);
}

bool keyOfName(std::string_view name, FileKey& key) {
  switch (deviceOf(name)) {
    case TextDevice::standardOutput:
      return keyOfDescriptor(1, key);
    case TextDevice::console:
      return keyOfDescriptor(2, key);
    case TextDevice::null:
      return false;
    case TextDevice::file:
      break;
  }
  std::string host = hostPath(name);
  struct stat info;
  return !host.empty() && keyOf(info, ::stat(host.c_str(), &info) == 0, key);
}

bool sameKey(const FileKey& a, const FileKey& b) {
  return a.device == b.device && a.inode == b.inode;
}

}  // namespace

bool sameFile(const TextFile& a, const TextFile& b) {
  return a.mode != TextMode::closed && b.mode != TextMode::closed && a.plainFile && b.plainFile &&
         a.fileDevice == b.fileDevice && a.fileInode == b.fileInode;
}

bool sameFile(std::string_view a, std::string_view b) {
  FileKey first, second;
  return keyOfName(a, first) && keyOfName(b, second) && sameKey(first, second);
}

void setTextBlockSizeForTesting(std::size_t bytes) {
  blockSize = bytes == 0 ? kTextBlockSize : bytes;
}

}  // namespace gleanor::platform
