// SPDX-License-Identifier: MIT
// The heading in front of the first find of an input file. A leading "^"
// becomes a blank line when the block writer writes the line.
#include "output/headings.h"

#include "common/line_store.h"
#include "common/records.h"

namespace gleanor::output {

const char frameTable[kFrameStyles][7] = {
    "+-+|++",
    "\xDA\xC4\xBF\xB3\xC0\xD9",
    "\xC9\xCD\xBB\xBA\xC8\xBC",
    "\xD6\xC4\xB7\xBA\xD3\xBD",
    "\xD5\xCD\xB8\xB3\xD4\xBE",
    "******",
    "\xFE\xFE\xFE\xFE\xFE\xFE",
    "\xB0\xB0\xB0\xB0\xB0\xB0",
};

namespace {

constexpr std::size_t kFrameWidth = 76;  // horizontal characters between the corners
constexpr std::size_t kNameLineWidth = 78;

// The option parser keeps the style within 1..8 (other numbers become 2);
// a record set some other way must not read outside the table.
const char* frameStyleChars() {
  int style = settings.frameStyle;
  if (style < 1 || style > kFrameStyles) style = 2;
  return frameTable[style - 1];
}

void insertFramed() {
  const char* chars = frameStyleChars();
  const char tl = chars[0], h = chars[1], tr = chars[2], v = chars[3], bl = chars[4], br = chars[5];

  ShortText<255> top("^ ");
  top += tl;
  for (std::size_t i = 0; i < kFrameWidth; ++i) top += h;
  top += tr;

  ShortText<255> middle(" ");
  middle += v;
  middle += "  ";
  middle += headingName().view();
  middle += "  -  ";
  middle += state.datePrefix.view();
  while (middle.size() < kNameLineWidth) middle += ' ';
  middle += v;

  ShortText<255> bottom(" ");
  bottom += bl;
  for (std::size_t i = 0; i < kFrameWidth; ++i) bottom += h;
  bottom += br;

  const std::string_view lines[3] = {top.view(), middle.view(), bottom.view()};
  LineStore& store = state.store;
  const std::size_t before = store.count;
  insertAtFront(store, lines, 3);
  // One blank line between the frame and the find (when the find is there).
  if (store.count == before + 3 && store.count >= 4) {
    ShortText<255> first("^");
    first += store.at(4).view();
    store.at(4) = first;
  }
}

void insertOne(std::string_view line) {
  insertAtFront(state.store, &line, 1);
}

}  // namespace

// Paths on this host may use "/" as well as "\"; the first of either ends the
// part that is left out.
PathText headingName() {
  if (settings.fileListMode) return PathText(state.listNode.view());
  std::string_view name = state.inputFile.view();
  std::size_t separator = name.find_first_of("\\/");
  if (separator != std::string_view::npos) name.remove_prefix(separator + 1);
  return PathText(name);
}

void insertHeading() {
  if (settings.framed) {
    insertFramed();
    return;
  }
  ShortText<255> line;
  if (settings.fileListMode && settings.xpFormat) {
    line = "#XP#";
    line += state.listNode.view();
  } else {
    line = "^===== *";
    line += headingName().view();
    line += "* ";
    line += state.datePrefix.view();
    line += "=====";
  }
  insertOne(line.view());
}

}  // namespace gleanor::output
