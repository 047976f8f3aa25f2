// The output file: opened once before the search, header copied in front,
// footer behind, closed and handed on for the netmail.
#pragma once

#include <string_view>

#include "platform/text_file.h"

namespace gleanor::output {

platform::TextFile& outputText();

void openOutput();
void closeOutput();
void writeHeader();
void writeFooter();

// The output names that stand for devices, not files: "" (standard output),
// "CON" and "NUL" in any case.
bool isDeviceName(std::string_view name);
// True when `name` is an existing plain file (no device, directory, console
// name or wildcard): the only kind of output file that is ever erased.
bool isErasableFile(std::string_view name);

}  // namespace gleanor::output
