// SPDX-License-Identifier: MIT
// Start-up, command-line words, environment, clock, exit.
#include "platform/system.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/fatal_signals.h"
#include "platform/host_internal.h"
#include "platform/io_result.h"
#include "platform/paths.h"

namespace gleanor::platform {

namespace {

bool utf8Locale = false;
std::vector<std::string> commandWords;
std::string standInPath;

// A descriptor 0, 1 or 2 that is closed at start would be handed to the first
// file the run opens, and console text or a prompt would then reach that file.
void openClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

// ../libexec/gleanor beside the executable, empty when it is not there.
std::string standInsBesideExecutable() {
  char exe[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (length <= 0) return {};
  std::string directory(exe, static_cast<std::size_t>(length));
  std::size_t slash = directory.rfind('/');
  if (slash == std::string::npos) return {};
  directory.resize(slash);
  directory += "/../libexec/gleanor";
  char canonical[PATH_MAX];
  if (::realpath(directory.c_str(), canonical) == nullptr) return {};
  struct stat info;
  if (::stat(canonical, &info) != 0 || !S_ISDIR(info.st_mode)) return {};
  return canonical;
}

// Puts the stand-in directory beside the executable in front of PATH, once.
void findStandIns() {
  standInPath = standInsBesideExecutable();
  if (standInPath.empty()) return;
  const char* old = ::getenv("PATH");
  std::string oldPath = old != nullptr ? old : "";
  if (oldPath == standInPath || oldPath.rfind(standInPath + ":", 0) == 0) return;
  std::string path = oldPath.empty() ? standInPath : standInPath + ":" + oldPath;
  ::setenv("PATH", path.c_str(), 1);
}

bool readClock(struct tm& local, long& nanoseconds) {
  struct timespec now;
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  if (::localtime_r(&now.tv_sec, &local) == nullptr) return false;
  nanoseconds = now.tv_nsec;
  return true;
}

}  // namespace

bool localeIsUtf8() {
  return utf8Locale;
}
void setLocaleUtf8ForTesting(bool utf8) {
  utf8Locale = utf8;
}

void initHost(int argc, char** argv) {
  openClosedStandardDescriptors();
  ::setlocale(LC_ALL, "");
  // Numbers keep their C form whatever the user's locale says.
  ::setlocale(LC_NUMERIC, "C");
  const char* codeset = ::nl_langinfo(CODESET);
  utf8Locale = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;

  // Each word as the shell gave it, blanks inside included; text from
  // outside is UTF-8 whatever the locale says (cron runs in the C locale).
  commandWords.clear();
  for (int i = 1; i < argc && argv != nullptr; ++i)
    commandWords.push_back(utf8ToCp437(argv[i] != nullptr ? argv[i] : ""));
  findStandIns();
  installFatalSignalHandlers();
}

int commandWordCount() {
  return static_cast<int>(commandWords.size());
}

std::string commandWord(int index) {
  if (index < 1 || index > commandWordCount()) return std::string();
  return commandWords[static_cast<std::size_t>(index - 1)];
}

std::string getEnv(std::string_view name) {
  if (name.empty() || name.find('=') != std::string_view::npos) return std::string();
  std::string key(name);
  const char* value = ::getenv(key.c_str());
  if (value == nullptr) return std::string();
  return utf8ToCp437(value);
}

std::string standInDirectory() {
  // A program that did not start through initHost (a test) finds them all the same.
  if (standInPath.empty()) standInPath = standInsBesideExecutable();
  return standInPath;
}

DateValue currentDate() {
  struct tm local;
  long nanoseconds = 0;
  if (!readClock(local, nanoseconds)) return DateValue{};
  return DateValue{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday};
}

TimeValue currentTime() {
  struct tm local;
  long nanoseconds = 0;
  if (!readClock(local, nanoseconds)) return TimeValue{};
  return TimeValue{local.tm_hour, local.tm_min, local.tm_sec,
                   static_cast<int>(nanoseconds / 10000000)};
}

FileTime unpackFileTime(std::uint32_t packed) {
  FileTime time;
  time.year = static_cast<int>(packed >> 25) + 1980;
  time.month = static_cast<int>((packed >> 21) & 0x0F);
  time.day = static_cast<int>((packed >> 16) & 0x1F);
  time.hour = static_cast<int>((packed >> 11) & 0x1F);
  time.minute = static_cast<int>((packed >> 5) & 0x3F);
  time.second = static_cast<int>(packed & 0x1F) * 2;
  return time;
}

std::int64_t secondsOfLocalPackedTime(std::uint32_t packed) {
  struct tm local {};
  local.tm_year = static_cast<int>((packed >> 25) & 0x7F) + 80;
  local.tm_mon = static_cast<int>((packed >> 21) & 0x0F) - 1;
  local.tm_mday = static_cast<int>((packed >> 16) & 0x1F);
  local.tm_hour = static_cast<int>((packed >> 11) & 0x1F);
  local.tm_min = static_cast<int>((packed >> 5) & 0x3F);
  local.tm_sec = static_cast<int>(packed & 0x1F) * 2;
  local.tm_isdst = -1;
  return static_cast<std::int64_t>(::mktime(&local));
}

void sleepMs(int milliseconds) {
  if (milliseconds <= 0) return;
  struct timespec wait {
    milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L
  };
  struct timespec left;
  while (::nanosleep(&wait, &left) != 0 && errno == EINTR) wait = left;
}

void exitProgram(int code) {
  host::flushConsoleOutput();
  releaseRunResources();
  std::exit(code & 255);
}

}  // namespace gleanor::platform
