// SPDX-License-Identifier: MIT
// make demo's script as a user sees it: on a UTF-8 terminal the frames and
// umlauts come through iconv, elsewhere the program's own code page 437 bytes;
// the script's exit-code lines always start a line of their own.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "install/tool_support.h"
#include "support/run_gleanor.h"

namespace gleanor::testing {
namespace {

TEST(Demo, ShowsTheResultsInTheTerminalsCharacterSet) {
  if (findTool("bash").empty() || findTool("iconv").empty())
    GTEST_SKIP() << "bash or iconv missing";
  struct Case {
    const char* locale;
    std::string frame;  // the top left corner of a -frame 2 box
    std::string size;   // "Größe" of an example description
  } cases[] = {
      {"C.UTF-8", "\xE2\x94\x8C",
       "Gr\xC3\xB6\xC3\x9F"
       "e"},
      {"C", "\xDA",
       "Gr\x94\xE1"
       "e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    TempDir dir;
    // Both streams on one terminal, as the user sees them.
    RunResult result = runTool(findTool("bash"),
                               {"-c", "\"$0\" \"$1\" 2>&1",
                                std::string(GLEANOR_SOURCE_DIR) + "/scripts/demo", GLEANOR_BINARY},
                               dir.path(), {{"LC_ALL", c.locale}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find(c.frame), std::string::npos);
    EXPECT_NE(result.out.find(c.size), std::string::npos);
    std::istringstream lines(result.out);
    std::string line;
    int exitLines = 0;
    while (std::getline(lines, line)) {
      std::size_t at = line.find("(exit code");
      if (at == std::string::npos) continue;
      ++exitLines;
      EXPECT_EQ(at, 0u) << line;
    }
    EXPECT_EQ(exitLines, 4);
  }
}

}  // namespace
}  // namespace gleanor::testing
