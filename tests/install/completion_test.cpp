// SPDX-License-Identifier: MIT
// The bash completion: sourced into a real bash, asked as bash asks it while
// the user presses Tab.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "install/tool_support.h"
#include "settings/option_parser.h"
#include "support/run_gleanor.h"

namespace gleanor::testing {
namespace {

const std::string kCompletion = std::string(GLEANOR_SOURCE_DIR) + "/completion/gleanor";

// What the completion offers for the words typed so far (the last one is being completed).
std::set<std::string> complete(const TempDir& dir, const std::vector<std::string>& typed) {
  std::string words = "'" + std::string(GLEANOR_BINARY) + "'";
  for (const std::string& word : typed) words += " '" + word + "'";
  std::string script = "source '" + kCompletion + "' && COMP_WORDS=(" + words +
                       ") && COMP_CWORD=" + std::to_string(typed.size()) +
                       " && _gleanor && printf '%s\\n' \"${COMPREPLY[@]}\"";
  RunResult result = runTool(findTool("bash"), {"-c", script}, dir.path(), {{"LC_ALL", "C"}});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  std::set<std::string> offered;
  std::stringstream lines(result.out);
  std::string line;
  while (std::getline(lines, line))
    if (!line.empty()) offered.insert(line);
  return offered;
}

TEST(BashCompletion, OffersTheOptionWordsOfTheOptionTable) {
  if (findTool("bash").empty()) GTEST_SKIP() << "bash is not installed";
  TempDir dir;
  EXPECT_EQ(complete(dir, {"-fr"}), (std::set<std::string>{"-frame", "-from"}));
  EXPECT_EQ(complete(dir, {"-list", "L.LST", "-no"}),
            (std::set<std::string>{"-nocase", "-node", "-noerror"}));
  std::set<std::string> every(complete(dir, {"-"}));
  std::set<std::string> table;
  for (std::string_view word : config::optionWords()) table.insert(std::string(word));
  table.insert({"--help", "--version"});
  EXPECT_EQ(every, table);
}

TEST(BashCompletion, OffersFilesBehindOptionsThatNameOne) {
  if (findTool("bash").empty()) GTEST_SKIP() << "bash is not installed";
  TempDir dir;
  dir.write("NODES.LST", "");
  dir.write("NOTES.TXT", "");
  dir.write("OUT/KEEP", "");
  // The option word is matched by its first four letters in any case, as the program does.
  EXPECT_EQ(complete(dir, {"-LISTE", "NO"}), (std::set<std::string>{"NODES.LST", "NOTES.TXT"}));
  EXPECT_EQ(complete(dir, {"-pktpath", ""}), (std::set<std::string>{"OUT"}));
  EXPECT_EQ(complete(dir, {"-from", "NO"}), (std::set<std::string>{"NODES.LST", "NOTES.TXT"}));
}

}  // namespace
}  // namespace gleanor::testing
