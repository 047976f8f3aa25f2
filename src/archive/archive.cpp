// Archived file lists: the packer is started through the command interpreter
// inside the temporary directory, whose plain files are then walked one by one.
#include "archive/archive.h"

#include <string>
#include <string_view>

#include "diagnostics/debug_log.h"
#include "platform/console.h"
#include "platform/io_result.h"
#include "platform/paths.h"
#include "platform/standin_host.h"
#include "platform/system.h"
#include "settings/records.h"

namespace gleanor::archive {

namespace {

constexpr std::string_view kExtensions = ".ARC/.ARJ/.LZH/.ZIP/.PAK/.ZOO/.HYP";
constexpr std::size_t kArgumentLength = 78;

struct PackerRow {
  int position;
  std::string_view program;
  std::string_view arguments;
};

constexpr PackerRow kPackerTable[] = {
    {1, "ARC2", " ewno "},  {6, "UNARJ2", " e "},           {11, "LH", " e "},
    {16, "UNZIP", " -o -qq -aa -s "}, {21, "PAK", " e /wa "}, {26, "ZOO", " eqO:. "},
    {31, "HYPER", " -o "},
};

// The walk of the current archive, kept from one selection to the next.
platform::SearchEntry archiveEntry;

PathText runStartDirectory;
bool startDirectoryTaken = false;

// A name the directory lists that would lead out of the temporary directory
// when joined to its path ("..\X" is a legal file name on the host).
bool leadsElsewhere(std::string_view name) { return name.find_first_of("\\/") != std::string_view::npos; }

// findFirst / findNext that pass over names which cannot be joined safely.
int firstUsableFile(std::string_view pattern, platform::SearchEntry& entry) {
  int result = platform::findFirst(pattern, platform::attrArchive, entry);
  while (result == 0 && leadsElsewhere(entry.name.view())) result = platform::findNext(entry);
  return result;
}

int nextUsableFile(platform::SearchEntry& entry) {
  int result = platform::findNext(entry);
  while (result == 0 && leadsElsewhere(entry.name.view())) result = platform::findNext(entry);
  return result;
}

bool isAbsolute(std::string_view path) {
  std::string_view rest = path;
  if (rest.size() >= 2 && rest[1] == ':') rest.remove_prefix(2);
  return !rest.empty() && (rest.front() == '\\' || rest.front() == '/');
}

// The archive path handed to the packer: relative names are meant from the
// directory the run started in, but the packer runs in the temporary directory.
std::string absoluteArchivePath(std::string_view path, std::string_view start) {
  if (isAbsolute(path) || start.empty()) return std::string(path);
  if (path.size() >= 2 && path[1] == ':') path.remove_prefix(2);
  std::string result(start);
  if (result.back() != '/' && result.back() != '\\') result += '/';
  result.append(path);
  return result;
}

void logLine(std::string_view text) {
  if (settings.debug) diag::debugLog(text);
}

// True when the current directory was changed into the temporary directory.
bool changeIntoTempDirectory(std::string_view temp) {
  // A GLEANOR.DIR that is a link leads elsewhere: never unpack through it.
  if (platform::entryKindNoFollow(temp) != platform::EntryKind::directory) return false;
  bool pendingBefore = platform::ioResultPending();
  PathText before = platform::currentDirectory();
  platform::changeDirectory(temp);
  if (!pendingBefore) return !platform::ioResultPending();
  return !(platform::currentDirectory() == before.view());
}

}  // namespace

PathText tempDirectory() {
  PathText path(settings.tmpDrive.view());
  path += "GLEANOR.DIR";
  return path;
}

void recordStartDirectory() {
  runStartDirectory = platform::currentDirectory();
  startDirectoryTaken = true;
}

std::string_view startDirectory() {
  if (!startDirectoryTaken) recordStartDirectory();
  return runStartDirectory.view();
}

int extensionPosition(std::string_view fileName) {
  std::size_t dot = fileName.find('.');
  std::string_view extension = dot == std::string_view::npos ? fileName : fileName.substr(dot);
  extension = extension.substr(0, 4);
  if (extension.empty()) return 0;
  std::size_t at = kExtensions.find(extension);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

PackerCommand packerCommand(std::string_view fileName, std::string_view listPath,
                            std::string_view packer, std::string_view start) {
  PackerCommand command;
  std::string_view words;
  int position = extensionPosition(fileName);
  for (const PackerRow& row : kPackerTable) {
    if (row.position == position) {
      command.program = row.program;
      words = row.arguments;
    }
  }
  if (command.program.empty() && !packer.empty()) {
    command.program = packer;
    words = " ";
  }
  if (command.program.empty()) return command;

  // The argument text holds 78 characters: a long path loses its end.
  std::string path(listPath);
  path.append(fileName);
  std::size_t room = kArgumentLength > words.size() ? kArgumentLength - words.size() : 0;
  if (path.size() > room) path.resize(room);
  // The interpreter would take "<" or ">" in a name from the list as a
  // redirection to a file of the list's choosing: such a name is not unpacked.
  if (path.find_first_of("<>") != std::string::npos) {
    command.program.clear();
    return command;
  }
  command.arguments = std::string(words) + absoluteArchivePath(path, start);
  return command;
}

void unpackArchive() {
  if (settings.working) {
    platform::consoleWrite("a\b");
    platform::consoleFlush();
  }
  state.fromArchive = true;
  PathText temp = tempDirectory();
  platform::makeDirectory(temp.view());
  state.ioCode = static_cast<std::uint16_t>(platform::fetchIoResult());
  state.ioCode = 0;
  if (settings.debug) {
    ShortText<255> text("$ make directory ");
    text += temp;
    diag::debugLog(text.view());
  }

  PackerCommand command = packerCommand(settings.inputFile.view(), state.listPath.view(),
                                        settings.packer.view(), startDirectory());
  // A command that names no program starts nothing; the walk still follows.
  if (!command.program.empty()) {
    platform::DirectoryMark saved = platform::markCurrentDirectory();
    // When the temporary directory cannot be entered, the packer is not
    // started: it would unpack into the directory the user works in.
    if (changeIntoTempDirectory(temp.view())) {
      std::string tail = " /C ";
      tail.append(command.program.view());
      tail.append(command.arguments);
      if (settings.debug) {
        std::string text = "\xEE EXEC ";
        text.append(settings.interpreter.view());
        text.append(tail);
        diag::debugLog(text);
      }
      tail.append(" >NUL");
      platform::runCommand(settings.interpreter.view(), tail);
    }
    platform::returnToDirectory(saved);
    state.ioCode = static_cast<std::uint16_t>(platform::fetchIoResult());
    state.ioCode = 0;
  }

  PathText pattern = temp;
  pattern += "\\*.*";
  platform::SearchEntry found;
  int searchError = firstUsableFile(pattern.view(), found);
  // A failed search leaves the walk as it was: its name is the last one found.
  if (searchError == 0) archiveEntry = std::move(found);
  settings.inputFile = archiveEntry.name.view();
  if (searchError == 0) {
    ShortText<255> text("\xFE first file in archive: ");
    text += settings.inputFile;
    logLine(text.view());
  } else {
    logLine("- no files in archive");
  }
}

void nextArchiveFile() {
  int searchError = nextUsableFile(archiveEntry);
  settings.inputFile = archiveEntry.name.view();
  state.ioCode = static_cast<std::uint16_t>(searchError);
  if (state.ioCode != 0) {
    state.fromArchive = false;
    emptyTempDir();
  }
  if (state.ioCode == 0) {
    ShortText<255> text("\xFE next file in archive: ");
    text += settings.inputFile;
    logLine(text.view());
  } else {
    logLine("- no more files in archive");
  }
}

void emptyTempDir() {
  PathText temp = tempDirectory();
  // Never empty through a link: the files it leads to are not ours.
  if (platform::entryKindNoFollow(temp.view()) != platform::EntryKind::directory) return;
  platform::SearchEntry self;
  if (platform::findFirst(temp.view(), platform::attrDirectory, self) != 0) return;

  PathText pattern = temp;
  pattern += "\\*.*";
  platform::SearchEntry entry;
  // One pass over the listing: a file that cannot be deleted is passed over
  // instead of being tried again for ever.
  int result = firstUsableFile(pattern.view(), entry);
  while (result == 0) {
    std::string name(temp.view());
    name += '\\';
    name.append(entry.name.view());
    platform::deleteFile(name);
    platform::fetchIoResult();
    result = nextUsableFile(entry);
  }
}

void removeTempDir() {
  PathText temp = tempDirectory();
  if (settings.debug) {
    ShortText<255> text("$ remove directory ");
    text += temp;
    diag::debugLog(text.view());
  }
  // The host has one current directory and the program only leaves it inside
  // unpackArchive, so the directory is emptied and removed from where the run
  // stands; nothing is done when it is missing or a link.
  if (platform::entryKindNoFollow(temp.view()) != platform::EntryKind::directory) return;
  platform::SearchEntry self;
  if (platform::findFirst(temp.view(), platform::attrDirectory, self) == 0) {
    emptyTempDir();
    platform::removeDirectory(temp.view());
  }
  platform::fetchIoResult();
}

void findInterpreter() {
  // Both calls come before any list is read, in the directory the run starts in.
  recordStartDirectory();
  PathText found = platform::searchPath("CMD.EXE", platform::getEnv("PATH"));
  if (found.empty()) return;
  // A name with its drive is taken as it is: the steps below would give the
  // same text, but cut to 79 characters of the current directory first.
  if (found.size() >= 2 && found[1] == ':') {
    settings.interpreter = found;
    return;
  }
  PathText expanded = platform::expandPath(found.view());
  std::string_view text = expanded.view().substr(expanded.size() >= 2 ? 2 : expanded.size());
  std::size_t colon = text.find(':');
  if (colon != std::string_view::npos) text = text.substr(colon == 0 ? 0 : colon - 1);
  settings.interpreter = text;
}

}  // namespace gleanor::archive
