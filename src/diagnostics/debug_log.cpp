// SPDX-License-Identifier: MIT
#include "diagnostics/debug_log.h"

#include "common/numbers.h"
#include "common/records.h"
#include "platform/console.h"
#include "platform/io_result.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/text_file.h"

namespace gleanor::diag {

namespace {

// Builds log lines and error reports and sends them to the log file, the console or nowhere, as
// `channel` says. openDebugLog chooses the channel and closeDebugLog sets it back to closed. Both
// formatters write into the one lineBuffer and return a view of it, so a line must be used before
// the next is built. reportError also records the code in the run state, whether or not it prints.
enum class LogChannel { closed, file, console };

platform::TextFile logFile;
LogChannel channel = LogChannel::closed;
constexpr std::size_t kShortLine = 255;
// The 32 spare bytes hold what surrounds the text: up to 19 for the head of a log line, up to 13
// for an error's head and period.
ShortText<kReportLength + 32> lineBuffer;

// The original's cut to 255 characters, unless the text alone is longer.
std::string_view cutLine(std::string_view text) {
  // The limit counts the head as well: a text of 250 behind a 19-byte head loses its last 14
  // characters, while a text of 256 stays whole.
  std::size_t limit = text.size() > kShortLine ? lineBuffer.size() : kShortLine;
  return lineBuffer.view().substr(0, limit);
}

constexpr const char* kLogName = "GLEANOR2.DEB";

void writeLogLine(std::string_view line) {
  switch (channel) {
    case LogChannel::file: {
      // A line that cannot be written is dropped; the next file operation's
      // result stays its own.
      bool pendingBefore = platform::ioResultPending();
      platform::writeTextLine(logFile, line);
      if (!pendingBefore && platform::ioResultPending()) platform::fetchIoResult();
      break;
    }
    case LogChannel::console:
      platform::consoleWrite(line);
      platform::consoleLineEnd();
      break;
    case LogChannel::closed:
      break;
  }
}

}  // namespace

void openDebugLog() {
  if (!settings.debug) return;
  // The log may be opened again during a run; the file already open is closed first.
  if (channel == LogChannel::file) platform::closeText(logFile);
  if (state.overwrite) {
    platform::deleteFile(kLogName);
    // Takes away the result of the deletion, which fails when there is no old log, so that the
    // fetch below judges only the opening.
    platform::fetchIoResult();
    platform::createText(logFile, kLogName);
  } else {
    platform::openTextAppend(logFile, kLogName);
  }
  state.ioCode = static_cast<std::uint16_t>(platform::fetchIoResult());
  if (state.ioCode != 0) {
    channel = LogChannel::console;
    // debugOpen stands for an open log file only; it stays false while lines go to the console.
    state.debugOpen = false;
  } else {
    channel = LogChannel::file;
    state.debugOpen = true;
  }
}

void closeDebugLog() {
  if (channel == LogChannel::file) {
    platform::closeText(logFile);
    platform::fetchIoResult();
  }
  // From here debugLog writes nothing, while reportError goes straight to the console.
  channel = LogChannel::closed;
  state.debugOpen = false;
}

std::string_view formatLogLine(std::string_view time, std::uint8_t status, std::string_view text) {
  lineBuffer = "db ";
  lineBuffer += time;
  lineBuffer += " EL=";
  lineBuffer += padNumber(status, 3).view();
  lineBuffer += ' ';
  lineBuffer += text.substr(0, kReportLength);
  return cutLine(text);
}

std::string_view formatErrorLine(std::uint8_t code, std::string_view text) {
  // The text and its period are bound to 255 together; the head stays whole.
  text = text.substr(0, kReportLength);
  // A text of 254 keeps its period and one of 255 loses it; from 256 on, the limit leaves room for
  // the longest text and its period.
  std::size_t tailLimit = text.size() > kShortLine ? kReportLength + 1 : kShortLine;
  lineBuffer = "#ERROR: ";
  // Width 1 adds no zeros, so code 2 shows as "2", where a log line shows the status as "002".
  lineBuffer += padNumber(code, 1).view();
  lineBuffer += ' ';
  std::size_t head = lineBuffer.size();
  lineBuffer += text;
  lineBuffer += '.';
  return lineBuffer.view().substr(0, head + tailLimit);
}

void debugLog(std::string_view text) {
  platform::TimeValue now = platform::currentTime();
  state.runTime = clockText(now.hour, now.minute, now.second);
  writeLogLine(formatLogLine(state.runTime.view(), state.status, text));
}

void reportError(std::uint8_t code, std::string_view text) {
  // With `debug` set the report is written even under `noError`.
  if (!settings.noError || settings.debug) {
    std::string_view line = formatErrorLine(code, text);
    if (channel == LogChannel::closed) {
      // Without a log the report goes to the console, where -noerror can silence it.
      platform::consoleWrite(line);
      platform::consoleLineEnd();
      platform::consoleFlush();
    } else {
      writeLogLine(line);
    }
  }
  // Later errors replace `status` but not firstError, so the first cause stays known.
  if (state.firstError == 0) state.firstError = code;
  state.status = code;
}

// Takes a plain view because a PathText would already have cut the path to the allowed length, and
// the check could never fail.
bool pathFits(std::string_view path, std::string_view what) {
  if (path.size() <= kPathLength) return true;
  ReportText text("path longer than ");
  text += padNumber(static_cast<std::int32_t>(kPathLength), 0).view();
  text += " bytes in ";
  text += what;
  text += ": ";
  // The path goes last, so if the report overflows, the cut takes the path's end and not the
  // explanation.
  text += path;
  reportError(kPathTooLong, text.view());
  return false;
}

}  // namespace gleanor::diag
