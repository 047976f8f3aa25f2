// SPDX-License-Identifier: MIT
#include "common/line_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gleanor {
namespace {

// Exercises the line store through its free functions: a test fills the fixture's store, changes
// it and compares what is left. Places run from 1 to the store's count, and contents() copies them
// in that order into plain strings, so one comparison covers both the lines and their number.
std::vector<std::string> contents(const LineStore& store) {
  std::vector<std::string> lines;
  for (std::size_t k = 1; k <= store.count; ++k) lines.push_back(store.at(k).str());
  return lines;
}

class LineStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { allocateStore(store); }
  void fill(std::initializer_list<const char*> lines) {
    // Clearing first lets a test call fill() again and start from an empty store.
    clearStore(store);
    for (const char* line : lines) appendLine(store, line);
  }
  LineStore store;
};

TEST_F(LineStoreTest, InsertAtFrontMovesPendingLinesBack) {
  fill({"P", "Q"});
  std::string_view one[] = {"S"};
  insertAtFront(store, one, 1);
  EXPECT_EQ(contents(store), (std::vector<std::string>{"S", "P", "Q"}));

  fill({"P"});
  std::string_view three[] = {"X", "Y", "Z"};
  insertAtFront(store, three, 3);
  EXPECT_EQ(contents(store), (std::vector<std::string>{"X", "Y", "Z", "P"}));

  clearStore(store);
  insertAtFront(store, three, 3);
  EXPECT_EQ(contents(store), (std::vector<std::string>{"X", "Y", "Z"}));
}

TEST_F(LineStoreTest, RestartWithLastKeepsOnlyTheLastLine) {
  fill({"P", "Q", "R"});
  restartWithLast(store);
  EXPECT_EQ(contents(store), (std::vector<std::string>{"R"}));
  fill({"P"});
  restartWithLast(store);
  EXPECT_EQ(contents(store), (std::vector<std::string>{"P"}));
}

TEST_F(LineStoreTest, KeepsWholeLinesAndNeverWritesPastItsLastPlace) {
  std::string longLine(255, 'x');
  fill({longLine.c_str()});
  EXPECT_EQ(store.at(1).size(), 255u);
  // One line is already in, so these 300 run past the last place and the count has to stop at
  // kPlaces.
  for (int i = 0; i < 300; ++i) appendLine(store, "more");
  EXPECT_EQ(store.count, LineStore::kPlaces);
  std::string_view one[] = {"S"};
  insertAtFront(store, one, 1);
  EXPECT_EQ(store.count, LineStore::kPlaces);
  // With the store full, the front insert of S must not push out the long line in place 1.
  EXPECT_EQ(store.at(1).view(), longLine);
  dropLast(store);
  appendLine(store, "last");
  EXPECT_EQ(store.at(LineStore::kPlaces).view(), "last");
}

}  // namespace
}  // namespace gleanor
