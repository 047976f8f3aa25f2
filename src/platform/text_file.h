// SPDX-License-Identifier: MIT
// Text files with the program's semantics: lines end at CR, CR LF or LF; byte
// 1A ends a file as its physical end does; a line longer than the receiver keeps
// its first bytes and the rest is skipped; every line written ends with CR LF.
// Input is read in large blocks and lines are cut out of the block.
//
// Names: "" is the standard output, "CON" (any case) the console (standard
// error for output), "NUL" the null device; every other name is a DOS-style path
// (see paths.h). All operations leave their result with noteIoResult().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace gleanor::platform {

// The longest line a reader hands out (a list or configuration line that
// holds a path of the host's longest length, with room to tell a longer one).
inline constexpr std::size_t kLongestTextLine = 8191;

enum class TextMode : unsigned char { closed, input, output };
enum class TextDevice : unsigned char { file, standardOutput, console, null };

// Blocks start on a cache line: the host copies a file's bytes into them
// faster than into the 16-byte alignment the allocator gives.
inline constexpr std::size_t kTextBlockAlignment = 64;
struct TextBlockDelete {
  void operator()(char* block) const;
};

struct TextFile {
  int fd = -1;
  TextMode mode = TextMode::closed;
  TextDevice device = TextDevice::file;
  bool toUtf8 = false;         // output converted from code page 437 to UTF-8
  bool atPhysicalEnd = false;  // the reader met the end of the data (or byte 1A)
  bool skipLf = false;         // a CR ended the last line: an LF right after it belongs to it
  int writeFailure = 0;        // the code of the last failed write (also left pending), 0 if none
  std::unique_ptr<char[], TextBlockDelete> buffer;
  std::size_t capacity = 0;
  std::size_t start = 0;  // reading: next unread byte; writing: unused
  std::size_t end = 0;    // reading: end of valid bytes; writing: bytes waiting
  std::uint64_t blocksRead =
      0;  // reading: blocks read so far, never reset (a look-ahead tells blocks apart by it)
  char carry[kLongestTextLine + 1];  // a line that straddles two blocks is assembled here
  // Which plain file is open (an open descriptor keeps its file): taken when
  // it was opened, so that sameFile asks the host nothing.
  bool plainFile = false;
  std::uint64_t fileDevice = 0;
  std::uint64_t fileInode = 0;
};

// Default block size of readers and writers.
inline constexpr std::size_t kTextBlockSize = 128 * 1024;

// Opens an existing file for reading (result 2 when it does not exist). Only a
// plain file is read: a FIFO, device or socket is refused at once (result 5).
void openTextRead(TextFile& file, std::string_view name);
// Opens an existing file for appending at its end (result 2 when it does not exist).
void openTextAppend(TextFile& file, std::string_view name);
// Creates the file empty (or truncates it) for writing.
void createText(TextFile& file, std::string_view name);
// Flushes (for output) and closes; closing a file that is not open gives 103.
void closeText(TextFile& file);

// True at the end of the data or at a byte 1A; also while a result is pending,
// and for a file not open for reading.
bool atEndText(TextFile& file);
// Reads the next line; at most `maxLength` bytes of it are returned, the rest
// is skipped. The view stays valid until the next operation on the file.
// While a result is pending, or at the end, it returns an empty view.
std::string_view readTextLine(TextFile& file, std::size_t maxLength);

// The unread bytes of the current block (refilled when used up), for a search
// that looks ahead over many lines at once; empty at the end or while a result
// is pending. The view stays valid until the next operation on the file.
std::string_view peekTextBlock(TextFile& file);
// Passes over the first `size` bytes of the view peekTextBlock gave; they must
// end with a line end (the LF of a CR LF that the block cuts is dropped later).
void skipTextBytes(TextFile& file, std::size_t size);

// Writes bytes without a line end. Does nothing while a result is pending;
// a write error becomes pending (101 for a full disk) and is kept in
// `writeFailure` too, so that the writer can tell it is its own.
void writeText(TextFile& file, std::string_view text);
void writeTextByte(TextFile& file, char byte);
// Writes CR LF.
void writeLineEnd(TextFile& file);
// Writes the text and CR LF.
void writeTextLine(TextFile& file, std::string_view text);
// Hands buffered bytes to the host.
void flushText(TextFile& file);

// True when both are open on the same plain file (same device and inode).
bool sameFile(const TextFile& a, const TextFile& b);
// True when the two names (text file names: "" is the standard output, "CON"
// standard error) are the same existing plain file.
bool sameFile(std::string_view a, std::string_view b);

// Test support: a reader with a small block, to exercise block boundaries.
void setTextBlockSizeForTesting(std::size_t bytes);

}  // namespace gleanor::platform
