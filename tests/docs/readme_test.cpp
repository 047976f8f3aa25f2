// SPDX-License-Identifier: MIT
// The README tried as a new user would: every command in its ```console
// blocks (a line "$ command") runs, in order, in one copy of examples/, with
// the built gleanor first on the PATH, and prints what the README shows below
// it. What a UTF-8 terminal shows is compared: the program runs in the C
// locale and its code page 437 output is converted here, carriage returns
// dropped, trailing blanks of each line and trailing empty lines ignored.
// Only the clock of the run may differ: in a line that shows a time of day,
// the dates and times stand for any.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "install/tool_support.h"
#include "support/run_gleanor.h"

namespace gleanor::testing {
namespace {

namespace fs = std::filesystem;

struct ShownCommand {
  int line = 0;          // line of the README that holds it
  std::string command;   // without the "$ "
  std::string expected;  // the lines shown below it
};

std::vector<ShownCommand> consoleCommands(const std::string& readme) {
  std::vector<ShownCommand> commands;
  std::stringstream lines(readme);
  std::string line;
  bool inConsole = false;
  bool inOtherBlock = false;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (line.rfind("```", 0) == 0) {
      if (inConsole || inOtherBlock) {
        inConsole = inOtherBlock = false;
      } else if (line == "```console") {
        inConsole = true;
      } else {
        inOtherBlock = true;
      }
      continue;
    }
    if (!inConsole) continue;
    if (line.rfind("$ ", 0) == 0) {
      commands.push_back({number, line.substr(2), ""});
    } else if (!commands.empty()) {
      commands.back().expected += line + "\n";
    }
  }
  return commands;
}

std::string cp437ToUtf8(const std::string& bytes) {
  iconv_t converter = iconv_open("UTF-8", "CP437");
  if (converter == reinterpret_cast<iconv_t>(-1)) return bytes;
  std::string out(bytes.size() * 3 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char* to = out.data();
  std::size_t outLeft = out.size();
  iconv(converter, &in, &inLeft, &to, &outLeft);
  iconv_close(converter);
  out.resize(out.size() - outLeft);
  return out;
}

// Drops carriage returns, trailing blanks of each line and trailing empty lines.
std::string normalized(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) {
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// In a line that shows a time of day, every date and time becomes a mark.
std::string withoutClock(const std::string& text) {
  static const std::regex time(R"(\b\d{1,2}:\d\d:\d\d\b)");
  static const std::regex date(R"(\b\d{1,2}\.\d{1,2}\.\d{4}\b)");
  std::stringstream stream(text);
  std::string line, out;
  while (std::getline(stream, line)) {
    if (std::regex_search(line, time)) {
      line = std::regex_replace(line, time, "<time>");
      line = std::regex_replace(line, date, "<date>");
    }
    out += line + "\n";
  }
  return out;
}

// One bash script for all commands, so that each sees the files the ones
// before it made and "$?" keeps its meaning; a marker line follows each.
std::string scriptFor(const std::vector<ShownCommand>& commands, const std::string& binDirectory) {
  std::string script = "exec 2>&1 </dev/null\n";
  script += "export PATH='" + binDirectory + "':\"$PATH\" LC_ALL=C\n";
  script += "unset GLEANPAR\n";
  for (std::size_t i = 0; i < commands.size(); ++i) {
    script += commands[i].command + "\n";
    script +=
        "gleanor_rc=$?; printf '\\n@@@ %d @@@\\n' " + std::to_string(i) + "; (exit $gleanor_rc)\n";
  }
  return script;
}

std::vector<std::string> outputsOf(const std::string& all, std::size_t count) {
  std::vector<std::string> outputs;
  std::size_t start = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::string marker = "\n@@@ " + std::to_string(i) + " @@@\n";
    std::size_t at = all.find(marker, start);
    if (at == std::string::npos) break;
    outputs.push_back(all.substr(start, at - start));
    start = at + marker.size();
  }
  return outputs;
}

TEST(Readme, EveryConsoleCommandPrintsWhatTheReadmeShows) {
  std::string bash = findTool("bash");
  ASSERT_FALSE(bash.empty());
  std::string readme = readFile(std::string(GLEANOR_SOURCE_DIR) + "/README.md");
  std::vector<ShownCommand> commands = consoleCommands(readme);
  ASSERT_FALSE(commands.empty()) << "no \"$ \" lines in ```console blocks of README.md";

  TempDir dir;
  fs::copy(std::string(GLEANOR_SOURCE_DIR) + "/examples", dir.path(), fs::copy_options::recursive);
  std::string binDirectory = fs::path(GLEANOR_BINARY).parent_path().string();
  dir.write(".readme-commands.sh", scriptFor(commands, binDirectory));
  RunResult run = runTool(bash, {"--noprofile", "--norc", ".readme-commands.sh"}, dir.path());
  std::vector<std::string> outputs = outputsOf(run.out, commands.size());
  ASSERT_EQ(outputs.size(), commands.size()) << "the commands stopped early:\n"
                                             << run.out << run.err;

  for (std::size_t i = 0; i < commands.size(); ++i) {
    std::string shown = withoutClock(normalized(commands[i].expected));
    // A command that converts with iconv itself prints what the terminal shows.
    bool convertsItself = commands[i].command.find("iconv -f CP437 -t UTF-8") != std::string::npos;
    std::string printed =
        withoutClock(normalized(convertsItself ? outputs[i] : cp437ToUtf8(outputs[i])));
    EXPECT_EQ(printed, shown) << "README.md line " << commands[i].line << ": $ "
                              << commands[i].command;
  }
}

// The extraction itself, on a small README of its own.
TEST(Readme, ConsoleBlocksAloneAreTakenAndOutputBelongsToItsCommand) {
  std::string text =
      "Intro\n"
      "```sh\n$ make demo\n```\n"
      "```console\n"
      "$ echo one\n"
      "one\n"
      "$ true\n"
      "$ echo $?\n"
      "0\n"
      "```\n"
      "$ not in a block\n";
  std::vector<ShownCommand> commands = consoleCommands(text);
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0].command, "echo one");
  EXPECT_EQ(commands[0].expected, "one\n");
  EXPECT_EQ(commands[0].line, 6);
  EXPECT_EQ(commands[1].expected, "");
  EXPECT_EQ(commands[2].command, "echo $?");
  EXPECT_EQ(commands[2].expected, "0\n");
}

TEST(Readme, OnlyTheClockOfTheRunMayDiffer) {
  EXPECT_EQ(withoutClock("made on 16.12.2026 at 14:05:36\n"),
            withoutClock("made on 5.3.1994 at 9:05:07\n"));
  // A list date alone is compared as it stands.
  EXPECT_NE(withoutClock(" 2:240/5  -  <12.03.1994>\n"),
            withoutClock(" 2:240/5  -  <16.12.2026>\n"));
  EXPECT_EQ(normalized("a  \r\n\r\nb\r\n\r\n\r\n"), "a\n\nb\n");
}

}  // namespace
}  // namespace gleanor::testing
