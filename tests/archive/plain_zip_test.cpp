// SPDX-License-Identifier: MIT
// The program's own ZIP reader: it must take the archives that Info-ZIP's zip
// writes in its common forms (so that the fast road is really the one used)
// and leave everything it is not sure of to libarchive, having written
// nothing that stays. What a whole run makes of each kind on both roads is
// compared in unpack_roads_test.cpp.
#include "archive/plain_zip.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "archive/archive_fixtures.h"
#include "platform/byte_file.h"
#include "platform/io_result.h"
#include "platform/platform_test_support.h"
#include "platform/private_dir.h"
#include "platform/system.h"

namespace gleanor::testing {
namespace {

namespace fs = std::filesystem;

// 2026-03-14 15:09:26 UTC: an even second, as the packed time holds it.
constexpr std::int64_t kListTime = 1773500966;

// Runs a shell command in `dir`; empty when it made `made`, otherwise why not.
std::string shell(const TempDir& dir, const std::string& command, const std::string& made) {
  RunOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", command};
  options.cwd = dir.path();
  RunResult result = runProgram(options);
  return dir.exists(made) ? ""
                          : "no " + made + " from `" + command + "`: " + result.out + result.err;
}

// The two lists every archive holds, dated kListTime.
void writeLists(const TempDir& dir) {
  dir.write("W/FILES.BBS", "FIDO.ZIP  a file list\r\nNODE.ZIP  another\r\n");
  std::string big;
  for (int i = 0; i < 3000; ++i)
    big += "F" + std::to_string(i) + ".ZIP  line " + std::to_string(i) + "\r\n";
  dir.write("W/Mixed.Txt", big);
  for (const char* name : {"W/FILES.BBS", "W/Mixed.Txt"}) {
    struct timespec times[2] = {{kListTime, 0}, {kListTime, 0}};
    utimensat(AT_FDCWD, dir.file(name).c_str(), times, 0);
  }
}

struct ZipCase {
  const char* what;
  const char* command;  // run in the directory after the lists are written; makes A.ZIP
  bool plain;           // the reader takes it
};

const ZipCase kCases[] = {
    {"deflated, as zip writes by default", "cd W && zip -q ../A.ZIP FILES.BBS Mixed.Txt", true},
    {"stored", "cd W && zip -q -0 ../A.ZIP FILES.BBS Mixed.Txt", true},
    {"no extra fields: the packed local time", "cd W && zip -q -X ../A.ZIP FILES.BBS Mixed.Txt",
     true},
    {"written to a pipe: sizes in data descriptors",
     "cd W && zip -q - FILES.BBS Mixed.Txt | cat > ../A.ZIP", true},
    {"with an archive comment", "cd W && echo a comment | zip -q -z ../A.ZIP FILES.BBS Mixed.Txt",
     true},
    {"in folders, with their directory entries", "zip -q -r A.ZIP W", true},
    {"a stub in front, offsets moved by zip -A",
     "cd W && zip -q ../B.ZIP FILES.BBS Mixed.Txt && cd .. && (printf 'MZ stub'; cat B.ZIP) > "
     "A.ZIP && "
     "zip -q -A A.ZIP",
     true},
    {"bytes behind the end record",
     "cd W && zip -q ../A.ZIP FILES.BBS Mixed.Txt && printf junk >> ../A.ZIP", false},
    {"bzip2", "cd W && zip -q -Z bzip2 ../A.ZIP FILES.BBS Mixed.Txt", false},
    {"encrypted", "cd W && zip -q -P pw ../A.ZIP FILES.BBS Mixed.Txt", false},
    {"ZIP64 records", "cd W && zip -q -fz ../A.ZIP FILES.BBS Mixed.Txt", false},
    {"a symbolic link", "cd W && ln -s FILES.BBS LINK.BBS && zip -q -y ../A.ZIP FILES.BBS LINK.BBS",
     false},
    {"a member over 1 MiB",
     "cd W && head -c 1100000 /dev/zero | tr '\\0' x > BIG.TXT && zip -q ../A.ZIP FILES.BBS "
     "BIG.TXT",
     false},
    {"made by 7z (Windows times in an extra field)",
     "cd W && 7z a -tzip -bd ../A.ZIP FILES.BBS >/dev/null", false},
};

class PlainZipTest : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    ASSERT_EQ(platform::makePrivateDirectory("", "GLEANOR.DIR"), 0);
  }
  void TearDown() override {
    platform::removePrivateDirectory();
    InTempDir::TearDown();
  }

  platform::ByteFile open(const std::string& name) {
    platform::ByteFile file;
    platform::openByteRead(file, dir.file(name));
    EXPECT_EQ(platform::fetchIoResult(), 0);
    return file;
  }

  archive::PlainZip directoryOf(platform::ByteFile& file) {
    std::int64_t size = platform::byteFileSize(file);
    return archive::readPlainZipDirectory(file, size, archive::findZipEnd(file, size));
  }

  std::string unpacked(const std::string& name) {
    return dir.read(platform::privateDirectoryName() + "/" + name);
  }

  static std::chrono::steady_clock::time_point later() {
    return std::chrono::steady_clock::now() + std::chrono::seconds(60);
  }
};

TEST_F(PlainZipTest, TakesWhatZipWritesAndLeavesTheRest) {
  for (const ZipCase& c : kCases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir.file("W"));
    fs::remove(dir.file("A.ZIP"));
    fs::remove(dir.file("B.ZIP"));
    platform::emptyPrivateDirectory();
    writeLists(dir);
    ASSERT_EQ(shell(dir, c.command, "A.ZIP"), "");

    platform::ByteFile file = open("A.ZIP");
    archive::PlainZip zip = directoryOf(file);
    ASSERT_EQ(zip.plain, c.plain);
    if (c.plain) {
      ASSERT_EQ(zip.members.size(), 2u);
      EXPECT_EQ(zip.entries, 2u);
      EXPECT_EQ(zip.bytes, dir.read("W/FILES.BBS").size() + dir.read("W/Mixed.Txt").size());
      EXPECT_EQ(archive::unpackPlainZip(file, zip, 0, nullptr, later()),
                archive::PlainZipEnd::unpacked);
      EXPECT_TRUE(unpacked("FILES.BBS") == dir.read("W/FILES.BBS"));
      EXPECT_TRUE(unpacked("Mixed.Txt") == dir.read("W/Mixed.Txt"));
      struct stat facts {};
      ASSERT_EQ(stat(dir.file(platform::privateDirectoryName() + "/FILES.BBS").c_str(), &facts), 0);
      // Whether from the extended time or the packed local time: the list's own.
      EXPECT_EQ(facts.st_mtime, kListTime);
      EXPECT_EQ(facts.st_mode & 07777, 0600u);
    }
    platform::closeByte(file);
  }
}

// The packed time is local time: the same archive read under another zone
// gives another instant, as unzip does.
TEST_F(PlainZipTest, PackedTimeIsReadAsLocalTime) {
  const char* old = getenv("TZ");
  std::string saved = old != nullptr ? old : "";
  std::uint32_t packed = (46u << 25) | (3u << 21) | (14u << 16) | (15u << 11) | (9u << 5) | 13u;
  setenv("TZ", "UTC0", 1);
  tzset();
  std::int64_t utc = platform::secondsOfLocalPackedTime(packed);
  setenv("TZ", "XXX+13", 1);
  tzset();
  std::int64_t west = platform::secondsOfLocalPackedTime(packed);
  if (old != nullptr)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  EXPECT_EQ(utc, kListTime);
  EXPECT_EQ(west - utc, 13 * 3600);
}

// Damage that only the data shows: the directory is plain, the member is
// not taken, and the caller's libarchive road decides.
TEST_F(PlainZipTest, DamagedDataIsLeftToTheOtherRoad) {
  writeLists(dir);
  ASSERT_EQ(shell(dir, "cd W && zip -q ../A.ZIP Mixed.Txt", "A.ZIP"), "");
  std::string bytes = dir.read("A.ZIP");
  auto field = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
  };
  std::size_t data = 30 + field(26) + field(28);
  struct Damage {
    const char* what;
    std::size_t at;
  } damages[] = {{"a byte of the deflated data", data + 100},
                 {"the local header's name", 30 + 2},
                 {"the local header's signature", 0}};
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::string broken = bytes;
    broken[d.at] = static_cast<char>(broken[d.at] ^ 0x55);
    dir.write("B.ZIP", broken);
    platform::emptyPrivateDirectory();
    platform::ByteFile file = open("B.ZIP");
    archive::PlainZip zip = directoryOf(file);
    ASSERT_TRUE(zip.plain);
    EXPECT_EQ(archive::unpackPlainZip(file, zip, 0, nullptr, later()),
              archive::PlainZipEnd::notPlain);
    platform::closeByte(file);
  }
}

// Crafted directories: members that overlap, one name twice, a directory
// entry marked only by its attributes. None is taken.
TEST_F(PlainZipTest, CraftedDirectoriesAreNotPlain) {
  std::string twice = storedZip({{"FILES.BBS", "A.ZIP  one\r\n"}, {"FILES.BBS", "B.ZIP  two\r\n"}});
  // Two directory entries that point at one local header.
  std::string one = storedZip({{"A.TXT", "A.ZIP  one\r\n"}});
  std::size_t central = one.find("PK\x01\x02");
  std::size_t endRecord = one.find("PK\x05\x06");
  std::string entry = one.substr(central, endRecord - central);
  std::string overlap = one.substr(0, endRecord) + entry + one.substr(endRecord);
  overlap[overlap.size() - 22 + 8] = 2;   // entries on this disk
  overlap[overlap.size() - 22 + 10] = 2;  // entries in all
  overlap[overlap.size() - 22 + 12] = static_cast<char>(2 * entry.size());
  std::string attributes = one;
  attributes[central + 38] = 0x10;  // the DOS directory bit on a file's name
  for (const auto& [what, bytes] : {std::pair<const char*, std::string>{"one name twice", twice},
                                    {"overlapping members", overlap},
                                    {"a directory by attributes only", attributes}}) {
    SCOPED_TRACE(what);
    dir.write("C.ZIP", bytes);
    platform::ByteFile file = open("C.ZIP");
    EXPECT_FALSE(directoryOf(file).plain);
    platform::closeByte(file);
  }
}

// The deadline and the stop of an unpack ahead end the reader before a member.
TEST_F(PlainZipTest, DeadlineAndStopEndItBetweenMembers) {
  writeLists(dir);
  ASSERT_EQ(shell(dir, "cd W && zip -q ../A.ZIP FILES.BBS Mixed.Txt", "A.ZIP"), "");
  platform::ByteFile file = open("A.ZIP");
  archive::PlainZip zip = directoryOf(file);
  ASSERT_TRUE(zip.plain);
  EXPECT_EQ(archive::unpackPlainZip(file, zip, 0, nullptr, std::chrono::steady_clock::now()),
            archive::PlainZipEnd::deadlinePassed);
  std::atomic<bool> stop{true};
  EXPECT_EQ(archive::unpackPlainZip(file, zip, 0, &stop, later()), archive::PlainZipEnd::stopped);
  EXPECT_EQ(platform::listPrivateFiles(), "");
  platform::closeByte(file);
}

}  // namespace
}  // namespace gleanor::testing
