// SPDX-License-Identifier: MIT
// The program's own LZH reader: it must take the archives that jlha, the DOS
// packers and LHa for UNIX write in their common forms (so that the fast road
// is really the one used) and leave everything it is not sure of to
// libarchive. What a whole run makes of each kind on both roads is compared
// in unpack_roads_test.cpp; the fuzz target fuzz_plain_lzh holds the reader to
// libarchive's answer on any bytes.
#include "archive/plain_lzh.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/archive_fixtures.h"
#include "platform/byte_file.h"
#include "platform/io_result.h"
#include "platform/platform_test_support.h"
#include "platform/private_dir.h"

namespace gleanor::testing {
namespace {

namespace fs = std::filesystem;

// 2026-03-14 15:09:26 UTC: an even second, as a DOS time holds it.
constexpr std::int64_t kListTime = 1773500966;

std::string filesBbs() {
  return "FIDO.ZIP  a file list\r\nNODE.ZIP  another\r\n";
}

// Over 64 KiB, the largest window, with matches reaching far back.
std::string mixedList() {
  std::string list;
  for (int i = 0; i < 6000; ++i)
    list += "F" + std::to_string(i * 7919 % 10007) + ".ZIP  line " + std::to_string(i % 97) +
            " of the list\r\n";
  return list;
}

const Members kLists = {{"FILES.BBS", filesBbs()}, {"Mixed.Txt", mixedList()}};

// The fixtures' DOS date as seconds, read as UTC (the zone of these tests).
std::int64_t fixtureTime() {
  struct tm date {};
  date.tm_year = static_cast<int>(kFixtureDosTime >> 25) + 80;
  date.tm_mon = static_cast<int>((kFixtureDosTime >> 21) & 0x0F) - 1;
  date.tm_mday = static_cast<int>((kFixtureDosTime >> 16) & 0x1F);
  date.tm_hour = static_cast<int>((kFixtureDosTime >> 11) & 0x1F);
  date.tm_min = static_cast<int>((kFixtureDosTime >> 5) & 0x3F);
  date.tm_sec = static_cast<int>(kFixtureDosTime & 0x1F) * 2;
  return timegm(&date);
}

// Runs jlha (or another shell command) in `dir` after the lists are written
// to W, dated kListTime; empty when it made A.LZH, otherwise why not.
std::function<std::string(const TempDir&)> packed(const std::string& command) {
  return [=](const TempDir& dir) {
    for (const auto& [name, bytes] : kLists) {
      dir.write("W/" + name, bytes);
      struct timespec times[2] = {{kListTime, 0}, {kListTime, 0}};
      utimensat(AT_FDCWD, dir.file("W/" + name).c_str(), times, 0);
    }
    RunOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", command};
    options.cwd = dir.path();
    RunResult result = runProgram(options);
    return dir.exists("A.LZH") ? "" : "no A.LZH from `" + command + "`: " + result.out + result.err;
  };
}

// Both lists packed by jlha with `command` (c1, c2o7, ...).
std::function<std::string(const TempDir&)> jlha(const std::string& command) {
  return packed("cd W && jlha " + command + " ../A.LZH FILES.BBS Mixed.Txt");
}

// An archive the fixtures' writer makes; `change` then edits its bytes.
std::function<std::string(const TempDir&)> written(
    const std::vector<LzhEntry>& entries,
    std::function<void(std::string&)> change = [](std::string&) {}) {
  return [=](const TempDir& dir) {
    std::string bytes = lzhArchive(entries);
    change(bytes);
    dir.write("A.LZH", bytes);
    return std::string();
  };
}

// Both lists as one writer makes them: level, method, OS, and what else each
// header carries.
std::vector<LzhEntry> lists(
    int level, const std::string& method, char os,
    std::function<void(LzhEntry&)> more = [](LzhEntry&) {}) {
  std::vector<LzhEntry> entries;
  for (const auto& [name, bytes] : kLists) {
    LzhEntry e = lzhFile(name, bytes, level, method);
    e.os = os;
    if (level == 2) e.time = static_cast<std::uint32_t>(kListTime);
    more(e);
    entries.push_back(e);
  }
  return entries;
}

struct LzhCase {
  const char* what;
  std::function<std::string(const TempDir&)> make;
  bool plain;
  Members members = {};       // plain: what the reader writes, in order
  std::int64_t modified = 0;  // plain: the date of each
  std::uint64_t entries = 0;  // plain: the files counted, written or not (0: the members)
};

const std::string kUnixExtension = std::string("U\x00", 2) + little32(kListTime) +
                                   little16(0100644) + little16(1000) + little16(1000);

const LzhCase kCases[] = {
    {"jlha, level 0", jlha("c0"), true, kLists, kListTime},
    {"jlha, level 1", jlha("c1"), true, kLists, kListTime},
    {"jlha, level 2", jlha("c2"), true, kLists, kListTime},
    {"jlha, level 1, -lh6-", jlha("c1o6"), true, kLists, kListTime},
    {"jlha, level 2, -lh7-", jlha("c2o7"), true, kLists, kListTime},
    {"jlha, level 0, -lh7-", jlha("c0o7"), true, kLists, kListTime},
    {"jlha, a folder member passed over",
     packed("mkdir W/EMPTY && cd W && jlha c1 ../A.LZH EMPTY FILES.BBS Mixed.Txt"), true, kLists,
     kListTime},
    {"a DOS packer, level 0, stored", written(lists(0, "-lh0-", 'M')), true, kLists, fixtureTime()},
    {"a DOS packer, level 1", written(lists(1, "-lh5-", 'M')), true, kLists, fixtureTime()},
    {"a DOS packer, level 2", written(lists(2, "-lh5-", 'M')), true, kLists, kListTime},
    {"LHa for UNIX, level 0 with its extension (time, mode, owner)",
     written(lists(0, "-lh5-", 'U', [](LzhEntry& e) { e.unixExtension = kUnixExtension; })), true,
     kLists, kListTime},
    {"LHa for UNIX, level 1 with mode, owner, names and time",
     written(lists(1, "-lh5-", 'U',
                   [](LzhEntry& e) {
                     e.extended = {{0x50, little16(0104755)},
                                   {0x51, little32(1000)},
                                   {0x52, "users"},
                                   {0x53, "sysop"},
                                   {0x54, little32(kListTime)}};
                   })),
     true, kLists, kListTime},
    {"a DOS attribute header, an empty folder and a hidden member",
     written({[] {
                LzhEntry folder = lzhFile("", "", 2, "-lhd-");
                folder.time = static_cast<std::uint32_t>(kListTime);
                folder.extended = {{0x02, "EMPTY\xFF"}};
                return folder;
              }(),
              [] {
                LzhEntry hidden = lzhFile(".HIDDEN", "secret\r\n", 1);
                return hidden;
              }(),
              [] {
                LzhEntry list = lzhFile("FILES.BBS", filesBbs(), 2);
                list.time = static_cast<std::uint32_t>(kListTime);
                list.extended = {{0x40, little16(0x20)}};
                return list;
              }()}),
     true,
     {{"FILES.BBS", filesBbs()}},
     kListTime,
     2},

    {"jlha, a member in a folder",
     packed("mkdir W/SUB && cp W/FILES.BBS W/SUB/ && cd W && jlha c1 ../A.LZH SUB/FILES.BBS "
            "Mixed.Txt"),
     false},
    {"-lh1-", written({lzhFile("FILES.BBS", filesBbs(), 1, "-lh1-")}), false},
    {"-lz5-", written({lzhFile("FILES.BBS", filesBbs(), 0, "-lz5-")}), false},
    {"names that meet when case is folded",
     written({lzhFile("a.txt", "A.ZIP  one\r\n", 0), lzhFile("A.TXT", "B.ZIP  two\r\n", 0)}),
     false},
    {"a symbolic link of LHa for UNIX", written({[] {
       LzhEntry link = lzhFile("LINK.TXT|FILES.BBS", "", 1);
       link.os = 'U';
       link.extended = {{0x50, little16(0120777)}};
       return link;
     }()}),
     false},
    {"an OS of Windows", written(lists(2, "-lh5-", 'w')), false},
    {"Windows times in an extended header",
     written(lists(2, "-lh5-", 'M',
                   [](LzhEntry& e) {
                     e.extended = {{0x41, std::string(24, 'x')}};
                   })),
     false},
    {"a level 1 name in an extended header",
     written(lists(1, "-lh0-", 'M',
                   [](LzhEntry& e) {
                     e.extended = {{0x01, e.name}};
                   })),
     false},
    {"a file with a folder header",
     written(lists(2, "-lh0-", 'M',
                   [](LzhEntry& e) {
                     e.extended = {{0x02, "SUB\xFF"}};
                   })),
     false},
    {"a Unix time after 2038",
     written(lists(2, "-lh0-", 'U', [](LzhEntry& e) { e.time = 0x80000000u; })), false},
    {"a DOS date of month 13",
     written(lists(1, "-lh0-", 'M',
                   [](LzhEntry& e) { e.time = (14u << 25) | (13u << 21) | (1u << 16); })),
     false},
    {"header level 3", written(lists(2, "-lh0-", 'M'), [](std::string& b) { b[20] = 3; }), false},
    {"a wrong header sum (level 0)",
     written(lists(0, "-lh0-", 'M'), [](std::string& b) { b[1] ^= 1; }), false},
    {"a wrong header CRC (level 2)",
     written(lists(2, "-lh0-", 'M'), [](std::string& b) { b[27] ^= 1; }), false},
    {"cut short", written(lists(1, "-lh5-", 'M'), [](std::string& b) { b.resize(b.size() - 100); }),
     false},
    {"bytes behind the end mark",
     written(lists(1, "-lh0-", 'M'), [](std::string& b) { b += "\x1A\x1A"; }), false},
    {"no end mark", written(lists(1, "-lh0-", 'M'), [](std::string& b) { b.pop_back(); }), false},
    {"a self-extracting stub in front",
     written(lists(1, "-lh0-", 'M'), [](std::string& b) { b.insert(0, "MZ stub of a program"); }),
     false},
};

class PlainLzhTest : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    const char* zone = std::getenv("TZ");
    hadZone_ = zone != nullptr;
    if (hadZone_) zone_ = zone;
    setenv("TZ", "UTC0", 1);
    tzset();
    ASSERT_EQ(platform::makePrivateDirectory("", "GLEANOR.DIR"), 0);
  }
  void TearDown() override {
    platform::removePrivateDirectory();
    if (hadZone_)
      setenv("TZ", zone_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    InTempDir::TearDown();
  }

  platform::ByteFile open(const std::string& name) {
    platform::ByteFile file;
    platform::openByteRead(file, dir.file(name));
    EXPECT_EQ(platform::fetchIoResult(), 0);
    return file;
  }

  archive::PlainLzh headersOf(platform::ByteFile& file, std::uint64_t mostEntries = 10000) {
    return archive::readPlainLzhHeaders(file, platform::byteFileSize(file), mostEntries);
  }

  std::string unpackedPath(const std::string& name) {
    return dir.file(platform::privateDirectoryName() + "/" + name);
  }

  static std::chrono::steady_clock::time_point later() {
    return std::chrono::steady_clock::now() + std::chrono::seconds(60);
  }

 private:
  bool hadZone_ = false;
  std::string zone_;
};

TEST_F(PlainLzhTest, TakesWhatThePackersWriteAndLeavesTheRest) {
  for (const LzhCase& c : kCases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir.file("W"));
    fs::remove(dir.file("A.LZH"));
    platform::emptyPrivateDirectory();
    ASSERT_EQ(c.make(dir), "");

    platform::ByteFile file = open("A.LZH");
    archive::PlainLzh lzh = headersOf(file);
    ASSERT_EQ(lzh.plain, c.plain);
    if (c.plain) {
      ASSERT_EQ(lzh.members.size(), c.members.size());
      std::uint64_t bytes = 0;
      for (const auto& member : c.members) bytes += member.second.size();
      EXPECT_EQ(lzh.entries, c.entries != 0 ? c.entries : c.members.size());
      if (c.entries == 0) {
        EXPECT_EQ(lzh.bytes, bytes);
      }
      EXPECT_EQ(archive::unpackPlainLzh(file, lzh, 0, nullptr, later()),
                archive::PlainLzhEnd::unpacked);
      // Nothing else: no folder, no hidden member.
      std::vector<std::string> names;
      for (const auto& member : c.members) names.push_back(member.first);
      std::sort(names.begin(), names.end());
      std::string listed;
      for (const std::string& name : names) listed += name + '\0';
      EXPECT_EQ(platform::listPrivateFiles(), listed);
      for (const auto& [name, expected] : c.members) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(readFile(unpackedPath(name)) == expected);
        struct stat facts {};
        ASSERT_EQ(stat(unpackedPath(name).c_str(), &facts), 0);
        EXPECT_EQ(facts.st_mtime, c.modified);
        EXPECT_EQ(facts.st_mode & 07777, 0600u);
      }
    }
    platform::closeByte(file);
  }
}

// Damage that only the data shows: the headers are plain, the member is not
// taken, and the caller's libarchive road decides.
TEST_F(PlainLzhTest, DamagedDataIsLeftToTheOtherRoad) {
  const std::string list = mixedList();
  auto withData = [&](const std::string& method, const std::string& data) {
    LzhEntry e = lzhFile("Mixed.Txt", list, 1, method);
    e.packed = data;
    return lzhArchive({e});
  };
  std::string coded = literalLh5(list);
  std::string flipped = coded;
  flipped[coded.size() / 2] ^= 0x10;
  std::string otherList = list;
  otherList[100] = '#';
  // One block of a short list, its symbol count one more than it codes.
  std::string shortList = filesBbs() + filesBbs();
  std::string countTooLarge = literalLh5(shortList);
  countTooLarge[1] = static_cast<char>(countTooLarge[1] + 1);
  struct Damage {
    const char* what;
    std::string archive;
  } damages[] = {
      {"a byte of coded data (the CRC fails)", withData("-lh5-", flipped)},
      {"coded data of other bytes", withData("-lh5-", literalLh5(otherList))},
      {"a byte more than the code uses", withData("-lh5-", coded + std::string(1, '\0'))},
      {"a code that makes more than the size", withData("-lh5-", literalLh5(list + "more"))},
      {"a block that ends after the size",
       [&] {
         LzhEntry e = lzhFile("FILES.BBS", shortList, 1, "-lh5-");
         e.packed = countTooLarge;
         return lzhArchive({e});
       }()},
      {"a stored member whose CRC fails", withData("-lh0-", otherList)},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    dir.write("B.LZH", d.archive);
    platform::emptyPrivateDirectory();
    platform::ByteFile file = open("B.LZH");
    archive::PlainLzh lzh = headersOf(file);
    ASSERT_TRUE(lzh.plain);
    EXPECT_EQ(archive::unpackPlainLzh(file, lzh, 0, nullptr, later()),
              archive::PlainLzhEnd::notPlain);
    platform::closeByte(file);
  }
}

// Coded data that ends long before the size its header declares, inside a
// block of 65535 symbols whose code of zeros is a match of 256 bytes: the
// reader stops where the data ends, not 16 MiB of matches later.
TEST_F(PlainLzhTest, DataEndingInsideABlockIsNotReadPast) {
  LzhBits bits;
  bits.put(0xFFFF, 16);
  // The lengths' code: five lengths 0, 0, 1, (no zeros), 2, 2: 2 is "0", 3 "10", 4 "11".
  bits.put(5, 5).put(0, 3).put(0, 3).put(1, 3).put(0, 2).put(2, 3).put(2, 3);
  // The literal code: 509 (a match of 256) "0", 'x' "10", 508 "11".
  bits.put(510, 9);
  bits.put(0b0, 1).put(120 - 20, 9).put(0b11, 2);  // 120 zeros, 'x' of length 2
  bits.put(0b0, 1).put(387 - 20, 9).put(0b11, 2);  // 387 zeros, 508 of length 2
  bits.put(0b10, 2);                               // 509 of length 1
  bits.put(0, 4).put(0, 4);                        // the position code: only 0
  bits.put(0b10, 2);                               // 'x', then 100 matches
  for (int i = 0; i < 100; ++i) bits.put(0, 1);
  LzhEntry e = lzhFile("HUGE.TXT", std::string(50 << 20, 'x'), 2, "-lh5-");
  e.packed = bits.bytes();
  dir.write("A.LZH", lzhArchive({e}));
  platform::ByteFile file = open("A.LZH");
  archive::PlainLzh lzh = headersOf(file);
  ASSERT_TRUE(lzh.plain);
  EXPECT_EQ(archive::unpackPlainLzh(file, lzh, 0, nullptr, later()),
            archive::PlainLzhEnd::notPlain);
  EXPECT_LT(fs::file_size(unpackedPath("HUGE.TXT")), 1u << 20);
  platform::closeByte(file);
}

// The walk counts every file against the caps, and stops past the most it
// may take.
TEST_F(PlainLzhTest, MoreFilesThanItMayTakeAreNotPlain) {
  std::vector<LzhEntry> entries;
  for (int i = 0; i < 5; ++i)
    entries.push_back(lzhFile("F" + std::to_string(i) + ".TXT", "F.ZIP  " + std::to_string(i), 1));
  dir.write("A.LZH", lzhArchive(entries));
  platform::ByteFile file = open("A.LZH");
  EXPECT_TRUE(headersOf(file, 5).plain);
  EXPECT_EQ(headersOf(file, 5).entries, 5u);
  EXPECT_FALSE(headersOf(file, 4).plain);
  platform::closeByte(file);
}

// The deadline and the stop of an unpack ahead end the reader before a
// member; what it then wrote is nothing.
TEST_F(PlainLzhTest, DeadlineAndStopEndIt) {
  std::string large;
  while (large.size() < 300000) large += mixedList();
  dir.write("A.LZH", lzhArchive({lzhFile("LARGE.TXT", large, 2, "-lh5-")}));
  platform::ByteFile file = open("A.LZH");
  archive::PlainLzh lzh = headersOf(file);
  ASSERT_TRUE(lzh.plain);
  EXPECT_EQ(archive::unpackPlainLzh(file, lzh, 0, nullptr, std::chrono::steady_clock::now()),
            archive::PlainLzhEnd::deadlinePassed);
  EXPECT_EQ(platform::listPrivateFiles(), "");
  std::atomic<bool> stop{true};
  EXPECT_EQ(archive::unpackPlainLzh(file, lzh, 0, &stop, later()), archive::PlainLzhEnd::stopped);
  EXPECT_EQ(archive::unpackPlainLzh(file, lzh, 0, nullptr, later()),
            archive::PlainLzhEnd::unpacked);
  EXPECT_TRUE(readFile(unpackedPath("LARGE.TXT")) == large);
  platform::closeByte(file);
}

}  // namespace
}  // namespace gleanor::testing
