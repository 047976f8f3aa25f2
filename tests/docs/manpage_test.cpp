// SPDX-License-Identifier: MIT
// The manual page: roff that groff takes without a warning, that man renders
// from the build directory, and that documents every option the program's own
// option table holds.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "install/tool_support.h"
#include "settings/option_parser.h"
#include "support/run_gleanor.h"

namespace gleanor::testing {
namespace {

const std::string kSource = std::string(GLEANOR_SOURCE_DIR) + "/doc/gleanor.1";
const std::string kBuilt = std::string(GLEANOR_BUILD_DIR) + "/gleanor.1";

TEST(ManualPage, GroffReportsNoWarning) {
  std::string groff = findTool("groff");
  if (groff.empty()) GTEST_SKIP() << "groff is not installed";
  TempDir dir;
  RunResult checked = runTool(groff, {"-ww", "-z", "-man", kSource}, dir.path(), {{"LC_ALL", "C"}});
  EXPECT_EQ(checked.exitCode, 0);
  EXPECT_EQ(checked.err, "");
}

// The rendered page, as `man -l build/gleanor.1` shows it (plain text, as man
// writes it when its output is no terminal).
RunResult renderWithMan(const TempDir& dir) {
  return runTool(findTool("man"), {"-l", kBuilt}, dir.path(),
                 {{"LC_ALL", "C"}, {"MANWIDTH", "100"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}});
}

TEST(ManualPage, ManRendersTheBuiltCopyWithTheUsualSections) {
  if (findTool("man").empty()) GTEST_SKIP() << "man is not installed";
  TempDir dir;
  RunResult page = renderWithMan(dir);
  ASSERT_EQ(page.exitCode, 0) << page.err;
  EXPECT_EQ(page.err, "");
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "ENVIRONMENT",
                              "EXIT STATUS", "EXAMPLES", "SEE ALSO"})
    EXPECT_NE(page.out.find("\n" + std::string(section) + "\n"), std::string::npos) << section;
  EXPECT_NE(page.out.find("GLEANPAR"), std::string::npos);
}

// Every option word of the option table has its own entry in the rendered
// OPTIONS section (a line "       -name ..."), and no entry names another.
TEST(ManualPage, DocumentsEveryOptionOfTheOptionTableAndNoOther) {
  if (findTool("man").empty()) GTEST_SKIP() << "man is not installed";
  TempDir dir;
  std::set<std::string> tableOptions;
  for (std::string_view word : config::optionWords()) tableOptions.insert(std::string(word));
  ASSERT_FALSE(tableOptions.empty());

  RunResult page = renderWithMan(dir);
  ASSERT_EQ(page.exitCode, 0) << page.err;
  std::size_t from = page.out.find("\nOPTIONS\n");
  std::size_t to = page.out.find("\nFILES\n");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  std::set<std::string> pageOptions;
  std::regex entryLine(R"(^       (-[a-z?]+)(, (-[a-z?]+))?)");
  std::stringstream pageLines(page.out.substr(from, to - from));
  std::string line;
  while (std::getline(pageLines, line)) {
    std::smatch match;
    if (!std::regex_search(line, match, entryLine)) continue;
    pageOptions.insert(match[1]);
    if (match[3].matched) pageOptions.insert(match[3]);
  }
  for (const std::string& option : tableOptions)
    EXPECT_TRUE(pageOptions.count(option)) << option << " has no entry under OPTIONS";
  for (const std::string& option : pageOptions)
    EXPECT_TRUE(tableOptions.count(option)) << option << " is not an option of the program";
}

}  // namespace
}  // namespace gleanor::testing
