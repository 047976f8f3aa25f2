// SPDX-License-Identifier: MIT
#include "fuzz_support.h"

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/io_result.h"
#include "platform/private_dir.h"
#include "platform/text_file.h"
#include "search/search_loop.h"
#include "settings/defaults.h"

namespace gleanor::fuzz {

namespace fs = std::filesystem;

namespace {

// Empty until makePrivateDirectory has succeeded. A second call returns early on a filled value,
// and removeDirectory deletes nothing while it is empty.
std::string directory;
std::string startDirectory;
int quietSaved = -1;  // the real standard error while it is silenced

void leavePrivateDirectory() {
  if (!startDirectory.empty()) ::chdir(startDirectory.c_str());
}

// Steps out first, so that the process does not stand in the tree it deletes. The error_code form
// keeps a failed removal from throwing inside an exit handler, which would end in std::terminate.
void removeDirectory() {
  leavePrivateDirectory();
  std::error_code ec;
  if (!directory.empty()) fs::remove_all(directory, ec);
}

}  // namespace

void makePrivateDirectory() {
  if (!directory.empty()) return;
  // mkdtemp writes the final name over the six X's in place, so it needs this writable string.
  std::string pattern = (fs::temp_directory_path() / "gleanor-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  directory = pattern;
  startDirectory = fs::current_path().string();
  int null = ::open("/dev/null", O_RDONLY);
  if (null >= 0) {
    ::dup2(null, 0);
    ::close(null);
  }
  // Runs on a normal exit only: std::abort skips atexit handlers, so after a failed check the
  // directory stays on disk.
  std::atexit(removeDirectory);
}

const std::string& privateDirectory() {
  return directory;
}

std::string inPrivate(const std::string& name) {
  return directory + "/" + name;
}

// The name given to the platform call is relative, so the guard must be in place before it;
// inPrivate then turns the resulting name into a full path that holds after the guard has gone
// back.
std::string makeRunPrivateDirectory() {
  InsidePrivateDirectory inside;
  check(platform::makePrivateDirectory("", "GLEANOR.DIR") == 0, "private directory made");
  return inPrivate(platform::privateDirectoryName());
}

InsidePrivateDirectory::InsidePrivateDirectory() {
  if (::chdir(directory.c_str()) != 0) {
    std::perror("chdir");
    std::abort();
  }
}

InsidePrivateDirectory::~InsidePrivateDirectory() {
  leavePrivateDirectory();
}

void writeFile(const std::string& name, std::string_view bytes) {
  std::ofstream stream(name, std::ios::binary | std::ios::trunc);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives the same empty string as an empty one.
std::string readFile(const std::string& name) {
  std::ifstream stream(name, std::ios::binary);
  std::ostringstream content;
  content << stream.rdbuf();
  return content.str();
}

void removeFile(const std::string& name) {
  std::error_code ec;
  fs::remove(name, ec);
}

void setFixedDate(const std::string& name) {
  using namespace std::chrono;
  const sys_time<seconds> noon = sys_days{year{1994} / March / 5} + hours{12};
  std::error_code ec;
  fs::last_write_time(name, file_clock::from_sys(noon), ec);
}

bool fileExists(const std::string& name) {
  std::error_code ec;
  return fs::exists(name, ec);
}

void resetRun() {
  platform::fetchIoResult();
  platform::setTextBlockSizeForTesting(0);
  search::useFastRoad(true);
  config::applyDefaults(platform::DateValue{1994, 3, 5, 6}, platform::TimeValue{9, 5, 7, 0});
}

int silenceStandardError() {
  // Flushed before the swap, so that text already buffered does not end up in /dev/null.
  std::fflush(stderr);
  int saved = ::dup(2);
  int null = ::open("/dev/null", O_WRONLY);
  if (null >= 0) {
    ::dup2(null, 2);
    ::close(null);
  }
  // A sanitizer report in between still reaches the real standard error.
  if (saved >= 0)
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(saved)));
  // Lets fail() find the real standard error when a check fails while the output is silenced.
  quietSaved = saved;
  return saved;
}

void restoreStandardError(int saved) {
  // A saved value of -1 means nothing was silenced or dup failed, so fail() may call this at any
  // time.
  if (saved < 0) return;
  ::dup2(saved, 2);
  ::close(saved);
  quietSaved = -1;
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(2)));
}

// Standard error comes back before anything is printed, or the message would be lost when the
// check fails inside quietly().
void fail(const char* what, std::string_view expected, std::string_view actual) {
  auto show = [](const char* label, std::string_view bytes) {
    std::fprintf(stderr, "%s (%zu bytes): %.*s\n   hex:", label, bytes.size(),
                 static_cast<int>(std::min<std::size_t>(bytes.size(), 200)), bytes.data());
    for (std::size_t i = 0; i < bytes.size() && i < 600; ++i)
      std::fprintf(stderr, " %02X", static_cast<unsigned char>(bytes[i]));
    std::fprintf(stderr, "\n");
  };
  restoreStandardError(quietSaved);
  leavePrivateDirectory();  // libFuzzer writes the crash file relative to it
  std::fprintf(stderr, "\n*** gleanor fuzz check failed: %s\n", what);
  if (!expected.empty() || !actual.empty()) {
    show("expected", expected);
    show("actual  ", actual);
  }
  std::fflush(stderr);
  std::abort();
}

std::string withWords(std::string_view bytes, std::uint8_t first,
                      std::span<const std::string_view> words) {
  std::string out;
  for (unsigned char c : bytes) {
    // With first = 200 and three words, bytes 200 to 202 become words and 203 is copied as it is.
    if (c >= first && c - first < static_cast<int>(words.size())) {
      out += words[c - first];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string ByteSource::text(std::size_t maxLength) {
  // The modulus makes every length from 0 to maxLength possible: with maxLength 24, a byte of 30
  // gives 30 % 25 = 5.
  std::size_t length = byte() % (maxLength + 1);
  // Cuts the length to what is left: with size 10, at 8 and length 5 it takes 2. The inner min
  // keeps the unsigned subtraction from wrapping.
  std::size_t take = std::min(length, size - std::min(at, size));
  std::string result(reinterpret_cast<const char*>(data) + std::min(at, size), take);
  at += take;
  return result;
}

// The view points into the fuzz bytes themselves, so it must not outlive them.
std::string_view ByteSource::rest() {
  if (at >= size) return {};
  std::string_view result(reinterpret_cast<const char*>(data) + at, size - at);
  at = size;
  return result;
}

}  // namespace gleanor::fuzz
