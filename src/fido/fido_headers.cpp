// SPDX-License-Identifier: MIT
#include "fido/fido_headers.h"

#include "common/numbers.h"

namespace gleanor::fido {

namespace {

// The masks keep numbers inside a 16-bit field by wrapping, not clamping: 65537 becomes 1.
std::uint16_t lowWord(std::string_view text) {
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(numberValue(text)) & 0xFFFFu);
}

// The offset is not checked, so offset + 1 must stay below N. 0x1234 at offset 0 is stored as 34
// 12, and bits above the sixteenth are dropped.
template <std::size_t N>
void putWord(std::array<std::uint8_t, N>& bytes, std::size_t offset, std::uint32_t value) {
  bytes[offset] = static_cast<std::uint8_t>(value & 0xFFu);
  bytes[offset + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFFu);
}

}  // namespace

// Works from the left, cutting off each part with its separator, so a later search sees only what
// remains. "2:240/1120.5" gives zone 2, net 240, node 1120, point 5; without the "/", the number
// before the dot is read as the node and net stays 0.
FidoAddress parseAddress(std::string_view text) {
  FidoAddress address;
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    address.zone = lowWord(std::string_view());
  } else {
    address.zone = lowWord(text.substr(0, colon));
    text.remove_prefix(colon + 1);
  }
  std::size_t slash = text.find('/');
  if (slash != std::string_view::npos) {
    address.net = lowWord(text.substr(0, slash));
    text.remove_prefix(slash + 1);
  }
  std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) {
    address.node = lowWord(text);
  } else {
    address.node = lowWord(text.substr(0, dot));
    address.point = lowWord(text.substr(dot + 1));
  }
  return address;
}

bool namesNode(std::string_view text) {
  std::size_t colon = text.find(':');
  // The slash counts only behind the colon, so "1/2:3" names no node.
  std::string_view rest = colon == std::string_view::npos ? text : text.substr(colon + 1);
  if (rest.find('/') == std::string_view::npos) return false;
  FidoAddress address = parseAddress(text);
  // One nonzero part is enough: "2:240/0" passes, "2:0/0" does not.
  return address.net != 0 || address.node != 0;
}

// The array starts zeroed, so offsets not written here go out as 0.
PacketHeader buildPacketHeader(const FidoAddress& origin, const FidoAddress& destination,
                               const platform::DateValue& date, const platform::TimeValue& time) {
  PacketHeader header;
  auto& b = header.bytes;
  putWord(b, 0, origin.node);
  putWord(b, 2, destination.node);
  putWord(b, 4, static_cast<std::uint32_t>(date.year - 1900));
  // Months count from 0 here, January being 0, whereas fidoDateText takes them from 1.
  putWord(b, 6, static_cast<std::uint32_t>(date.month - 1));
  putWord(b, 8, static_cast<std::uint32_t>(date.day));
  putWord(b, 10, static_cast<std::uint32_t>(time.hour));
  putWord(b, 12, static_cast<std::uint32_t>(time.minute));
  putWord(b, 14, static_cast<std::uint32_t>(time.second));
  // The baud field carries the hundredths of the same clock reading.
  putWord(b, 16, static_cast<std::uint32_t>(time.hundredths));
  putWord(b, 18, 2);
  putWord(b, 20, origin.net);
  putWord(b, 22, destination.net);
  putWord(b, 34, origin.zone);
  putWord(b, 36, destination.zone);
  // The capability word and its copy hold the same value, not a byte-swapped copy.
  putWord(b, 40, 0x0001);
  b[43] = 1;
  putWord(b, 44, 0x0001);
  // The zones stand here a second time, after offsets 34 and 36; both pairs must agree.
  putWord(b, 46, origin.zone);
  putWord(b, 48, destination.zone);
  putWord(b, 50, origin.point);
  putWord(b, 52, destination.point);
  return header;
}

// Zones and points have no field here; the packet writer's control lines carry them in the message
// text.
MessageHeader buildMessageHeader(const FidoAddress& origin, const FidoAddress& destination) {
  MessageHeader header;
  auto& b = header.bytes;
  putWord(b, 0, 2);
  putWord(b, 2, origin.node);
  putWord(b, 4, destination.node);
  putWord(b, 6, origin.net);
  putWord(b, 8, destination.net);
  // Private plus return-receipt request.
  putWord(b, 10, attributeBits.front() + attributeBits.back());
  return header;
}

// Leading zeros stay, 240 giving "00F0", so net and node together always fill eight characters of
// the packet's name.
ShortText<4> hexWord(std::uint16_t value) {
  char text[4] = {hexDigits[(value >> 12) & 0xF], hexDigits[(value >> 8) & 0xF],
                  hexDigits[(value >> 4) & 0xF], hexDigits[value & 0xF]};
  return ShortText<4>(std::string_view(text, 4));
}

ShortText<255> fidoDateText(const platform::DateValue& date, const platform::TimeValue& time) {
  ShortText<255> text = twoDigits(static_cast<std::uint8_t>(date.day));
  text += ' ';
  // A month outside 1-12 (an unreadable clock) must not index outside the table;
  // it keeps the text at its 20 bytes.
  if (date.month >= 1 && date.month <= 12)
    text += monthNames.substr(static_cast<std::size_t>(date.month - 1) * 3, 3);
  else
    text += "???";
  text += ' ';
  int year = date.year % 100;
  // The remainder of a negative year is negative; adding 100 keeps the value within 0-99 before
  // the narrowing cast.
  if (year < 0) year += 100;
  text += twoDigits(static_cast<std::uint8_t>(year));
  text += "  ";
  text += twoDigits(static_cast<std::uint8_t>(time.hour));
  text += ':';
  text += twoDigits(static_cast<std::uint8_t>(time.minute));
  text += ':';
  text += twoDigits(static_cast<std::uint8_t>(time.second));
  // The packet writer adds no terminator after the date, so this counted byte must be part of the
  // text.
  text += '\0';
  return text;
}

}  // namespace gleanor::fido
