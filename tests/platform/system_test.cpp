// SPDX-License-Identifier: MIT
#include "platform/system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/io_result.h"
#include "platform_test_support.h"

namespace gleanor::platform {
namespace {

using testing::InTempDir;
using testing::readFile;
using testing::runInChild;

class SystemTest : public InTempDir {};

// initHost reads the locale and changes PATH: it runs in a child, which
// prints what it saw on standard output.
std::string wordsSeenBy(const char* locale, std::vector<const char*> arguments) {
  return runInChild([&] {
           setenv("LC_ALL", locale, 1);
           std::vector<char*> argv;
           for (const char* argument : arguments) argv.push_back(const_cast<char*>(argument));
           argv.push_back(nullptr);
           initHost(static_cast<int>(arguments.size()), argv.data());
           std::string seen;
           for (int i = 1; i <= commandWordCount(); ++i) seen += "[" + commandWord(i) + "]";
           seen += "[" + commandWord(commandWordCount() + 1) + "]";
           (void)!write(1, seen.data(), seen.size());
           return 0;
         })
      .out;
}

// Each word as the shell gave it (blanks, an empty word, quotes as text), and
// UTF-8 converted in any locale: cron runs in the C locale.
TEST_F(SystemTest, CommandWordsAreTheShellsWordsConvertedInAnyLocale) {
  std::vector<const char*> arguments = {"gleanor",
                                        "a b",
                                        "",
                                        "\tc\x01"
                                        "d ",
                                        "-from",
                                        "\"q u\"",
                                        "\xC3\xA4x"};
  for (const char* locale : {"C", "C.UTF-8"})
    EXPECT_EQ(wordsSeenBy(locale, arguments),
              "[a b][][\tc\x01"
              "d ][-from][\"q u\"][\x84x][]")
        << locale;
  // Not every character has a code page 437 byte: the word stays as it is.
  EXPECT_EQ(wordsSeenBy("C", {"gleanor",
                              "\xE2\x82\xAC"
                              "5"}),
            "[\xE2\x82\xAC"
            "5][]");
  // Code page bytes are no UTF-8 and stay as they are.
  EXPECT_EQ(wordsSeenBy("C", {"gleanor", "f\x81r"}), "[f\x81r][]");
  std::vector<const char*> many = {"gleanor"};
  for (int i = 0; i < 60; ++i) many.push_back("-beep");
  std::string all;
  for (int i = 0; i < 60; ++i) all += "[-beep]";
  EXPECT_EQ(wordsSeenBy("C", many), all + "[]") << "no word is dropped";
}

TEST_F(SystemTest, EnvironmentValuesAreConvertedAndThePathGetsTheStandIns) {
  testing::ChildOutput result = runInChild([] {
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("GLEANPAR", "-from \xC3\xA4=1", 1);
    setenv("PATH", "/usr/bin:/bin", 1);
    unsetenv("GLEANOR_NOT_SET");
    char name[] = "gleanor";
    char* argv[] = {name, nullptr};
    initHost(1, argv);
    initHost(1, argv);  // a second start does not put the directory in twice
    std::string seen = getEnv("GLEANPAR") + "|" + getEnv("GLEANOR_NOT_SET") + "|" +
                       getEnv("GLEANPAR=") + "|" + standInDirectory() + "|" + getEnv("PATH");
    (void)!write(1, seen.data(), seen.size());
    return 0;
  });
  char canonical[PATH_MAX];
  struct stat info;
  std::string standIns;
  // The test binary sits in bin/ of the build tree, like the program.
  if (realpath(GLEANOR_LIBEXEC, canonical) != nullptr && stat(canonical, &info) == 0 &&
      S_ISDIR(info.st_mode))
    standIns = canonical;
  std::string path = standIns.empty() ? "/usr/bin:/bin" : standIns + ":/usr/bin:/bin";
  EXPECT_EQ(result.out, "-from \x84=1|||" + standIns + "|" + path);
}

TEST(FileTimeTest, UnpacksTheDosBits) {
  struct Case {
    std::uint32_t packed;
    FileTime time;
  } cases[] = {
      {0, {1980, 0, 0, 0, 0, 0}},
      {(14u << 25) | (3u << 21) | (5u << 16) | (12u << 11) | (34u << 5) | 28u,
       {1994, 3, 5, 12, 34, 56}},
      {0xFFFFFFFFu, {2107, 15, 31, 31, 63, 62}},
  };
  for (const Case& c : cases) {
    FileTime time = unpackFileTime(c.packed);
    EXPECT_EQ(time.year, c.time.year);
    EXPECT_EQ(time.month, c.time.month);
    EXPECT_EQ(time.day, c.time.day);
    EXPECT_EQ(time.hour, c.time.hour);
    EXPECT_EQ(time.minute, c.time.minute);
    EXPECT_EQ(time.second, c.time.second);
  }
}

TEST(ClockTest, DateAndTimeAreLocalTimeWithHundredths) {
  time_t before = time(nullptr);
  DateValue date = currentDate();
  TimeValue clock = currentTime();
  time_t after = time(nullptr);
  struct tm local = {};
  local.tm_year = date.year - 1900;
  local.tm_mon = date.month - 1;
  local.tm_mday = date.day;
  local.tm_hour = clock.hour;
  local.tm_min = clock.minute;
  local.tm_sec = clock.second;
  local.tm_isdst = -1;
  time_t seen = mktime(&local);
  EXPECT_GE(seen, before);
  EXPECT_LE(seen, after);
  EXPECT_EQ(date.weekday, local.tm_wday);
  EXPECT_GE(clock.hundredths, 0);
  EXPECT_LE(clock.hundredths, 99);
}

TEST(ClockTest, SleepWaitsAtLeastTheTime) {
  auto start = std::chrono::steady_clock::now();
  sleepMs(60);
  sleepMs(0);
  sleepMs(-5);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
}

TEST(ExitTest, ExitFlushesTheConsoleAndKeepsTheLowByte) {
  testing::ChildOutput result = runInChild([]() -> int {
    consoleWrite("bye");
    exitProgram(300);
  });
  EXPECT_EQ(result.status, 300 & 255);
  EXPECT_EQ(result.err, "bye");
}

}  // namespace
}  // namespace gleanor::platform
