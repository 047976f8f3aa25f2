// SPDX-License-Identifier: MIT
// The CMD.EXE stand-in: "/C" and a command line already split into words.
// The first word that is no redirection names the program; no shell is ever
// involved, so no word can start anything but that program, and each word
// reaches it whole (blanks and quotes included).
#include <cstring>
#include <string>
#include <vector>

#include "common/short_text.h"
#include "dosbin/standins.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "platform/standin_host.h"

namespace gleanor::dosbin {

namespace {

constexpr std::string_view kName = "CMD.EXE";

void complain(std::string_view text) {
  std::string line(kName);
  line += ": ";
  line.append(text);
  platform::writeErrorLine(line);
}

// The host path of a redirection target: NUL is the null device.
std::string redirectionTarget(std::string_view word) {
  std::string_view name = word;
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  if (equalsNoCaseAscii(name, "NUL")) return "/dev/null";
  return platform::hostPath(dosText(word));
}

// "C:/..." is how the program writes host paths; "D:\LISTS\A.ZIP" comes from
// a list. A program on this host needs the host's spelling of either.
bool beginsWithDrive(std::string_view word) {
  return word.size() >= 2 && word[1] == ':' &&
         ((word[0] >= 'A' && word[0] <= 'Z') || (word[0] >= 'a' && word[0] <= 'z'));
}

bool namesAPath(std::string_view word) {
  return word.find_first_of("/\\") != std::string_view::npos ||
         (word.size() >= 2 && word[1] == ':');
}

}  // namespace

std::string dosText(std::string_view hostWord) {
  return platform::localeIsUtf8() ? platform::utf8ToCp437(hostWord) : std::string(hostWord);
}

int runInterpreter(int argc, char** argv) {
  if (argc < 2 || !equalsNoCaseAscii(argv[1], "/C")) {
    complain("only \"/C command\" is supported");
    return 1;
  }
  platform::ChildSpec child;
  std::string programWord;
  bool havePending = false;
  char pending = 0;  // '<', '>' or 'a' (append) waiting for its file name
  for (int i = 2; i < argc; ++i) {
    std::string_view word(argv[i]);
    if (word.empty()) continue;
    if (!havePending && (word.front() == '>' || word.front() == '<')) {
      pending = word.front();
      word.remove_prefix(1);
      if (pending == '>' && !word.empty() && word.front() == '>') {
        pending = 'a';
        word.remove_prefix(1);
      }
      havePending = true;
      if (word.empty()) continue;  // "> FILE": the name is the next word
    }
    if (havePending) {
      std::string target = redirectionTarget(word);
      if (pending == '<') {
        child.stdinPath = target;
      } else {
        child.stdoutPath = target;
        child.stdoutAppend = pending == 'a';
      }
      havePending = false;
      continue;
    }
    if (programWord.empty())
      programWord = word;
    else if (beginsWithDrive(word))
      child.args.push_back(platform::hostPath(dosText(word)));
    else
      child.args.emplace_back(word);
  }
  if (havePending) {
    complain("a redirection names no file");
    return 1;
  }
  if (programWord.empty()) return 0;

  child.program = namesAPath(programWord) ? platform::hostPath(dosText(programWord))
                                          : platform::findOnPath(programWord, true);
  if (child.program.empty() || !platform::isExecutableFile(child.program)) {
    complain("program not found: " + programWord);
    return 1;
  }
  // The interpreter becomes the program: its exit code (or the signal that
  // ends it) is then the program's own, and when the run is stopped nothing of
  // it is left over.
  int error = platform::becomeProgram(child);
  complain("cannot start " + programWord + ": " + std::strerror(error));
  return 1;
}

}  // namespace gleanor::dosbin
