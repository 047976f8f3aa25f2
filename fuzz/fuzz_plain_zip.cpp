// SPDX-License-Identifier: MIT
// The program's own ZIP reader with any bytes as an archive. Whatever it takes
// as plain must hold what it promises (no member over the size it inflates
// whole, names without folders, no name twice), and when it unpacks, every
// member lies in the private directory with its declared size.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>

#include "archive/plain_zip.h"
#include "fuzz_support.h"
#include "platform/byte_file.h"
#include "platform/io_result.h"
#include "platform/private_dir.h"

namespace {

namespace archive = gleanor::archive;
namespace platform = gleanor::platform;
using gleanor::fuzz::check;

std::string unpackedName;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gleanor::fuzz::makePrivateDirectory();
  unpackedName = gleanor::fuzz::makeRunPrivateDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string path = gleanor::fuzz::inPrivate("IN.ZIP");
  gleanor::fuzz::writeFile(path, std::string(reinterpret_cast<const char*>(data), size));
  platform::ByteFile file;
  platform::openByteRead(file, path);
  check(platform::fetchIoResult() == 0, "archive opened");
  std::int64_t length = platform::byteFileSize(file);
  archive::PlainZip zip =
      archive::readPlainZipDirectory(file, length, archive::findZipEnd(file, length));
  if (zip.plain) {
    std::set<std::string> names;
    for (const archive::PlainZipMember& member : zip.members) {
      check(member.size <= archive::kPlainMemberBytes, "member within the whole-inflate size");
      check(!member.name.empty() && member.name.find('/') == std::string::npos &&
                member.name.front() != '.',
            "member name kept as a file of the directory");
      check(names.insert(std::string(member.name)).second, "no name twice");
      check(member.localOffset < member.dataEnd, "member before its end");
    }
    check(zip.entries >= zip.members.size(), "every member counted");
    auto later = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    if (archive::unpackPlainZip(file, zip, 0, nullptr, later) == archive::PlainZipEnd::unpacked) {
      for (const archive::PlainZipMember& member : zip.members) {
        std::string bytes = gleanor::fuzz::readFile(unpackedName + "/" + std::string(member.name));
        check(bytes.size() == member.size, "member unpacked whole");
      }
    }
    platform::emptyPrivateDirectory();
  }
  platform::closeByte(file);
  platform::fetchIoResult();
  return 0;
}
