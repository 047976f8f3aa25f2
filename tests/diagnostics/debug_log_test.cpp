// SPDX-License-Identifier: MIT
// The two line forms of the debug log: cut to 255 characters as they always
// were, except a text longer than that, which only a long path makes: such a
// report still names its whole file.
#include "diagnostics/debug_log.h"

#include <gtest/gtest.h>

#include <string>

namespace gleanor::diag {
namespace {

TEST(DebugLogLines, KeepTheirCutUnlessATextNamesALongerPath) {
  const std::string head = "db 9:05:07 EL=255 ";
  const std::string shortText(250, 's');
  EXPECT_EQ(formatLogLine("9:05:07", 255, shortText), (head + shortText).substr(0, 255));
  const std::string pathText = "\xAE open input file " + std::string(300, 'p');
  EXPECT_EQ(formatLogLine("9:05:07", 255, pathText), head + pathText);

  // Text and period are bound to 255 together.
  EXPECT_EQ(formatErrorLine(2, std::string(254, 'e')), "#ERROR: 2 " + std::string(254, 'e') + ".");
  EXPECT_EQ(formatErrorLine(2, std::string(255, 'e')), "#ERROR: 2 " + std::string(255, 'e'));
  const std::string report = "open input file " + std::string(kPathLength, 'p');
  EXPECT_EQ(formatErrorLine(2, report), "#ERROR: 2 " + report + ".");
  // Beyond any path the host allows a text is cut after all, its period kept.
  const std::string longest(formatErrorLine(2, report + std::string(1000, 'x')));
  EXPECT_EQ(longest.size(), 10 + kReportLength + 1);
  EXPECT_EQ(longest.back(), '.');
}

}  // namespace
}  // namespace gleanor::diag
