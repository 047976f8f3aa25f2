// SPDX-License-Identifier: MIT
// The block writer: writes the pending lines of the store to the output file,
// either unchanged (plain form) or as the REQUEST.DAT text for CrossPoint
// (node lines and requested file names), and lists the names on the console.
#include "output/block_writer.h"

#include "common/line_store.h"
#include "common/records.h"
#include "output/output_file.h"
#include "platform/console.h"
#include "platform/text_file.h"

namespace gleanor::output {

namespace {

constexpr std::string_view kNodeMark = "#XP#";
// A name line of the REQUEST.DAT form stays below this length.
constexpr std::size_t kRequestLineLimit = 254;
constexpr std::uint8_t kLinesPerPage = 23;

// The requested name: the line up to its first blank, and a blank. A blank
// is added within the 255-character limit first, so a full line without any
// blank gives an empty name. A TAB ends the name as a blank does (CP/M lists
// put one between name and description).
ShortText<255> requestName(const Line& line) {
  ShortText<255> padded(line.view());
  padded += ' ';
  std::size_t blank = padded.view().find_first_of(" \t");
  if (blank == std::string_view::npos) return ShortText<255>();
  ShortText<255> name(padded.view().substr(0, blank));
  name += ' ';
  return name;
}

void writeRequestName(platform::TextFile& out, const ShortText<255>& name) {
  if (state.requestLine.size() + name.size() < kRequestLineLimit) {
    platform::writeText(out, name.view());
    state.requestLine += name.view();
  } else {
    platform::writeLineEnd(out);
    platform::writeTextLine(out, name.view());
    state.requestLine = name.view();
  }
  state.firstWrite = false;
}

void listOnConsole(const ShortText<255>& name) {
  // The blank covers the activity sign that the search leaves at the cursor.
  platform::consoleWrite(" ");
  platform::consoleLineEnd();
  if (state.listNode.view() != state.shownNode.view()) {
    state.shownNode = state.listNode.view();
    ++state.screenLines;
    platform::consoleWrite("Node ");
    platform::consoleWrite(state.listNode.view());
    platform::consoleWrite(" hat das/die File(s): ");
    platform::consoleLineEnd();
  }
  platform::consoleWrite("   ");
  platform::consoleWrite(name.view());
}

void pauseWhenPageFull(bool nameShown) {
  if (nameShown) ++state.screenLines;
  if (state.screenLines <= kLinesPerPage) return;
  state.screenLines = 1;
  platform::waitForKey();
  platform::consoleFlush();
}

}  // namespace

void writeBlock() {
  LineStore& store = state.store;
  platform::TextFile& out = outputText();
  // The listing and the pauses belong to output that goes to a file: on the
  // console or the standard output the REQUEST.DAT text shows itself.
  const bool toFile = !state.outputFile.empty() && state.outputFile.view() != "CON";

  for (std::size_t i = 1; i <= store.count; ++i) {
    Line& line = store.at(i);
    if (line.empty() && (settings.ignoreEmpty || state.singleLine)) continue;

    while (!line.empty() && line[0] == '^') {
      platform::writeLineEnd(out);
      state.firstWrite = false;
      line.eraseFront(1);
    }

    if (!settings.xpFormat) {
      if (!line.empty()) state.outputStarted = true;
      if (state.outputStarted) platform::writeTextLine(out, line.view());
      continue;
    }

    // Continuation lines of an entry hold no name to request.
    while (i <= store.count && !store.at(i).empty() && store.at(i)[0] == ' ') ++i;
    bool nameShown = false;
    if (i <= store.count) {
      const Line& current = store.at(i);
      if (current.view().starts_with(kNodeMark)) {
        platform::writeTextLine(out, current.view().substr(kNodeMark.size()));
        state.firstWrite = false;
        state.requestLine.clear();
      } else {
        const ShortText<255> name = requestName(current);
        writeRequestName(out, name);
        if (toFile) {
          listOnConsole(name);
          nameShown = true;
        }
      }
    }
    if (settings.waitKey && toFile) pauseWhenPageFull(nameShown);
  }
  clearStore(store);
}

}  // namespace gleanor::output
