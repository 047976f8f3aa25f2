// SPDX-License-Identifier: MIT
// The $-macros of header and footer lines.
#pragma once

#include <string_view>

#include "common/short_text.h"

namespace gleanor::output {

ShortText<255> expandMacros(std::string_view text);
void replaceAll(ShortText<255>& text, std::string_view name, std::string_view value);
// The FROM strings joined by "," without blanks ("$FROM" and the debug log).
ShortText<255> fromList();

}  // namespace gleanor::output
