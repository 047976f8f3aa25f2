// The $-macros of header and footer lines.
#pragma once

#include <string_view>

#include "common/short_text.h"

namespace gleanor::output {

ShortText<255> expandMacros(std::string_view text);
void replaceAll(ShortText<255>& text, std::string_view name, std::string_view value);

}  // namespace gleanor::output
