// SPDX-License-Identifier: MIT
// The search run over any file contents and any settings, in-process: the
// settings are decoded from the first fuzz bytes, the rest is the input file,
// and the program's own run sequence (app::searchRun) completes the settings,
// opens the output and searches the file, named alone or by a list line with
// a node prefix. The run is made twice, once on the fast road with the normal
// block size and once line by line with a small block; the output bytes, the
// status and the counters must come out the same.
#include <cstdint>
#include <string>

#include "common/records.h"
#include "fuzz_support.h"
#include "main/run.h"
#include "platform/text_file.h"
#include "search/search_loop.h"

namespace {

using gleanor::fuzz::ByteSource;
namespace platform = gleanor::platform;

struct Choice {
  std::uint8_t modes = 0, flags = 0, style = 0, first = 0, last = 0, times = 0, count = 0,
               block = 0;
  std::string from[4], to, hyphen, node, content;
};

struct Outcome {
  std::string output;
  int status = -1;
  std::int32_t totalHits = 0, fileHits = 0, lineNumber = 0;
  bool foundAny = false;
  bool lineNumberRead = false;
};

Choice decode(const std::uint8_t* data, std::size_t size) {
  ByteSource in{data, size};
  Choice c;
  c.modes = in.byte();
  c.flags = in.byte();
  c.style = in.byte();
  c.first = in.byte();
  c.last = in.byte();
  c.times = in.byte();
  c.count = in.byte();
  c.block = in.byte();
  for (int j = 0; j < 1 + c.count % 4; ++j) c.from[j] = in.text(24);
  if (c.flags & 0x80) c.to = in.text(24);
  if (c.flags & 0x20) c.hyphen = in.text(20);
  if (c.flags & 0x40) c.node = in.text(20);
  c.content = std::string(in.rest());
  return c;
}

void applySettings(const Choice& c) {
  gleanor::Settings& s = gleanor::settings;
  s.fileListMode = c.modes & 1;
  s.commentMode = c.modes & 2;
  s.namesOnly = (c.modes & 4) && !s.commentMode;
  s.xpFormat = c.modes & 8;
  s.showFound = c.modes & 16;
  s.framed = c.modes & 32;
  s.insertDate = c.modes & 64;
  if (s.insertDate) s.showFound = true;
  s.exclude = c.modes & 128;
  s.ignoreEmpty = c.flags & 1;
  s.noCase = c.flags & 2;
  s.levenshtein = c.flags & 4;
  s.onceOnly = c.flags & 8;
  s.frameStyle = static_cast<std::uint8_t>(1 + (c.style & 7));
  s.commentColumn = static_cast<std::uint8_t>((c.style >> 3) * 8);
  s.firstLine = (c.first & 0x80) ? (c.first & 0x3F) : 0;
  s.lastLine = (c.last & 0x80) ? (c.last & 0x7F) : 0;
  s.times = (c.times & 0x80) ? (c.times & 0x0F) : 0;
  for (int j = 0; j < 1 + c.count % 4; ++j) {
    ++s.fromCount;
    s.fromStrings[s.fromCount] = c.from[j];
  }
  s.toString = c.to;
  s.hyphenLine = c.hyphen;
}

// In a list run the end of a file ends only that file's search.
bool listRun(const Choice& c) {
  return (c.flags & 0x10) != 0;
}

// The list line that names IN.TXT, with the node prefix when there is one. A
// "=" or a line end would make the node text another line's shape.
std::string listLine(const Choice& c) {
  std::string line;
  if (c.flags & 0x40) {
    for (char ch : c.node)
      if (ch != '=' && ch != '\r' && ch != '\n' && ch != '\x1A') line += ch;
    line += '=';
  }
  return line + "IN.TXT\r\n";
}

Outcome searchOnce(const Choice& c, bool fastRoad, std::size_t blockSize,
                   const std::string& outName) {
  using gleanor::settings;
  using gleanor::state;
  Outcome result;
  gleanor::fuzz::resetRun();
  applySettings(c);
  state.interpreter = "CMD.EXE";  // no look-up along the PATH on every input
  if (listRun(c))
    state.listFile = "FUZZ.LST";
  else
    state.inputFile = "IN.TXT";
  state.outputFile = outName;
  state.overwrite = true;
  gleanor::search::useFastRoad(fastRoad);
  platform::setTextBlockSizeForTesting(blockSize);
  {
    gleanor::fuzz::InsidePrivateDirectory inside;
    gleanor::fuzz::quietly([] { gleanor::app::searchRun(); });
  }
  result.status = state.status;
  result.totalHits = state.totalHits;
  result.fileHits = state.fileHits;
  result.lineNumber = state.lineNumber;
  result.lineNumberRead = settings.lastLine > 0;
  result.foundAny = state.foundAny;
  result.output = gleanor::fuzz::readFile(gleanor::fuzz::inPrivate(outName));
  gleanor::fuzz::removeFile(gleanor::fuzz::inPrivate(outName));
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gleanor::fuzz::makePrivateDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using gleanor::fuzz::check;
  Choice c = decode(data, size);
  const std::string inName = gleanor::fuzz::inPrivate("IN.TXT");
  gleanor::fuzz::writeFile(inName, c.content);
  gleanor::fuzz::setFixedDate(inName);
  gleanor::fuzz::writeFile(gleanor::fuzz::inPrivate("FUZZ.LST"), listLine(c));

  Outcome fast = searchOnce(c, true, platform::kTextBlockSize, "OUT_A.TXT");
  Outcome plain = searchOnce(c, false, 1 + c.block % 70, "OUT_B.TXT");
  gleanor::fuzz::resetRun();
  gleanor::fuzz::checkEqual(plain.output, fast.output,
                            "output of the fast road and the plain road differ");
  auto same = [](auto plainValue, auto fastValue, const char* what) {
    if (plainValue != fastValue)
      gleanor::fuzz::fail(what, std::to_string(plainValue), std::to_string(fastValue));
  };
  same(plain.status, fast.status, "status differs (plain, fast)");
  same(plain.totalHits, fast.totalHits, "totalHits differs (plain, fast)");
  same(plain.fileHits, fast.fileHits, "fileHits differs (plain, fast)");
  // Only -lastline reads the line number: the fast road keeps it for it alone.
  if (plain.lineNumberRead)
    same(plain.lineNumber, fast.lineNumber, "lineNumber differs (plain, fast)");
  same(plain.foundAny, fast.foundAny, "foundAny differs (plain, fast)");
  // A search that ends by itself leaves 0 (one input) or 1 (the list used up);
  // completion stops a run without a first or second string, or with the last
  // line before the first, by 254, 253 or 252.
  check(fast.status == 0 || fast.status == 1 || (fast.status >= 252 && fast.status <= 254),
        "unexpected status after the run");
  return 0;
}
