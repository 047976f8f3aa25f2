// SPDX-License-Identifier: MIT
// Limits, private directory and failure reports of unpacking (see unpack_guard.h).
#include "archive/unpack_guard.h"

#include <string>

#include "common/records.h"
#include "diagnostics/debug_log.h"
#include "platform/io_result.h"
#include "platform/private_dir.h"
#include "platform/system.h"

namespace gleanor::archive {

namespace {

// Makes the run's private directory when first asked, tells callers its path, and turns each kind
// of unpack failure into an exit code with one error report. Paths are built from
// settings.tmpDrive, so that setting must be complete before the first call. Both failure roads
// end in diag::reportError, which also sets the run's status.
constexpr std::string_view kDirectoryName = "GLEANOR.DIR";

}  // namespace

bool makeTempDirectory() {
  if (platform::havePrivateDirectory()) return true;
  // A non-zero result serves unchanged as the exit code. tempDirectory then falls back to the
  // fixed name, so the report can still name a path.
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
    case UnpackFailure::packerFailed:
      code = kPackerFailed;
      break;
    case UnpackFailure::memberSkipped:
      code = kMemberSkipped;
      break;
    case UnpackFailure::capPassed:
      code = kCapPassed;
      break;
    case UnpackFailure::deadlinePassed:
      code = kDeadlinePassed;
      break;
    case UnpackFailure::diskFull:
      code = platform::rcWriteError;
      break;
    case UnpackFailure::interpreterNotStarted:
      code = kInterpreterNotStarted;
      break;
  }
  diag::ReportText text;
  // Here the interpreter is at fault, so `archive` is left out of the text; CMD.EXE is named when
  // state.interpreter is empty.
  if (failure == UnpackFailure::interpreterNotStarted) {
    text = "start interpreter ";
    text += state.interpreter.empty() ? std::string_view("CMD.EXE") : state.interpreter.view();
  } else {
    text = "unpack archive ";
    text += archive;
  }
  diag::reportError(code, text.view());
}

}  // namespace gleanor::archive
