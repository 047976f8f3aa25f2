// SPDX-License-Identifier: MIT
// The two records every part of the program works on: Settings (one field per
// option, written only while the options are read and completed) and RunState
// (what the parts share and write during a run). One instance each, alive for
// the whole run.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/line_store.h"
#include "common/short_text.h"

namespace gleanor {

inline constexpr int kMaxFromStrings = 30;
inline constexpr std::string_view kProgramVersion = "1.80";
inline constexpr const char* kProgramTitle = "Gleanor 1.80 OS/2";
static_assert(std::string_view(kProgramTitle).find(kProgramVersion) != std::string_view::npos);

struct Settings {
  bool beep = false;
  bool commentMode = false;
  std::uint8_t commentColumn = 30;
  PathText configFile;
  bool insertDate = false;
  bool debug = false;
  bool exclude = false;
  bool fileListMode = false;
  std::int32_t firstLine = 0;
  PathText footerFile;
  bool showFound = false;
  bool framed = false;
  std::uint8_t frameStyle = 1;
  std::array<ShortText<255>, kMaxFromStrings + 1> fromStrings;  // 1..30; [0] unused
  std::uint8_t fromCount = 0;
  PathText headerFile;
  bool help = false;
  ShortText<78> hyphenLine;
  bool ignoreEmpty = false;
  bool waitKey = false;
  std::int32_t lastLine = 0;
  bool levenshtein = false;
  ShortText<255> myName;
  bool namesOnly = false;
  bool noCase = false;
  std::array<std::uint16_t, 4> nodeDigits = {2, 3, 4, 3};
  bool noError = false;
  bool onceOnly = false;
  PathText packer;
  PathText pktPath;
  std::int32_t times = 0;
  PathText tmpDrive;
  ShortText<255> toString;
  bool xpFormat = false;
  bool working = false;
};

// 255 means "carry on"; any other value stops the main loop and is the exit code.
using StatusCode = std::uint8_t;
inline constexpr StatusCode kCarryOn = 255;

// Failures that have no I/O code of their own (beside the checks 251-254).
inline constexpr StatusCode kNoAnswer = 240;     // a prompt for a missing file met the end of input
inline constexpr StatusCode kPathTooLong = 241;  // a path longer than the host allows
inline constexpr StatusCode kSameFile = 242;     // the output or packet is a file the run reads
inline constexpr StatusCode kNoNetmailAnswer = 243;  // a netmail prompt met the end of input

// What the command line asked for instead of a run: --help or --version.
enum class Usage : std::uint8_t { none, help, version };

struct RunState {
  StatusCode status = kCarryOn;
  Usage usage = Usage::none;
  std::uint16_t ioCode = 0;
  bool runRequested = false;
  bool debugOpen = false;
  bool foundAny = false;
  std::uint8_t firstError = 0;  // the code of the run's first error report; 0 while none
  bool singleLine = false;
  bool fromArchive = false;
  std::uint8_t screenLines = 1;
  std::uint8_t listsSearched = 0;  // wraps from 255 to 0
  std::int32_t lineNumber = 0;
  std::int32_t totalHits = 0;
  std::int32_t fileHits = 0;
  bool outputStarted = false;
  bool firstWrite = true;
  ShortText<255> currentLine;
  ShortText<20> listNode;
  ShortText<20> shownNode;
  PathText listPath;
  ShortText<10> fileDate;
  ShortText<78> datePrefix;
  ShortText<10> runDate;
  ShortText<8> runTime;
  PathText mailBodyFile;
  LineStore store;

  // Set by the options like the Settings, but written again by later stages:
  // the input selection (inputFile, listFile), the output (outputFile,
  // overwrite), the interpreter look-up and the packet writer (userName, about
  // and the addresses).
  PathText inputFile;
  PathText listFile;
  PathText outputFile;
  bool overwrite = false;
  PathText interpreter;
  ShortText<255> userName;
  ShortText<255> about;
  ShortText<255> myAddress;
  ShortText<255> userAddress;

  // Kept by single parts, but here so that a run starts from one known state.
  bool headingDone = false;    // a find was made in the current input file
  bool inBlock = false;        // a FROM line was found, the end of the find is awaited
  bool listHadFile = false;    // the list file has named at least one input file
  ShortText<255> requestLine;  // the REQUEST.DAT name line being filled
};

extern Settings settings;
extern RunState state;

}  // namespace gleanor
