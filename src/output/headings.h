// SPDX-License-Identifier: MIT
// The heading put in front of the first find of an input file: plain, framed
// (eight styles), or the REQUEST.DAT node line.
#pragma once

#include <string_view>

#include "common/short_text.h"

namespace gleanor::output {

// The six characters of each frame style: top-left, horizontal, top-right,
// vertical, bottom-left, bottom-right (code page 437).
inline constexpr int kFrameStyles = 8;
extern const char frameTable[kFrameStyles][7];

// The name a heading shows: the node in file-list mode, else the input file
// without the part up to and including its first directory separator.
PathText headingName();

void insertHeading();

}  // namespace gleanor::output
