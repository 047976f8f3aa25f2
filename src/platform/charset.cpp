// SPDX-License-Identifier: MIT
// Code page 437 <-> UTF-8. Inside the program every text is code page 437;
// only the host boundary (console, names, environment) sees UTF-8.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/host_internal.h"

namespace gleanor::platform {

namespace {

// Unicode of the bytes 80-FF; bytes below 80 are themselves.
constexpr std::uint16_t kHighHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Decodes one UTF-8 character at text[i]; returns its length, 0 when invalid.
std::size_t decodeUtf8(std::string_view text, std::size_t i, std::uint32_t& code) {
  // Bytes are taken as unsigned, since a plain char may be negative from 80 up and would fail the
  // range tests below.
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  std::size_t length;
  // The smallest code that needs the chosen length. It exposes overlong forms: E0 80 80 decodes to
  // 0, which is below 0x800 and so invalid.
  std::uint32_t minimum;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    // Continuation bytes (80-BF) cannot lead, C0 and C1 could only start overlong forms, and F5
    // and above would pass 10FFFF.
    return 0;
  }
  // Checked before the loop, which reads up to length - 1 bytes past the lead; a sequence cut off
  // by the end of the text is invalid.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    unsigned char next = byte(i + k);
    if ((next & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 96 88 starts with 2, becomes 0x96, then 0x2588,
    // which the table holds for byte DB.
    code = (code << 6) | (next & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// The code page 437 byte of a Unicode character; -1 when it has none.
int cp437FromUnicode(std::uint32_t code) {
  if (code < 0x80) return static_cast<int>(code);
  for (int k = 0; k < 128; ++k)
    if (kHighHalf[k] == code) return 0x80 + k;
  return -1;
}

}  // namespace

namespace host {

// Writes one to three bytes without a terminating zero, so `out` needs room for three. No table
// entry is above FFFF, so a fourth is never needed. Byte 81 is U+00FC and comes out as C3 BC.
std::size_t cp437ByteToUtf8(unsigned char byte, char* out) {
  if (byte < 0x80) {
    out[0] = static_cast<char>(byte);
    return 1;
  }
  std::uint32_t code = kHighHalf[byte - 0x80];
  if (code < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code >> 6));
    out[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (code >> 12));
  out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (code & 0x3F));
  return 3;
}

// Text must hold at least one byte. On -1, `used` tells the two cases apart: 0 for invalid UTF-8,
// otherwise the length of a valid character that code page 437 lacks.
int utf8CharToCp437(std::string_view text, std::size_t& used) {
  std::uint32_t code = 0;
  used = decodeUtf8(text, 0, code);
  if (used == 0) return -1;
  return cp437FromUnicode(code);
}

// Tests the encoding only: characters without a code page 437 byte pass as well, and so does empty
// text.
bool isUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t code = 0;
    std::size_t length = decodeUtf8(text, i, code);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace host

std::string cp437ToUtf8(std::string_view text) {
  std::string result;
  result.reserve(text.size() + text.size() / 2);
  char encoded[3];
  for (char c : text)
    result.append(encoded, host::cp437ByteToUtf8(static_cast<unsigned char>(c), encoded));
  return result;
}

// All or nothing: one invalid sequence or one character without a code page 437 byte gives back
// the whole input unchanged, not a half-converted mix. Text with U+20AC in it, for instance, keeps
// its UTF-8 bytes throughout.
std::string utf8ToCp437(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t code = 0;
    std::size_t length = decodeUtf8(text, i, code);
    if (length == 0) return std::string(text);
    int byte = cp437FromUnicode(code);
    if (byte < 0) return std::string(text);
    result.push_back(static_cast<char>(byte));
    i += length;
  }
  return result;
}

namespace host {

// In a UTF-8 locale each byte has its own character, so fromHostText restores what this made. In
// other locales both pass the bytes through untouched.
std::string toHostText(std::string_view text) {
  return localeIsUtf8() ? cp437ToUtf8(text) : std::string(text);
}

std::string fromHostText(std::string_view text) {
  return localeIsUtf8() ? utf8ToCp437(text) : std::string(text);
}

}  // namespace host

}  // namespace gleanor::platform
