// SPDX-License-Identifier: MIT
// The macro expansion with any settings values. Each replacement must give
// what the plain rule gives (search again from the front after every
// replacement) whenever that rule ends by itself, and the forward rule
// (search on behind the inserted value) when it would go on for ever.
#include <cstdint>
#include <set>
#include <string>

#include "common/records.h"
#include "fuzz_support.h"
#include "output/macros.h"

namespace {

using gleanor::fuzz::ByteSource;

constexpr std::string_view kNames[] = {"$GLEANOR", "$USER4D", "$USER", "$MY4D", "$MY",    "$FROM",
                                       "$TO",      "$LISTS",  "$DATE", "$TIME", "$NUMBER"};

// Bytes F0..FA stand for the macro names, so that values holding names (the
// cases that can repeat for ever) are common.
std::string withNames(std::string_view bytes) {
  return gleanor::fuzz::withWords(bytes, 0xF0, kNames);
}

std::string cut(std::string text) {
  if (text.size() > 255) text.resize(255);
  return text;
}

// The plain rule; false when it comes back to a text it had (it would never end).
bool replaceFromFront(std::string& text, const std::string& name, const std::string& value) {
  std::set<std::string> seen;
  for (;;) {
    std::size_t at = text.find(name);
    if (at == std::string::npos) return true;
    if (!seen.insert(text).second) return false;
    text = cut(text.substr(0, at) + value + text.substr(at + name.size()));
  }
}

std::string replaceForward(std::string text, const std::string& name, const std::string& value) {
  std::size_t from = 0;
  for (;;) {
    std::size_t at = text.find(name, from);
    if (at == std::string::npos || from > text.size()) return text;
    text = cut(text.substr(0, at) + value + text.substr(at + name.size()));
    from = at + value.size();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using gleanor::settings;
  using gleanor::state;
  ByteSource in{data, size};
  gleanor::fuzz::resetRun();
  state.userAddress = withNames(in.text(40));
  state.userName = withNames(in.text(40));
  state.myAddress = withNames(in.text(40));
  settings.myName = withNames(in.text(40));
  settings.fromCount = in.byte() % 31;
  for (int j = 1; j <= settings.fromCount; ++j) settings.fromStrings[j] = withNames(in.text(12));
  settings.toString = withNames(in.text(40));
  state.listsSearched = in.byte();
  state.totalHits =
      static_cast<std::int32_t>(in.byte() << 24 | in.byte() << 16 | in.byte() << 8 | in.byte());
  state.runDate = withNames(in.text(10));
  state.runTime = withNames(in.text(8));
  std::string line = cut(withNames(std::string(in.rest())));

  const std::string values[] = {gleanor::kProgramTitle,
                                state.userAddress.str(),
                                state.userName.str(),
                                state.myAddress.str(),
                                settings.myName.str(),
                                gleanor::output::fromList().str(),
                                settings.toString.str(),
                                std::to_string(state.listsSearched),
                                state.runDate.str(),
                                state.runTime.str(),
                                std::to_string(state.totalHits)};

  // Macro by macro, the program's replaceAll against the rules.
  gleanor::ShortText<255> text(line);
  for (std::size_t k = 0; k < std::size(kNames); ++k) {
    std::string before = text.str();
    gleanor::output::replaceAll(text, kNames[k], values[k]);
    std::string expected = before;
    if (!replaceFromFront(expected, std::string(kNames[k]), values[k]))
      expected = replaceForward(before, std::string(kNames[k]), values[k]);
    gleanor::fuzz::checkEqual(expected, text.view(), kNames[k].data());
  }
  gleanor::fuzz::checkEqual(text.view(), gleanor::output::expandMacros(line).view(),
                            "expandMacros differs from the replacements in order");
  return 0;
}
