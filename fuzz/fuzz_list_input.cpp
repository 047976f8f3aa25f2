// SPDX-License-Identifier: MIT
// The list file reader and the node address: selectNextInput over any list
// file, as the main loop calls it, inside a private directory that holds a
// few files the list may name; and nodeFromFileName against a plain model.
#include <cstdint>
#include <filesystem>
#include <string>

#include "archive/archive.h"
#include "common/records.h"
#include "fuzz_support.h"
#include "input/input_selection.h"
#include "platform/io_result.h"
#include "platform/text_file.h"

namespace {

using gleanor::fuzz::ByteSource;
using gleanor::fuzz::check;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The node address by the plain rule: the name without any directory part,
// then without its first "."; z, n, d, p characters for zone, net, node and
// point with ":", "/" and "." between; a last character that is no digit
// goes; at most 20 characters.
std::string nodeModel(std::string_view fileName, const std::uint16_t digits[4]) {
  std::string name(fileName);
  if (std::size_t slash = name.find_last_of("\\/"); slash != std::string::npos)
    name.erase(0, slash + 1);
  if (std::size_t dot = name.find('.'); dot != std::string::npos) name.erase(dot, 1);
  if (name.size() > 255) name.resize(255);
  if (name.empty() || !isDigit(name[0])) return "";
  std::string node;
  std::size_t from = 0;
  const char separators[] = {':', '/', '.'};
  for (int part = 0; part < 4; ++part) {
    if (digits[part] == 0) continue;
    if (from < name.size()) node += name.substr(from, digits[part]);
    from += digits[part];
    if (part < 3) node += separators[part];
  }
  if (node.size() > 20) node.resize(20);
  if (!node.empty() && !isDigit(node.back())) node.pop_back();
  return node;
}

// Names a list is likely to hold, for the bytes E0..EF.
std::string withNames(std::string_view bytes) {
  static constexpr std::string_view kWords[] = {
      "PATH=",     "---", "A.TXT",    "b.txt",      "2:240/5=",   "22400123.TXT",
      "NODE5.ZIP", "  ",  "\r\n",     "\n",         "SUB\\C.TXT", "PATH=SUB",
      "=",         ".",   "1:2/3.4=", "MISSING.TXT"};
  return gleanor::fuzz::withWords(bytes, 0xE0, kWords);
}

void prepareFiles() {
  static bool done = false;
  if (done) return;
  done = true;
  gleanor::fuzz::writeFile(gleanor::fuzz::inPrivate("A.TXT"), "A.ZIP  a file\r\n");
  gleanor::fuzz::writeFile(gleanor::fuzz::inPrivate("B.TXT"), "");
  gleanor::fuzz::writeFile(gleanor::fuzz::inPrivate("22400123.TXT"), "x\r\n");
  std::filesystem::create_directory(gleanor::fuzz::inPrivate("SUB"));
  gleanor::fuzz::writeFile(gleanor::fuzz::inPrivate("SUB/C.TXT"), "c\r\n");
}

void runList(ByteSource& in) {
  using gleanor::settings;
  using gleanor::state;
  std::uint8_t flags = in.byte();
  for (std::uint16_t& d : settings.nodeDigits) d = in.byte() % 10;
  settings.fileListMode = flags & 1;
  if (flags & 2) settings.packer = "NOPACKER";  // no interpreter: nothing is started
  std::string list = withNames(in.rest());
  gleanor::fuzz::writeFile(gleanor::fuzz::inPrivate("FUZZ.LST"), list);
  state.listFile = "FUZZ.LST";

  gleanor::fuzz::InsidePrivateDirectory inside;
  gleanor::input::openListFile();
  check(state.status == gleanor::kCarryOn, "the list file did not open");
  // Every selection takes at least one list line, or one file of an archive.
  std::size_t bound = list.size() + 4;
  std::size_t selections = 0;
  do {
    gleanor::input::selectNextInput();
    check(++selections <= bound, "the selection does not end");
    if (state.status != gleanor::kCarryOn) break;
    const std::string_view name = state.inputFile.view();
    check(!name.empty(), "a selected input without a name");
    for (char c : name) check(!(c >= 'a' && c <= 'z'), "a selected name not in upper case");
    check(gleanor::input::inputText().mode == gleanor::platform::TextMode::input,
          "the input is not open");
    gleanor::input::closeInputFile();
  } while (state.status == gleanor::kCarryOn);
  if (gleanor::input::inputText().mode != gleanor::platform::TextMode::closed)
    gleanor::platform::closeText(gleanor::input::inputText());
  gleanor::archive::removeTempDir();
  gleanor::input::closeListFile();
  gleanor::platform::fetchIoResult();
  check(state.status != gleanor::kCarryOn, "the run did not end");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gleanor::fuzz::makePrivateDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteSource in{data, size};
  gleanor::fuzz::resetRun();
  if (in.byte() & 1) {
    std::uint16_t digits[4];
    for (std::uint16_t& d : digits) d = in.byte() % 10;
    std::string name(in.rest());
    gleanor::fuzz::checkEqual(nodeModel(name, digits),
                              gleanor::input::nodeFromFileName(name, digits).view(),
                              "nodeFromFileName differs from the model");
    return 0;
  }
  prepareFiles();
  gleanor::fuzz::quietly([&] { runList(in); });
  return 0;
}
