// SPDX-License-Identifier: MIT
#include "output/block_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/line_store.h"
#include "common/records.h"
#include "output/output_file.h"
#include "platform/console.h"
#include "platform/io_result.h"
#include "platform/text_file.h"
#include "settings/defaults.h"
#include "support/run_gleanor.h"

namespace gleanor::output {
namespace {

// The writer writes to the output file of a temporary directory; the console
// (standard error) is captured where the listing matters.
class BlockWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config::applyDefaults(platform::DateValue{1994, 3, 5, 6}, platform::TimeValue{9, 5, 7, 0});
    platform::fetchIoResult();
    path = dir.file("REQUEST.DAT");
    state.outputFile = path;
    platform::createText(outputText(), path);
    ASSERT_EQ(platform::fetchIoResult(), 0);
  }
  void TearDown() override {
    platform::closeText(outputText());
    platform::fetchIoResult();
  }
  void fill(const std::vector<std::string>& lines) {
    clearStore(state.store);
    for (const std::string& line : lines) appendLine(state.store, line);
  }
  // Runs the writer and returns what it showed on the console.
  std::string writeCapturingConsole() {
    platform::consoleFlush();
    ::testing::internal::CaptureStderr();
    writeBlock();
    platform::consoleFlush();
    return ::testing::internal::GetCapturedStderr();
  }
  std::string fileBytes() {
    platform::flushText(outputText());
    return gleanor::testing::readFile(path);
  }
  void setRequestDatForm() {
    settings.xpFormat = true;
    settings.fileListMode = true;
    state.singleLine = true;
  }

  gleanor::testing::TempDir dir;
  std::string path;
};

TEST_F(BlockWriterTest, EmptyStoreWritesNothing) {
  clearStore(state.store);
  EXPECT_EQ(writeCapturingConsole(), "");
  EXPECT_EQ(fileBytes(), "");
  EXPECT_EQ(state.store.count, 0u);
  EXPECT_TRUE(state.firstWrite);
}

TEST_F(BlockWriterTest, PlainFormMarkersAndEmptyLines) {
  struct PlainCase {
    bool ignoreEmpty;
    bool singleLine;
    bool startedBefore;
    std::vector<std::string> lines;
    std::string expected;
  };
  const PlainCase cases[] = {
      // Empty lines before the first non-empty line of the run are dropped.
      {false, false, false, {"", "", "A", "", "B"}, "A\r\n\r\nB\r\n"},
      {false, false, true, {"", "C"}, "\r\nC\r\n"},
      // Each leading "^" is a blank line, also before the output has started.
      {false, false, false, {"^^A", "B"}, "\r\n\r\nA\r\nB\r\n"},
      {false, false, false, {"", "^", "X"}, "\r\nX\r\n"},
      // "^" alone is not empty: a blank line, then the empty rest once started.
      {false, false, true, {"A", "^", "B"}, "A\r\n\r\n\r\nB\r\n"},
      {true, false, true, {"A", "", "^", "B"}, "A\r\n\r\n\r\nB\r\n"},
      {false, true, true, {"A", "", "B"}, "A\r\nB\r\n"},
  };
  for (const PlainCase& c : cases) {
    SetUp();
    settings.ignoreEmpty = c.ignoreEmpty;
    state.singleLine = c.singleLine;
    state.outputStarted = c.startedBefore;
    fill(c.lines);
    EXPECT_EQ(writeCapturingConsole(), "");
    EXPECT_EQ(fileBytes(), c.expected) << c.lines.front();
    EXPECT_EQ(state.store.count, 0u);
    EXPECT_TRUE(state.outputStarted);
    TearDown();
  }
}

TEST_F(BlockWriterTest, PlainFormRemovesTheMarkersInTheStore) {
  fill({"^^Heading", "line"});
  writeBlock();
  EXPECT_EQ(state.store.at(1).str(), "Heading");
  EXPECT_FALSE(state.firstWrite);
  // A block without a marker leaves firstWrite alone.
  SetUp();
  fill({"line"});
  writeBlock();
  EXPECT_TRUE(state.firstWrite);
}

TEST_F(BlockWriterTest, RequestDatFormWithConsoleListing) {
  setRequestDatForm();
  state.listNode = "2:240/5";
  fill({"#XP#2:240/5", "FILE1.ZIP  Eine Datei", "  Fortsetzung", "FILE2.ARJ Noch eine", " weiter"});
  EXPECT_EQ(writeCapturingConsole(),
            " \r\nNode 2:240/5 hat das/die File(s): \r\n   FILE1.ZIP  \r\n   FILE2.ARJ ");
  EXPECT_EQ(fileBytes(), "2:240/5\r\nFILE1.ZIP FILE2.ARJ ");
  EXPECT_EQ(state.requestLine.str(), "FILE1.ZIP FILE2.ARJ ");
  EXPECT_FALSE(state.firstWrite);
  EXPECT_EQ(state.store.count, 0u);

  // The same node again: no new "Node " line. A new node: its line once.
  fill({"FILE3.LZH x"});
  EXPECT_EQ(writeCapturingConsole(), " \r\n   FILE3.LZH ");
  state.listNode = "1:2/3";
  fill({"A.ZIP x", "B.ZIP"});
  EXPECT_EQ(writeCapturingConsole(),
            " \r\nNode 1:2/3 hat das/die File(s): \r\n   A.ZIP  \r\n   B.ZIP ");
  EXPECT_EQ(state.shownNode.str(), "1:2/3");
}

TEST_F(BlockWriterTest, RequestDatFormNodeLineEmptiesTheNameLine) {
  setRequestDatForm();
  state.requestLine = std::string(240, 'x');
  fill({"#XP#", "NAME.ZIP"});
  writeCapturingConsole();
  // An empty node gives an empty line, and no "Node " line (it equals the
  // empty node shown so far).
  EXPECT_EQ(fileBytes(), "\r\nNAME.ZIP ");
  EXPECT_EQ(state.requestLine.str(), "NAME.ZIP ");
}

TEST_F(BlockWriterTest, NoListingForConsoleOrStandardOutput) {
  setRequestDatForm();
  settings.waitKey = true;
  state.screenLines = 30;  // would pause at once if pauses were made
  state.listNode = "2:240/5";
  for (const char* name : {"CON", ""}) {
    state.outputFile = name;
    fill({"#XP#2:240/5", "FILE1.ZIP x"});
    EXPECT_EQ(writeCapturingConsole(), "") << "output '" << name << "'";
  }
  EXPECT_EQ(state.screenLines, 30);
  EXPECT_EQ(fileBytes(), "2:240/5\r\nFILE1.ZIP 2:240/5\r\nFILE1.ZIP ");
}

TEST_F(BlockWriterTest, RequestDatNameLinesStayBelow254Characters) {
  setRequestDatForm();
  std::vector<std::string> lines;
  std::vector<std::string> names;
  for (int i = 1; i <= 21; ++i) {
    std::string name =
        "FILE" + std::string(4 - std::to_string(i).size(), '0') + std::to_string(i) + ".ZIP";
    ASSERT_EQ(name.size(), 12u);
    names.push_back(name + " ");
    lines.push_back(name + "  description");
  }
  fill(lines);
  writeCapturingConsole();
  std::string first;
  for (int i = 0; i < 19; ++i) first += names[i];
  ASSERT_EQ(first.size(), 247u);
  // The 20th would make 260: it stands on a line of its own, and the line
  // that the 21st opens counts it.
  EXPECT_EQ(fileBytes(), first + "\r\n" + names[19] + "\r\n" + names[20]);
  EXPECT_EQ(state.requestLine.str(), names[19] + names[20]);
}

TEST_F(BlockWriterTest, FullLineWithoutBlankGivesAnEmptyName) {
  setRequestDatForm();
  state.listNode = "1:1/1";
  const std::string full(255, 'X');
  const std::string almost(254, 'Y');
  fill({"#XP#1:1/1", full, "NEXT.ZIP x", almost});
  EXPECT_EQ(writeCapturingConsole(),
            " \r\nNode 1:1/1 hat das/die File(s): \r\n    \r\n   NEXT.ZIP  \r\n   " + almost + " ");
  // 254 characters and the added blank make a name of 255 that needs a line of its own.
  EXPECT_EQ(fileBytes(), "1:1/1\r\nNEXT.ZIP \r\n" + almost + " \r\n");
}

// The key is fed through standard input (a pipe that ends after one byte), so
// that the wait never blocks.
class FedStandardInput {
 public:
  explicit FedStandardInput(const std::string& bytes) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    if (::write(fds[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return;
    ::close(fds[1]);
    saved_ = ::dup(0);
    ::dup2(fds[0], 0);
    ::close(fds[0]);
  }
  ~FedStandardInput() {
    if (saved_ < 0) return;
    ::dup2(saved_, 0);
    ::close(saved_);
  }
  FedStandardInput(const FedStandardInput&) = delete;
  FedStandardInput& operator=(const FedStandardInput&) = delete;

 private:
  int saved_ = -1;
};

TEST_F(BlockWriterTest, PausesAfterAPageOfListedLines) {
  setRequestDatForm();
  settings.waitKey = true;
  state.listNode = "2:240/5";
  std::vector<std::string> lines = {"#XP#2:240/5"};
  for (int i = 1; i <= 30; ++i) lines.push_back("F" + std::to_string(i) + ".ZIP x");
  fill(lines);
  std::string console;
  {
    FedStandardInput key("k");
    console = writeCapturingConsole();
  }
  const std::string pause = "    [Taste]\b\b\b\b\b\b\b       ";
  // The "Node " line and 22 names make 23 listed lines: the page is full.
  const std::size_t at = console.find(pause);
  ASSERT_NE(at, std::string::npos) << console;
  EXPECT_TRUE(console.substr(0, at).ends_with("   F22.ZIP "));
  EXPECT_TRUE(console.substr(at + pause.size()).starts_with(" \r\n   F23.ZIP "));
  EXPECT_EQ(console.find(pause, at + 1), std::string::npos);
  // Eight names listed since the pause.
  EXPECT_EQ(state.screenLines, 9);
}

TEST_F(BlockWriterTest, NameWithANewNodeLineCountsTwice) {
  setRequestDatForm();
  settings.waitKey = true;
  state.screenLines = 22;
  state.listNode = "3:3/3";
  fill({"#XP#3:3/3", "A.ZIP"});
  std::string console;
  {
    FedStandardInput key("k");
    console = writeCapturingConsole();
  }
  EXPECT_EQ(console,
            " \r\nNode 3:3/3 hat das/die File(s): \r\n   A.ZIP     [Taste]\b\b\b\b\b\b\b       ");
  EXPECT_EQ(state.screenLines, 1);
}

}  // namespace
}  // namespace gleanor::output
