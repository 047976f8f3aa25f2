// The list file and the choice of the next input file: its name, directory,
// date, node address, and the open file itself.
#include "input/input_selection.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "archive/archive.h"
#include "common/numbers.h"
#include "diagnostics/debug_log.h"
#include "platform/console.h"
#include "platform/io_result.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "settings/records.h"

namespace gleanor::input {

namespace {

// Only the first 80 characters of a list line count; the rest is skipped.
constexpr std::size_t kListLineLength = 80;
// A "." or "=" further in than this does not make a file name or a node prefix.
constexpr std::size_t kNameFieldWidth = 30;
constexpr std::string_view kArchiveExtensions = ".ARC/.ARJ/.LZH/.ZIP/.PAK/.ZOO/.HYP";

platform::TextFile listText;
bool listOpened = false;

std::string_view trimLeadingBlanks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  return text.substr(i);
}

std::string_view upToFirstBlank(std::string_view text) {
  std::size_t blank = text.find(' ');
  return blank == std::string_view::npos ? text : text.substr(0, blank);
}

// True when the first occurrence of `c` stands at position 1..30 (0-based 0..29).
bool withinNameField(std::string_view text, char c) {
  std::size_t at = text.find(c);
  return at != std::string_view::npos && at < kNameFieldWidth;
}

void setListPath(std::string_view line, std::size_t pathAt) {
  state.listPath = upToFirstBlank(line.substr(pathAt + 5));
  if (state.listPath.empty() || state.listPath.back() != '\\') state.listPath += '\\';
  if (settings.debug) {
    ShortText<255> text(": define path = ");
    text += state.listPath;
    diag::debugLog(text.view());
  }
}

// A line that is neither a directory line nor an end line: an optional node
// prefix, then perhaps a file name.
void takeFileLine(std::string_view line) {
  std::string_view rest = trimLeadingBlanks(line);
  if (withinNameField(rest, '=')) {
    std::size_t eq = rest.find('=');
    state.listNode = rest.substr(0, eq);
    rest = trimLeadingBlanks(rest.substr(eq + 1));
  }
  if (withinNameField(rest, '.')) settings.inputFile = upToFirstBlank(rest);
}

// Reads list lines until one names a file, the list ends, or an error stops the run.
void readList() {
  bool lineLeft = true;
  do {
    settings.inputFile.clear();
    // A list that failed to open has no lines (and asking the closed file would
    // leave a pending result that silences the report below).
    if (!listOpened || platform::atEndText(listText)) {
      lineLeft = false;
      break;
    }
    std::string_view line = platform::readTextLine(listText, kListLineLength);
    state.ioCode = static_cast<std::uint16_t>(platform::fetchIoResult());
    if (state.ioCode != 0) {
      ShortText<255> text("read list file ");
      text += settings.listFile;
      diag::reportError(static_cast<std::uint8_t>(state.ioCode), text.view());
    } else if (std::size_t pathAt = line.find("PATH="); pathAt != std::string_view::npos) {
      setListPath(line, pathAt);
    } else if (line.substr(0, 3) == "---") {
      state.status = 1;
      if (settings.debug) {
        ShortText<255> text("! found --- in list file ");
        text += settings.listFile;
        text += " and stopped";
        diag::debugLog(text.view());
      }
    } else {
      takeFileLine(line);
    }
  } while (settings.inputFile.empty() && state.status == kCarryOn);

  if (!settings.inputFile.empty()) {
    state.listHadFile = true;
  } else if (!lineLeft) {
    if (!state.listHadFile) {
      ShortText<255> text("could not find any filename in ");
      text += settings.listFile;
      diag::reportError(251, text.view());
    }
    settings.listFile.clear();
  }
}

// Leading blanks off, cut at the first blank, empty unless a "." stands in the name field.
void checkName() {
  PathText& name = settings.inputFile;
  name = upToFirstBlank(trimLeadingBlanks(name.view()));
  if (!withinNameField(name.view(), '.')) name.clear();
}

// The extension is the text from the first "." on, at most four characters; a
// partial one (".ZI", or a bare ".") still occurs in the table and counts.
bool namesArchive(std::string_view name) {
  std::size_t dot = name.find('.');
  std::string_view extension = name.substr(dot == std::string_view::npos ? 0 : dot, 4);
  return kArchiveExtensions.find(extension) != std::string_view::npos;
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
  if (platform::findFirst(path, 55, entry) != 0) {
    state.fileDate.clear();
    return;
  }
  setFileDate(entry.packedTime);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

platform::TextFile& inputText() {
  static platform::TextFile file;
  return file;
}

void openListFile() {
  if (settings.listFile.empty()) return;
  platform::openTextRead(listText, settings.listFile.view());
  state.ioCode = static_cast<std::uint16_t>(platform::fetchIoResult());
  if (state.ioCode != 0) {
    ShortText<255> text("open list file ");
    text += settings.listFile;
    diag::reportError(static_cast<std::uint8_t>(state.ioCode), text.view());
    return;
  }
  listOpened = true;
  if (settings.debug) {
    ShortText<255> text("\xAE open list file ");
    text += settings.listFile;
    diag::debugLog(text.view());
  }
}

void selectNextInput() {
  state.headingDone = false;
  state.fileHits = 0;
  state.listNode.clear();

  if (state.fromArchive) {
    archive::nextArchiveFile();
    if (!state.fromArchive) settings.inputFile.clear();
    // The list line's node prefix applies to every file of its archive.
    if (state.fromArchive) state.listNode = archive::archiveNode();
  }
  if (!settings.listFile.empty() && !state.fromArchive) readList();

  // The check reads a file name out of a list line. A file found in an unpacked
  // archive is named whole by its directory entry: a name without "." (README)
  // or with a blank must not end the run and leave the rest of the list unsearched.
  if (!state.fromArchive) checkName();
  if (settings.inputFile.empty() || state.status != kCarryOn) {
    state.status = 1;
    return;
  }
  upperCaseInPlace(settings.inputFile);
  if (settings.debug) {
    ShortText<255> text(": set file = ");
    text += settings.inputFile;
    diag::debugLog(text.view());
  }

  if (!state.fromArchive && (namesArchive(settings.inputFile.view()) || !settings.packer.empty())) {
    // A failed unpack has been reported with the archive's name; it ends the
    // selection as a failed opening does.
    archive::unpackArchive();
    if (state.status != kCarryOn) return;
  }

  platform::TextFile& input = inputText();
  if (input.mode != platform::TextMode::closed) {
    // A file whose search stopped the loop was left open; release it before reuse.
    platform::closeText(input);
    platform::fetchIoResult();
  }
  if (state.fromArchive) {
    // Opened by its exact name in the private directory, dated by its own entry.
    std::uint32_t packedTime = 0;
    archive::openArchiveFile(input, packedTime);
    if (packedTime != 0)
      setFileDate(packedTime);
    else
      state.fileDate.clear();
  } else {
    PathText path = state.listPath;
    path += settings.inputFile;
    dateInputFile(path.view());
    platform::openTextRead(input, path.view());
  }
  state.ioCode = static_cast<std::uint16_t>(platform::fetchIoResult());
  if (state.ioCode != 0) {
    ShortText<255> text("open input file ");
    text += settings.inputFile;
    diag::reportError(static_cast<std::uint8_t>(state.ioCode), text.view());
    return;
  }
  if (settings.debug) {
    ShortText<255> text("\xAE open input file ");
    text += settings.inputFile;
    diag::debugLog(text.view());
  }

  const std::uint16_t* digits = settings.nodeDigits.data();
  if (settings.fileListMode && state.listNode.empty() && digits[0] + digits[1] + digits[2] + digits[3] != 0)
    state.listNode = nodeFromFileName(settings.inputFile.view(), digits);
}

void closeInputFile() {
  if (settings.working) {
    platform::consoleWriteByte('\xFE');
    platform::consoleFlush();
  }
  if (settings.debug) {
    ShortText<255> text("\xE4 hits: ");
    text += padNumber(state.fileHits, 0);
    diag::debugLog(text.view());
  }
  platform::closeText(inputText());
  state.ioCode = static_cast<std::uint16_t>(platform::fetchIoResult());
  if (state.ioCode != 0) {
    ShortText<255> text("close input file ");
    text += settings.inputFile;
    diag::reportError(static_cast<std::uint8_t>(state.ioCode), text.view());
  } else if (settings.debug) {
    diag::debugLog("\xAF close input file");
  }
}

void closeListFile() {
  if (!listOpened) return;
  listOpened = false;
  platform::closeText(listText);
  state.ioCode = static_cast<std::uint16_t>(platform::fetchIoResult());
  if (state.ioCode != 0) {
    ShortText<255> text("close list file ");
    text += settings.listFile;
    diag::reportError(static_cast<std::uint8_t>(state.ioCode), text.view());
  } else if (settings.debug) {
    ShortText<255> text("\xAF close list file ");
    text += settings.listFile;
    diag::debugLog(text.view());
  }
}

ShortText<20> nodeFromFileName(std::string_view fileName, const std::uint16_t digits[4]) {
  // The name without its first "." and without any directory part.
  PathText name;
  std::size_t dot = fileName.find('.');
  if (dot == std::string_view::npos) {
    name = fileName;
  } else {
    name = fileName.substr(0, dot);
    name += fileName.substr(dot + 1);
  }
  std::string_view bare = name.view();
  std::size_t separator = bare.find_last_of("\\/");
  if (separator != std::string_view::npos) bare = bare.substr(separator + 1);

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
