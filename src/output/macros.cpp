// SPDX-License-Identifier: MIT
// The $-macros of header and footer lines: plain text replacement, macro by
// macro in a fixed order, every result cut to 255 characters.
#include "output/macros.h"

#include <cstring>

#include "common/numbers.h"
#include "common/records.h"

namespace gleanor::output {

namespace {

// One replacement of the first occurrence of `name` at or behind `from`.
// Returns the position of the occurrence, or npos when there is none.
std::size_t replaceFirst(ShortText<255>& text, std::size_t from, std::string_view name,
                         std::string_view value) {
  std::size_t at = text.view().find(name, from);
  if (at == std::string_view::npos) return at;
  ShortText<255> result(text.view().substr(0, at));
  result += value;
  result += text.view().substr(at + name.size());
  text = result;
  return at;
}

// Every occurrence replaced once, each search going on behind the value just
// inserted: ends for every value.
void replaceForward(ShortText<255>& text, std::string_view name, std::string_view value) {
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t at = replaceFirst(text, from, name, value);
    if (at == std::string_view::npos) return;
    from = at + value.size();
  }
}

bool sameText(const ShortText<255>& a, const ShortText<255>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// Each search starts again at the front, so text brought in by the value is
// searched too. A value that begins with the name makes that endless (the
// occurrence found next is the one just inserted); the steps are then bound to
// come back to a text they had before. The repetition is watched for (Brent's
// cycle detection, one saved text); when it shows, the line is expanded once
// more from the start with every search going on behind the inserted value, so
// "$TO" with the TO string "$TOP" gives "$TOP". Every expansion that ends by
// itself gives exactly its own result.
void replaceAll(ShortText<255>& text, std::string_view name, std::string_view value) {
  if (name.empty()) return;  // an empty name would be found everywhere
  const ShortText<255> original = text;
  ShortText<255> saved = text;
  std::size_t power = 1;
  std::size_t length = 0;
  for (;;) {
    if (replaceFirst(text, 0, name, value) == std::string_view::npos) return;
    if (sameText(text, saved)) break;
    if (++length == power) {
      saved = text;
      power *= 2;
      length = 0;
    }
  }
  text = original;
  replaceForward(text, name, value);
}

ShortText<255> fromList() {
  ShortText<255> list(settings.fromStrings[1].view());
  for (int i = 2; i <= settings.fromCount && i <= kMaxFromStrings; ++i) {
    list += ',';
    list += settings.fromStrings[i].view();
  }
  return list;
}

ShortText<255> expandMacros(std::string_view text) {
  ShortText<255> line(text);
  // A line without "$" holds no macro; most header lines are like that.
  if (line.view().find('$') == std::string_view::npos) return line;
  // "$USER4D" before "$USER" and "$MY4D" before "$MY": the longer name first.
  replaceAll(line, "$GLEANOR", kProgramTitle);
  replaceAll(line, "$USER4D", state.userAddress.view());
  replaceAll(line, "$USER", state.userName.view());
  replaceAll(line, "$MY4D", state.myAddress.view());
  replaceAll(line, "$MY", settings.myName.view());
  replaceAll(line, "$FROM", fromList().view());
  replaceAll(line, "$TO", settings.toString.view());
  replaceAll(line, "$LISTS", padNumber(state.listsSearched, 1).view());
  replaceAll(line, "$DATE", state.runDate.view());
  replaceAll(line, "$TIME", state.runTime.view());
  replaceAll(line, "$NUMBER", padNumber(state.totalHits, 1).view());
  return line;
}

}  // namespace gleanor::output
