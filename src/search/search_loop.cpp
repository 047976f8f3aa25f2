// SPDX-License-Identifier: MIT
#include "search/search_loop.h"

#include <array>
#include <cstring>

#include "common/line_store.h"
#include "common/numbers.h"
#include "common/records.h"
#include "diagnostics/debug_log.h"
#include "input/input_selection.h"
#include "output/block_writer.h"
#include "output/headings.h"
#include "output/output_file.h"
#include "platform/console.h"
#include "platform/io_result.h"
#include "platform/text_file.h"
#include "search/approx_match.h"
#include "search/approx_scan.h"
#include "search/string_set.h"

namespace gleanor::search {

namespace {

// A set of bytes as 256 flags.
using ByteSet = std::array<bool, 256>;

constexpr ByteSet makeSet(std::initializer_list<std::pair<int, int>> ranges) {
  ByteSet set{};
  for (auto [from, to] : ranges)
    for (int c = from; c <= to; ++c) set[static_cast<std::size_t>(c)] = true;
  return set;
}

// The bytes with which an entry line of a file list can begin.
constexpr ByteSet kFileNameChars = makeSet({{0x21, 0x21},
                                            {0x30, 0x39},
                                            {0x41, 0x5A},
                                            {0x5F, 0x5F},
                                            {0x61, 0x7A},
                                            {0x81, 0x81},
                                            {0x84, 0x84},
                                            {0x8E, 0x8E},
                                            {0x94, 0x94},
                                            {0x99, 0x9A},
                                            {0xF0, 0xF0}});
// The bytes that start a new entry in the names sub-mode.
constexpr ByteSet kEntryStartChars = makeSet({{0x21, 0x21},
                                              {0x30, 0x39},
                                              {0x41, 0x5A},
                                              {0x5F, 0x5F},
                                              {0x61, 0x7A},
                                              {0x80, 0xA7},
                                              {0xF0, 0xF0}});

constexpr char kActivitySigns[] = "\xFA\xF9\xFE\xB0\xB1\xB2\xB1\xB0\xFE\xF9";

// Lines pending before a find is certain leave this many places free, so that a
// heading (up to three lines) and a separator always fit when the find comes.
constexpr std::size_t kReserveForFind = 4;

bool inSet(const ByteSet& set, char c) {
  return set[static_cast<unsigned char>(c)];
}

// A line that begins like an MS-DOS file name: a name character first, and its
// first "." at position 2 to 12.
bool isEntryLine(std::string_view line) {
  if (line.empty() || !inSet(kFileNameChars, line[0])) return false;
  std::size_t dot = line.substr(0, 12).find('.');
  return dot != std::string_view::npos && dot >= 1;
}

bool beginsWithBlanks(std::string_view line, std::size_t n) {
  if (line.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (line[i] != ' ') return false;
  return true;
}

bool containsExact(std::string_view text, std::string_view pattern) {
  if (pattern.empty() || pattern.size() > text.size()) return false;
  return memmem(text.data(), text.size(), pattern.data(), pattern.size()) != nullptr;
}

// The fast road: off only for tests that compare it with the plain road.
bool fastRoadWanted = true;
// The FROM strings, built once per input file for the look-ahead: exact, or
// approximate with -levenshtein (an exact hit is an approximate one too).
StringSet fromSet;
ApproxSet approxSet;
// The FROM strings once more for the test of one line, compared exactly as
// the plain road's one-string-at-a-time test does (with -nocase the line is
// already upper-cased): one scan of the line instead of one per string.
StringSet lineSet;
bool lineSetReady = false;

// With -levenshtein the candidate lines of a block are found all at once and
// handed out one look-ahead after the other, while the reader is in that block.
struct ApproxCandidates {
  static constexpr std::size_t kCapacity = 512;
  bool valid = false;
  std::uint64_t block = 0;         // the reader's block number
  const char* wholeEnd = nullptr;  // end of the whole lines of that block
  const char* from = nullptr;      // where the list begins
  std::size_t complete = 0;        // the list holds every candidate line before from + complete
  std::size_t count = 0;
  std::size_t next = 0;
  std::size_t at[kCapacity];  // places from `from`, in order
};
ApproxCandidates approxCandidates;

// The first place in the whole lines `block` (the unread part of the reader's
// block) where a substring within a pattern's limit ends; npos when none.
std::size_t firstApproxCandidate(const platform::TextFile& input, std::string_view block) {
  ApproxCandidates& c = approxCandidates;
  const char* here = block.data();
  const char* wholeEnd = here + block.size();
  for (int round = 0; round < 2; ++round) {
    if (!c.valid || c.block != input.blocksRead || c.wholeEnd != wholeEnd || here < c.from) {
      c.valid = true;
      c.block = input.blocksRead;
      c.wholeEnd = wholeEnd;
      c.from = here;
      c.complete =
          findApproxCandidates(approxSet, block, c.at, ApproxCandidates::kCapacity, c.count);
      c.next = 0;
    }
    while (c.next < c.count && c.from + c.at[c.next] < here) ++c.next;
    if (c.next < c.count && c.at[c.next] < c.complete)
      return static_cast<std::size_t>(c.from + c.at[c.next] - here);
    if (c.from + c.complete >= wholeEnd) return std::string_view::npos;
    c.valid = false;  // the list ended before the block: scan again from here
  }
  return findFirstApprox(approxSet, block);
}

// The start of the line that holds position `pos` of the block: just behind
// the last line end before it, or 0.
std::size_t lineStartBefore(std::string_view block, std::size_t pos) {
  std::size_t end = findLastLineEnd(block.substr(0, pos));
  return end == std::string_view::npos ? 0 : end + 1;
}

// What a line that is no hit does to the pending lines, whatever they were
// before it: nothing certain, empties them, or leaves itself alone in them.
enum class LineEffect { unknown, clears, restarts };

// The FROM test: a hit of any string. All exact tests come first; the
// approximate test only runs when none of them hits.
bool fromHit(std::string_view text) {
  const Settings& s = settings;
  if (lineSetReady) {
    if (findFirstString(lineSet, text) != std::string_view::npos) return true;
  } else {
    for (int j = 1; j <= s.fromCount; ++j)
      if (containsExact(text, s.fromStrings[j].view())) return true;
  }
  if (s.levenshtein)
    for (int j = 1; j <= s.fromCount; ++j)
      if (approxFind(text, s.fromStrings[j].view())) return true;
  return false;
}

bool toHit(std::string_view text) {
  if (containsExact(text, settings.toString.view())) return true;
  return settings.levenshtein && approxFind(text, settings.toString.view());
}

LineEffect effectOfMiss(std::string_view line) {
  const Settings& s = settings;
  if (line.empty()) return LineEffect::unknown;  // an empty line stays pending
  if (!s.fileListMode) return LineEffect::clears;
  if (!s.commentMode)
    return inSet(kEntryStartChars, line[0]) ? LineEffect::restarts : LineEffect::unknown;
  if (isEntryLine(line)) return LineEffect::restarts;
  return beginsWithBlanks(line, 12) ? LineEffect::unknown : LineEffect::clears;
}

diag::ReportText withInputName(std::string_view text) {
  diag::ReportText message(text);
  message += state.inputFile.view();
  return message;
}

// Makes room before a line is added to the store. Lines of a find that is
// certain are written out early, in order, as the 200-line rule does; lines
// that may still become part of a find give up the oldest pending empty line,
// or else the oldest line behind the first (the entry line of a file list).
constexpr std::size_t kEarlyWriteLines = 200;

void makeRoom(bool findIsCertain) {
  LineStore& store = state.store;
  if (findIsCertain) {
    if (store.full()) output::writeBlock();
    return;
  }
  while (store.count + 1 > LineStore::kPlaces - kReserveForFind) {
    std::size_t drop = 0;
    for (std::size_t k = 1; k <= store.count; ++k)
      if (store.at(k).empty()) {
        drop = k;
        break;
      }
    if (drop == 0) drop = store.count >= 2 ? 2 : 1;
    for (std::size_t k = drop; k < store.count; ++k) store.at(k) = store.at(k + 1);
    --store.count;
  }
}

struct FileSearch {
  platform::TextFile& input;
  ShortText<255> held;  // a line read but not yet examined
  bool hasHeld = false;
  std::uint8_t activity = 0;
  bool endThisFile = false;
  bool fastRoad = false;           // FROM strings the block scan knows, no activity signs
  std::size_t plainDue = 0;        // lines the plain passes take before the next look ahead
  std::uint64_t wholeOfBlock = 0;  // the reader's block whose whole lines end at lastWholeEnd
  const char* lastWholeEnd = nullptr;

  bool exhausted() { return !hasHeld && platform::atEndText(input); }

  // Looks ahead in the block read for the next line that may hold a FROM
  // string, and passes over the lines before it that the plain passes would
  // only have counted and given up. Those passes would leave the pending lines
  // empty (or have them replaced by the line after), so that is all there is
  // to repeat. The lines from there up to the candidate are left to the plain
  // passes, as is everything when the state is not that simple.
  void lookAhead() {
    const Settings& s = settings;
    plainDue = 1;
    if (!fastRoad || hasHeld || state.inBlock || (s.onceOnly && state.foundAny)) return;
    std::string_view block = platform::peekTextBlock(input);
    // Whole lines only: up to the last line end of the block, found once a block.
    if (input.blocksRead != wholeOfBlock || block.data() > lastWholeEnd) {
      wholeOfBlock = input.blocksRead;
      lastWholeEnd = block.data() + lineStartBefore(block, block.size());
    }
    std::size_t whole = static_cast<std::size_t>(lastWholeEnd - block.data());
    if (whole == 0) return;
    block = block.substr(0, whole);
    // Only -lastline reads the number of a line: without it the lines passed
    // over are not counted. The exact scan counts them as it goes.
    const bool counting = s.lastLine > 0;
    std::size_t endsScanned = 0;
    std::size_t hit = s.levenshtein ? firstApproxCandidate(input, block)
                      : counting    ? findFirstString(fromSet, block, endsScanned)
                                    : findFirstString(fromSet, block);
    std::size_t stop = hit == std::string_view::npos ? whole : lineStartBefore(block, hit);

    // The last line before `stop` whose effect does not depend on the lines
    // before it: the passing over ends behind it (or in front of it, when it
    // must stay pending itself).
    std::size_t cut = 0;
    for (std::size_t end = stop; end > 0;) {
      std::size_t lineEnd = end - 1;
      if (block[lineEnd] == '\n' && lineEnd > 0 && block[lineEnd - 1] == '\r') --lineEnd;
      std::size_t start = lineStartBefore(block, lineEnd);
      std::string_view line = block.substr(start, std::min<std::size_t>(lineEnd - start, 255));
      LineEffect effect = effectOfMiss(line);
      if (effect != LineEffect::unknown) {
        cut = effect == LineEffect::clears ? end : start;
        break;
      }
      end = start;
    }

    // No line ends between `stop` and where the scan stopped; none of the
    // lines from `cut` is passed over.
    std::size_t fromCut = countLineEndsBetween(block, cut, stop);
    std::size_t candidate = hit == std::string_view::npos ? 0 : 1;
    if (counting) {
      std::size_t passed =
          s.levenshtein ? countLineEnds(block.substr(0, cut)) : endsScanned - fromCut;
      if (static_cast<std::int64_t>(state.lineNumber) + static_cast<std::int64_t>(passed) >=
          static_cast<std::int64_t>(s.lastLine)) {
        // The last line comes first: the plain passes go to it.
        if (s.lastLine > state.lineNumber)
          plainDue = static_cast<std::size_t>(s.lastLine - state.lineNumber);
        return;
      }
      state.lineNumber += static_cast<std::int32_t>(passed);
    }
    plainDue = std::max<std::size_t>(fromCut + candidate, 1);
    if (cut == 0) return;
    platform::skipTextBytes(input, cut);
    clearStore(state.store);
    state.currentLine.clear();
  }

  // Reads the next line into the store and `currentLine`; false on a read error.
  bool readIntoStore(std::string_view errorText, bool findIsCertain) {
    // A failed write of the finds is the output's failure, not this file's.
    if (output::takeWriteFailure()) return false;
    ++state.lineNumber;
    std::string_view line = platform::readTextLine(input, 255);
    int code = platform::fetchIoResult();
    makeRoom(findIsCertain);
    appendLine(state.store, line);
    state.currentLine = line;
    if (code != 0) {
      diag::reportError(static_cast<std::uint8_t>(code), withInputName(errorText).view());
      return false;
    }
    return true;
  }

  void showActivity() {
    if (!settings.waitKey && !settings.working) return;
    ++activity;
    if (activity > 199) activity = 0;
    platform::consoleWriteByte(kActivitySigns[activity / 20]);
    platform::consoleWriteByte('\b');
    platform::consoleFlush();
  }

  void skipToFirstLine() {
    if (settings.debug) {
      ShortText<255> text("? search for first line (");
      text += padNumber(settings.firstLine, 1).view();
      text += ')';
      diag::debugLog(text.view());
    }
    do {
      ++state.lineNumber;
      std::string_view line = platform::readTextLine(input, 255);
      int code = platform::fetchIoResult();
      state.currentLine = line;
      if (code != 0)
        diag::reportError(static_cast<std::uint8_t>(code),
                          withInputName("read input file ").view());
    } while (!platform::atEndText(input) && state.lineNumber != settings.firstLine &&
             state.status == kCarryOn);
    if (state.lineNumber == settings.firstLine && state.status == kCarryOn &&
        !state.currentLine.empty()) {
      held = state.currentLine;
      hasHeld = true;
    }
    state.currentLine.clear();
  }

  // Whole-line and comment sub-modes: keeps the pending entry together.
  void prepareEntryModes() {
    LineStore& store = state.store;
    ShortText<255>& line = state.currentLine;
    if (isEntryLine(line.view())) {
      if (store.count > 1) restartWithLast(store);
    } else if (store.count < 2) {
      clearStore(store);
      line.clear();
    } else if (!beginsWithBlanks(line.view(), 12)) {
      clearStore(store);
      line.clear();
    }
    if (!settings.namesOnly) {  // comment sub-mode: only the text from the column on
      std::size_t column = settings.commentColumn;
      if (line.size() < column) {
        line.clear();
      } else {
        line.eraseFront(column - 1);
      }
    }
  }

  void prepareNamesMode() {
    ShortText<255>& line = state.currentLine;
    if (!line.empty() && inSet(kEntryStartChars, line[0]) && state.store.count > 1)
      restartWithLast(state.store);
    if (isEntryLine(line.view())) {
      // A TAB ends the name as a blank does (CP/M lists put one there).
      std::size_t blank = line.view().find_first_of(" \t");
      if (blank != std::string_view::npos) line.truncate(blank);
    }
  }

  void recordFind() {
    const Settings& s = settings;
    ++state.totalHits;
    if (s.insertDate) {
      state.datePrefix = "<";
      state.datePrefix += state.fileDate.view();
      state.datePrefix += "> ";
    }
    if (!state.headingDone && s.showFound) output::insertHeading();
    if (!s.hyphenLine.empty() && (state.headingDone || (state.foundAny && !s.showFound))) {
      std::string_view hyphen = s.hyphenLine.view();
      insertAtFront(state.store, &hyphen, 1);
    }
    if (s.exclude) {
      dropLast(state.store);
      state.currentLine.clear();
    }
    state.headingDone = true;
    state.inBlock = true;
    state.foundAny = true;
  }

  // The continuation lines of a found file-list entry go with it.
  void collectContinuationLines() {
    bool runOver = false;
    do {
      readIntoStore("read input file ", true);
      const ShortText<255>& line = state.currentLine;
      if (line.empty() || !beginsWithBlanks(line.view(), 4)) {
        runOver = true;
        dropLast(state.store);
      }
    } while (!runOver && !platform::atEndText(input) && state.status == kCarryOn);
    if (runOver && !state.currentLine.empty()) {
      held = state.currentLine;
      hasHeld = true;
    }
    state.currentLine.clear();
  }

  void endOfFind() {
    const Settings& s = settings;
    if (!state.inBlock || state.status != kCarryOn || state.currentLine.empty() ||
        state.store.count < 1)
      return;
    bool closes = state.singleLine || toHit(state.currentLine.view());
    if (closes) {
      ++state.fileHits;
      state.inBlock = false;
      state.currentLine.clear();
      if (s.fileListMode) collectContinuationLines();
      if (!s.fileListMode && s.exclude) dropLast(state.store);
      output::writeBlock();
    } else {
      if (state.store.count >= kEarlyWriteLines) output::writeBlock();
      state.currentLine.clear();
    }
  }

  // One pass: one line examined.
  void pass() {
    const Settings& s = settings;
    showActivity();
    if (hasHeld) {
      makeRoom(state.inBlock);
      appendLine(state.store, held.view());
      state.currentLine = held;
      hasHeld = false;
    } else {
      readIntoStore("reading input file ", state.inBlock);
    }
    if (state.status != kCarryOn) {
      clearStore(state.store);
      return;
    }
    if (state.currentLine.empty()) return;  // stays pending: empty lines go with a find
    if (s.noCase) upperCaseInPlace(state.currentLine);
    if (!state.inBlock) {
      if (s.fileListMode) {
        if (s.commentMode) {
          prepareEntryModes();
        } else {
          prepareNamesMode();
        }
      }
      if (!fromHit(state.currentLine.view())) {
        if (!s.fileListMode) clearStore(state.store);
        state.currentLine.clear();
        return;
      }
      recordFind();
    }
    endOfFind();
  }

  bool limitReached() const {
    const Settings& s = settings;
    return (s.lastLine > 0 && state.lineNumber >= s.lastLine) ||
           (s.times > 0 && state.fileHits >= s.times);
  }

  // After a pass: the end of a single input file ends the run; in a list it
  // ends the search of this file only.
  void checkEnd() {
    if (exhausted() || limitReached()) {
      if (state.listFile.empty()) {
        state.status = 0;
      } else {
        endThisFile = true;
      }
    }
  }
};

}  // namespace

void useFastRoad(bool on) {
  fastRoadWanted = on;
}

void searchInput() {
  const Settings& s = settings;
  FileSearch search{input::inputText(), {}, false, 0, false, false, 0, 0, nullptr};
  search.fastRoad = fastRoadWanted && !s.waitKey && !s.working;
  std::array<std::string_view, kMaxFromStrings> strings;
  for (int j = 1; j <= s.fromCount; ++j)
    strings[static_cast<std::size_t>(j - 1)] = s.fromStrings[j].view();
  lineSetReady = fastRoadWanted;
  if (lineSetReady) buildStringSet(lineSet, strings.data(), s.fromCount, false);
  if (search.fastRoad) {
    if (s.levenshtein) {
      search.fastRoad = buildApproxSet(approxSet, strings.data(), s.fromCount, s.noCase);
      approxCandidates.valid = false;
    } else {
      buildStringSet(fromSet, strings.data(), s.fromCount, s.noCase);
    }
  }

  state.headingDone = false;
  state.inBlock = false;
  state.lineNumber = 0;
  ++state.listsSearched;
  clearStore(state.store);
  state.currentLine.clear();

  if (s.firstLine > 0) search.skipToFirstLine();

  if (search.exhausted() || state.status != kCarryOn) {
    if (state.listFile.empty() && state.status == kCarryOn) state.status = 0;
  } else {
    do {
      if (search.plainDue == 0) search.lookAhead();
      --search.plainDue;
      // The look-ahead may have passed over the last lines: then no line is left to examine.
      if (!search.exhausted()) search.pass();
      search.checkEnd();
    } while (!search.exhausted() && state.status == kCarryOn && !search.endThisFile &&
             !(s.onceOnly && state.foundAny && !state.inBlock));
  }

  if (s.onceOnly && state.foundAny) state.status = 0;
  if ((state.status == kCarryOn || state.status == 0) && s.xpFormat && !state.firstWrite &&
      state.headingDone) {
    platform::writeLineEnd(output::outputText());
    platform::writeLineEnd(output::outputText());
  }
  output::takeWriteFailure();
  // The next file of an archive follows, unless the output cannot take its finds.
  if (state.fromArchive && !output::outputFailed()) state.status = kCarryOn;
}

}  // namespace gleanor::search
