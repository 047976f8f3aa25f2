// SPDX-License-Identifier: MIT
// The pending result of file operations. Every file operation leaves a result
// code; a failure stays pending until fetched. While one is pending, text reads
// and writes (console and debug log included) do nothing and end-of-file tests
// of text files report the end; byte-file operations, directory changes,
// deletions and closes still act. A later failure replaces a pending one.
#pragma once

namespace gleanor::platform {

// The codes the program uses (the host's errno is mapped onto them).
enum ResultCode : int {
  rcOk = 0,
  rcFileNotFound = 2,
  rcPathNotFound = 3,
  rcTooManyOpenFiles = 4,
  rcAccessDenied = 5,
  rcNoMoreFiles = 18,
  rcReadError = 100,
  rcWriteError = 101,
  rcFileNotOpen = 103,
  rcNotOpenForInput = 104,
  rcNotOpenForOutput = 105,
};

// Returns the pending result (0 when none) and clears it.
int fetchIoResult();
// True while a failure is pending.
bool ioResultPending();
// Records the result of an operation: a non-zero code becomes the pending one.
void noteIoResult(int code);

// Maps an errno value of the host onto the codes above. `whileWriting` and
// `whileReading` pick 101 or 100 for errors that have no code of their own.
int resultFromErrno(int err, bool whileReading = false, bool whileWriting = false);

}  // namespace gleanor::platform
