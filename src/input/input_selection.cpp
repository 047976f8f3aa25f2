// SPDX-License-Identifier: MIT
// The list file and the choice of the next input file: its name, directory,
// date, node address, and the open file itself.
#include "input/input_selection.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "archive/archive.h"
#include "common/numbers.h"
#include "common/records.h"
#include "diagnostics/debug_log.h"
#include "output/output_file.h"
#include "platform/console.h"
#include "platform/io_result.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace gleanor::input {

namespace {

// What a list line is, is told by its first 80 characters; a path that runs
// beyond them is read whole (up to the longest line a reader hands out).
constexpr std::size_t kListLineLength = 80;
// A "." or "=" further in than this does not make a file name or a node prefix.
constexpr std::size_t kNameFieldWidth = 30;

platform::TextFile listText;
bool listOpened = false;
std::uint64_t namesRead = 0;  // names the list has given so far

// The list read a second time, ahead of the search, for the archives it names
// next: by the same rules, but it reports nothing and stops where in doubt.
struct ListPreview {
  platform::TextFile text;
  bool opened = false;
  bool over = false;
  PathText listPath;  // as the search will have it at that line
  std::uint64_t namesRead = 0;
};
ListPreview preview;

// A TAB separates a name from what follows it as a blank does (CP/M lists).
bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trimLeadingBlanks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  return text.substr(i);
}

std::string_view upToFirstBlank(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && !isBlank(text[i])) ++i;
  return text.substr(0, i);
}

// True when the first occurrence of `c` stands at position 1..30 (0-based 0..29).
bool withinNameField(std::string_view text, char c) {
  std::size_t at = text.find(c);
  return at != std::string_view::npos && at < kNameFieldWidth;
}

// The name without its directories.
std::string_view lastComponent(std::string_view name) {
  std::size_t separator = name.find_last_of("\\/");
  return separator == std::string_view::npos ? name : name.substr(separator + 1);
}

// A list line names a file when its first word has a "." in the name field:
// counted from the start of the word, as on short DOS paths, or from the start
// of its last component, so that a directory of any depth does not hide it.
bool namesAFile(std::string_view word) {
  return withinNameField(word, '.') || withinNameField(lastComponent(word), '.');
}

diag::ReportText listReport(std::string_view text) {
  diag::ReportText message(text);
  message += state.listFile;
  return message;
}

// The directory of a "PATH=" line, ending in "\\".
std::string pathOfLine(std::string_view line, std::size_t pathAt) {
  std::string path(upToFirstBlank(line.substr(pathAt + 5)));
  if (path.empty() || path.back() != '\\') path += '\\';
  return path;
}

void setListPath(std::string_view line, std::size_t pathAt) {
  std::string path = pathOfLine(line, pathAt);
  if (!diag::pathFits(path, listReport("PATH= of list file ").view())) return;
  state.listPath = path;
  if (settings.debug) {
    diag::ReportText text(": define path = ");
    text += state.listPath;
    diag::debugLog(text.view());
  }
}

// A line that is neither a directory line nor an end line: an optional node
// prefix, then perhaps a file name.
struct FileLine {
  std::optional<std::string_view> node;  // its node prefix, when it has one
  std::string_view name;                 // empty when it names no file
};

FileLine fileLine(std::string_view line) {
  FileLine parts;
  std::string_view rest = trimLeadingBlanks(line);
  if (withinNameField(rest, '=')) {
    std::size_t eq = rest.find('=');
    parts.node = rest.substr(0, eq);
    rest = trimLeadingBlanks(rest.substr(eq + 1));
  }
  std::string_view name = upToFirstBlank(rest);
  if (namesAFile(name)) parts.name = name;
  return parts;
}

void takeFileLine(std::string_view line) {
  FileLine parts = fileLine(line);
  if (parts.node) state.listNode = *parts.node;
  std::string_view name = parts.name;
  if (name.empty()) return;
  if (diag::pathFits(name, listReport("a name of list file ").view())) state.inputFile = name;
}

// Reads list lines until one names a file, the list ends, or an error stops the run.
void readList() {
  bool lineLeft = true;
  do {
    state.inputFile.clear();
    // A list that failed to open has no lines (and asking the closed file would
    // leave a pending result that silences the report below).
    if (!listOpened || platform::atEndText(listText)) {
      lineLeft = false;
      break;
    }
    std::string_view line = platform::readTextLine(listText, platform::kLongestTextLine);
    std::string_view head = line.substr(0, kListLineLength);
    state.ioCode = static_cast<std::uint16_t>(platform::fetchIoResult());
    if (state.ioCode != 0) {
      diag::reportError(static_cast<std::uint8_t>(state.ioCode),
                        listReport("read list file ").view());
    } else if (std::size_t pathAt = head.find("PATH="); pathAt != std::string_view::npos) {
      setListPath(line, pathAt);
    } else if (head.substr(0, 3) == "---") {
      state.status = 1;
      if (settings.debug) {
        diag::ReportText text = listReport("! found --- in list file ");
        text += " and stopped";
        diag::debugLog(text.view());
      }
    } else {
      takeFileLine(line);
    }
  } while (state.inputFile.empty() && state.status == kCarryOn);

  if (!state.inputFile.empty()) {
    ++namesRead;
    state.listHadFile = true;
  } else if (!lineLeft) {
    if (!state.listHadFile)
      diag::reportError(251, listReport("could not find any filename in ").view());
    state.listFile.clear();
  }
}

// The extension is the text from the first "." of the name itself on, at most
// four characters; a partial one (".ZI", or a bare ".") still occurs in the
// table and counts. A name without "." has none.
bool namesArchive(std::string_view name) {
  std::string_view bare = lastComponent(name);
  std::size_t dot = bare.find('.');
  if (dot == std::string_view::npos) return false;
  return archive::kArchiveExtensions.find(bare.substr(dot, 4)) != std::string_view::npos;
}

// The next name the list gives after those the preview read before; false at
// the list's end, at "---", or where the search would report something.
bool previewName(std::string& name) {
  while (!preview.over && !platform::atEndText(preview.text)) {
    std::string_view line = platform::readTextLine(preview.text, platform::kLongestTextLine);
    std::string_view head = line.substr(0, kListLineLength);
    if (platform::fetchIoResult() != 0) break;
    if (std::size_t pathAt = head.find("PATH="); pathAt != std::string_view::npos) {
      std::string path = pathOfLine(line, pathAt);
      if (path.size() > kPathLength) break;
      preview.listPath = path;
    } else if (head.substr(0, 3) == "---") {
      break;
    } else if (std::string_view found = fileLine(line).name; !found.empty()) {
      if (found.size() > kPathLength) break;
      name = found;
      ++preview.namesRead;
      return true;
    }
  }
  preview.over = true;
  return false;
}

// Hands the archives the list names after the current input on to be
// unpacked ahead, as many as are wanted.
void foreseeArchives() {
  if (!listOpened || preview.over || !archive::moreArchivesWanted()) return;
  if (!preview.opened) {
    platform::openTextRead(preview.text, state.listFile.view());
    preview.opened = platform::fetchIoResult() == 0;
    if (!preview.opened) {
      preview.over = true;
      return;
    }
  }
  std::string name;
  while (archive::moreArchivesWanted() && previewName(name)) {
    if (preview.namesRead <= namesRead || !namesArchive(name)) continue;
    PathText upper(name);
    upperCaseInPlace(upper);
    archive::foreseeArchive(upper.view(), preview.listPath.view());
  }
}

// "dd.mm.yyyy" of a packed modification time.
void setFileDate(std::uint32_t packedTime) {
  platform::FileTime time = platform::unpackFileTime(packedTime);
  state.fileDate = padNumber(time.day, 2);
  state.fileDate += '.';
  state.fileDate += padNumber(time.month, 2);
  state.fileDate += '.';
  state.fileDate += padNumber(time.year, 4);
}

// The date of a named file; empty when the file is not found, so that no date
// of an earlier file is carried over.
void dateInputFile(std::string_view path) {
  platform::SearchEntry entry;
  if (platform::findFirst(path, platform::kAnyEntryMask, entry) != 0) {
    state.fileDate.clear();
    return;
  }
  setFileDate(entry.packedTime);
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

platform::TextFile& inputText() {
  static platform::TextFile file;
  return file;
}

void openListFile() {
  // A run that already failed reads no list: its first report stays its code.
  if (state.listFile.empty() || state.status != kCarryOn) return;
  platform::openTextRead(listText, state.listFile.view());
  state.ioCode = static_cast<std::uint16_t>(platform::fetchIoResult());
  if (state.ioCode != 0) {
    diag::ReportText text("open list file ");
    text += state.listFile;
    diag::reportError(static_cast<std::uint8_t>(state.ioCode), text.view());
    return;
  }
  listOpened = true;
  namesRead = 0;
  preview = ListPreview{};
  preview.listPath = state.listPath;
  if (settings.debug) {
    diag::ReportText text = diag::logText({diag::kLogOpened, " open list file "});
    text += state.listFile;
    diag::debugLog(text.view());
  }
}

void selectNextInput() {
  state.headingDone = false;
  state.fileHits = 0;
  state.listNode.clear();
  // A failure reported before (a check, the output, the list) is the run's
  // exit code; only the end of a help run is the normal end of a list run.
  if (state.status != kCarryOn) {
    if (state.status == 0) state.status = 1;
    return;
  }

  if (state.fromArchive) {
    archive::nextArchiveFile();
    if (!state.fromArchive) state.inputFile.clear();
    // The list line's node prefix applies to every file of its archive.
    if (state.fromArchive) state.listNode = archive::archiveNode();
  }
  if (!state.listFile.empty() && !state.fromArchive) readList();

  // The single input is named whole, as the shell gave it; a list line's name
  // was taken out of its line, and a file of an unpacked archive is named by
  // its directory entry. No name left: the list (or archive) is used up.
  if (state.inputFile.empty() || state.status != kCarryOn) {
    if (state.status == kCarryOn) state.status = 1;
    return;
  }
  upperCaseInPlace(state.inputFile);
  if (settings.debug) {
    diag::ReportText text(": set file = ");
    text += state.inputFile;
    diag::debugLog(text.view());
  }

  if (!state.fromArchive && (namesArchive(state.inputFile.view()) || !settings.packer.empty())) {
    // A failed unpack has been reported with the archive's name; it ends the
    // selection as a failed opening does.
    archive::unpackArchive();
    if (state.status != kCarryOn) return;
    foreseeArchives();
  }

  std::string fullPath;
  if (!state.fromArchive) {
    fullPath = state.listPath.view();
    fullPath += state.inputFile.view();
    if (!diag::pathFits(fullPath, "input file")) return;
  }

  releaseInputFile();
  platform::TextFile& input = inputText();
  if (state.fromArchive) {
    // Opened by its exact name in the private directory, dated by its own entry.
    std::uint32_t packedTime = 0;
    archive::openArchiveFile(input, packedTime);
    if (packedTime != 0)
      setFileDate(packedTime);
    else
      state.fileDate.clear();
  } else {
    PathText path(fullPath);
    dateInputFile(path.view());
    platform::openTextRead(input, path.view());
  }
  state.ioCode = static_cast<std::uint16_t>(platform::fetchIoResult());
  if (state.ioCode != 0) {
    diag::ReportText text("open input file ");
    text += state.inputFile;
    diag::reportError(static_cast<std::uint8_t>(state.ioCode), text.view());
    return;
  }
  // Appending to the file being read would feed the search its own finds
  // until the disk is full.
  if (platform::sameFile(input, output::outputText())) {
    platform::closeText(input);
    platform::fetchIoResult();
    diag::ReportText text("output is the input file ");
    text += state.inputFile;
    diag::reportError(kSameFile, text.view());
    return;
  }
  if (settings.debug) {
    diag::ReportText text = diag::logText({diag::kLogOpened, " open input file "});
    text += state.inputFile;
    diag::debugLog(text.view());
  }

  const std::uint16_t* digits = settings.nodeDigits.data();
  if (settings.fileListMode && state.listNode.empty() &&
      digits[0] + digits[1] + digits[2] + digits[3] != 0)
    state.listNode = nodeFromFileName(state.inputFile.view(), digits);
}

void closeInputFile() {
  if (settings.working) {
    platform::consoleWriteByte('\xFE');
    platform::consoleFlush();
  }
  if (settings.debug) {
    ShortText<255> text = diag::logText({diag::kLogHits, " hits: "});
    text += padNumber(state.fileHits, 0);
    diag::debugLog(text.view());
  }
  platform::closeText(inputText());
  state.ioCode = static_cast<std::uint16_t>(platform::fetchIoResult());
  if (state.ioCode != 0) {
    diag::ReportText text("close input file ");
    text += state.inputFile;
    diag::reportError(static_cast<std::uint8_t>(state.ioCode), text.view());
  } else if (settings.debug) {
    diag::debugLog(diag::logText({diag::kLogClosed, " close input file"}).view());
  }
}

void releaseInputFile() {
  platform::TextFile& input = inputText();
  if (input.mode == platform::TextMode::closed) return;
  // A failure still pending is someone else's report: only the close's own result is taken.
  bool pending = platform::ioResultPending();
  platform::closeText(input);
  if (!pending) platform::fetchIoResult();
}

void closeListFile() {
  if (preview.opened) {
    platform::closeText(preview.text);
    platform::fetchIoResult();
    preview.opened = false;
  }
  if (!listOpened) return;
  listOpened = false;
  platform::closeText(listText);
  state.ioCode = static_cast<std::uint16_t>(platform::fetchIoResult());
  if (state.ioCode != 0) {
    diag::ReportText text("close list file ");
    text += state.listFile;
    diag::reportError(static_cast<std::uint8_t>(state.ioCode), text.view());
  } else if (settings.debug) {
    diag::ReportText text = diag::logText({diag::kLogClosed, " close list file "});
    text += state.listFile;
    diag::debugLog(text.view());
  }
}

ShortText<20> nodeFromFileName(std::string_view fileName, const std::uint16_t digits[4]) {
  // The name without any directory part, then without its first ".".
  std::string_view own = lastComponent(fileName);
  ShortText<255> name;
  std::size_t dot = own.find('.');
  if (dot == std::string_view::npos) {
    name = own.substr(0, 255);
  } else {
    name = own.substr(0, std::min<std::size_t>(dot, 255));
    name += own.substr(dot + 1);
  }
  std::string_view bare = name.view();

  ShortText<20> node;
  if (bare.empty() || !isDigit(bare[0])) return node;
  static constexpr char kSeparators[4] = {':', '/', '.', '\0'};
  std::size_t from = 0;
  for (int part = 0; part < 4; ++part) {
    std::size_t count = digits[part];
    if (count == 0) continue;
    if (from < bare.size()) node += bare.substr(from, count);
    from += count;
    if (kSeparators[part] != '\0') node += kSeparators[part];
  }
  if (!node.empty() && !isDigit(node.back())) node.truncate(node.size() - 1);
  return node;
}

}  // namespace gleanor::input
