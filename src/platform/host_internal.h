// Helpers shared by the host files of this folder only; the rest of the
// program uses the public headers beside this one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gleanor::platform::host {

// The result code of a failed path operation: ENOENT is "file not found" when
// the directory part exists and "path not found" when it does not.
int resultForPath(int err, const std::string& hostName);

// Takes the result of open() on `hostName`: returns the descriptor when it names
// a file, else notes the failure (a directory opens for reading on the host but
// is no file: access denied) and returns -1.
int acceptOpened(int fd, const std::string& hostName);
// The same for a file to be read: only a plain file is accepted; a FIFO,
// device or socket is closed again and noted as access denied.
int acceptReadable(int fd, const std::string& hostName);
// True when the open descriptor is a plain file.
bool isPlainDescriptor(int fd);
// Takes O_NONBLOCK off a descriptor opened with it.
void clearNonBlocking(int fd);

// Program text (code page 437) to the host's spelling and back; converted
// only when the locale is UTF-8.
std::string toHostText(std::string_view text);
std::string fromHostText(std::string_view text);

// One code page 437 byte as UTF-8 into `out` (room for 3); returns the length.
std::size_t cp437ByteToUtf8(unsigned char byte, char* out);
// The code page 437 byte of the UTF-8 character at the start of `text`, -1 when
// it has none or is invalid; `used` is its length (0 when invalid or cut short).
int utf8CharToCp437(std::string_view text, std::size_t& used);
// True when `text` is valid UTF-8 (plain ASCII included).
bool isUtf8(std::string_view text);

// The name without a leading drive letter and ":".
std::string_view withoutDrive(std::string_view name);

// True when `name` exists on the host and is a regular file (links followed).
bool isPlainFile(const std::string& hostName);

// Flushes the console's buffered output (before a child runs or the program ends).
void flushConsoleOutput();

}  // namespace gleanor::platform::host
