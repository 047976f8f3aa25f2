// SPDX-License-Identifier: MIT
// What every way of unpacking an archive shares: the limits from the
// environment, the run's private temporary directory (made at the first
// archive), and the reports of a failed unpack with their exit codes.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/short_text.h"
#include "platform/child_process.h"

namespace gleanor::archive {

// Exit codes of a failed unpack (the I/O codes 2 and 101 apply where they fit).
inline constexpr std::uint8_t kPackerFailed = 245;    // non-zero exit, or ended by a signal
inline constexpr std::uint8_t kMemberSkipped = 246;   // a member was not unpacked (encrypted)
inline constexpr std::uint8_t kCapPassed = 247;       // more bytes or files than allowed
inline constexpr std::uint8_t kDeadlinePassed = 248;  // the packer ran out of time
inline constexpr std::uint8_t kInterpreterNotStarted =
    249;  // the command interpreter could not start

// The limits from the environment; the stand-ins read them too, so they live
// in the platform layer (see child_process.h).
inline platform::UnpackLimits unpackLimits() {
  return platform::unpackLimitsFromEnvironment();
}

// The private temporary directory inside the location tmpDrive gives: made at
// the first call of the run; false when it cannot be made (then reported,
// with the status set).
bool makeTempDirectory();
// tmpDrive + the directory's name; tmpDrive + "GLEANOR.DIR" while there is none.
PathText tempDirectory();

enum class UnpackFailure {
  packerFailed,
  memberSkipped,
  capPassed,
  deadlinePassed,
  diskFull,
  interpreterNotStarted
};
// Reports the failed unpack of `archive` (its path as the list gave it), or
// of the interpreter that could not be started, and sets the status.
void reportUnpackFailure(UnpackFailure failure, std::string_view archive);

}  // namespace gleanor::archive
