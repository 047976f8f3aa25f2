// SPDX-License-Identifier: MIT
// What the fuzz targets share: a private working directory, a reader that
// turns the fuzz bytes into settings and texts, a fresh run state, and the
// abort that makes libFuzzer keep an input on which two answers differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace gleanor::fuzz {

// Makes a fresh private directory (under TMPDIR or /tmp), removed at exit,
// and puts standard input at /dev/null so that no prompt waits. Call once,
// from LLVMFuzzerInitialize. The current directory stays where it is, so that
// libFuzzer's relative corpus and artifact paths keep their meaning.
void makePrivateDirectory();
const std::string& privateDirectory();
// The host path of `name` inside the private directory.
std::string inPrivate(const std::string& name);

// The run's own private directory (GLEANOR.DIR.XXXXXX), made inside the fuzz
// directory for the targets that unpack archives; its host path.
std::string makeRunPrivateDirectory();

// For the length of one input, the private directory is the current one (for
// the names the program makes relative to it, like GLEANOR.DIR).
struct InsidePrivateDirectory {
  InsidePrivateDirectory();
  ~InsidePrivateDirectory();
};

// Writes / reads a whole file (host names).
void writeFile(const std::string& name, std::string_view bytes);
std::string readFile(const std::string& name);
void removeFile(const std::string& name);
// Gives the file the modification time 05.03.1994 12:00 UTC: the same date in
// every time zone within 11 hours of it, the date of resetRun's clock.
void setFixedDate(const std::string& name);
bool fileExists(const std::string& name);

// Settings and run state to their start values with a fixed date and time, no
// result pending, the normal block size and the fast road.
void resetRun();

// Runs `step` with standard error sent to /dev/null (prompts and reports
// that would only flood the fuzzer's own output).
template <typename Step>
void quietly(Step step);
int silenceStandardError();
void restoreStandardError(int saved);

// Prints the message and aborts: libFuzzer keeps the input.
[[noreturn]] void fail(const char* what, std::string_view expected, std::string_view actual);
inline void check(bool ok, const char* what) {
  if (!ok) fail(what, {}, {});
}
inline void checkEqual(std::string_view expected, std::string_view actual, const char* what) {
  if (expected != actual) fail(what, expected, actual);
}

// The bytes with each byte first + k replaced by words[k], so that the words a
// target's input is made of (option keys, macro names, list lines) are common.
std::string withWords(std::string_view bytes, std::uint8_t first,
                      std::span<const std::string_view> words);

// Consumes the fuzz bytes front to back; past the end every byte reads as 0.
struct ByteSource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;

  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  bool flag(std::uint8_t bits, int bit) const { return ((bits >> bit) & 1) != 0; }
  // A text of up to `maxLength` bytes, its length given by the next byte.
  std::string text(std::size_t maxLength);
  // Everything not consumed yet.
  std::string_view rest();
};

template <typename Step>
void quietly(Step step) {
  int saved = silenceStandardError();
  step();
  restoreStandardError(saved);
}

}  // namespace gleanor::fuzz
