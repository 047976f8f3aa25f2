// SPDX-License-Identifier: MIT
#include "common/numbers.h"

#include <gtest/gtest.h>

#include <climits>

namespace gleanor {
namespace {

// Checks the number and short-text helpers against literal results. A text that isn't a number as
// a whole reads as 0, and so does a value outside 32 bits, so a result of 0 can't tell bad input
// from a real zero. Blanks may stand in front of a number but not behind it or after its sign.
TEST(NumberValue, ReadsSignsHexBlanksAndRejectsTheRest) {
  struct Case {
    const char* text;
    std::int32_t value;
  } cases[] = {
      {"", 0},
      {"0", 0},
      {"42", 42},
      {"  42", 42},
      {"+7", 7},
      {"-7", -7},
      {"$ff", 255},
      {"$FF", 255},
      {"-$10", -16},
      {"$", 0},
      {"-", 0},
      {"42 ", 0},
      {"4x", 0},
      {"x4", 0},
      {"2147483647", INT_MAX},
      {"2147483648", 0},
      {"-2147483648", INT_MIN},
      {"-2147483649", 0},
      {"$7FFFFFFF", INT_MAX},
      {"$80000000", 0},
      {"99999999999999999999", 0},
      {"1.5", 0},
      {" -  3", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(numberValue(c.text), c.value) << '"' << c.text << '"';
}

// The sign counts towards the width and zeros go before it: -5 has two characters, so width 3 adds
// one zero and gives 0-5.
TEST(PadNumber, PutsZerosInFrontUpToTheWidth) {
  struct Case {
    std::int32_t value;
    int width;
    const char* text;
  } cases[] = {
      {255, 3, "255"},
      {1, 3, "001"},
      {0, 1, "0"},
      {1234, 2, "1234"},
      {-5, 3, "0-5"},
      {7, 0, "7"},
      {3, 30, "000000000000000000003"},  // at most 20 zeros
  };
  for (const Case& c : cases) EXPECT_EQ(padNumber(c.value, c.width).view(), c.text);
}

// The sign selects the form and isn't shown: 7 stays 7, but -7 becomes 07.
TEST(ClockField, NegatedValuesGetTwoDigits) {
  EXPECT_EQ(clockField(7).view(), "7");
  EXPECT_EQ(clockField(13).view(), "13");
  EXPECT_EQ(clockField(-7).view(), "07");
  EXPECT_EQ(clockField(0).view(), "00");
  EXPECT_EQ(clockField(-45).view(), "45");
}

TEST(TwoDigits, TensAndUnits) {
  EXPECT_EQ(twoDigits(5).view(), "05");
  EXPECT_EQ(twoDigits(0).view(), "00");
  EXPECT_EQ(twoDigits(94).view(), "94");
}

TEST(ShortText, CutsLongerTextsWithoutNotice) {
  ShortText<5> text("abcdefgh");
  EXPECT_EQ(text.view(), "abcde");
  text = "xy";
  // Two of five places are taken, so 123 still fits and 45 is lost.
  text += "12345";
  EXPECT_EQ(text.view(), "xy123");
  ShortText<255> full(std::string(300, 'q'));
  EXPECT_EQ(full.size(), 255u);
  ShortText<3> fromOther(full);
  EXPECT_EQ(fromOther.view(), "qqq");
}

}  // namespace
}  // namespace gleanor
