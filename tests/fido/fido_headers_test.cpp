// SPDX-License-Identifier: MIT
#include "fido/fido_headers.h"

#include <gtest/gtest.h>

#include <string>

namespace gleanor::fido {
namespace {

// Holds the text and byte builders to known answers: addresses read from text, hexadecimal words,
// the 20-byte date and the two binary headers. The address, word and date tests walk tables of
// input and expected result. The header tests build a header from literal values and compare it at
// fixed offsets, reading words low byte first through one helper. No state is shared, so the tests
// can run in any order.
unsigned wordAt(const std::uint8_t* bytes, std::size_t offset) {
  return bytes[offset] | (bytes[offset + 1] << 8);
}

struct AddressCase {
  const char* text;
  std::uint16_t zone, net, node, point;
};

// A part that is missing or not a number reads as 0 with no sign of failure in the result. "$"
// starts a hexadecimal number with digits in either letter case: $F0 is 240 and $a is 10.
TEST(ParseAddress, ReadsEachPartAsTheTextStands) {
  const AddressCase cases[] = {
      {"2:240/5.1", 2, 240, 5, 1},
      {"2:240/5", 2, 240, 5, 0},
      {"2:240/5.", 2, 240, 5, 0},   // an empty point is 0
      {"240/5", 0, 240, 5, 0},      // no zone
      {"2:240", 2, 0, 240, 0},      // without "/" the rest is the node
      {"2:2x0/5.1", 2, 0, 5, 1},    // letters spoil only their own part
      {"2:240/5 ", 2, 240, 0, 0},   // a trailing blank spoils the node
      {"2:65776/5", 2, 240, 5, 0},  // 65536 + 240 keeps its low 16 bits
      {"2:-1/5", 2, 65535, 5, 0},   // a negative number keeps its low 16 bits too
      {"$10:$F0/$a.1", 16, 240, 10, 1},
      {"2:240/5.1.3", 2, 240, 5, 0},  // the point is all after the first "."
      {"", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    FidoAddress a = parseAddress(c.text);
    EXPECT_EQ(a.zone, c.zone);
    EXPECT_EQ(a.net, c.net);
    EXPECT_EQ(a.node, c.node);
    EXPECT_EQ(a.point, c.point);
  }
}

// Leading zeros are kept, so a net and a node can be joined to an eight-digit packet name: net 240
// and node 7 make 00F00007.
TEST(HexWord, FourUpperCaseDigits) {
  const std::pair<std::uint16_t, const char*> cases[] = {
      {0, "0000"}, {240, "00F0"}, {5, "0005"}, {0xABCD, "ABCD"}, {65535, "FFFF"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(hexWord(value).view(), text) << value;
}

TEST(FidoDateText, TwentyBytesEndingInZero) {
  struct Case {
    platform::DateValue date;
    platform::TimeValue time;
    std::string text;
  };
  // The explicit length 20 keeps the closing 00; built from the literal alone, the string would
  // stop at 19 characters. Hundredths are dropped, not rounded: 7 seconds and 99 hundredths give
  // 07.
  const Case cases[] = {
      {{2000, 1, 1, 6}, {0, 0, 5, 0}, std::string("01 Jan 00  00:00:05\0", 20)},
      {{1994, 1, 5, 3}, {13, 45, 7, 99}, std::string("05 Jan 94  13:45:07\0", 20)},
      {{2031, 12, 31, 3}, {23, 59, 59, 0}, std::string("31 Dec 31  23:59:59\0", 20)},
      // An unreadable clock (every part 0) still gives 20 bytes.
      {{0, 0, 0, 0}, {0, 0, 0, 0}, std::string("00 ??? 00  00:00:00\0", 20)},
  };
  for (const auto& c : cases) {
    ShortText<255> text = fidoDateText(c.date, c.time);
    EXPECT_EQ(text.size(), 20u);
    EXPECT_EQ(text.str(), c.text);
  }
}

TEST(PacketHeader, EveryFieldLowByteFirst) {
  FidoAddress origin{2, 240, 5, 1};
  FidoAddress destination{1, 0x1234, 0x0567, 0};
  PacketHeader h = buildPacketHeader(origin, destination, {2000, 1, 1, 6}, {23, 59, 58, 57});
  const std::uint8_t* b = h.bytes.data();
  ASSERT_EQ(h.bytes.size(), 58u);

  // The year counts from 1900 and the month from 0, so January 2000 gives 100 and 0.
  const std::pair<std::size_t, unsigned> words[] = {
      {0, 5},   {2, 0x0567},  {4, 100},     {6, 0},    {8, 1},       {10, 23}, {12, 59},
      {14, 58}, {16, 57},     {18, 2},      {20, 240}, {22, 0x1234}, {34, 2},  {36, 1},
      {38, 0},  {40, 0x0001}, {44, 0x0001}, {46, 2},   {48, 1},      {50, 1},  {52, 0},
  };
  for (const auto& [offset, value] : words) EXPECT_EQ(wordAt(b, offset), value) << offset;
  EXPECT_EQ(b[1 + 22], 0x12);  // the high byte of a word comes second
  EXPECT_EQ(b[24], 0);
  EXPECT_EQ(b[25], 0);
  for (std::size_t i = 26; i < 34; ++i) EXPECT_EQ(b[i], 0) << "password byte " << i;
  // These two bytes hold their 1 with the high byte first, unlike the words at 40 and 44; wordAt
  // would read 256 here.
  EXPECT_EQ(b[42], 0);
  EXPECT_EQ(b[43], 1);
  for (std::size_t i = 54; i < 58; ++i) EXPECT_EQ(b[i], 0) << "product data byte " << i;
}

TEST(PacketHeader, YearOfTheNineteenHundreds) {
  PacketHeader h = buildPacketHeader({}, {}, {1994, 12, 31, 6}, {0, 0, 0, 0});
  EXPECT_EQ(wordAt(h.bytes.data(), 4), 94u);
  EXPECT_EQ(wordAt(h.bytes.data(), 6), 11u);
  EXPECT_EQ(wordAt(h.bytes.data(), 8), 31u);
}

TEST(MessageHeader, TypeAddressesAndAttribute) {
  MessageHeader h = buildMessageHeader({2, 240, 5, 1}, {1, 100, 200, 0});
  // The nodes (5, 200) come before the nets (240, 100), and the attribute 0x1001 lies as 01 10.
  // The zones and the point have no place in these 14 bytes.
  const std::uint8_t expected[14] = {2, 0, 5, 0, 200, 0, 240, 0, 100, 0, 0x01, 0x10, 0, 0};
  ASSERT_EQ(h.bytes.size(), 14u);
  for (std::size_t i = 0; i < 14; ++i) EXPECT_EQ(h.bytes[i], expected[i]) << i;
}

}  // namespace
}  // namespace gleanor::fido
