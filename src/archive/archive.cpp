// SPDX-License-Identifier: MIT
// Archived file lists: the packer is started through the command interpreter
// inside the run's private temporary directory, watched and bounded; when it
// has unpacked the whole archive, the plain files it left are walked one by
// one, each by its exact name. A failed unpack is reported and searched not.
#include "archive/archive.h"

#include <string>
#include <string_view>

#include "archive/in_process_unpack.h"
#include "archive/unpack_ahead.h"
#include "archive/unpack_guard.h"
#include "common/records.h"
#include "diagnostics/debug_log.h"
#include "platform/child_process.h"
#include "platform/console.h"
#include "platform/io_result.h"
#include "platform/paths.h"
#include "platform/private_dir.h"
#include "platform/standin_host.h"
#include "platform/system.h"

namespace gleanor::archive {

namespace {

struct PackerRow {
  int position;
  std::string_view program;
  std::string_view arguments;
};

constexpr PackerRow kPackerTable[] = {
    {1, "ARC2", " ewno "},  {6, "UNARJ2", " e "},
    {11, "LH", " e "},      {16, "UNZIP", " -o -qq -aa -s "},
    {21, "PAK", " e /wa "}, {26, "ZOO", " eqO:. "},
    {31, "HYPER", " -o "},
};

// The walk of the current archive: the host names of its plain files, each
// followed by byte 00, and where the next one begins.
std::string walkNames;
std::size_t walkNext = 0;
std::string currentName;  // host name of the file inputFile names

PathText archivePath;  // the archive as the list gave it, for the reports
ShortText<20> listNodeOfArchive;

PathText runStartDirectory;
bool startDirectoryTaken = false;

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

void logWithName(std::string_view sign, std::string_view name) {
  if (!settings.debug) return;
  std::string text(sign);
  text.append(name);
  diag::debugLog(text);
}

// The next name of the walk into inputFile; false when none is left.
bool takeNextFile() {
  if (walkNext >= walkNames.size()) return false;
  std::size_t end = walkNames.find('\0', walkNext);
  currentName = walkNames.substr(walkNext, end - walkNext);
  walkNext = end + 1;
  state.inputFile = platform::fromHostName(currentName);
  return true;
}

// What became of the packer; `builtIn` when it is a stand-in of the table, whose
// exit codes say more than "failed".
bool unpackFailed(const platform::CommandResult& result, bool builtIn, UnpackFailure& failure) {
  switch (result.end) {
    case platform::CommandEnd::notStarted:
      failure = UnpackFailure::interpreterNotStarted;
      return true;
    case platform::CommandEnd::deadlinePassed:
      failure = UnpackFailure::deadlinePassed;
      return true;
    case platform::CommandEnd::capPassed:
      failure = UnpackFailure::capPassed;
      return true;
    case platform::CommandEnd::exited:
      break;
  }
  // A full disk fails the packer, or (with a tool that does not notice) cuts
  // its files short: either way the archive is not whole.
  if (platform::privateDirectoryIsFull()) {
    failure = UnpackFailure::diskFull;
    return true;
  }
  if (result.exitCode == 0 && !result.bySignal) return false;
  failure = UnpackFailure::packerFailed;
  if (builtIn && !result.bySignal && result.exitCode == platform::kMemberSkippedExit)
    failure = UnpackFailure::memberSkipped;
  if (builtIn && !result.bySignal && result.exitCode == platform::kDiskFullExit)
    failure = UnpackFailure::diskFull;
  if (builtIn && !result.bySignal && result.exitCode == platform::kCapPassedExit)
    failure = UnpackFailure::capPassed;
  return true;
}

// The interpreter's words for the packer's command.
std::vector<std::string> interpreterWords(const PackerCommand& command) {
  std::vector<std::string> words = {"/C", command.program.str()};
  words.insert(words.end(), command.words.begin(), command.words.end());
  return words;
}

// The log line of the packer's start; an archive unpacked in-process logs it
// too, so that the log reads the same whichever way the archive went.
void logPackerStart(const std::vector<std::string>& words) {
  if (!settings.debug) return;
  std::string text(diag::kLogStarted);
  text += " EXEC ";
  text.append(state.interpreter.view());
  for (const std::string& word : words) {
    text += ' ';
    text += word;
  }
  diag::debugLog(text);
}

void failUnpack(UnpackFailure failure) {
  emptyTempDir();
  reportUnpackFailure(failure, archivePath.view());
}

// Runs the packer's command through the interpreter; false when it failed
// (reported, and what it left is gone).
bool runPacker(const PackerCommand& command) {
  std::vector<std::string> words = interpreterWords(command);
  logPackerStart(words);
  words.push_back(">NUL");
  platform::CommandResult result =
      platform::runCommand(state.interpreter.view(), words, unpackLimits());
  UnpackFailure failure;
  if (!unpackFailed(result, command.builtIn, failure)) return true;
  failUnpack(failure);
  return false;
}

// True when the interpreter is the stand-in beside the program, whose packers
// the in-process road stands for.
bool bundledInterpreter() {
  static const std::string standIn = [] {
    std::string directory = platform::standInDirectory();
    return directory.empty() ? std::string()
                             : "C:" + platform::fromHostName(directory + "/CMD.EXE");
  }();
  return !standIn.empty() && state.interpreter.view() == standIn;
}

// The format a ZIP or LZH archive is read in-process in: only through the
// bundled stand-ins' own packers, never a -packer of the user's. The tests set
// GLEANOR_UNPACK_EXTERNAL to compare both roads.
bool inProcessRoadOpen() {
  return settings.packer.empty() && bundledInterpreter() &&
         platform::getEnv("GLEANOR_UNPACK_EXTERNAL").empty();
}

InProcessFormat inProcessFormat(const PackerCommand& command) {
  if (!command.builtIn || !inProcessRoadOpen()) return InProcessFormat::none;
  if (command.program.view() == "UNZIP") return InProcessFormat::zip;
  if (command.program.view() == "LH") return InProcessFormat::lzh;
  return InProcessFormat::none;
}

// Unpacks the archive in-process where that road is sure to leave what the
// packer would, else with the packer; false when it failed (reported).
bool unpackFiles(const PackerCommand& command) {
  InProcessFormat format = inProcessFormat(command);
  if (format != InProcessFormat::none) {
    platform::UnpackLimits limits = unpackLimits();
    InProcessEnd end = ahead::unpack(command.words.back(), format, limits);
    switch (end) {
      case InProcessEnd::unpacked:
        logPackerStart(interpreterWords(command));
        return true;
      case InProcessEnd::capPassed:
      case InProcessEnd::deadlinePassed:
        logPackerStart(interpreterWords(command));
        failUnpack(end == InProcessEnd::capPassed ? UnpackFailure::capPassed
                                                  : UnpackFailure::deadlinePassed);
        return false;
      case InProcessEnd::leftToPacker:
      case InProcessEnd::notTakenAhead:
        break;
    }
  }
  return runPacker(command);
}

}  // namespace

bool moreArchivesWanted() {
  return inProcessRoadOpen() && ahead::wanted();
}

void foreseeArchive(std::string_view fileName, std::string_view listPath) {
  PackerCommand command =
      packerCommand(fileName, listPath, settings.packer.view(), startDirectory());
  if (command.program.empty()) return;
  InProcessFormat format = inProcessFormat(command);
  if (format != InProcessFormat::none) ahead::foresee(command.words.back(), format, unpackLimits());
}

void recordStartDirectory() {
  runStartDirectory = platform::currentDirectory();
  startDirectoryTaken = true;
}

std::string_view startDirectory() {
  if (!startDirectoryTaken) recordStartDirectory();
  return runStartDirectory.view();
}

std::string_view archiveNode() {
  return listNodeOfArchive.view();
}

int extensionPosition(std::string_view fileName) {
  // The name's own extension, as the list's test of an archive takes it: a
  // directory part in front ("SUB.X\NODE.ZIP") does not count.
  std::size_t separator = fileName.find_last_of("\\/");
  if (separator != std::string_view::npos) fileName.remove_prefix(separator + 1);
  std::size_t dot = fileName.find('.');
  std::string_view extension = dot == std::string_view::npos ? fileName : fileName.substr(dot);
  extension = extension.substr(0, 4);
  if (extension.empty()) return 0;
  std::size_t at = kArchiveExtensions.find(extension);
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
      command.builtIn = true;
    }
  }
  if (command.program.empty() && !packer.empty()) {
    // A packer named by a path is meant from where the run started, as a
    // shell would take it; a bare name is looked up on the PATH.
    bool named = packer.find_first_of("/\\") != std::string_view::npos;
    command.program = named ? std::string_view(absoluteArchivePath(packer, start)) : packer;
    words = " ";
  }
  if (command.program.empty()) return command;

  std::string path(listPath);
  path.append(fileName);
  // An interpreter would take "<" or ">" in a name from the list as a
  // redirection to a file of the list's choosing: such a name is not unpacked.
  if (path.find_first_of("<>") != std::string::npos) {
    command.program.clear();
    return command;
  }
  for (std::size_t at = 0; at < words.size();) {
    std::size_t blank = words.find(' ', at);
    if (blank == std::string_view::npos) blank = words.size();
    if (blank > at) command.words.emplace_back(words.substr(at, blank - at));
    at = blank + 1;
  }
  // The path is one word, whatever it holds. The stand-ins read DOS-style
  // paths; a packer of the user's own gets the path as the host spells it.
  std::string archivePath = absoluteArchivePath(path, start);
  command.words.push_back(command.builtIn ? archivePath : platform::hostPathText(archivePath));
  return command;
}

void unpackArchive() {
  if (settings.working) {
    platform::consoleWrite("a\b");
    platform::consoleFlush();
  }
  state.fromArchive = true;
  walkNames.clear();
  walkNext = 0;
  archivePath = state.listPath;
  archivePath += state.inputFile;
  listNodeOfArchive = state.listNode;

  // A missing archive is a missing input file.
  if (int code = platform::plainFileResult(archivePath.view()); code != 0) {
    state.fromArchive = false;
    diag::ReportText text("open input file ");
    text += state.inputFile;
    diag::reportError(static_cast<std::uint8_t>(code), text.view());
    return;
  }
  if (!makeTempDirectory()) {
    state.fromArchive = false;
    return;
  }
  logWithName("$ make directory ", tempDirectory().view());

  PackerCommand command = packerCommand(state.inputFile.view(), state.listPath.view(),
                                        settings.packer.view(), startDirectory());
  // A command that names no program starts nothing; the walk then finds nothing.
  if (!command.program.empty() && !unpackFiles(command)) {
    state.fromArchive = false;
    return;
  }

  walkNames = platform::listPrivateFiles();
  if (!takeNextFile()) {
    logLine("- no files in archive");
    state.fromArchive = false;
    emptyTempDir();  // what the packer left is no file to search (directories, links)
    diag::ReportText text("unpack archive ");
    text += archivePath;
    diag::reportError(platform::rcFileNotFound, text.view());
    return;
  }
  logWithName(diag::logText({diag::kLogArchiveFile, " first file in archive: "}).view(),
              state.inputFile.view());
}

void nextArchiveFile() {
  bool more = takeNextFile();
  state.ioCode = more ? 0 : platform::rcNoMoreFiles;
  if (!more) {
    state.fromArchive = false;
    emptyTempDir();
    logLine("- no more files in archive");
    return;
  }
  logWithName(diag::logText({diag::kLogArchiveFile, " next file in archive: "}).view(),
              state.inputFile.view());
}

void openArchiveFile(platform::TextFile& file, std::uint32_t& packedTime) {
  platform::openPrivateFile(file, currentName, packedTime);
}

void emptyTempDir() {
  walkNames.clear();
  walkNext = 0;
  platform::emptyPrivateDirectory();
}

void removeTempDir() {
  ahead::stop();
  logWithName("$ remove directory ", tempDirectory().view());
  walkNames.clear();
  walkNext = 0;
  platform::removePrivateDirectory();
}

void findInterpreter() {
  // Both calls come before any list is read, in the directory the run starts in.
  recordStartDirectory();
  // Never a file of the current directory: a list's directory may receive files
  // from anyone. COMSPEC when it names an executable file by a full path, else
  // the stand-in beside the program, else CMD.EXE on the absolute PATH entries.
  std::string comspec = platform::getEnv("COMSPEC");
  if (isAbsolute(comspec) && platform::isExecutableFile(platform::hostPath(comspec))) {
    state.interpreter = comspec;
    return;
  }
  std::string standIns = platform::standInDirectory();
  if (!standIns.empty() && platform::isExecutableFile(standIns + "/CMD.EXE")) {
    state.interpreter = "C:" + platform::fromHostName(standIns + "/CMD.EXE");
    return;
  }
  PathText found = platform::searchPath("CMD.EXE", platform::getEnv("PATH"));
  if (!found.empty()) state.interpreter = found;
}

}  // namespace gleanor::archive
