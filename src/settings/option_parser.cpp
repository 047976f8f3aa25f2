#include "settings/option_parser.h"

#include <array>

#include "common/numbers.h"
#include "diagnostics/debug_log.h"
#include "platform/io_result.h"
#include "platform/system.h"
#include "platform/text_file.h"
#include "settings/records.h"

namespace gleanor::config {

namespace {

constexpr std::size_t kMaxWords = 50;
constexpr std::size_t kMaxWordLength = 80;

enum class Option {
  about, beep, comment, config, date, debug, exclude, firstLine, fileList, footer, found, frame,
  from, header, help, hyphen, ignore, input, interpreter, key, lastLine, levenshtein, list, me,
  names, noCase, node, noError, onceOnly, output, overwrite, packer, pktPath, times, tmpDrive, to,
  user, working, xp,
};

struct OptionRow {
  std::string_view key;
  Option option;
};

// Four-character keys match every word that begins with them; the shorter keys
// match only words of exactly their length (the caller cuts words to four).
constexpr std::array<OptionRow, 41> kOptionTable{{
    {"-ABO", Option::about},     {"-BEE", Option::beep},        {"-COM", Option::comment},
    {"-CON", Option::config},    {"-DAT", Option::date},        {"-DEB", Option::debug},
    {"-EXC", Option::exclude},   {"-FIR", Option::firstLine},   {"-FL", Option::fileList},
    {"-FOO", Option::footer},    {"-FOU", Option::found},       {"-FRA", Option::frame},
    {"-FRO", Option::from},      {"-HEA", Option::header},      {"-HEL", Option::help},
    {"-HIL", Option::help},      {"-?", Option::help},          {"-HYP", Option::hyphen},
    {"-IGN", Option::ignore},    {"-INP", Option::input},       {"-INT", Option::interpreter},
    {"-KEY", Option::key},       {"-LAS", Option::lastLine},    {"-LEV", Option::levenshtein},
    {"-LIS", Option::list},      {"-ME", Option::me},           {"-NAM", Option::names},
    {"-NOC", Option::noCase},    {"-NOD", Option::node},        {"-NOE", Option::noError},
    {"-ONC", Option::onceOnly},  {"-OUT", Option::output},      {"-OVE", Option::overwrite},
    {"-PAC", Option::packer},    {"-PKT", Option::pktPath},     {"-TIM", Option::times},
    {"-TMP", Option::tmpDrive},  {"-TO", Option::to},           {"-USE", Option::user},
    {"-WOR", Option::working},   {"-XP", Option::xp},
}};

// "name@address" into the two fields; nothing when there is no "@".
bool splitAt(std::string_view value, ShortText<255>& name, ShortText<255>& address) {
  std::size_t at = value.find('@');
  if (at == std::string_view::npos) return false;
  name = value.substr(0, at);
  address = value.substr(at + 1);
  return true;
}

// Applies the option; returns true when it takes the value.
bool applyOption(Option option, std::string_view value) {
  Settings& s = settings;
  switch (option) {
    case Option::about: s.about = value; return true;
    case Option::beep: s.beep = true; return false;
    case Option::comment:
      s.commentMode = true;
      s.namesOnly = false;
      s.commentColumn = static_cast<std::uint8_t>(numberValue(value) & 0xFF);
      return s.commentColumn != 0;
    case Option::config: s.configFile = value; return true;
    case Option::date: s.insertDate = true; s.showFound = true; return false;
    case Option::debug: s.debug = true; return false;
    case Option::exclude: s.exclude = true; return false;
    case Option::firstLine: s.firstLine = numberValue(value); return true;
    case Option::fileList: s.fileListMode = true; return false;
    case Option::footer: s.footerFile = value; return true;
    case Option::found: s.showFound = true; return false;
    case Option::frame: {
      s.framed = true;
      auto style = static_cast<std::uint8_t>(numberValue(value) & 0xFF);
      s.frameStyle = (style >= 1 && style <= 8) ? style : 2;
      return true;
    }
    case Option::from:
      if (s.fromCount < kMaxFromStrings) ++s.fromCount;
      s.fromStrings[s.fromCount] = value;
      return true;
    case Option::header: s.headerFile = value; return true;
    case Option::help: s.help = true; return false;
    case Option::hyphen: s.hyphenLine = value; return true;
    case Option::ignore: s.ignoreEmpty = true; return false;
    case Option::input: s.inputFile = value; return true;
    case Option::interpreter: s.interpreter = value; return true;
    case Option::key: s.waitKey = true; return false;
    case Option::lastLine: s.lastLine = numberValue(value); return true;
    case Option::levenshtein: s.levenshtein = true; return false;
    case Option::list: s.listFile = value; return true;
    case Option::me: return splitAt(value, s.myName, s.myAddress);
    case Option::names:
      if (!s.commentMode) s.namesOnly = true;
      return false;
    case Option::noCase: s.noCase = true; return false;
    case Option::node:
      for (std::size_t k = 0; k < 4; ++k)
        s.nodeDigits[k] = static_cast<std::uint16_t>(
            digitValue(k < value.size() ? value.substr(k, 1) : std::string_view()));
      return false;
    case Option::noError: s.noError = true; return false;
    case Option::onceOnly: s.onceOnly = true; return false;
    case Option::output: s.outputFile = value; return true;
    case Option::overwrite: s.overwrite = true; return false;
    case Option::packer: s.packer = value; return true;
    case Option::pktPath: s.pktPath = value; return true;
    case Option::times: s.times = numberValue(value); return true;
    case Option::tmpDrive:
      s.tmpDrive = value;
      if (s.tmpDrive.empty() || s.tmpDrive.back() != '\\') s.tmpDrive += '\\';
      return true;
    case Option::to: s.toString = value; return true;
    case Option::user: return splitAt(value, s.userName, s.userAddress);
    case Option::working: s.working = true; return false;
    case Option::xp: s.xpFormat = true; return false;
  }
  return false;
}

std::string_view firstFour(std::string_view word) { return word.substr(0, 4); }

}  // namespace

std::int32_t digitValue(std::string_view text) {
  if (text.size() != 1) return 0;
  return numberValue(text);
}

void parseOption(std::string_view word, std::string_view value) {
  ShortText<4> key(word);
  upperCaseInPlace(key);
  if (!key.empty() && (key[0] == '/' || key[0] == '\\')) key[0] = '-';
  for (const OptionRow& row : kOptionTable) {
    if (row.key == key.view()) {
      if (applyOption(row.option, value)) ++state.argIndex;
      return;
    }
  }
}

void parseWords(const std::vector<std::string>& words) {
  // words[0] is unused; the entry behind the last word is empty.
  std::size_t n = words.size() - 1;
  state.argIndex = 0;
  do {
    ++state.argIndex;
    std::size_t i = state.argIndex;
    std::string_view word = i <= n ? std::string_view(words[i]) : std::string_view();
    std::string_view value = i + 1 <= n ? std::string_view(words[i + 1]) : std::string_view();
    parseOption(firstFour(word), value);
  } while (n > state.argIndex);
}

std::vector<std::string> splitEnvironmentWords(std::string_view value) {
  std::vector<std::string> words(1);
  std::size_t start = 0;
  while (start < value.size() && words.size() <= kMaxWords) {
    std::size_t blank = value.find(' ', start);
    std::size_t end = blank == std::string_view::npos ? value.size() : blank;
    words.emplace_back(value.substr(start, std::min(end - start, kMaxWordLength)));
    if (blank == std::string_view::npos) break;
    start = blank + 1;  // a trailing blank gives no further word
  }
  return words;
}

void readEnvironmentOptions() {
  ShortText<255> value(platform::getEnv("GLEANPAR"));
  if (value.empty()) return;
  std::vector<std::string> words = splitEnvironmentWords(value.view());
  state.runRequested = true;
  parseWords(words);
}

void readCommandLineOptions() {
  int count = platform::commandWordCount();
  if (count == 0) {
    state.runRequested = false;
    return;
  }
  std::vector<std::string> words(1);
  for (int i = 1; i <= count && words.size() <= kMaxWords; ++i) {
    std::string word = platform::commandWord(i);
    if (word.size() > kMaxWordLength) word.resize(kMaxWordLength);
    words.push_back(std::move(word));
  }
  state.runRequested = true;
  parseWords(words);
}

void readConfigFile() {
  platform::TextFile file;
  platform::openTextRead(file, settings.configFile.view());
  state.ioCode = static_cast<std::uint16_t>(platform::fetchIoResult());
  if (state.ioCode != 0) {
    ShortText<255> text("open config file ");
    text += settings.configFile.view();
    diag::reportError(static_cast<std::uint8_t>(state.ioCode), text.view());
    state.runRequested = false;
    return;
  }
  if (settings.debug) {
    ShortText<255> text("\xAE open config file ");
    text += settings.configFile.view();
    diag::debugLog(text.view());
  }
  state.runRequested = true;
  bool readFailed = false;
  bool stopLine = false;
  while (!platform::atEndText(file)) {
    std::string_view line = platform::readTextLine(file, 255);
    state.ioCode = static_cast<std::uint16_t>(platform::fetchIoResult());
    if (state.ioCode != 0) {
      diag::reportError(static_cast<std::uint8_t>(state.ioCode), "read config file ");
      readFailed = true;
      break;
    }
    std::size_t blank = line.find(' ');
    std::string_view word = line.substr(0, blank);
    if (word == "---") {
      stopLine = true;
      break;
    }
    std::string_view value = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    parseOption(firstFour(word), value);
  }
  if (settings.debug && !readFailed) diag::debugLog("= read config file");
  if (stopLine && settings.debug) diag::debugLog("! found --- in config file and stopped");
  platform::closeText(file);
  state.ioCode = static_cast<std::uint16_t>(platform::fetchIoResult());
  if (state.ioCode != 0) {
    ShortText<255> text("close config file ");
    text += settings.configFile.view();
    diag::reportError(static_cast<std::uint8_t>(state.ioCode), text.view());
  } else if (settings.debug) {
    diag::debugLog("\xAF close config file");
  }
}

}  // namespace gleanor::config
