// SPDX-License-Identifier: MIT
// The output file: opened once before the search, header copied in front,
// footer behind, closed and handed on for the netmail.
#pragma once

#include <string_view>

#include "platform/text_file.h"

namespace gleanor::output {

platform::TextFile& outputText();

// Refuses (kSameFile) an output that is a file the run reads, before anything
// is erased or written; then opens it and writes the header.
void openOutput();
// Writes the footer and closes the output; a failed write is reported here,
// once, naming the output.
void closeOutput();
void writeHeader();
void writeFooter();

// A failed write to the output file (a full disk), left pending by the write:
// takes it, keeps its code for the report of closeOutput and stops the run with
// it. True when there was one. Called before a result is fetched for a read,
// so that the failure is not taken for one of the file being read.
bool takeWriteFailure();
// True once a write to the output file has failed in this run.
bool outputFailed();

// A file the run reads: what it is ("input", "list", "header", "footer",
// "config" or "output", the body of the netmail) and its name.
struct ReadFile {
  std::string_view kind;
  std::string_view name;
};
// The file the run reads that `name` is the same file as (same device and
// inode); `kind` is empty when there is none. The output itself counts only
// with `outputToo` (for the packet).
ReadFile sameAsReadFile(std::string_view name, bool outputToo);

// The output names that stand for devices, not files: "" (standard output),
// "CON" and "NUL" in any case.
bool isDeviceName(std::string_view name);
// True when `name` is an existing plain file (no device, directory, console
// name or wildcard): the only kind of output file that is ever erased.
bool isErasableFile(std::string_view name);

}  // namespace gleanor::output
