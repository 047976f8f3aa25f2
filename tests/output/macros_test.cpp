// SPDX-License-Identifier: MIT
#include "output/macros.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/records.h"
#include "settings/defaults.h"

namespace gleanor::output {
namespace {

class MacrosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config::applyDefaults(platform::DateValue{1994, 3, 5, 6}, platform::TimeValue{9, 5, 7, 0});
    state.userName = "Hans Muster";
    state.userAddress = "2:240/5";
    settings.myName = "Eva Punkt";
    state.myAddress = "";
    settings.fromStrings[1] = "ZIP";
    settings.fromStrings[2] = "ARJ";
    settings.fromCount = 2;
    settings.toString = "MOD";
    state.listsSearched = 7;
    state.totalHits = 1234;
  }
};

struct MacroCase {
  const char* text;
  const char* expected;
};

TEST_F(MacrosTest, ReplacesEveryMacroInItsOrder) {
  const MacroCase cases[] = {
      {"no macro here", "no macro here"},
      {"a $ that begins no macro: $X $", "a $ that begins no macro: $X $"},
      {"$GLEANOR", "Gleanor 1.80 OS/2"},
      {"$USER4D", "2:240/5"},  // before $USER, or it would be the name followed by 4D
      {"$USER", "Hans Muster"},
      {"$USER at $USER4D", "Hans Muster at 2:240/5"},
      {"$MY4D", ""},  // an empty value removes the name
      {"[$MY4D] $MY", "[] Eva Punkt"},
      {"$FROM", "ZIP,ARJ"},
      {"$TO", "MOD"},
      {"$TOTAL", "MODTAL"},  // a name followed by further letters is replaced all the same
      {"$LISTS", "7"},
      {"$DATE", "5.3.1994"},
      {"$TIME", "9:05:07"},
      {"$NUMBER", "1234"},
      {"$user $To $number", "$user $To $number"},  // upper and lower case are distinct
      {"$TO and $TO", "MOD and MOD"},
      {"$NUMBER finds in $LISTS lists on $DATE", "1234 finds in 7 lists on 5.3.1994"},
  };
  for (const MacroCase& c : cases) {
    EXPECT_EQ(expandMacros(c.text).str(), c.expected) << "text: " << c.text;
  }
}

TEST_F(MacrosTest, FromListIsTheFirstStringAloneOrJoinedWithCommas) {
  settings.fromCount = 1;
  EXPECT_EQ(expandMacros("$FROM").str(), "ZIP");
  settings.fromStrings[1] = "abc";
  settings.fromStrings[2] = "de";
  settings.fromStrings[3] = "f";
  settings.fromCount = 3;
  EXPECT_EQ(expandMacros("$FROM").str(), "abc,de,f");
}

TEST_F(MacrosTest, ValuesMeetOnlyTheMacrosThatComeLater) {
  // A value brought in by an earlier macro is expanded by the later ones ...
  state.userName = "Mr $TO";
  settings.fromStrings[1] = "from $DATE";
  settings.fromCount = 1;
  EXPECT_EQ(expandMacros("$USER").str(), "Mr MOD");
  EXPECT_EQ(expandMacros("$FROM").str(), "from 5.3.1994");
  // ... a macro name brought in by a later one stays.
  settings.toString = "$USER";
  EXPECT_EQ(expandMacros("$TO").str(), "$USER");
}

TEST_F(MacrosTest, EachReplacementIsCutTo255) {
  settings.toString = "0123456789";
  const std::string head(250, 'a');
  EXPECT_EQ(expandMacros(head + "$TO tail").str(), head + "01234");
  // The cut comes after each single replacement: the second name is cut off
  // by the first value before its turn comes.
  const std::string lead(245, 'b');
  EXPECT_EQ(expandMacros(lead + "$TO$TO").str(), lead + "0123456789");
}

TEST_F(MacrosTest, ValueBeginningWithItsOwnNameEnds) {
  // Endless when each search restarts at the front; each name is replaced once.
  settings.toString = "$TOP";
  EXPECT_EQ(expandMacros("To: $TO and $TO.").str(), "To: $TOP and $TOP.");
  settings.toString = "$TO";
  EXPECT_EQ(expandMacros("$TO x $TO").str(), "$TO x $TO");
  // With nothing to replace the rule plays no part.
  EXPECT_EQ(expandMacros("nothing").str(), "nothing");
}

TEST_F(MacrosTest, ValueHoldingItsNameFurtherInsideGrowsUntilTheCut) {
  // Each restart finds the name one place further right, until the 255 cut
  // pushes it out.
  settings.toString = "x$TO";
  EXPECT_EQ(expandMacros("$TO").str(), std::string(253, 'x') + "$T");
  settings.toString = "<$TO>";
  EXPECT_EQ(expandMacros("$TO").str(), std::string(253, '<') + "$T");
}

// The rule as written: restart at the front after every replacement. Returns
// false when a text comes back, which makes the rule endless.
bool literalRule(std::string& text, const std::string& name, const std::string& value) {
  std::unordered_set<std::string> seen;
  for (;;) {
    if (!seen.insert(text).second) return false;
    std::size_t at = text.find(name);
    if (at == std::string::npos) return true;
    text = (text.substr(0, at) + value + text.substr(at + name.size())).substr(0, 255);
  }
}

// Every search going on behind the inserted value.
std::string forwardRule(std::string text, const std::string& name, const std::string& value) {
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t at = text.find(name, from);
    if (at == std::string::npos) break;
    text = (text.substr(0, at) + value + text.substr(at + name.size())).substr(0, 255);
    from = at + value.size();
  }
  return text;
}

std::string randomText(std::mt19937& random, const std::vector<std::string>& pieces,
                       std::size_t maxPieces) {
  std::string text;
  std::size_t count = std::uniform_int_distribution<std::size_t>(0, maxPieces)(random);
  for (std::size_t i = 0; i < count; ++i)
    text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
  return text.substr(0, 255);
}

// Every expansion that ends under the rule as written gives exactly its
// result; the endless ones give the forward result. Names that overlap
// themselves ("aa", "aba") are included: replaceAll takes any name.
TEST(ReplaceAllTest, MatchesTheLiteralRuleWhereverThatEnds) {
  struct Family {
    std::vector<std::string> names;
    std::vector<std::string> pieces;
  };
  const Family families[] = {
      {{"$TO", "$TOP", "$MY"}, {"$TO", "$T", "O", "P", "x", "$", "$TOP", "$MY", "Y"}},
      {{"a", "aa", "ab", "aba", "bab", "abb"}, {"a", "b", "ab", "ba"}},
  };
  std::mt19937 random(1994);
  int ended = 0, endless = 0;
  for (const Family& family : families) {
    for (int round = 0; round < 3000; ++round) {
      const std::string& name = family.names[std::uniform_int_distribution<std::size_t>(
          0, family.names.size() - 1)(random)];
      const std::string value = randomText(random, family.pieces, 4);
      // Short texts and texts near the 255 limit.
      const std::string text = randomText(random, family.pieces, round % 2 == 0 ? 8 : 140);
      std::string expected = text;
      if (literalRule(expected, name, value)) {
        ++ended;
      } else {
        ++endless;
        expected = forwardRule(text, name, value);
      }
      ShortText<255> actual(text);
      replaceAll(actual, name, value);
      ASSERT_EQ(actual.str(), expected)
          << "name " << name << " value " << value << " text " << text;
    }
  }
  // Both kinds were met.
  EXPECT_GT(ended, 1000);
  EXPECT_GT(endless, 100);
}

}  // namespace
}  // namespace gleanor::output
