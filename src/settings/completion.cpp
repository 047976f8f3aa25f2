// SPDX-License-Identifier: MIT
// Settings completion: turns the options into a consistent set for the run,
// asks at the console for what is missing, and checks that a search is possible.
#include "settings/completion.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/records.h"
#include "common/short_text.h"
#include "diagnostics/debug_log.h"
#include "platform/console.h"
#include "platform/paths.h"

namespace gleanor::config {

namespace {

// Writes the prompt (no line end) and reads the answer into `field`, cut to
// its length. False when the input ended before an answer: the field is then
// empty, as after an empty line.
template <std::size_t N>
bool askFor(std::string_view prompt, ShortText<N>& field) {
  platform::consoleWrite(prompt);
  platform::consoleFlush();
  platform::ConsoleLine line = platform::readConsoleLine(N);
  field = line.text;
  return line.answered;
}

// Prompts and checks are made only while nothing has failed: a run that is
// already stopped has nothing to ask, and its first report stays its code.
bool carryingOn() {
  return state.status == kCarryOn;
}

// "_" stands for a blank in search strings and the hyphen line.
template <std::size_t N>
void underscoreToBlank(ShortText<N>& text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '_') text[i] = ' ';
}

template <std::size_t N>
void prepareSearchString(ShortText<N>& text) {
  underscoreToBlank(text);
  if (settings.noCase) upperCaseInPlace(text);
}

void applyImplications() {
  if (settings.commentMode) {
    settings.fileListMode = true;
    settings.namesOnly = false;
    if (settings.commentColumn == 0) settings.commentColumn = 30;
  } else if (settings.namesOnly) {
    settings.fileListMode = true;
  }
  if (settings.xpFormat) {
    settings.fileListMode = true;
    settings.showFound = true;
    settings.framed = false;
    settings.hyphenLine.clear();
  }
}

void expandHyphenLine() {
  ShortText<78>& line = settings.hyphenLine;
  if (line.size() > 1 && line[0] == '^') {
    char fill = line[1];
    line.setSize(ShortText<78>::capacity);
    for (std::size_t i = 0; i < line.size(); ++i) line[i] = fill;
  }
}

void askFromStrings() {
  const bool fileList = settings.fileListMode;
  settings.fromCount = 0;
  for (;;) {
    platform::consoleLineEnd();
    settings.fromCount = static_cast<std::uint8_t>(settings.fromCount + 1);
    ShortText<255>& answer = settings.fromStrings[settings.fromCount];
    if (fileList) {
      ShortText<40> prompt("Suche File/Beschreibung ");
      char digits[4];
      std::size_t count = 0;
      for (unsigned n = settings.fromCount; n != 0; n /= 10)
        digits[count++] = static_cast<char>('0' + n % 10);
      while (count != 0) prompt += digits[--count];
      prompt += ':';
      askFor(prompt.view(), answer);
    } else {
      askFor("Suche von   :", answer);
    }
    if (!fileList || settings.fromCount == kMaxFromStrings || answer.empty()) break;
  }
  if (settings.fromStrings[settings.fromCount].empty()) {
    // The empty answer is not a search string: wipe its row.
    platform::consoleToColumnOne();
    ShortText<77> blanks;
    blanks.setSize(ShortText<77>::capacity);
    for (std::size_t i = 0; i < blanks.size(); ++i) blanks[i] = ' ';
    platform::consoleWrite(blanks.view());
    platform::consoleLineEnd();
    settings.fromCount = static_cast<std::uint8_t>(settings.fromCount - 1);
  }
}

void completeToString() {
  if (settings.fileListMode) {
    state.singleLine = true;
    return;
  }
  if (settings.toString.empty() && carryingOn()) {
    askFor("       bis  :", settings.toString);
    platform::consoleLineEnd();
  }
  if (settings.toString.empty())
    state.singleLine = true;
  else
    prepareSearchString(settings.toString);
}

// A named file that does not exist is asked for once; the new name is taken
// as typed. In a batch run no one answers: the run ends, naming the file,
// instead of going on without it.
void askIfMissing(PathText& name, std::string_view prompt, std::string_view what) {
  if (name.empty() || !carryingOn()) return;
  platform::SearchEntry entry;
  if (platform::findFirst(name.view(), platform::kAnyEntryMask, entry) == 0) return;
  platform::consoleWrite(prompt);
  platform::consoleFlush();
  platform::ConsoleLine answer = platform::readConsoleLine(kPathLength + 1);
  platform::consoleLineEnd();
  diag::ReportText where("the answer for ");
  where += what;
  where += " file";
  if (answer.answered && diag::pathFits(answer.text, where.view())) {
    name = answer.text;
    return;
  }
  if (!answer.answered) {
    diag::ReportText text("no answer for missing ");
    text += what;
    text += " file ";
    text += name;
    diag::reportError(kNoAnswer, text.view());
  }
  // Reported once: the rest of the run does not try the file again.
  name.clear();
}

// Without an answer nothing is sent, and a batch run must say so.
void noNetmail(std::string_view unanswered) {
  settings.pktPath.clear();
  ShortText<255> text("no netmail sent, no answer for the ");
  text += unanswered;
  diag::reportError(kNoNetmailAnswer, text.view());
}

// Asks for a name and its 4D address; a missing one cancels the packet.
void askPerson(std::string_view namePrompt, ShortText<255>& name, ShortText<255>& address,
               std::string_view who) {
  bool answered = askFor(namePrompt, name);
  platform::consoleLineEnd();
  if (!answered) {
    noNetmail(who);
  } else if (!name.empty()) {
    answered = askFor("Adresse (4D):", address);
    platform::consoleLineEnd();
    ShortText<40> whose(who);
    whose += "'s address";
    if (!answered)
      noNetmail(whose.view());
    else if (address.empty())
      settings.pktPath.clear();
  } else {
    settings.pktPath.clear();
  }
  platform::consoleLineEnd();
}

void completeNetmail() {
  if (settings.pktPath.empty()) return;
  if (settings.pktPath.back() != '\\') settings.pktPath += '\\';
  if (!carryingOn()) return;
  if (settings.myName.empty())
    askPerson("Absender    :", settings.myName, state.myAddress, "sender");
  if (!settings.pktPath.empty() && state.userName.empty())
    askPerson("Empf\x84nger   :", state.userName, state.userAddress, "recipient");
  if (!settings.pktPath.empty() && state.about.empty()) {
    ShortText<255>& about = state.about;
    about = "Re: ";
    about += settings.fromStrings[1];
    for (int j = 2; j <= settings.fromCount; ++j) {
      about += ',';
      about += settings.fromStrings[static_cast<std::size_t>(j)];
    }
    if (!settings.toString.empty() && !state.singleLine) {
      about += " - ";
      about += settings.toString;
    }
  }
}

void checkSearchPossible() {
  if (settings.fromStrings[1].empty()) {
    diag::reportError(254, "missing first searchstring");
  } else if (!settings.fileListMode && settings.toString.empty()) {
    diag::reportError(253, "missing second searchstring");
  } else if (!settings.fileListMode && settings.lastLine != 0 &&
             settings.lastLine < settings.firstLine) {
    diag::reportError(252, "last line not greater than first line");
  }
}

}  // namespace

void completeSettings() {
  if (settings.help) {
    state.status = 0;
    return;
  }
  applyImplications();
  if (settings.fileListMode) {
    settings.ignoreEmpty = true;
    settings.toString = settings.fromStrings[1];
    settings.exclude = false;
    if (!settings.namesOnly && !settings.commentMode) {
      // Plain -fl searches the file names and the descriptions.
      settings.namesOnly = true;
      settings.commentMode = true;
    }
  }
  expandHyphenLine();
  if (!state.inputFile.empty()) state.listFile.clear();
  upperCaseInPlace(state.listFile);

  if (settings.fromCount == 0 && carryingOn()) askFromStrings();
  for (int j = 1; j <= settings.fromCount; ++j)
    prepareSearchString(settings.fromStrings[static_cast<std::size_t>(j)]);
  completeToString();

  askIfMissing(state.listFile, "Listendatei :", "list");
  askIfMissing(settings.headerFile, "Headerdatei :", "header");
  askIfMissing(settings.footerFile, "Footerdatei :", "footer");

  if (state.singleLine) settings.exclude = false;
  underscoreToBlank(settings.hyphenLine);
  completeNetmail();
  if (carryingOn()) checkSearchPossible();
}

}  // namespace gleanor::config
