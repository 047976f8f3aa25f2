// SPDX-License-Identifier: MIT
#include "output/headings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/line_store.h"
#include "common/records.h"
#include "settings/defaults.h"

namespace gleanor::output {
namespace {

// Checks the heading that insertHeading puts in front of the lines of a block in the global store.
// Settings and state choose its form: one "^=====" line, a "#XP#" node line, or a three-line
// frame. Each test sets them, fills the store, calls insertHeading and compares the stored lines.
// fill clears the store first, so headings of earlier passes do not pile up, while settings last
// until the test changes them.
class HeadingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config::applyDefaults(platform::DateValue{1994, 3, 5, 6}, platform::TimeValue{9, 5, 7, 0});
  }
  void fill(std::initializer_list<const char*> lines) {
    clearStore(state.store);
    for (const char* line : lines) appendLine(state.store, line);
  }
  // The store counts its lines from 1, so the loop runs up to and including count.
  std::vector<std::string> contents() const {
    std::vector<std::string> lines;
    for (std::size_t k = 1; k <= state.store.count; ++k) lines.push_back(state.store.at(k).str());
    return lines;
  }
};

TEST_F(HeadingsTest, PlainHeadingWithAndWithoutDate) {
  settings.fileListMode = true;
  state.listNode = "1:2/3";
  fill({"FILE1.ZIP  a file"});
  insertHeading();
  EXPECT_EQ(contents(), (std::vector<std::string>{"^===== *1:2/3* =====", "FILE1.ZIP  a file"}));

  // The prefix brings its own trailing blank, which parts the date from the closing "=====".
  state.datePrefix = "<5.3.1994> ";
  fill({"X"});
  insertHeading();
  EXPECT_EQ(contents(), (std::vector<std::string>{"^===== *1:2/3* <5.3.1994> =====", "X"}));
}

TEST_F(HeadingsTest, NameIsTheNodeOrTheInputFileBehindItsFirstSeparator) {
  struct NameCase {
    bool fileListMode;
    const char* inputFile;
    const char* expected;
  };
  // Only the part up to the first separator goes, not the whole directory, and either slash
  // counts: "lists/a\b.txt" becomes "a\b.txt". "C:\" leaves an empty name, and the heading is
  // still inserted.
  const NameCase cases[] = {
      {false, "LIST.TXT", "LIST.TXT"},
      {false, "C:\\FILES\\LISTS\\LIST.TXT", "FILES\\LISTS\\LIST.TXT"},
      {false, "/home/fido/list.txt", "home/fido/list.txt"},
      {false, "lists/a\\b.txt", "a\\b.txt"},
      {false, "C:\\", ""},
      {true, "C:\\FILES\\LIST.TXT", "2:240/5"},
  };
  state.listNode = "2:240/5";
  for (const NameCase& c : cases) {
    settings.fileListMode = c.fileListMode;
    state.inputFile = c.inputFile;
    fill({"line"});
    insertHeading();
    EXPECT_EQ(state.store.at(1).str(), std::string("^===== *") + c.expected + "* =====")
        << c.inputFile;
  }
}

TEST_F(HeadingsTest, RequestDatNodeLineHasNoMarkerAndNoDate) {
  settings.fileListMode = true;
  settings.xpFormat = true;
  state.datePrefix = "<5.3.1994> ";
  state.listNode = "2:240/5";
  fill({"FILE1.ZIP"});
  insertHeading();
  EXPECT_EQ(contents(), (std::vector<std::string>{"#XP#2:240/5", "FILE1.ZIP"}));
  // An empty node leaves the bare "#XP#" mark; the line itself is not dropped.
  state.listNode = "";
  fill({"FILE1.ZIP"});
  insertHeading();
  EXPECT_EQ(contents(), (std::vector<std::string>{"#XP#", "FILE1.ZIP"}));
}

// The corner, line and side characters of each style, in code page 437:
// top-left, horizontal, top-right, vertical, bottom-left, bottom-right.
TEST_F(HeadingsTest, FramedHeadingInEveryStyle) {
  const std::string styles[8] = {
      "\x2B\x2D\x2B\x7C\x2B\x2B", "\xDA\xC4\xBF\xB3\xC0\xD9", "\xC9\xCD\xBB\xBA\xC8\xBC",
      "\xD6\xC4\xB7\xBA\xD3\xBD", "\xD5\xCD\xB8\xB3\xD4\xBE", "\x2A\x2A\x2A\x2A\x2A\x2A",
      "\xFE\xFE\xFE\xFE\xFE\xFE", "\xB0\xB0\xB0\xB0\xB0\xB0",
  };
  settings.framed = true;
  state.inputFile = "C:\\LISTS\\NODE.TXT";
  for (int style = 1; style <= 8; ++style) {
    const std::string& s = styles[style - 1];
    settings.frameStyle = static_cast<std::uint8_t>(style);
    fill({"P", "Q"});
    insertHeading();
    // The text is filled up to 78 characters so that the closing side is the 79th: 4 + 14 + 5 = 23
    // characters here, then 55 blanks.
    std::string name = " " + s.substr(3, 1) + "  LISTS\\NODE.TXT  -  ";
    name += std::string(78 - name.size(), ' ') + s[3];
    // The frame adds three lines, and the first line of the block gets a "^" of its own. The top
    // line is 80 long only because of its "^"; without it all three are 79 wide.
    const std::vector<std::string> expected = {
        "^ " + s.substr(0, 1) + std::string(76, s[1]) + s[2],
        name,
        " " + s.substr(4, 1) + std::string(76, s[1]) + s[5],
        "^P",
        "Q",
    };
    EXPECT_EQ(contents(), expected) << "style " << style;
    EXPECT_EQ(contents()[0].size(), 80u);
    EXPECT_EQ(contents()[1].size(), 79u);
    EXPECT_EQ(contents()[2].size(), 79u);
  }
}

TEST_F(HeadingsTest, FramedNameLineWithDateAndWithoutRoomForPadding) {
  settings.framed = true;
  settings.frameStyle = 1;
  settings.fileListMode = true;
  state.listNode = "2:240/5";
  state.datePrefix = "<5.3.1994> ";
  fill({"P"});
  insertHeading();
  std::string name = " |  2:240/5  -  <5.3.1994> ";
  name += std::string(78 - name.size(), ' ') + "|";
  EXPECT_EQ(state.store.at(2).str(), name);

  // A text of 78 characters or more before the closing side gets no blanks.
  settings.fileListMode = false;
  state.datePrefix = "";
  // With the 9 fixed characters these give texts of 77, 78 and 84: one blank, none, and none with
  // the side pushed out to place 85.
  for (std::size_t length : {68u, 69u, 75u}) {
    const std::string file(length, 'N');
    state.inputFile = file;
    fill({"P"});
    insertHeading();
    const std::string text = " |  " + file + "  -  ";
    // The comparison comes first because the unsigned difference would wrap round for a text
    // longer than 78.
    const std::string padding(text.size() < 78 ? 78 - text.size() : 0, ' ');
    EXPECT_EQ(state.store.at(2).str(), text + padding + "|") << length;
  }
  EXPECT_EQ(state.store.at(2).size(), 4u + 75u + 5u + 1u);
}

}  // namespace
}  // namespace gleanor::output
