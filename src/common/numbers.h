// SPDX-License-Identifier: MIT
// The number helpers shared by every part of the program: reading a signed
// number from option values and addresses, and the small number-to-text forms.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/short_text.h"

namespace gleanor {

// Leading blanks, an optional sign, then decimal digits or "$" and hex digits
// (either case); anything else, an empty text, or a value outside the signed
// 32-bit range gives 0.
std::int32_t numberValue(std::string_view text);

// The decimal digits of `value`, with "0" put in front until the text has
// `width` characters (at most 20 are put in front; the zeros go in front of a
// minus sign too, so -5 at width 3 gives "0-5").
ShortText<255> padNumber(std::int32_t value, int width);

// Positive values: their digits. Zero or below: negated, with a leading "0"
// when that gives a single digit (so -7 gives "07" and 0 gives "00").
ShortText<255> clockField(std::int32_t value);
// "9:05:07": the hour without a leading zero (but "00"), minute and second with two digits.
ShortText<8> clockText(std::int32_t hour, std::int32_t minute, std::int32_t second);

// Two characters: the tens digit and the units digit of `value` (0..255).
ShortText<2> twoDigits(std::uint8_t value);

}  // namespace gleanor
