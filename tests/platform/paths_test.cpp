// SPDX-License-Identifier: MIT
#include "platform/paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/io_result.h"
#include "platform/system.h"
#include "platform_test_support.h"

namespace gleanor::platform {
namespace {

using testing::InTempDir;

// Exercises path lookup, directory searches and directory changes on a real, case-sensitive file
// system, using DOS-style names. hostPath() turns such a name into the spelling on disk;
// findFirst() fills a SearchEntry that findNext() carries on from. Searches return their result
// directly, while calls that make, change or delete something leave theirs pending for
// fetchIoResult(). Relative names work because the temporary directory is also the current one.
class PathsTest : public InTempDir {};

// Every name a search hands out, with its attribute byte.
std::vector<std::pair<std::string, int>> searchAll(std::string_view pattern, std::uint8_t mask,
                                                   int* firstResult = nullptr) {
  std::vector<std::pair<std::string, int>> found;
  SearchEntry entry;
  int result = findFirst(pattern, mask, entry);
  // Handed out even when nothing is found, so that a caller can tell the reasons for an empty list
  // apart.
  if (firstResult != nullptr) *firstResult = result;
  while (result == 0) {
    found.emplace_back(entry.name.str(), entry.attribute);
    result = findNext(entry);
    // Ends a search that would go on forever, so that it shows as a wrong list and not as a
    // hanging test.
    if (found.size() > 1000) break;
  }
  return found;
}

std::vector<std::string> namesOf(const std::vector<std::pair<std::string, int>>& found) {
  std::vector<std::string> names;
  for (const auto& item : found) names.push_back(item.first);
  return names;
}

TEST_F(PathsTest, HostPathResolvesExistingComponentsWithoutRegardToCase) {
  dir.write("files.bbs", "");
  dir.write("lists/Node5.txt", "");
  dir.write("twins/abc", "");
  dir.write("twins/ABC", "");
  dir.write("twins/Abc", "");
  ASSERT_EQ(symlink("nowhere", dir.file("dangle").c_str()), 0);
  ASSERT_EQ(symlink("lists", dir.file("linked").c_str()), 0);
  // The drive letter is dropped, backslashes become slashes, and components are then matched one
  // by one. Once one is missing the rest is kept as given, so MISSING\FILES.BBS does not pick up
  // files.bbs. For twins\aBC no spelling is exact, and ABC comes before Abc and abc in byte order.
  struct Case {
    std::string name;
    std::string host;
  } cases[] = {
      {"FILES.BBS", "files.bbs"},
      {"files.bbs", "files.bbs"},
      {"LISTS\\NODE5.TXT", "lists/Node5.txt"},
      {"lists/Node5.txt", "lists/Node5.txt"},
      {"C:LISTS\\node5.TXT", "lists/Node5.txt"},
      {"d:.\\Lists\\..\\FILES.BBS", "./lists/../files.bbs"},
      // What does not exist keeps the given spelling, below it too.
      {"LISTS\\NEW.TXT", "lists/NEW.TXT"},
      {"MISSING\\FILES.BBS", "MISSING/FILES.BBS"},
      // The exact spelling wins; otherwise the first in name order.
      {"twins\\abc", "twins/abc"},
      {"twins\\aBC", "twins/ABC"},
      {"", ""},
      {"LISTS\\", "lists/"},
      {"D:" + dir.path() + "\\LISTS\\NODE5.TXT", dir.path() + "/lists/Node5.txt"},
      // A path that is there as spelled is taken whole; links are entries too.
      {"lists/../lists/Node5.txt", "lists/../lists/Node5.txt"},
      {"files.bbs\\X", "files.bbs/X"},
      {"dangle", "dangle"},
      {"DANGLE", "dangle"},
      {"LINKED/NODE5.TXT", "linked/Node5.txt"},
      {"linked\\Node5.txt", "linked/Node5.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(hostPath(c.name), c.host) << c.name;
}

// Names from outside reach the program as code page 437 in any locale (cron
// runs in the C locale), and must lead back to the UTF-8 names on the disk; a
// name written in code page bytes on the disk is found as well.
TEST_F(PathsTest, HostPathFindsUtf8AndCodePageNamesInAnyLocale) {
  dir.write(
      "\xC3\x9C"
      "bersicht.txt",
      "");  // "Übersicht.txt" in UTF-8
  dir.write(
      "\x9A"
      "BERS.TXT",
      "");  // "ÜBERS.TXT" in code page bytes
  // Both passes must give the same answers. The last one leaves the C locale set, which the check
  // after the loop depends on.
  for (bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8 ? "UTF-8 locale" : "C locale");
    setLocaleUtf8ForTesting(utf8);
    // Byte 9A is the code page form of the letter stored on disk as C3 9C, so the name has to be
    // converted before it can match.
    EXPECT_EQ(hostPath("\x9A"
                       "BERSICHT.TXT"),
              "\xC3\x9C"
              "bersicht.txt");
    // No UTF-8 name on the disk fits here, so the entry written in code page bytes is the match.
    EXPECT_EQ(hostPath("\x9A"
                       "bers.txt"),
              "\x9A"
              "BERS.TXT");
    // Only a-z fold: the lower-case umlaut is another name, made in UTF-8.
    EXPECT_EQ(hostPath("\x81"
                       "bersicht.txt"),
              "\xC3\xBC"
              "bersicht.txt");
  }
  // In the C locale a missing name that is UTF-8 already stays as it is.
  EXPECT_EQ(hostPath("\xE2\x82\xAC"
                     "uro.txt"),
            "\xE2\x82\xAC"
            "uro.txt");
}

TEST_F(PathsTest, FindFirstPicksEntriesByTheirAttributes) {
  dir.write("dir/.hidden", "h");
  dir.write("dir/a.txt", "12345");
  dir.write("dir/B.DAT", "");
  dir.write("dir/noext", "");
  ASSERT_EQ(mkdir(dir.file("dir/sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("a.txt", dir.file("dir/link.txt").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", dir.file("dir/dead.lnk").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.file("dir/pipe").c_str(), 0644), 0);

  // The mask adds kinds of entry to the plain files, which are listed even for 16 alone. 55 is
  // 32+16+4+2+1 and so also lets in hidden, system and directory entries: .hidden comes as 32+2,
  // the pipe as 4. The link to nothing is missing from all three lists. Names are in byte order,
  // upper case before lower.
  struct Case {
    std::uint8_t mask;
    std::vector<std::pair<std::string, int>> found;
  } cases[] = {
      {32, {{"B.DAT", 32}, {"a.txt", 32}, {"link.txt", 32}, {"noext", 32}}},
      {16, {{"B.DAT", 32}, {"a.txt", 32}, {"link.txt", 32}, {"noext", 32}, {"sub", 16}}},
      {55,
       {{".hidden", 34},
        {"B.DAT", 32},
        {"a.txt", 32},
        {"link.txt", 32},
        {"noext", 32},
        {"pipe", 4},
        {"sub", 16}}},
  };
  for (const Case& c : cases) EXPECT_EQ(searchAll("DIR\\*.*", c.mask), c.found) << int(c.mask);

  SearchEntry entry;
  ASSERT_EQ(findFirst("dir/LINK.TXT", 32, entry), 0);
  EXPECT_EQ(entry.size, 5u) << "a link is reported as what it points to";
  // The directory itself, as the temporary directory is looked up.
  ASSERT_EQ(findFirst("DIR", 16, entry), 0);
  // The name comes back as spelled on disk, not as asked for.
  EXPECT_EQ(entry.name, "dir");
  EXPECT_EQ(entry.attribute, 16);
  EXPECT_NE(findFirst("DIR", 32, entry), 0);
}

// A name without wildcards is found by its spellings in name order, whether
// the upper-case one is looked up directly or the directory is walked.
TEST_F(PathsTest, APlainNameFindsItsSpellingsInNameOrder) {
  // The two contents differ in length, so that the size found at the end tells which file came
  // first.
  dir.write("p/N1.TXT", "upper");
  dir.write("p/n1.txt", "lower!");
  dir.write("p/n2.txt", "");
  dir.write("p/.cfg", "");
  // D3.TXT and L4.TXT come first in name order, but one is a directory and the other a link to
  // nothing. A search that stopped at the upper-case spelling would miss the plain files beside
  // them.
  ASSERT_EQ(mkdir(dir.file("p/D3.TXT").c_str(), 0755), 0);
  dir.write("p/d3.txt", "");
  ASSERT_EQ(symlink("nowhere", dir.file("p/L4.TXT").c_str()), 0);
  dir.write("p/l4.txt", "");
  dir.write("p/N5.", "");
  dir.write("p/n5", "");
  // 48 is 32+16 and asks for directories too; 34 is 32+2 and asks for hidden files, without which
  // .cfg stays unseen.
  struct Case {
    const char* pattern;
    std::uint8_t mask;
    std::vector<std::string> names;
  } cases[] = {
      {"P/n1.txt", 32, {"N1.TXT", "n1.txt"}},
      {"P/N1.TXT", 32, {"N1.TXT", "n1.txt"}},
      {"P/N2.TXT", 32, {"n2.txt"}},
      {"P/.CFG", 32, {}},
      {"P/.cfg", 34, {".cfg"}},
      {"P/d3.txt", 32, {"d3.txt"}},  // the directory is not asked for
      {"P/d3.txt", 48, {"D3.TXT", "d3.txt"}},
      {"P/L4.TXT", 32, {"l4.txt"}},  // a link to nothing is no entry
      {"P/n5.", 32, {"N5.", "n5"}},  // "n5." also names "n5"
      {"P/N6.TXT", 32, {}},
  };
  for (const Case& c : cases) {
    int result = -1;
    EXPECT_EQ(namesOf(searchAll(c.pattern, c.mask, &result)), c.names)
        << c.pattern << " " << int(c.mask);
    // A plain name that is not there gives rcFileNotFound, whereas a pattern with wildcards gives
    // rcNoMoreFiles.
    EXPECT_EQ(result, c.names.empty() ? rcFileNotFound : rcOk) << c.pattern;
  }
  SearchEntry entry;
  ASSERT_EQ(findFirst("p/n1.txt", 32, entry), 0);
  // Five bytes is "upper": N1.TXT comes first although the lower-case spelling was asked for.
  EXPECT_EQ(entry.size, 5u);
  // A directory that cannot be listed finds nothing, though its files can be reached.
  ASSERT_EQ(chmod(dir.file("p").c_str(), 0311), 0);
  // Mode 0311 lets the owner enter the directory but not list it. Root is not held back by that,
  // so the check would fail there.
  if (geteuid() != 0) {
    EXPECT_EQ(findFirst("p/N1.TXT", 32, entry), rcPathNotFound);
  }
  // Puts the read permission back, without which the directory could not be listed and emptied
  // afterwards.
  ASSERT_EQ(chmod(dir.file("p").c_str(), 0755), 0);
}

TEST_F(PathsTest, FindFirstMarksFilesTheUserCannotWrite) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write every file";
  dir.write("ro.txt", "");
  ASSERT_EQ(chmod(dir.file("ro.txt").c_str(), 0444), 0);
  SearchEntry entry;
  ASSERT_EQ(findFirst("RO.TXT", 32, entry), 0);
  // The read-only bit is added to the archive bit and does not need to be in the mask: 32 alone
  // finds the file.
  EXPECT_EQ(entry.attribute, attrArchive | attrReadOnly);
}

TEST_F(PathsTest, WildcardsMatchLikeDos) {
  for (const char* name : {"README", "a.txt", "b.tx", "c.txt.bak", "FILE1.TXT", "file22.txt"})
    dir.write(std::string("w/") + name, "");
  struct Case {
    const char* pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"*.*", {"FILE1.TXT", "README", "a.txt", "b.tx", "c.txt.bak", "file22.txt"}},
      {"*", {"FILE1.TXT", "README", "a.txt", "b.tx", "c.txt.bak", "file22.txt"}},
      {"*.TXT", {"FILE1.TXT", "a.txt", "file22.txt"}},
      {"FILE?.TXT", {"FILE1.TXT"}},
      {"file??.*", {"FILE1.TXT", "file22.txt"}},
      {"README.*", {"README"}},
      {"*.", {"README"}},
      {"?.tx?", {"a.txt", "b.tx"}},
      {"*.bak", {"c.txt.bak"}},
      {"c.*", {"c.txt.bak"}},
      {"readme", {"README"}},
      {"R*", {"README"}},
      {"*.zzz", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(namesOf(searchAll(std::string("W\\") + c.pattern, 32)), c.names) << c.pattern;
}

TEST_F(PathsTest, FindResultsForMissingThings) {
  dir.write("d/x.txt", "");
  // A missing directory, or a file used as one, gives rcPathNotFound. Where the directory is
  // there, the pattern decides: rcNoMoreFiles with wildcards, rcFileNotFound for a plain name.
  struct Case {
    const char* pattern;
    int result;
  } cases[] = {
      {"nodir\\*.*", rcPathNotFound},
      {"d\\x.txt\\*.*", rcPathNotFound},
      {"d\\*.zzz", rcNoMoreFiles},
      {"d\\y.txt", rcFileNotFound},
      {"d\\X.TXT", rcOk},
  };
  // Noted before the searches, so that one which stored its own failure would replace it and be
  // noticed.
  noteIoResult(rcAccessDenied);
  for (const Case& c : cases) {
    SearchEntry entry;
    EXPECT_EQ(findFirst(c.pattern, 55, entry), c.result) << c.pattern;
  }
  EXPECT_EQ(fetchIoResult(), rcAccessDenied) << "a search leaves the pending result alone";
}

TEST_F(PathsTest, FindNextGoesOnAfterDeletionsAndAFailureKeepsTheEntry) {
  for (const char* name : {"a", "b", "c"}) dir.write(std::string("t/") + name, "");
  SearchEntry entry;
  ASSERT_EQ(findFirst("T\\*.*", 32, entry), 0);
  EXPECT_EQ(entry.name, "a");
  // Both the entry just returned and the one due next disappear, so findNext() has to pass over b
  // and still reach c.
  deleteFile("T\\A");
  deleteFile("T\\B");
  EXPECT_EQ(fetchIoResult(), 0);
  ASSERT_EQ(findNext(entry), 0);
  EXPECT_EQ(entry.name, "c");
  // Kept for comparison: a failed findNext() must change neither the name nor nextIndex, so that
  // asking again gives the same answer.
  SearchEntry before = entry;
  EXPECT_EQ(findNext(entry), rcNoMoreFiles);
  EXPECT_EQ(entry.name, before.name);
  EXPECT_EQ(entry.nextIndex, before.nextIndex);
  EXPECT_EQ(findNext(entry), rcNoMoreFiles);

  // A failed first search leaves the entry as it was, too.
  EXPECT_EQ(findFirst("T\\*.zzz", 32, entry), rcNoMoreFiles);
  EXPECT_EQ(entry.name, "c");
}

TEST_F(PathsTest, TheEmptyingLoopOfTheTemporaryDirectoryRemovesEveryFile) {
  for (int i = 0; i < 5; ++i) dir.write("GLEANOR.DIR/f" + std::to_string(i), "x");
  // Each pass deletes the first file the directory lists.
  SearchEntry entry;
  // The cap of 10 is twice the number of files, so a deletion that fails cannot keep the loop
  // running.
  int passes = 0;
  while (findFirst("gleanor.dir\\*.*", 32, entry) == 0 && passes < 10) {
    ++passes;
    // The entry holds the bare name, so the directory has to be put in front again.
    deleteFile("gleanor.dir\\" + entry.name.str());
    // After the fifth deletion nothing follows and the loop ends here. In the earlier passes the
    // entry found is dropped, as findFirst() starts over.
    if (findNext(entry) != 0) break;
  }
  EXPECT_EQ(fetchIoResult(), 0);
  EXPECT_EQ(passes, 5);
  // Mask 55 would also show hidden, system and directory entries.
  EXPECT_EQ(searchAll("gleanor.dir\\*.*", 55).size(), 0u);
}

TEST_F(PathsTest, PacksTheModificationTimeAndCutsTheSize) {
  dir.write("dated.txt", "abc");
  // The packed form counts seconds in steps of two, so 59 comes back as 58 and 56 is unchanged.
  // Its years start at 1980, and the date in 1975 comes back as the first moment of that year.
  struct Case {
    int year, month, day, hour, minute, second;
    FileTime packed;
  } cases[] = {
      {1994, 3, 5, 12, 34, 56, {1994, 3, 5, 12, 34, 56}},
      {2024, 12, 31, 23, 59, 59, {2024, 12, 31, 23, 59, 58}},
      {1975, 6, 15, 10, 0, 0, {1980, 1, 1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    struct tm local = {};
    local.tm_year = c.year - 1900;
    local.tm_mon = c.month - 1;
    local.tm_mday = c.day;
    local.tm_hour = c.hour;
    local.tm_min = c.minute;
    local.tm_sec = c.second;
    // Lets mktime() work out whether summer time applies; a fixed value could shift the hour in
    // some time zones.
    local.tm_isdst = -1;
    struct timespec times[2] = {{mktime(&local), 0}, {mktime(&local), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.file("dated.txt").c_str(), times, 0), 0);
    SearchEntry entry;
    ASSERT_EQ(findFirst("DATED.TXT", 32, entry), 0);
    FileTime time = unpackFileTime(entry.packedTime);
    EXPECT_EQ(time.year, c.packed.year) << c.year;
    EXPECT_EQ(time.month, c.packed.month) << c.year;
    EXPECT_EQ(time.day, c.packed.day) << c.year;
    EXPECT_EQ(time.hour, c.packed.hour) << c.year;
    EXPECT_EQ(time.minute, c.packed.minute) << c.year;
    EXPECT_EQ(time.second, c.packed.second) << c.year;
    EXPECT_EQ(entry.size, 3u);
  }
  // A sparse file beyond 4 GiB reports the largest 32-bit size.
  int fd = open(dir.file("big.bin").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // 5LL << 30 is 5368709120, more than the 4294967295 that 32 bits can hold, and needs the 64-bit
  // constant. ftruncate() sets the length without writing data, and a file system that refuses it
  // leads to the skip below.
  bool sized = ftruncate(fd, 5LL << 30) == 0;
  close(fd);
  if (!sized) GTEST_SKIP() << "no large sparse files here";
  SearchEntry entry;
  ASSERT_EQ(findFirst("big.bin", 32, entry), 0);
  EXPECT_EQ(entry.size, 0xFFFFFFFFu);
}

TEST_F(PathsTest, DirectoryOperationsNoteTheirResults) {
  makeDirectory("NEW");
  EXPECT_EQ(fetchIoResult(), 0);
  makeDirectory("new");  // the same name in another case
  EXPECT_EQ(fetchIoResult(), rcAccessDenied);
  makeDirectory("nodir\\x");
  EXPECT_EQ(fetchIoResult(), rcPathNotFound);

  // Kept as the reference for the later changes of directory. It has the drive prefix, which
  // dir.path() lacks.
  ShortText<255> start = currentDirectory();
  EXPECT_EQ(start, "C:" + dir.path());
  // A bare drive letter and an empty name both succeed without moving anywhere.
  changeDirectory("E:");
  changeDirectory("");
  EXPECT_EQ(fetchIoResult(), 0);
  EXPECT_EQ(currentDirectory(), start);
  // The name after the drive is relative and matched without regard to case; the current directory
  // then shows the spelling on disk.
  changeDirectory("c:new");
  EXPECT_EQ(fetchIoResult(), 0);
  EXPECT_EQ(currentDirectory(), start.str() + "/NEW");
  changeDirectory("..");
  // The failed change must leave the current directory where the step up had put it.
  changeDirectory("missing");
  EXPECT_EQ(fetchIoResult(), rcPathNotFound);
  EXPECT_EQ(currentDirectory(), start);

  dir.write("NEW/file", "");
  removeDirectory("new");
  EXPECT_EQ(fetchIoResult(), rcAccessDenied) << "not empty";
  deleteFile("NEW\\FILE");
  EXPECT_EQ(fetchIoResult(), 0);
  deleteFile("NEW\\FILE");
  EXPECT_EQ(fetchIoResult(), rcFileNotFound);
  deleteFile("NOPE\\FILE");
  EXPECT_EQ(fetchIoResult(), rcPathNotFound);
  deleteFile("new");
  EXPECT_EQ(fetchIoResult(), rcAccessDenied) << "a directory is not deleted as a file";
  removeDirectory("new");
  EXPECT_EQ(fetchIoResult(), 0);
  EXPECT_FALSE(dir.exists("NEW"));
  // A missing directory gives rcPathNotFound here, while deleteFile() gave rcFileNotFound for a
  // missing file in a directory that exists.
  removeDirectory("new");
  EXPECT_EQ(fetchIoResult(), rcPathNotFound);

  EXPECT_EQ(currentDirectory(), "C:" + dir.path());
}

TEST_F(PathsTest, DeletingALinkKeepsWhatItPointsTo) {
  dir.write("keep/precious.txt", "mine");
  dir.write("tmp/x", "");
  ASSERT_EQ(symlink(dir.file("keep/precious.txt").c_str(), dir.file("tmp/file.lnk").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("keep").c_str(), dir.file("tmp/dir.lnk").c_str()), 0);
  deleteFile("TMP\\FILE.LNK");
  // This link leads to a directory but is still removed as a file, whereas a real directory is
  // refused with rcAccessDenied.
  deleteFile("tmp\\dir.lnk");
  EXPECT_EQ(fetchIoResult(), 0);
  EXPECT_FALSE(dir.exists("tmp/file.lnk"));
  EXPECT_FALSE(dir.exists("tmp/dir.lnk"));
  EXPECT_EQ(testing::readFile(dir.file("keep/precious.txt")), "mine");
}

TEST_F(PathsTest, SearchPathFindsPlainFilesOnTheAbsoluteEntriesOnly) {
  // A file of the current directory is never taken, however the list leads there.
  dir.write("CMD.EXE", "");
  // The only file that may be found; the CMD.EXE in the current directory is there to be passed
  // over.
  dir.write("bin/cmd.exe", "");
  dir.write("other/CMD.EXE/inner", "");  // a directory of that name does not count
  std::string bin = dir.path() + "/bin";
  std::string other = dir.path() + "/other";
  // `other` comes first in the list but holds only a directory of that name, so the search has to
  // go on to `bin`.
  EXPECT_EQ(searchPath("cmd.exe", other + ":" + bin), "C:" + bin + "/cmd.exe");
  // The empty entry between the two colons, by custom the current directory, is skipped. The
  // result has the spelling on disk, whatever the case asked for.
  EXPECT_EQ(searchPath("CMD.EXE", other + "::" + bin + ":/nonexistent"), "C:" + bin + "/cmd.exe");
  // Relative entries are skipped even where they lead to a match, as "bin" does here.
  for (const char* list : {"", ".", "::", "bin", "./", "bin:."})
    EXPECT_EQ(searchPath("CMD.EXE", list), "") << list;
  EXPECT_EQ(searchPath("CMD.EXE", other), "");
  // Finding nothing is told by the empty text alone and leaves no pending result.
  EXPECT_EQ(fetchIoResult(), 0);
}

TEST_F(PathsTest, ExpandPathPutsTheCurrentDirectoryInFront) {
  std::string here = "C:" + dir.path();
  EXPECT_EQ(expandPath("CMD.EXE"), PathText(here + "/CMD.EXE"));
  // The name is appended as it stands, even when it begins with a drive and a slash.
  EXPECT_EQ(expandPath("C:/usr/bin/CMD.EXE"), PathText(here + "/C:/usr/bin/CMD.EXE"));
  // A host path is held whole, however long.
  std::string longName(300, 'n');
  EXPECT_EQ(expandPath(longName), PathText(here + "/" + longName));
  // At the root the current directory already ends in a slash, which must not be doubled in front
  // of the name.
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_EQ(expandPath("X"), "C:/X");
  EXPECT_EQ(currentDirectory(), "C:/");
}

}  // namespace
}  // namespace gleanor::platform
