// SPDX-License-Identifier: MIT
// The option parser and its three sources: a word list (as from the command
// line), a GLEANPAR value split at blanks, and a configuration file; then the
// completion of the settings, with every prompt answered empty. Beside the
// sanitizers, the settings must keep their bounds and the rules that the
// search relies on, and the GLEANPAR split must agree with a plain model.
#include <cstdint>
#include <string>
#include <vector>

#include "common/records.h"
#include "fuzz_support.h"
#include "platform/io_result.h"
#include "settings/completion.h"
#include "settings/option_parser.h"

namespace {

using gleanor::fuzz::ByteSource;
using gleanor::fuzz::check;

// Words begin often with an option key, so that the fuzzer reaches every row.
std::string withKeys(std::string_view bytes) {
  static constexpr std::string_view kKeys[] = {
      "-about ",   "-beep ",        "-comment ", "-config ",   "-date ",        "-debug ",
      "-exclude ", "-firstline ",   "-fl ",      "-footer ",   "-found ",       "-frame ",
      "-from ",    "-header ",      "-help ",    "-? ",        "-hyphen ",      "-ignore ",
      "-input ",   "-interpreter ", "-key ",     "-lastline ", "-levenshtein ", "-list ",
      "-me ",      "-names ",       "-nocase ",  "-node ",     "-noerror ",     "-onceonly ",
      "-output ",  "-overwrite ",   "-packer ",  "-pktpath ",  "-times ",       "-tmpdrive ",
      "-to ",      "-user ",        "-working ", "-xp ",       "/FROM ",        "\\Hilfe "};
  return gleanor::fuzz::withWords(bytes, 0xD0, kKeys);
}

// GLEANPAR by the plain rule: a word at each blank, none behind a final
// blank, every word whole.
std::vector<std::string> splitModel(std::string_view value) {
  std::vector<std::string> words(1);
  if (value.empty()) return words;
  std::string piece;
  std::vector<std::string> pieces;
  for (char c : value) {
    if (c == ' ') {
      pieces.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (value.back() != ' ') pieces.push_back(piece);
  for (std::string& p : pieces) words.push_back(p);
  return words;
}

void checkBounds() {
  const gleanor::Settings& s = gleanor::settings;
  check(s.fromCount <= gleanor::kMaxFromStrings, "more than 30 FROM strings");
  check(s.frameStyle >= 1 && s.frameStyle <= 8, "frame style outside 1..8");
  check(s.tmpDrive.empty() || s.tmpDrive.back() == '\\',
        "a temporary drive without a final backslash");
  for (std::uint16_t digits : s.nodeDigits) check(digits <= 9, "a node digit count above 9");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gleanor::fuzz::makePrivateDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteSource in{data, size};
  std::uint8_t source = in.byte();
  std::string text = withKeys(in.rest());
  gleanor::fuzz::resetRun();

  switch (source % 3) {
    case 0: {
      // The command line: words at byte 00, each whole, all of them.
      std::vector<std::string> words(1);
      std::size_t start = 0;
      while (start <= text.size()) {
        std::size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        words.push_back(text.substr(start, end - start));
        start = end + 1;
      }
      std::size_t last = gleanor::config::parseWords(words);
      check(last >= words.size() - 1, "the word loop stopped early");
      break;
    }
    case 1: {
      std::vector<std::string> words = gleanor::config::splitEnvironmentWords(text);
      std::vector<std::string> model = splitModel(text);
      if (words != model) {
        std::string shownModel, shownWords;
        for (const auto& w : model) shownModel += "[" + w + "]";
        for (const auto& w : words) shownWords += "[" + w + "]";
        gleanor::fuzz::fail("GLEANPAR split differs from the model", shownModel, shownWords);
      }
      gleanor::config::parseWords(words);
      break;
    }
    default: {
      static const std::string name = gleanor::fuzz::inPrivate("FUZZ.CFG");
      gleanor::fuzz::writeFile(name, text);
      gleanor::settings.configFile = name;
      gleanor::fuzz::quietly([] { gleanor::config::readConfigFile(); });
      check(gleanor::state.runRequested, "a readable configuration file requests no run");
      // A path longer than the host allows is the one report a readable file may give.
      check(gleanor::state.status == gleanor::kCarryOn ||
                gleanor::state.status == gleanor::kPathTooLong,
            "reading the configuration file failed");
      check(!gleanor::platform::ioResultPending(), "a result left pending");
      break;
    }
  }
  checkBounds();

  // Completion, as a search run makes it (the prompts read /dev/null).
  if (source & 0x80) {
    gleanor::state.interpreter = "CMD.EXE";  // no look-up along the PATH on every input
    gleanor::fuzz::quietly([] { gleanor::config::completeSettings(); });
    const gleanor::Settings& s = gleanor::settings;
    checkBounds();
    if (gleanor::state.status == gleanor::kCarryOn) {
      check(!s.fromStrings[1].empty(), "a run without a first FROM string");
      check(s.fileListMode || !s.toString.empty(),
            "a run without a TO string outside file-list mode");
      check(!s.fileListMode || gleanor::state.singleLine,
            "file-list mode without single-line finds");
      check(!s.fileListMode || (s.namesOnly || s.commentMode), "file-list mode without a sub-mode");
      check(!(s.exclude && gleanor::state.singleLine), "exclude with single-line finds");
      check(s.commentColumn != 0 || !s.commentMode, "comment mode with column 0");
      check(
          s.pktPath.empty() || s.pktPath.back() == '\\' || s.pktPath.size() == gleanor::kPathLength,
          "a packet path without its final backslash");
      if (!s.pktPath.empty())
        check(!s.myName.empty() && !gleanor::state.userName.empty(),
              "a packet to be written without sender or recipient");
    }
  }
  return 0;
}
