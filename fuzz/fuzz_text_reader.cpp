// SPDX-License-Identifier: MIT
// The block reader: any bytes, any block size, lines read one by one or passed
// over whole from the look-ahead view, against a plain model of the line
// rules (CR, CR LF or LF end a line; 1A ends the file; a long line keeps its
// first bytes). The lines written back must come out with CR LF, whatever the
// writer's block size.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/io_result.h"
#include "platform/text_file.h"

namespace {

using gleanor::fuzz::ByteSource;
using gleanor::fuzz::check;
using gleanor::fuzz::checkEqual;
namespace platform = gleanor::platform;

// The data as the program sees it: up to the first 1A.
struct Model {
  std::string data;
  std::size_t at = 0;

  bool atEnd() const { return at >= data.size(); }
  std::string line(std::size_t maxLength) {
    std::size_t end = data.find_first_of("\r\n", at);
    if (end == std::string::npos) end = data.size();
    std::string whole = data.substr(at, end - at);
    at = end;
    passLineEnd();
    return whole.substr(0, maxLength);
  }
  void passLineEnd() {
    if (at >= data.size()) return;
    bool cr = data[at] == '\r';
    ++at;
    if (cr && at < data.size() && data[at] == '\n') ++at;
  }
  // The first `size` bytes from here, the last of them a line end.
  void skip(std::size_t size) {
    at += size - 1;
    passLineEnd();
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gleanor::fuzz::makePrivateDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteSource in{data, size};
  std::uint8_t blockChoice = in.byte();
  std::size_t blockSize = blockChoice < 192   ? 1 + blockChoice % 64
                          : blockChoice < 250 ? 200 + blockChoice
                                              : platform::kTextBlockSize;
  std::size_t maxLength = in.byte();
  if (in.byte() & 1) maxLength = 255;
  std::string ops = in.text(15);
  std::string content(in.rest());

  gleanor::fuzz::resetRun();
  static const std::string inName = gleanor::fuzz::inPrivate("IN.TXT");
  static const std::string outName = gleanor::fuzz::inPrivate("OUT.TXT");
  gleanor::fuzz::writeFile(inName, content);
  platform::setTextBlockSizeForTesting(blockSize);
  Model model{content.substr(0, content.find('\x1A'))};

  platform::TextFile input, output;
  platform::openTextRead(input, inName);
  check(platform::fetchIoResult() == 0, "open for reading");
  platform::createText(output, outName);
  check(platform::fetchIoResult() == 0, "create for writing");
  std::string expectedOut;

  std::size_t step = 0;
  for (;;) {
    bool end = platform::atEndText(input);
    check(end == model.atEnd(), "end of data where the model has none, or the reverse");
    if (end) break;
    std::uint8_t op = ops.empty() ? 0 : static_cast<std::uint8_t>(ops[step++ % ops.size()]);
    if (op & 1) {
      // Pass over whole lines of the look-ahead view, as the search does.
      std::string_view view = platform::peekTextBlock(input);
      check(!view.empty(), "an empty view before the end");
      checkEqual(std::string_view(model.data).substr(model.at, view.size()), view,
                 "the view is not the unread data");
      std::size_t ends = 0;
      for (char c : view) ends += (c == '\r' || c == '\n');
      if (ends != 0) {
        std::size_t wanted = (op >> 1) % ends, cut = 0;
        for (std::size_t seen = 0; cut < view.size(); ++cut)
          if ((view[cut] == '\r' || view[cut] == '\n') && seen++ == wanted) break;
        platform::skipTextBytes(input, cut + 1);
        model.skip(cut + 1);
        continue;
      }
    }
    std::string_view line = platform::readTextLine(input, maxLength);
    check(platform::fetchIoResult() == 0, "a read failed");
    std::string expected = model.line(std::min<std::size_t>(maxLength, 255));
    checkEqual(expected, line, "a line differs from the model");
    platform::writeTextLine(output, line);
    expectedOut += expected;
    expectedOut += "\r\n";
  }
  check(platform::readTextLine(input, 255).empty(), "a line after the end");
  platform::closeText(input);
  platform::closeText(output);
  check(platform::fetchIoResult() == 0, "close");
  checkEqual(expectedOut, gleanor::fuzz::readFile(outName), "the lines written back differ");
  return 0;
}
