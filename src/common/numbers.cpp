// SPDX-License-Identifier: MIT
#include "common/numbers.h"

#include <charconv>

namespace gleanor {

// Reads signed numbers from text and writes numbers as short texts. Reading gives 0 for bad input,
// so a caller cannot tell it from a real 0. The writing helpers share decimalText, and clockText
// picks between the two forms of clockField by the sign it passes.
std::int32_t numberValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  // A sign or "$" with no digit after it ends here.
  if (i >= text.size()) return 0;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return 0;
    }
    value = value * base + digit;
    // Stopping this early also keeps the next multiplication far inside 64 bits. Exactly
    // 2147483648 may pass, because with a minus sign it is the lowest valid value; without one the
    // range check below refuses it.
    if (value > 0x80000000LL) return 0;  // beyond the signed 32-bit range either way
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return 0;
  return static_cast<std::int32_t>(value);
}

namespace {
ShortText<255> decimalText(std::int64_t value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ShortText<255>(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}
}  // namespace

ShortText<255> padNumber(std::int32_t value, int width) {
  ShortText<255> digits = decimalText(value);
  // For 7 at width 3, two zeros are missing and the result is "007"; a number already wide enough
  // is returned uncut.
  int missing = width - static_cast<int>(digits.size());
  if (missing > 20) missing = 20;
  if (missing <= 0) return digits;
  ShortText<255> out;
  for (int k = 0; k < missing; ++k) out.append('0');
  out.append(digits.view());
  return out;
}

ShortText<255> clockField(std::int32_t value) {
  if (value > 0) return decimalText(value);
  // Widened before negating, since the lowest 32-bit value has no positive counterpart in 32 bits.
  ShortText<255> digits = decimalText(-static_cast<std::int64_t>(value));
  if (digits.size() == 1) {
    ShortText<255> out("0");
    out.append(digits.view());
    return out;
  }
  return digits;
}

// The hundreds are dropped: 245 gives "45".
ShortText<2> twoDigits(std::uint8_t value) {
  char text[2] = {static_cast<char>('0' + (value / 10) % 10), static_cast<char>('0' + value % 10)};
  return ShortText<2>(std::string_view(text, 2));
}

ShortText<8> clockText(std::int32_t hour, std::int32_t minute, std::int32_t second) {
  ShortText<8> text(clockField(hour).view());
  text += ':';
  // Negated to reach the padded form of clockField: minute 5 goes in as -5 and comes out as "05",
  // while 10 stays "10".
  text += clockField(-minute).view();
  text += ':';
  text += clockField(-second).view();
  return text;
}

}  // namespace gleanor
