// SPDX-License-Identifier: MIT
// The packer's run: a program (the command interpreter) started inside the
// run's private directory, in a process group of its own, and watched until it
// ends: one deadline for its whole work, a cap on the bytes and the files it may
// leave there, and its whole group stopped when it ends, is stopped, or the run
// ends (see the fatal-signal handler).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gleanor::platform {

struct UnpackLimits {
  std::uint64_t maxBytes = 0;  // what everything below the directory may hold
  std::uint64_t maxFiles = 0;  // entries that are no directories
  int seconds = 0;             // for the whole run of the program and its children
};

inline constexpr std::uint64_t kDefaultMaxBytes = std::uint64_t{1} << 30;
inline constexpr std::uint64_t kDefaultMaxFiles = 10000;
inline constexpr int kDefaultSeconds = 120;

// GLEANOR_UNPACK_MAX_BYTES, GLEANOR_UNPACK_MAX_FILES and GLEANOR_UNPACK_SECONDS
// (the older GLEANOR_PACKER_TIMEOUT when that is not set): decimal numbers of
// at least 1; anything else gives the default. The program and the packer
// stand-ins read the same limits.
UnpackLimits unpackLimitsFromEnvironment();

enum class CommandEnd { exited, notStarted, deadlinePassed, capPassed };

struct CommandResult {
  CommandEnd end = CommandEnd::notStarted;
  int startResult = 0;  // notStarted: the result code of the failed start
  int exitCode = 0;     // exited: its exit code (128 + the signal when one ended it)
  bool bySignal = false;
};

// Starts `program` (a DOS-style path) with the words as its arguments, each one
// argument whatever it holds (no shell, no splitting), standard input and output
// on the null device, standard error the run's own, inside the private
// directory, and waits until it ends or a limit is passed. Each file it writes is
// limited to maxBytes + 1 bytes; exec and set-id bits of what it leaves are
// cleared. Needs the private directory (notStarted with 3 without it).
CommandResult runCommand(std::string_view program, const std::vector<std::string>& words,
                         const UnpackLimits& limits);

}  // namespace gleanor::platform
