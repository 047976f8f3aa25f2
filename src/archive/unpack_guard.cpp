// Limits, private directory and failure reports of unpacking (see unpack_guard.h).
#include "archive/unpack_guard.h"

#include <string>

#include "diagnostics/debug_log.h"
#include "platform/io_result.h"
#include "platform/private_dir.h"
#include "platform/system.h"
#include "settings/records.h"

namespace gleanor::archive {

namespace {

constexpr std::string_view kDirectoryName = "GLEANOR.DIR";

// A decimal number of at least 1 and at most `most`; 0 for anything else.
std::uint64_t positiveNumber(std::string_view text, std::uint64_t most) {
  if (text.empty() || text.size() > 19) return 0;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value >= 1 && value <= most ? value : 0;
}

std::uint64_t limitFromEnvironment(std::string_view name, std::uint64_t most, std::uint64_t fallback) {
  std::uint64_t value = positiveNumber(platform::getEnv(name), most);
  return value != 0 ? value : fallback;
}

}  // namespace

platform::UnpackLimits unpackLimits() {
  platform::UnpackLimits limits;
  limits.maxBytes = limitFromEnvironment("GLEANOR_UNPACK_MAX_BYTES", std::uint64_t{1} << 50, kDefaultMaxBytes);
  limits.maxFiles = limitFromEnvironment("GLEANOR_UNPACK_MAX_FILES", std::uint64_t{1} << 32, kDefaultMaxFiles);
  constexpr std::uint64_t kMostSeconds = 7 * 24 * 3600;
  std::uint64_t older = limitFromEnvironment("GLEANOR_PACKER_TIMEOUT", kMostSeconds, kDefaultSeconds);
  limits.seconds = static_cast<int>(limitFromEnvironment("GLEANOR_UNPACK_SECONDS", kMostSeconds, older));
  return limits;
}

bool makeTempDirectory() {
  if (platform::havePrivateDirectory()) return true;
  int code = platform::makePrivateDirectory(settings.tmpDrive.view(), kDirectoryName);
  if (code == 0) return true;
  diag::ReportText text("make directory ");
  text += tempDirectory();
  diag::reportError(static_cast<std::uint8_t>(code), text.view());
  return false;
}

PathText tempDirectory() {
  PathText path(settings.tmpDrive.view());
  if (platform::havePrivateDirectory())
    path += platform::privateDirectoryName();
  else
    path += kDirectoryName;
  return path;
}

void reportUnpackFailure(UnpackFailure failure, std::string_view archive) {
  std::uint8_t code = kPackerFailed;
  switch (failure) {
    case UnpackFailure::packerFailed: code = kPackerFailed; break;
    case UnpackFailure::memberSkipped: code = kMemberSkipped; break;
    case UnpackFailure::capPassed: code = kCapPassed; break;
    case UnpackFailure::deadlinePassed: code = kDeadlinePassed; break;
    case UnpackFailure::diskFull: code = platform::rcWriteError; break;
    case UnpackFailure::interpreterNotStarted: code = kInterpreterNotStarted; break;
  }
  diag::ReportText text;
  if (failure == UnpackFailure::interpreterNotStarted) {
    text = "start interpreter ";
    text += settings.interpreter.empty() ? std::string_view("CMD.EXE") : settings.interpreter.view();
  } else {
    text = "unpack archive ";
    text += archive;
  }
  diag::reportError(code, text.view());
}

}  // namespace gleanor::archive
