// SPDX-License-Identifier: MIT
#include "settings/option_parser.h"

#include <algorithm>
#include <array>
#include <string>

#include "common/numbers.h"
#include "common/records.h"
#include "diagnostics/debug_log.h"
#include "platform/console.h"
#include "platform/io_result.h"
#include "platform/system.h"
#include "platform/text_file.h"

namespace gleanor::config {

namespace {

// A value word of GLEANPAR or the command line keeps 80 characters, a value of
// a configuration line what is left of the line's 255; a path is taken whole.
constexpr std::size_t kMaxWordLength = 80;
constexpr std::size_t kMaxConfigLine = 255;

// Ties a row of kOptionTable to its case in applyOption. Several rows may share one value, as the
// three keys for help do. A new option needs a value here, a row in the table and a case in the
// switch.
enum class Option {
  about,
  beep,
  comment,
  config,
  date,
  debug,
  exclude,
  firstLine,
  fileList,
  footer,
  found,
  frame,
  from,
  header,
  help,
  hyphen,
  ignore,
  input,
  interpreter,
  key,
  lastLine,
  levenshtein,
  list,
  me,
  names,
  noCase,
  node,
  noError,
  onceOnly,
  output,
  overwrite,
  packer,
  pktPath,
  times,
  tmpDrive,
  to,
  user,
  working,
  xp
};

// Whether an option takes the word behind it is decided by what applyOption returns, not by
// `argument`, which is only shown.
struct OptionRow {
  std::string_view key;
  Option option;
  // Set, the value is checked for length as a whole; not set, it is cut to the caller's limit.
  bool path;               // the value names a file or directory of the host
  std::string_view shown;  // as --help shows it ("" for a second key of a shown row)
  std::string_view argument;
  std::string_view description;  // English, for --help
};

// Four-character keys match every word that begins with them; the shorter keys
// match only words of exactly their length (the caller cuts words to four).
constexpr std::array<OptionRow, 41> kOptionTable{{
    {"-ABO", Option::about, false, "-about", "TEXT",
     "subject of the netmail (default: Re: and the search strings)"},
    {"-BEE", Option::beep, false, "-beep", "", "sound a sequence of bells at the end of the run"},
    {"-COM", Option::comment, false, "-comment", "[COLUMN]",
     "search only the descriptions, from COLUMN on (30)"},
    {"-CON", Option::config, true, "-config", "FILE", "read further options from FILE, one a line"},
    {"-DAT", Option::date, false, "-date", "",
     "add each searched file's date to its heading (implies -found)"},
    {"-DEB", Option::debug, false, "-debug", "", "log every action in GLEANOR2.DEB"},
    {"-EXC", Option::exclude, false, "-exclude", "",
     "leave out the lines that hold the FROM and TO strings"},
    {"-FIR", Option::firstLine, false, "-firstline", "LINE", "search from line number LINE"},
    {"-FL", Option::fileList, false, "-fl", "",
     "search file lists: names and descriptions, whole entries"},
    {"-FOO", Option::footer, true, "-footer", "FILE",
     "write FILE behind the output, $-macros replaced"},
    {"-FOU", Option::found, false, "-found", "",
     "heading before a file's finds: its node (file lists) or name"},
    {"-FRA", Option::frame, false, "-frame", "NUMBER", "draw frame 1..8 around the headings"},
    {"-FRO", Option::from, false, "-from", "TEXT",
     "search for TEXT, or copy from its line (up to 30 times)"},
    {"-HEA", Option::header, true, "-header", "FILE",
     "write FILE in front of the output, $-macros replaced"},
    {"-HEL", Option::help, false, "-help, -?", "", "show the help screen (German)"},
    {"-HIL", Option::help, false, "", "", ""},
    {"-?", Option::help, false, "", "", ""},
    {"-HYP", Option::hyphen, false, "-hyphen", "TEXT",
     "separator line between two finds (^c: 78 times c)"},
    {"-IGN", Option::ignore, false, "-ignore", "", "leave out empty lines"},
    {"-INP", Option::input, true, "-input", "FILE", "search FILE (wins over -list)"},
    {"-INT", Option::interpreter, true, "-interpreter", "FILE",
     "command interpreter that starts the packers"},
    {"-KEY", Option::key, false, "-key", "",
     "with -xp: pause the console listing of names every 23 lines"},
    {"-LAS", Option::lastLine, false, "-lastline", "LINE", "search up to line number LINE"},
    {"-LEV", Option::levenshtein, false, "-levenshtein", "",
     "search approximately, with the wildcards * and ?"},
    {"-LIS", Option::list, true, "-list", "FILE",
     "search every file that the list file FILE names"},
    {"-ME", Option::me, false, "-me", "NAME@ADDRESS", "sender of the netmail"},
    {"-NAM", Option::names, false, "-names", "",
     "search only the names of entry lines (other lines whole)"},
    {"-NOC", Option::noCase, false, "-nocase", "", "compare without regard to case (a-z)"},
    {"-NOD", Option::node, false, "-node", "ABCD",
     "digits of zone, net, node, point in list names (2343)"},
    {"-NOE", Option::noError, false, "-noerror", "", "report no errors (the exit status stays)"},
    {"-ONC", Option::onceOnly, false, "-onceonly", "", "end the run at the first find"},
    {"-OUT", Option::output, true, "-output", "FILE",
     "append the finds to FILE (CON: console, NUL: nowhere)"},
    {"-OVE", Option::overwrite, false, "-overwrite", "", "write the output file anew"},
    {"-PAC", Option::packer, true, "-packer", "FILE", "unpack every input file with this program"},
    {"-PKT", Option::pktPath, true, "-pktpath", "DIRECTORY",
     "send the output as a netmail in a packet there"},
    {"-TIM", Option::times, false, "-times", "NUMBER",
     "stop the search of a file after NUMBER finds"},
    {"-TMP", Option::tmpDrive, true, "-tmpdrive", "PATH",
     "make the temporary directory GLEANOR.DIR in PATH"},
    {"-TO", Option::to, false, "-to", "TEXT", "copy up to the line that holds TEXT"},
    {"-USE", Option::user, false, "-user", "NAME@ADDRESS", "recipient of the netmail"},
    {"-WOR", Option::working, false, "-working", "", "show activity signs on the console"},
    {"-XP", Option::xp, false, "-xp", "", "write a REQUEST.DAT for the point program CrossPoint"},
}};

// The row whose key matches the word's first four characters (any case, "/"
// or "\\" for "-"); none for a word that is no option.
const OptionRow* findRow(std::string_view word) {
  // "/From" is cut to "/Fro", raised to "/FRO" and turned into "-FRO", which is the key of -from.
  // "-tox" becomes "-TOX" and finds nothing, because the key "-TO" has to match in full length.
  ShortText<4> key(word.substr(0, 4));
  upperCaseInPlace(key);
  // The word can be empty, for example after two blanks in a row in GLEANPAR, so the first
  // character is tested only when there is one.
  if (!key.empty() && (key[0] == '/' || key[0] == '\\')) key[0] = '-';
  // The keys are all different, so the order of the rows does not affect the match; it does set
  // the order in showUsage and optionWords.
  for (const OptionRow& row : kOptionTable)
    if (row.key == key.view()) return &row;
  return nullptr;
}

// "name@address" into the two fields; nothing when there is no "@".
bool splitAt(std::string_view value, ShortText<255>& name, ShortText<255>& address) {
  // The first "@" divides: "A@B@C" gives the name "A" and the address "B@C". Without an "@" both
  // fields keep what they had, and the false return leaves the word to be looked up as an option
  // itself.
  std::size_t at = value.find('@');
  if (at == std::string_view::npos) return false;
  name = value.substr(0, at);
  address = value.substr(at + 1);
  return true;
}

// Applies the option; returns true when it takes the value.
bool applyOption(Option option, std::string_view value) {
  // The caller passes the following word as `value` for every option, even for one that has no use
  // for it. True tells runWordLoop to step over that word; false makes it the next word to be
  // looked up.
  Settings& s = settings;
  switch (option) {
    case Option::about:
      state.about = value;
      return true;
    case Option::beep:
      s.beep = true;
      return false;
    case Option::comment:
      s.commentMode = true;
      // Together with the test in the case for -names this lets -comment win whichever of the two
      // comes first.
      s.namesOnly = false;
      s.commentColumn = static_cast<std::uint8_t>(numberValue(value) & 0xFF);
      // A column of 0 means that no column was given: the following word is not taken, and
      // completeSettings later puts in column 30.
      return s.commentColumn != 0;
    case Option::config:
      s.configFile = value;
      return true;
    case Option::date:
      s.insertDate = true;
      // The date is part of the heading, so the heading is switched on with it.
      s.showFound = true;
      return false;
    case Option::debug:
      s.debug = true;
      return false;
    case Option::exclude:
      s.exclude = true;
      return false;
    case Option::firstLine:
      s.firstLine = numberValue(value);
      return true;
    case Option::fileList:
      s.fileListMode = true;
      return false;
    case Option::footer:
      s.footerFile = value;
      return true;
    case Option::found:
      s.showFound = true;
      return false;
    case Option::frame: {
      s.framed = true;
      auto style = static_cast<std::uint8_t>(numberValue(value) & 0xFF);
      // A style outside 1 to 8 falls back to 2, so -frame 9 draws frame 2.
      s.frameStyle = (style >= 1 && style <= 8) ? style : 2;
      return true;
    }
    case Option::from:
      // The count is raised before the string is stored, so the strings stand at 1 to fromCount
      // and entry 0 stays unused. Once kMaxFromStrings is reached the count stands still, and a
      // further -from replaces the last string.
      if (s.fromCount < kMaxFromStrings) ++s.fromCount;
      s.fromStrings[s.fromCount] = value;
      return true;
    case Option::header:
      s.headerFile = value;
      return true;
    case Option::help:
      s.help = true;
      return false;
    case Option::hyphen:
      s.hyphenLine = value;
      return true;
    case Option::ignore:
      s.ignoreEmpty = true;
      return false;
    case Option::input:
      state.inputFile = value;
      return true;
    case Option::interpreter:
      state.interpreter = value;
      return true;
    case Option::key:
      s.waitKey = true;
      return false;
    case Option::lastLine:
      s.lastLine = numberValue(value);
      return true;
    case Option::levenshtein:
      s.levenshtein = true;
      return false;
    case Option::list:
      state.listFile = value;
      return true;
    case Option::me:
      return splitAt(value, s.myName, state.myAddress);
    case Option::names:
      if (!s.commentMode) s.namesOnly = true;
      return false;
    case Option::noCase:
      s.noCase = true;
      return false;
    case Option::node:
      // Takes one character for each of the four lengths; a missing one counts as 0, so "23" gives
      // 2, 3, 0, 0. The false return means that the digits are looked up as a word as well, which
      // matches no row because every key begins with "-".
      for (std::size_t k = 0; k < 4; ++k)
        s.nodeDigits[k] = static_cast<std::uint16_t>(
            digitValue(k < value.size() ? value.substr(k, 1) : std::string_view()));
      return false;
    case Option::noError:
      s.noError = true;
      return false;
    case Option::onceOnly:
      s.onceOnly = true;
      return false;
    case Option::output:
      state.outputFile = value;
      return true;
    case Option::overwrite:
      state.overwrite = true;
      return false;
    case Option::packer:
      s.packer = value;
      return true;
    case Option::pktPath:
      s.pktPath = value;
      return true;
    case Option::times:
      s.times = numberValue(value);
      return true;
    case Option::tmpDrive:
      s.tmpDrive = value;
      // Later code can append a name directly. pathValueFits has already counted this added
      // character, so the two conditions must stay alike.
      if (s.tmpDrive.empty() || s.tmpDrive.back() != '\\') s.tmpDrive += '\\';
      return true;
    case Option::to:
      s.toString = value;
      return true;
    case Option::user:
      return splitAt(value, state.userName, state.userAddress);
    case Option::working:
      s.working = true;
      return false;
    case Option::xp:
      s.xpFormat = true;
      return false;
  }
  // Every option above returns from its own case; a new one without a case would end here and take
  // no value.
  return false;
}

// A path value that the host cannot hold is reported, never cut; the option
// keeps its earlier value. The temporary directory gets its "\\" behind.
bool pathValueFits(const OptionRow& row, std::string_view value) {
  // Measures the path as applyOption will store it: "C:\TMP" is tested as "C:\TMP\", so a path
  // that fits only without the backslash is refused here.
  if (row.option == Option::tmpDrive && (value.empty() || value.back() != '\\'))
    return diag::pathFits(std::string(value) + '\\', row.shown);
  return diag::pathFits(value, row.shown);
}

// Applies the row to the value (cut to `shortLimit` unless it is a path);
// true when the value word was taken.
bool applyRow(const OptionRow& row, std::string_view value, std::size_t shortLimit) {
  bool takes;
  if (row.path) {
    // A refused path still counts as taken. Otherwise the word loop would look it up as an option,
    // and a path such as "/input/x" would match -input, since findRow reads "/" as "-".
    takes = pathValueFits(row, value) ? applyOption(row.option, value) : true;
  } else {
    takes = applyOption(row.option, value.substr(0, shortLimit));
  }
  return takes;
}

// The word loop, with the limit of a value word; returns the index it ended at.
std::size_t runWordLoop(const std::vector<std::string>& words, bool commandLine) {
  // words[0] is unused; the entry behind the last word is empty.
  std::size_t n = words.size() - 1;
  // `words` must hold at least its unused entry 0, or the subtraction above would wrap round. The
  // body runs once even when there are no words; the word is then empty and matches no row. The
  // returned index can lie one behind the last word: a lone "-from" at index 1 takes an empty
  // value and the loop ends at 2.
  std::size_t i = 0;
  do {
    ++i;
    std::string_view word = i <= n ? std::string_view(words[i]) : std::string_view();
    // The value is simply the next word, whatever it looks like: in "-from -beep" the text "-beep"
    // becomes the search string, while in "-beep -debug" it is not taken and "-debug" is read
    // next.
    std::string_view value = i + 1 <= n ? std::string_view(words[i + 1]) : std::string_view();
    // These words are compared whole and in lower case, before findRow, whose four-character key
    // "--HE" or "--VE" is not in the table. From GLEANPAR they are therefore passed over like any
    // unknown word.
    if (commandLine && (word == "--help" || word == "--version")) {
      // The first of the two words decides; a later one changes nothing.
      if (state.usage == Usage::none) state.usage = word == "--help" ? Usage::help : Usage::version;
      // In a do-while loop this goes to the condition at the bottom, so the end of the words is
      // still noticed.
      continue;
    }
    if (const OptionRow* row = findRow(word))
      if (applyRow(*row, value, kMaxWordLength)) ++i;
  } while (n > i);
  return i;
}

}  // namespace

// Text of any length but one gives 0 and is not cut: "12" is 0, not 1. The case for -node relies
// on this for digits that are missing.
std::int32_t digitValue(std::string_view text) {
  if (text.size() != 1) return 0;
  return numberValue(text);
}

// For a caller that already holds option and value as a pair: the value of an option that is no
// path is not cut here, and whether it was taken is not passed on. An unknown word does nothing.
void parseOption(std::string_view word, std::string_view value) {
  if (const OptionRow* row = findRow(word)) applyRow(*row, value, std::string_view::npos);
}

// `words` must begin with an unused entry, as splitEnvironmentWords makes it; --help and --version
// have no special meaning on this way in.
std::size_t parseWords(const std::vector<std::string>& words) {
  return runWordLoop(words, false);
}

std::vector<std::string> splitEnvironmentWords(std::string_view value) {
  // The one empty entry is the unused words[0] that runWordLoop counts on.
  std::vector<std::string> words(1);
  std::size_t start = 0;
  while (start < value.size()) {
    std::size_t blank = value.find(' ', start);
    std::size_t end = blank == std::string_view::npos ? value.size() : blank;
    // Each blank ends a word, so two in a row give an empty one: "-to  X" becomes "-to", "" and
    // "X". There -to takes the empty word as its value, and "X" is looked up as an option.
    words.emplace_back(value.substr(start, end - start));
    if (blank == std::string_view::npos) break;
    start = blank + 1;  // a trailing blank gives no further word
  }
  return words;
}

void readEnvironmentOptions() {
  std::string value = platform::getEnv("GLEANPAR");
  if (value.empty()) return;
  std::vector<std::string> words = splitEnvironmentWords(value);
  // Set here, but readCommandLineOptions clears it again when it runs later and finds no words.
  state.runRequested = true;
  parseWords(words);
}

void readCommandLineOptions() {
  int count = platform::commandWordCount();
  if (count == 0) {
    state.runRequested = false;
    return;
  }
  // Entry 0 is left empty so that word i of the command line stands at index i.
  std::vector<std::string> words(1);
  for (int i = 1; i <= count; ++i) words.push_back(platform::commandWord(i));
  state.runRequested = true;
  runWordLoop(words, true);
}

// The returned views point into the string literals of kOptionTable, so they stay valid for the
// whole run.
std::vector<std::string_view> optionWords() {
  std::vector<std::string_view> words;
  for (const OptionRow& row : kOptionTable) {
    // "-help, -?" shows two words in one row.
    std::string_view shown = row.shown;
    // "-help, -?" gives "-help", then "-?". Rows with nothing in `shown` add no word, so -HIL does
    // not appear. Without a comma the cut at npos yields the whole text, and the loop ends.
    while (!shown.empty()) {
      std::size_t comma = shown.find(", ");
      words.push_back(shown.substr(0, comma));
      shown = comma == std::string_view::npos ? std::string_view() : shown.substr(comma + 2);
    }
  }
  return words;
}

void showUsage() {
  platform::TextFile out;
  platform::createText(out, "");
  auto line = [&out](std::string_view text) {
    platform::writeText(out, text);
    platform::writeText(out, "\n");
  };
  if (state.usage == Usage::version) {
    ShortText<40> version("gleanor ");
    version += kProgramVersion;
    line(version.view());
  } else {
    line("Usage: gleanor -input FILE -from TEXT [-to TEXT] [OPTION]...");
    line("       gleanor -list FILE -fl -from TEXT [OPTION]...");
    line("Searches FidoNet file lists for up to 30 strings and writes what it finds.");
    line(
        "Options are matched by their first four letters; in a search string \"_\" stands for a "
        "blank.");
    line("");
    for (const OptionRow& row : kOptionTable) {
      // A second key of an option that already has its row, such as -HIL, would give a line
      // without a name.
      if (row.shown.empty()) continue;
      ShortText<40> left("  ");
      left += row.shown;
      if (!row.argument.empty()) {
        left += ' ';
        left += row.argument;
      }
      while (left.size() < 26) left += ' ';
      // The first 26 characters are the option column, which leaves 94 for the description. The
      // two literal lines for --help and --version below are spaced to the same column by hand.
      ShortText<120> text(left.view());
      text += row.description;
      line(text.view());
    }
    line("  --help                  show this summary");
    line("  --version               show the version");
    line("");
    line("Exit status: 0 one input file searched, 1 a list searched, another code a failure;");
    line("see \"man gleanor\" for each code and every option.");
  }
  platform::closeText(out);
  // The result is dropped: a failure while writing the usage text is not reported.
  platform::fetchIoResult();
}

void readConfigFile() {
  platform::TextFile file;
  platform::openTextRead(file, settings.configFile.view());
  // Fetched directly after the open, before another file operation can set a result of its own.
  state.ioCode = static_cast<std::uint16_t>(platform::fetchIoResult());
  if (state.ioCode != 0) {
    diag::ReportText text("open config file ");
    text += settings.configFile.view();
    diag::reportError(static_cast<std::uint8_t>(state.ioCode), text.view());
    // Without its options the run is not to start; there is no open file to close on this path.
    state.runRequested = false;
    return;
  }
  // Tests the setting as it was before the file is read. A -debug line inside the file switches
  // the log on from there, so the closing entries are written but this one is not.
  if (settings.debug) {
    diag::ReportText text = diag::logText({diag::kLogOpened, " open config file "});
    text += settings.configFile.view();
    diag::debugLog(text.view());
  }
  state.runRequested = true;
  bool readFailed = false;
  bool stopLine = false;
  while (!platform::atEndText(file)) {
    // Reads up to the longest line, not just 255 characters, because a path value may run to the
    // end of the line and is never cut.
    std::string_view read = platform::readTextLine(file, platform::kLongestTextLine);
    state.ioCode = static_cast<std::uint16_t>(platform::fetchIoResult());
    if (state.ioCode != 0) {
      diag::reportError(static_cast<std::uint8_t>(state.ioCode), "read config file ");
      // Leaves the loop but not the function, so the file is still closed below; the flag keeps
      // the log from saying that the file was read.
      readFailed = true;
      break;
    }
    // A file written in UTF-8 is read as code page 437, whatever the locale.
    std::string line = platform::utf8ToCp437(read);
    std::size_t blank = line.find(' ');
    // Without a blank the whole line, up to 255 characters, is the word. A line that begins with a
    // blank gives an empty word and is passed over.
    std::string_view word = std::string_view(line).substr(0, std::min(blank, kMaxConfigLine));
    // Only the word up to the first blank is compared, so "--- notes" also ends the reading, while
    // the same text behind a leading blank does not.
    if (word == "---") {
      stopLine = true;
      break;
    }
    const OptionRow* row = findRow(word);
    // A line that names no option is skipped without a report, so free text can stand between the
    // options.
    if (row == nullptr) continue;
    // A line keeps 255 characters; a path value runs to the end of the line.
    std::string_view value =
        blank == std::string::npos ? std::string_view() : std::string_view(line).substr(blank + 1);
    // What is left of 255 behind the word and its blank: for "-from text" the blank is at 5, which
    // leaves 249. With a blank at 254 or later the unsigned subtraction would wrap, hence the 0.
    // Without a blank, npos + 1 wraps to 0 and the limit comes out as 255, which does no harm to
    // the empty value.
    std::size_t shortLimit = blank + 1 < kMaxConfigLine ? kMaxConfigLine - blank - 1 : 0;
    // A line holds one option, so the result is not needed: a value that is not taken is dropped,
    // never looked up as an option.
    applyRow(*row, value, shortLimit);
  }
  if (settings.debug && !readFailed) diag::debugLog("= read config file");
  if (stopLine && settings.debug) diag::debugLog("! found --- in config file and stopped");
  // Reached from the end of the file, from the stop line and after a failed read alike.
  platform::closeText(file);
  state.ioCode = static_cast<std::uint16_t>(platform::fetchIoResult());
  if (state.ioCode != 0) {
    diag::ReportText text("close config file ");
    text += settings.configFile.view();
    // A failed close is reported, but runRequested stays set, because the options have been
    // applied by then.
    diag::reportError(static_cast<std::uint8_t>(state.ioCode), text.view());
  } else if (settings.debug) {
    diag::debugLog(diag::logText({diag::kLogClosed, " close config file"}).view());
  }
}

}  // namespace gleanor::config
