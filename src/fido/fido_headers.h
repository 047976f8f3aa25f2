// SPDX-License-Identifier: MIT
// FidoNet addresses and the bytes of a type-2 packet: the 58-byte packet header
// (type 2+), the 14-byte packed message header, the date text and the hex name
// parts. Pure: the clock readings are handed in by the caller.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/short_text.h"
#include "platform/system.h"

namespace gleanor::fido {

// Zone, net, node, point; a point of 0 means no point.
struct FidoAddress {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;
};

// The message attribute bits in bit order, bit 10 left out.
inline constexpr std::array<std::uint16_t, 12> attributeBits = {
    0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040, 0x0080, 0x0100, 0x0200, 0x0800, 0x1000};

// One is written after each name and the subject, three at the end of a message.
inline constexpr std::array<char, 4> zeroBytes = {0, 0, 0, 0};

// Month m (1-12) is the three characters from index 3(m-1).
inline constexpr std::string_view monthNames = "JanFebMarAprMayJunJulAugSepOctNovDec";

inline constexpr std::string_view hexDigits = "0123456789ABCDEF";

inline constexpr std::size_t packetHeaderSize = 58;
inline constexpr std::size_t messageHeaderSize = 14;
inline constexpr std::size_t fidoDateSize = 20;

// Every number in these records is stored low byte first.
struct PacketHeader {
  std::array<std::uint8_t, packetHeaderSize> bytes{};
};
struct MessageHeader {
  std::array<std::uint8_t, messageHeaderSize> bytes{};
};

// Reads zone:net/node.point; a missing or malformed part gives 0 for that part,
// and each part keeps the low 16 bits of its number.
FidoAddress parseAddress(std::string_view text);

// False when no net and node can be read from the text: it has no "/" behind
// its zone, or its net and node are both 0. A packet for such an address would
// go to, or come from, no node at all.
bool namesNode(std::string_view text);

PacketHeader buildPacketHeader(const FidoAddress& origin, const FidoAddress& destination,
                               const platform::DateValue& date, const platform::TimeValue& time);
MessageHeader buildMessageHeader(const FidoAddress& origin, const FidoAddress& destination);

// Four upper-case hex digits, most significant first.
ShortText<4> hexWord(std::uint16_t value);

// "DD Mon YY  HH:MM:SS" and a byte 00: exactly 20 bytes.
ShortText<255> fidoDateText(const platform::DateValue& date, const platform::TimeValue& time);

}  // namespace gleanor::fido
