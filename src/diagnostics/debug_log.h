// SPDX-License-Identifier: MIT
// The debug log (GLEANOR2.DEB in the current directory, or the console when it
// cannot be opened) and the error reports that stop a run through `status`.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "common/short_text.h"

namespace gleanor::diag {

// A log or error text that names a path of the host's longest length whole.
// Lines are cut to 255 characters as they always were; a text longer than
// that only comes from a longer path, and it is not cut below this length, so
// that a report still names its file.
inline constexpr std::size_t kReportLength = kPathLength + 255;
using ReportText = ShortText<kReportLength>;

// The signs in front of log lines, bytes of code page 437 as the log has
// always shown them.
inline constexpr std::string_view kLogOpened = "\xAE";       // a file opened
inline constexpr std::string_view kLogClosed = "\xAF";       // a file closed
inline constexpr std::string_view kLogStarted = "\xEE";      // a program started
inline constexpr std::string_view kLogArchiveFile = "\xFE";  // a file of an unpacked archive
inline constexpr std::string_view kLogHits = "\xE4";         // the finds of an input file

// The pieces one after the other, as a log text.
inline ReportText logText(std::initializer_list<std::string_view> pieces) {
  ReportText text;
  for (std::string_view piece : pieces) text += piece;
  return text;
}

// Opens the log when `debug` is set: with `overwrite` a new GLEANOR2.DEB,
// otherwise an existing one to append to; the console when that fails.
void openDebugLog();
// Closes the log (shutdown); an empty GLEANOR2.DEB is then removed by the caller.
void closeDebugLog();
// "db " + time + " EL=" + status + " " + text, cut to 255 (to kReportLength
// for a text longer than 255). Callers test `debug`.
void debugLog(std::string_view text);
// "#ERROR: " + code + " " + text + "." when `noError` is clear or `debug` is set
// (to the log, or to the console when no log is open); then status := code.
void reportError(std::uint8_t code, std::string_view text);
// True when `path` is at most kPathLength bytes long; otherwise reports it
// (kPathTooLong, naming `what` and the path) and returns false.
bool pathFits(std::string_view path, std::string_view what);

// The log line and the error line, built without writing them (for tests).
std::string_view formatLogLine(std::string_view time, std::uint8_t status, std::string_view text);
std::string_view formatErrorLine(std::uint8_t code, std::string_view text);

}  // namespace gleanor::diag
