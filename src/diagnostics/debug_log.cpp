#include "diagnostics/debug_log.h"

#include "common/numbers.h"
#include "platform/console.h"
#include "platform/io_result.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/text_file.h"
#include "settings/records.h"

namespace gleanor::diag {

namespace {

enum class LogChannel { closed, file, console };

platform::TextFile logFile;
LogChannel channel = LogChannel::closed;
ShortText<255> lineBuffer;

constexpr const char* kLogName = "GLEANOR2.DEB";

void writeLogLine(std::string_view line) {
  switch (channel) {
    case LogChannel::file:
      platform::writeTextLine(logFile, line);
      break;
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
  if (channel == LogChannel::file) platform::closeText(logFile);
  if (settings.overwrite) {
    platform::deleteFile(kLogName);
    platform::fetchIoResult();
    platform::createText(logFile, kLogName);
  } else {
    platform::openTextAppend(logFile, kLogName);
  }
  state.ioCode = static_cast<std::uint16_t>(platform::fetchIoResult());
  if (state.ioCode != 0) {
    channel = LogChannel::console;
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
  channel = LogChannel::closed;
  state.debugOpen = false;
}

std::string_view formatLogLine(std::string_view time, std::uint8_t status, std::string_view text) {
  lineBuffer = "db ";
  lineBuffer += time;
  lineBuffer += " EL=";
  lineBuffer += padNumber(status, 3).view();
  lineBuffer += ' ';
  lineBuffer += text;
  return lineBuffer.view();
}

std::string_view formatErrorLine(std::uint8_t code, std::string_view text) {
  ShortText<255> tail(text);
  tail += '.';
  lineBuffer = "#ERROR: ";
  lineBuffer += padNumber(code, 1).view();
  lineBuffer += ' ';
  // The line holds the whole text and period; only they are bound to 255 together.
  static char wide[8 + 4 + 255 + 1];
  std::size_t n = 0;
  for (char c : lineBuffer.view()) wide[n++] = c;
  for (char c : tail.view()) wide[n++] = c;
  return std::string_view(wide, n);
}

void debugLog(std::string_view text) {
  platform::TimeValue now = platform::currentTime();
  state.runTime = clockField(now.hour).view();
  state.runTime += ':';
  state.runTime += clockField(-now.minute).view();
  state.runTime += ':';
  state.runTime += clockField(-now.second).view();
  writeLogLine(formatLogLine(state.runTime.view(), state.status, text));
}

void reportError(std::uint8_t code, std::string_view text) {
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
  if (state.firstError == 0) state.firstError = code;
  state.status = code;
}

}  // namespace gleanor::diag
