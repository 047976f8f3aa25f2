// SPDX-License-Identifier: MIT
// The output file: opened once before the search (appended to, or erased and
// created with -overwrite), the header copied in front and the footer behind,
// both through the macro expansion; closed and handed on for the netmail.
#include "output/output_file.h"

#include <initializer_list>

#include "common/records.h"
#include "common/short_text.h"
#include "diagnostics/debug_log.h"
#include "output/macros.h"
#include "platform/io_result.h"
#include "platform/paths.h"

namespace gleanor::output {

namespace {

constexpr std::size_t kCopyLineLength = 255;

// The header and the footer are read through this one file, one after the other.
platform::TextFile& copySource() {
  static platform::TextFile file;
  return file;
}

std::uint16_t fetchCode() {
  return static_cast<std::uint16_t>(platform::fetchIoResult());
}

void report(std::uint16_t code, std::string_view text, std::string_view name) {
  diag::ReportText message(text);
  message += name;
  diag::reportError(static_cast<std::uint8_t>(code), message.view());
}

// The first failed write of the output file, reported once when it is closed.
int writeFailureCode = 0;
// The output was refused before it was opened: nothing is written or closed.
bool outputRefused = false;
// The list file's name as it was when the output was opened (the selection
// empties it at the end of the list, before the packet is written).
PathText listName;

// One debug line from its pieces, cut to 255 characters.
void logLine(std::initializer_list<std::string_view> pieces) {
  diag::debugLog(diag::logText(pieces).view());
}

std::string_view withoutBlank(const ShortText<40>& text) {
  return text.view().substr(0, text.size() - 1);
}

// Copies `name` into the output file line by line through the macros; `what`
// is "header" or "footer" in the reports and log lines.
void copyThroughMacros(const PathText& name, std::string_view what) {
  if (name.empty()) return;
  platform::TextFile& source = copySource();
  // "open header file ", "read header file ", "close header file " (or footer).
  ShortText<40> open("open "), read("read "), close("close ");
  for (ShortText<40>* text : {&open, &read, &close}) {
    *text += what;
    *text += " file ";
  }

  platform::openTextRead(source, name.view());
  state.ioCode = fetchCode();
  if (state.ioCode != 0) {
    report(state.ioCode, open.view(), name.view());
  } else if (settings.debug) {
    logLine({diag::kLogOpened, " ", open.view(), name.view()});
  }

  while (!takeWriteFailure() && !platform::atEndText(source) && state.ioCode == 0) {
    std::string_view line = platform::readTextLine(source, kCopyLineLength);
    state.ioCode = fetchCode();
    if (state.ioCode == 0) {
      platform::writeTextLine(outputText(), expandMacros(line).view());
    } else {
      // The report names no file; its text ends in the blank.
      report(state.ioCode, read.view(), {});
    }
  }
  if (settings.debug && state.ioCode == 0) logLine({"= ", withoutBlank(read)});

  platform::closeText(source);
  state.ioCode = fetchCode();
  if (state.ioCode != 0) {
    report(state.ioCode, close.view(), name.view());
  } else if (settings.debug) {
    logLine({diag::kLogClosed, " ", withoutBlank(close)});
  }
}

}  // namespace

platform::TextFile& outputText() {
  static platform::TextFile file;
  return file;
}

bool isDeviceName(std::string_view name) {
  return name.empty() || equalsNoCaseAscii(name, "CON") || equalsNoCaseAscii(name, "NUL");
}

// Only a plain file is erased. Where the program comes from, erasing a device
// or a directory failed harmlessly; here it could remove a device node such as
// /dev/null. A file that happens to be called CON or NUL is left alone too, and
// a name with wildcards names no single file.
bool isErasableFile(std::string_view name) {
  if (isDeviceName(name) || name.find_first_of("*?") != std::string_view::npos) return false;
  platform::SearchEntry entry;
  const std::uint8_t everything = platform::attrReadOnly | platform::attrHidden |
                                  platform::attrSystem | platform::attrDirectory |
                                  platform::attrArchive;
  if (platform::findFirst(name, everything, entry) != 0) return false;
  return (entry.attribute & (platform::attrSystem | platform::attrDirectory)) == 0;
}

ReadFile sameAsReadFile(std::string_view name, bool outputToo) {
  struct Candidate {
    std::string_view kind;
    std::string_view name;
  } candidates[] = {
      {"input", state.listFile.empty() ? state.inputFile.view() : std::string_view()},
      {"list", listName.view()},
      {"header", settings.headerFile.view()},
      {"footer", settings.footerFile.view()},
      {"config", settings.configFile.view()},
      {"output", outputToo ? state.mailBodyFile.view() : std::string_view()},
  };
  for (const Candidate& c : candidates)
    if (!c.name.empty() && platform::sameFile(name, c.name)) return ReadFile{c.kind, c.name};
  return ReadFile{};
}

bool takeWriteFailure() {
  platform::TextFile& out = outputText();
  if (out.writeFailure == 0) return false;
  // The pending result is that write's: nothing is written or read while it is.
  platform::fetchIoResult();
  if (writeFailureCode == 0) writeFailureCode = out.writeFailure;
  out.writeFailure = 0;
  state.status = static_cast<StatusCode>(writeFailureCode);
  return true;
}

bool outputFailed() {
  return writeFailureCode != 0;
}

void openOutput() {
  platform::TextFile& out = outputText();
  const std::string_view name = state.outputFile.view();
  writeFailureCode = 0;
  listName = state.listFile.view();
  // Before anything is erased or written: the output must not be a file that
  // the run reads (with -overwrite it would be emptied, otherwise it grows
  // while it is read, until the disk is full).
  outputRefused = false;
  if (ReadFile same = sameAsReadFile(name, false); !same.kind.empty()) {
    outputRefused = true;
    diag::ReportText text("output is the ");
    text += same.kind;
    text += " file ";
    text += same.name;
    diag::reportError(kSameFile, text.view());
    return;
  }
  if (state.overwrite) {
    if (isErasableFile(name)) platform::deleteFile(name);
    platform::fetchIoResult();  // a missing file does no harm
    platform::createText(out, name);
  } else {
    platform::openTextAppend(out, name);
  }
  state.ioCode = fetchCode();
  if (state.ioCode == platform::rcFileNotFound) {
    platform::createText(out, name);
    state.overwrite = true;
    state.ioCode = fetchCode();
  }

  if (state.ioCode != 0) {
    report(state.ioCode, "open output file ", name);
  } else if (settings.debug) {
    logLine({diag::kLogOpened, " open output file ", name});
    const ShortText<255> list = fromList();
    logLine({": define search string(s) <FROM>: ", list.view()});
    if (state.singleLine) {
      logLine({": define search string(s) <TO>: ", list.view()});
    } else {
      logLine({": define search string <TO>: ", settings.toString.view()});
    }
  }
  writeHeader();
}

void writeHeader() {
  copyThroughMacros(settings.headerFile, "header");
}

void writeFooter() {
  copyThroughMacros(settings.footerFile, "footer");
}

void closeOutput() {
  if (outputRefused) {
    // Nothing was opened or written; and there is no output to send.
    state.mailBodyFile.clear();
    state.outputFile.clear();
    return;
  }
  writeFooter();
  takeWriteFailure();
  platform::closeText(outputText());
  state.ioCode = fetchCode();
  // A full disk is reported once, here, naming the output.
  if (state.ioCode == 0) state.ioCode = static_cast<std::uint16_t>(writeFailureCode);
  if (state.ioCode != 0) {
    report(state.ioCode, "close output file ", state.outputFile.view());
  } else if (settings.debug) {
    logLine({diag::kLogClosed, " close output file"});
  }
  state.mailBodyFile = state.outputFile.view();
  state.outputFile.clear();
}

}  // namespace gleanor::output
