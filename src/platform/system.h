// SPDX-License-Identifier: MIT
// The rest of the host: start-up, command-line words, environment, clock,
// child processes and the end of the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/short_text.h"

namespace gleanor::platform {

// Makes the console and the services ready: opens /dev/null on a closed
// descriptor 0, 1 or 2, reads the locale (UTF-8 or not), remembers argc/argv,
// puts the stand-in directory (../libexec/gleanor beside the executable) in
// front of PATH, and installs the handler of the fatal signals
// (fatal_signals.h).
void initHost(int argc, char** argv);

// The command-line words, each as the shell gave it (blanks inside included,
// an empty one too), all of them. Converted from UTF-8 to code page 437 in any
// locale where possible. Not cut here.
int commandWordCount();
std::string commandWord(int index);  // 1-based

// The text after the first "=" of the environment entry `name`, empty when
// there is none; converted from UTF-8 to code page 437 in any locale where possible.
std::string getEnv(std::string_view name);

// The stand-in directory (host path), empty when it does not exist.
std::string standInDirectory();

struct DateValue {
  int year = 0, month = 0, day = 0, weekday = 0;
};
struct TimeValue {
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};
// Local time; every part 0 when the clock cannot be read.
DateValue currentDate();
TimeValue currentTime();

struct FileTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
// Year = bits 25-31 + 1980, month 21-24, day 16-20, hour 11-15, minute 5-10,
// second bits 0-4 times 2.
FileTime unpackFileTime(std::uint32_t packed);
// Seconds since 1970 of a packed date-time read as local time, its fields
// taken as they stand (a day 0 is the last of the month before), as ZIP
// readers date a member that carries no other time.
std::int64_t secondsOfLocalPackedTime(std::uint32_t packed);

void sleepMs(int milliseconds);

// Ends the program with the exit code (0-255); the console is flushed first,
// a running packer stopped and the private directory removed.
[[noreturn]] void exitProgram(int code);

}  // namespace gleanor::platform
