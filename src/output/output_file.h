// The output file: opened once before the search, header copied in front,
// footer behind, closed and handed on for the netmail.
#pragma once

#include "platform/text_file.h"

namespace gleanor::output {

platform::TextFile& outputText();

void openOutput();
void closeOutput();
void writeHeader();
void writeFooter();

}  // namespace gleanor::output
