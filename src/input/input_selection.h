// SPDX-License-Identifier: MIT
// The list file and the choice of the next input file: its name, directory,
// date, node address, and the open file itself.
#pragma once

#include <string_view>

#include "common/short_text.h"
#include "platform/text_file.h"

namespace gleanor::input {

// The input file being searched (open from selectNextInput to closeInputFile).
platform::TextFile& inputText();

void openListFile();
void selectNextInput();
void closeInputFile();
// A file whose search stopped the loop is left open; this closes it without a
// word (no log line, no console sign), as nothing is read from it any more.
void releaseInputFile();
void closeListFile();

// The node address derived from a file name with the four digit counts
// (zone, net, node, point); empty when the name does not begin with a digit.
ShortText<20> nodeFromFileName(std::string_view fileName, const std::uint16_t digits[4]);

}  // namespace gleanor::input
