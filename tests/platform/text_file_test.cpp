// SPDX-License-Identifier: MIT
#include "platform/text_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/io_result.h"
#include "platform/paths.h"
#include "platform_test_support.h"

namespace gleanor::platform {
namespace {

using testing::InTempDir;
using testing::readFile;

// Exercises the text-file layer against real files: cutting input into lines, finding names,
// writing and appending, telling files apart and reporting failures. Operations leave their
// outcome as a pending code that fetchIoResult returns and clears, so the tests fetch after the
// step they judge, before the next one can blur it. Reading tests go through readAllLines, which
// opens, drains and closes one file; writing tests compare the raw bytes on disk instead. The
// fixture supplies an empty current directory and resets the block size and the locale switch
// afterwards, so a test may change both. Checks that redirect or write to standard output and
// error run in a forked child.
class TextFileTest : public InTempDir {};

// Reads the way a caller is meant to: open, fetch the code, loop until atEndText, close, fetch
// again. The two fetches keep an open error apart from one raised while reading or closing.
// maxLength is passed to each readTextLine call, so the result holds lines already cut to it.
std::vector<std::string> readAllLines(std::string_view name, std::size_t maxLength) {
  TextFile file;
  openTextRead(file, name);
  EXPECT_EQ(fetchIoResult(), 0) << name;
  // Blocks start on a cache line, where the host copies into them fastest.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(file.buffer.get()) % kTextBlockAlignment, 0u);
  std::vector<std::string> lines;
  while (!atEndText(file)) {
    lines.emplace_back(readTextLine(file, maxLength));
    // Ends the loop if the end of the file is never reported, so a broken reader fails the
    // comparison rather than filling memory. The loop leaves after 100001 lines, so test input has
    // to stay at or below 100000.
    if (lines.size() > 100000) break;
  }
  // Past the end a read gives nothing and no error.
  EXPECT_EQ(readTextLine(file, maxLength), "");
  closeText(file);
  EXPECT_EQ(fetchIoResult(), 0);
  return lines;
}

// A CR takes a directly following LF with it, but an LF never takes a following CR. So "a\r\r\nb"
// gives "a", an empty line and "b": the first CR ends "a", then CR LF ends the empty line. In
// "a\n\rb" the LF and the CR end one line each. A line end closes a line rather than opening
// another, which is why "abc\r" is one line and an empty file has none.
TEST_F(TextFileTest, CutsLinesAtEveryLineEndAndStopsAt1AWithAnyBlockSize) {
  // The name serves just the failure message. Bytes are a std::string so that a case can hold NUL;
  // such a case must give its length, as the 5 for "a\0b\r\n" does, or the literal would end at
  // the NUL.
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t maxLength;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR", "a\rbb\rccc\r", 255, {"a", "bb", "ccc"}},
      {"CR LF", "a\r\nbb\r\n", 255, {"a", "bb"}},
      {"LF", "a\nbb\n", 255, {"a", "bb"}},
      {"lone LF inside a CR LF file", "one\r\ntwo\nthree\r\n", 255, {"one", "two", "three"}},
      {"empty lines", "\r\n\r\nx\r\n", 255, {"", "", "x"}},
      {"CR then CR LF is an empty line", "a\r\r\nb", 255, {"a", "", "b"}},
      {"LF then CR is an empty line", "a\n\rb", 255, {"a", "", "b"}},
      {"1A in the middle of a line",
       "abc\r\nde\x1A"
       "fg\r\nhij\r\n",
       255,
       {"abc", "de"}},
      {"1A at the start of a line", "abc\r\n\x1Arest\r\n", 255, {"abc"}},
      {"last line without a line end", "abc\r\ndef", 255, {"abc", "def"}},
      {"CR as the last byte", "abc\r", 255, {"abc"}},
      {"empty file", "", 255, {}},
      {"only 1A", "\x1A", 255, {}},
      {"NUL bytes stay", std::string("a\0b\r\n", 5), 255, {std::string("a\0b", 3)}},
      {"300-byte line cut to 255, rest skipped",
       std::string(300, 'x') + "\r\nnext\r\n",
       255,
       {std::string(255, 'x'), "next"}},
      {"long LF line cut to 10", "0123456789ABCDEF\nshort\n", 10, {"0123456789", "short"}},
      {"long line cut by 1A", std::string(20, 'y') + "\x1A", 8, {"yyyyyyyy"}},
      {"line of exactly the maximum", "12345\r\n123456\r\n", 5, {"12345", "12345"}},
  };
  // Small blocks put the borders inside the interesting sequences. With size 1 the CR and LF of a
  // pair always arrive in different blocks, so the reader must remember the CR across a refill; 2,
  // 3 and 7 move the border to other places. 0 is the value TearDown sets, so the usual size is
  // covered too.
  for (std::size_t block :
       {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{0}}) {
    setTextBlockSizeForTesting(block);
    for (const Case& c : cases) {
      dir.write("case.txt", c.bytes);
      EXPECT_EQ(readAllLines("case.txt", c.maxLength), c.lines)
          << c.name << ", block size " << block;
    }
  }
}

// The reference: the same rules written plainly over the whole file.
std::vector<std::string> referenceLines(const std::string& bytes) {
  std::vector<std::string> lines;
  // Without a 1A, find gives npos and substr keeps the whole file. Cutting here first means the
  // loop below needs no test for the end mark.
  std::string data = bytes.substr(0, bytes.find('\x1A'));
  std::size_t at = 0;
  while (at < data.size()) {
    std::size_t stop = data.find_first_of("\r\n", at);
    if (stop == std::string::npos) stop = data.size();
    // The limit of 255 is fixed here, so results compare only with readAllLines called with 255.
    // Moving on to stop, not to the cut, drops the rest of a long line: 300 bytes give one line of
    // 255.
    lines.push_back(data.substr(at, std::min<std::size_t>(stop - at, 255)));
    at = stop;
    // After a CR control falls through to the check that swallows one LF. After an LF the continue
    // skips that check, so a CR that follows starts a new, empty line.
    if (at < data.size() && data[at] == '\r')
      ++at;
    else if (at < data.size()) {
      ++at;
      continue;
    }
    if (at < data.size() && data[at] == '\n') ++at;
  }
  return lines;
}

TEST_F(TextFileTest, ReadsTheRealFileListsLikeThePlainReference) {
  std::string folder = GLEANOR_REAL_LISTS;
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) GTEST_SKIP() << "no real lists at " << folder;
  std::vector<std::string> names;
  // Leaves out "." and ".." along with hidden files. The order readdir gives does not matter,
  // since each list is compared with its own reference.
  while (dirent* item = readdir(listing))
    if (item->d_name[0] != '.') names.emplace_back(item->d_name);
  closedir(listing);
  ASSERT_FALSE(names.empty());
  for (std::size_t block : {std::size_t{7}, std::size_t{0}}) {
    setTextBlockSizeForTesting(block);
    for (const std::string& name : names) {
      std::string path = folder + "/" + name;
      std::vector<std::string> expected = referenceLines(readFile(path));
      EXPECT_EQ(readAllLines(path, 255), expected) << name << ", block size " << block;
    }
  }
}

TEST_F(TextFileTest, FindsNamesWithoutRegardToCase) {
  dir.write("files.bbs", "one\r\n");
  dir.write("lists/Node5.txt", "five\r\n");
  for (const char* name : {"FILES.BBS", "files.bbs", "C:FILES.BBS"})
    EXPECT_EQ(readAllLines(name, 255), std::vector<std::string>{"one"}) << name;
  for (const char* name :
       {"lists\\Node5.txt", "LISTS/NODE5.TXT", "lists/Node5.txt", "Lists\\node5.TXT"})
    EXPECT_EQ(readAllLines(name, 255), std::vector<std::string>{"five"}) << name;
  // A drive letter in front of an absolute path is dropped and the rest is looked up from the
  // root, part by part, so LISTS finds the directory written as lists.
  std::string absolute = "D:" + dir.path() + "\\LISTS\\NODE5.TXT";
  EXPECT_EQ(readAllLines(absolute, 255), std::vector<std::string>{"five"});
}

// A name is opened as it stands when it can be; the file read must be the one
// its resolution part by part would open, in every way spellings can differ.
TEST_F(TextFileTest, OpeningANameAsItStandsReadsTheFileItsResolutionNames) {
  dir.write("LISTS/FILES.BBS", "upper\r\n");
  dir.write("Twin.txt", "mixed\r\n");
  dir.write("TWIN.TXT", "upper\r\n");
  dir.write("dangle", "lower\r\n");
  // DANGLE exists exactly as spelled but leads nowhere, while dangle is a readable file. The pair
  // shows whether a failed direct open falls back to another spelling in a way hostPath would not.
  ASSERT_EQ(symlink("nowhere", dir.file("DANGLE").c_str()), 0);
  dir.write("GR\xC3\xB6SSE.TXT", "umlaut\r\n");  // the UTF-8 spelling of CP437 94
  ASSERT_EQ(symlink("LISTS", dir.file("LINK").c_str()), 0);
  std::string absolute = dir.path() + "/LISTS/FILES.BBS";
  for (const std::string& name : std::vector<std::string>{
           "LISTS/FILES.BBS", "lists/files.bbs", "LISTS\\FILES.BBS", "C:LISTS/FILES.BBS",
           "Lists//FILES.BBS", "./LISTS/../LISTS/FILES.BBS", "LINK/FILES.BBS", "link/files.bbs",
           "TWIN.TXT", "Twin.txt", "twin.txt", "DANGLE", "GR\x94SSE.TXT", "MISSING/FILES.BBS",
           "LISTS", "LISTS/FILES.BBS/", absolute, "D:" + absolute}) {
    std::string resolved = hostPath(name);
    int fd = ::open(resolved.c_str(), O_RDONLY);
    struct stat expected {};
    // The reference counts as openable only for a regular file, because openTextRead refuses
    // directories: "LISTS" opens on the host with O_RDONLY, yet must fail here.
    bool opens = fd >= 0 && fstat(fd, &expected) == 0 && S_ISREG(expected.st_mode);
    if (fd >= 0) close(fd);
    TextFile file;
    openTextRead(file, name);
    int code = fetchIoResult();
    EXPECT_EQ(code == 0, opens) << name;
    if (code != 0 || !opens) continue;
    struct stat got {};
    ASSERT_EQ(fstat(file.fd, &got), 0);
    // Compares device and inode rather than the text read, so it holds for names that reach one
    // file through a link as well as for twins that differ only in case.
    EXPECT_TRUE(got.st_dev == expected.st_dev && got.st_ino == expected.st_ino) << name;
    closeText(file);
  }
}

TEST_F(TextFileTest, OpenFailuresGiveTheirCodes) {
  dir.write("sub/there.txt", "x");
  struct Case {
    std::string name;
    int code;
  } cases[] = {
      {"missing.txt", rcFileNotFound},
      // Byte 00 would end the name on the host and reach sub/there.txt.
      {std::string("sub/there.txt\0.bak", 18), rcFileNotFound},
      {"nodir\\missing.txt", rcPathNotFound},
      {"sub\\there.txt\\below", rcPathNotFound},
      // A directory is no text file: refused at the open.
      {"sub", rcAccessDenied},
  };
  // The same TextFile goes from the failed read straight into an append, so a refused open must
  // leave it reusable. Append has to give the same code as the read, which also means it does not
  // create missing.txt.
  for (const Case& c : cases) {
    TextFile file;
    openTextRead(file, c.name);
    EXPECT_EQ(fetchIoResult(), c.code) << c.name;
    EXPECT_EQ(file.mode, TextMode::closed) << c.name;
    openTextAppend(file, c.name);
    EXPECT_EQ(fetchIoResult(), c.code) << "append " << c.name;
  }
  TextFile file;
  // createText may make a file but not a directory, so a missing folder is still an error, and an
  // existing directory cannot be replaced by a file.
  createText(file, "nodir\\new.txt");
  EXPECT_EQ(fetchIoResult(), rcPathNotFound);
  createText(file, "sub");
  EXPECT_EQ(fetchIoResult(), rcAccessDenied);
}

// Standard output that a shell sent into a file is that file.
TEST_F(TextFileTest, StandardOutputSentIntoAFileIsThatFile) {
  dir.write("a.txt", "a\r\n");
  dir.write("b.txt", "b\r\n");
  std::string target = dir.file("a.txt");
  testing::ChildOutput result = testing::runInChild([target] {
    // Keeps the pipe to the parent while descriptor 1 points at a.txt. It must be put back before
    // the result is written, or the answer would land in a.txt and the parent would see nothing.
    int saved = dup(1);
    int fd = open(target.c_str(), O_WRONLY | O_APPEND);
    if (saved < 0 || fd < 0 || dup2(fd, 1) != 1) return 1;
    TextFile out, read, other;
    createText(out, "");
    openTextRead(read, "a.txt");
    openTextRead(other, "b.txt");
    std::string seen = std::to_string(sameFile(read, out)) + std::to_string(sameFile(other, out));
    dup2(saved, 1);
    (void)!write(1, seen.data(), seen.size());
    return 0;
  });
  EXPECT_EQ(result.out, "10");
}

// Only a plain file is read: a FIFO would wait for a writer for ever, and a
// device such as /dev/zero never ends. Both are refused at once. A FIFO that
// nobody reads is refused as an output too (its writes would wait once it is
// full); a device such as /dev/null stays a good output.
TEST_F(TextFileTest, OnlyPlainFilesAreReadAndNothingWaitsForTheOtherEnd) {
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0644), 0);
  testing::ChildOutput result = testing::runInChild([] {
    std::string seen;
    for (const char* name : {"pipe", "/dev/zero", "/dev/null"}) {
      TextFile file;
      openTextRead(file, name);
      seen += std::to_string(fetchIoResult()) + " ";
    }
    for (bool append : {true, false}) {
      TextFile file;
      append ? openTextAppend(file, "pipe") : createText(file, "pipe");
      seen += std::to_string(fetchIoResult()) + " ";
    }
    TextFile null;
    openTextAppend(null, "/dev/null");
    writeTextLine(null, "gone");
    closeText(null);
    seen += std::to_string(fetchIoResult());
    (void)!write(1, seen.data(), seen.size());
    return 0;
  });
  // In order: three reads refused (the FIFO and both devices), then append and create refused on
  // the FIFO, then 0 for the whole append, write and close on /dev/null.
  EXPECT_EQ(result.out, "5 5 5 5 5 0");
}

TEST_F(TextFileTest, SameFileMeansSameDeviceAndInode) {
  dir.write("a.txt", "a\r\n");
  dir.write("b.txt", "a\r\n");
  ASSERT_EQ(link(dir.file("a.txt").c_str(), dir.file("hard.txt").c_str()), 0);
  ASSERT_EQ(symlink("a.txt", dir.file("soft.txt").c_str()), 0);
  EXPECT_TRUE(sameFile("a.txt", "A.TXT"));
  EXPECT_TRUE(sameFile("a.txt", "hard.txt"));
  EXPECT_TRUE(sameFile("soft.txt", "a.txt"));
  EXPECT_FALSE(sameFile("a.txt", "b.txt"));
  EXPECT_FALSE(sameFile("a.txt", "missing.txt"));
  // Equal names are not enough: the null device is no file that reading and writing could share,
  // so it does not match even itself.
  EXPECT_FALSE(sameFile("NUL", "NUL"));
  TextFile read, write, other;
  openTextRead(read, "a.txt");
  openTextAppend(write, "hard.txt");
  openTextRead(other, "b.txt");
  EXPECT_EQ(fetchIoResult(), 0);
  EXPECT_TRUE(sameFile(read, write));
  EXPECT_FALSE(sameFile(read, other));
  // Open files stay the files they are when their names change afterwards.
  ASSERT_EQ(rename(dir.file("b.txt").c_str(), dir.file("a.txt").c_str()), 0);
  // The name a.txt now belongs to the inode of b.txt, so a comparison by name would give the
  // opposite answers. The old inode lives on as hard.txt and through the open descriptors.
  EXPECT_TRUE(sameFile(read, write));
  EXPECT_FALSE(sameFile(read, other));
  closeText(write);
  EXPECT_FALSE(sameFile(read, write)) << "a closed file is no file";
  closeText(read);
  closeText(other);
  EXPECT_EQ(fetchIoResult(), 0);
}

TEST_F(TextFileTest, RefusesOperationsThatDoNotFitTheMode) {
  dir.write("in.txt", "line\r\n");
  TextFile closedFile;
  closeText(closedFile);
  EXPECT_EQ(fetchIoResult(), rcFileNotOpen);
  writeText(closedFile, "x");
  EXPECT_EQ(fetchIoResult(), rcFileNotOpen);
  readTextLine(closedFile, 255);
  EXPECT_EQ(fetchIoResult(), rcFileNotOpen);
  // A closed file reports its end as well as the error, so a loop on atEndText stops instead of
  // running for ever.
  EXPECT_TRUE(atEndText(closedFile));
  EXPECT_EQ(fetchIoResult(), rcFileNotOpen);

  TextFile input;
  openTextRead(input, "in.txt");
  writeTextLine(input, "x");
  EXPECT_EQ(fetchIoResult(), rcNotOpenForOutput);
  EXPECT_EQ(readTextLine(input, 255), "line");
  closeText(input);
  EXPECT_EQ(readFile(dir.file("in.txt")), "line\r\n");

  TextFile output;
  createText(output, "out.txt");
  EXPECT_EQ(readTextLine(output, 255), "");
  EXPECT_EQ(fetchIoResult(), rcNotOpenForInput);
  closeText(output);
  EXPECT_EQ(fetchIoResult(), 0);
  closeText(output);
  EXPECT_EQ(fetchIoResult(), rcFileNotOpen);
}

TEST_F(TextFileTest, WritesLinesEndedByCrLfThroughAnyBufferSize) {
  // The expected 13 bytes are cut differently by each size. With 5, "abc\r\n" fills the buffer
  // exactly; with 1 every CR LF is split. The 1A and the NUL in the second line are plain data
  // when written.
  for (std::size_t block : {std::size_t{1}, std::size_t{5}, std::size_t{0}}) {
    setTextBlockSizeForTesting(block);
    TextFile file;
    createText(file, "out.txt");
    writeText(file, "ab");
    writeTextByte(file, 'c');
    writeLineEnd(file);
    writeTextLine(file, std::string("\x84\x1A\0z", 4));
    writeTextLine(file, "");
    closeText(file);
    EXPECT_EQ(fetchIoResult(), 0);
    EXPECT_EQ(readFile(dir.file("out.txt")), std::string("abc\r\n\x84\x1A\0z\r\n\r\n", 13))
        << block;
  }
  // Files are never converted, whatever the locale.
  setLocaleUtf8ForTesting(true);
  TextFile file;
  createText(file, "OUT.TXT");  // the existing out.txt
  writeText(file, "\x84");
  closeText(file);
  EXPECT_EQ(readFile(dir.file("out.txt")), "\x84");
  EXPECT_FALSE(dir.exists("OUT.TXT"));
}

TEST_F(TextFileTest, AppendsAtTheEndAndInPlaceOfAFinal1A) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  } cases[] = {
      {"plain end", "a\r\n", "a\r\nb\r\n"},
      {"end mark", "a\r\n\x1A", "a\r\nb\r\n"},
      {"empty", "", "b\r\n"},
  };
  for (const Case& c : cases) {
    dir.write("log.txt", c.before);
    TextFile file;
    openTextAppend(file, "LOG.TXT");
    // For "a\r\n\x1A" the new line begins at offset 3, where the mark stood. Left in place, the
    // mark would end reading before "b".
    writeTextLine(file, "b");
    closeText(file);
    EXPECT_EQ(fetchIoResult(), 0) << c.name;
    EXPECT_EQ(readFile(dir.file("log.txt")), c.after) << c.name;
    // What was appended is readable: the end mark no longer hides it.
    EXPECT_EQ(readAllLines("log.txt", 255).back(), "b") << c.name;
  }
}

TEST_F(TextFileTest, AWriteErrorBecomesPendingAndDropsTheBuffer) {
  // Buffered: the full disk shows at the close.
  TextFile file;
  createText(file, "/dev/full");
  ASSERT_EQ(fetchIoResult(), 0);
  writeTextLine(file, "lost");
  // Nothing has failed yet, because the six bytes of "lost\r\n" are still in the buffer. A caller
  // that checks only after writing would miss the error, so the code after closeText has to be
  // fetched too.
  EXPECT_EQ(fetchIoResult(), 0);
  closeText(file);
  EXPECT_EQ(fetchIoResult(), rcWriteError);
  EXPECT_EQ(file.mode, TextMode::closed);

  // A small buffer fills during the write: the error is pending at once and
  // later writes do nothing until it is fetched.
  setTextBlockSizeForTesting(4);
  createText(file, "/dev/full");
  // Ten bytes cannot fit a block of 4, so part of them must go to the device during this call.
  writeText(file, "0123456789");
  EXPECT_TRUE(ioResultPending());
  writeText(file, "more");
  // An empty buffer proves that neither the failed bytes nor "more" are kept. That is why the
  // close further down has nothing to write and gives 0.
  EXPECT_EQ(file.end, 0u);
  EXPECT_EQ(fetchIoResult(), rcWriteError);
  closeText(file);
  EXPECT_EQ(fetchIoResult(), 0);
}

TEST_F(TextFileTest, TheNullDeviceSwallowsWritesAndHasNoLines) {
  for (const char* name : {"NUL", "nul", "Nul"}) {
    TextFile file;
    createText(file, name);
    writeTextLine(file, "gone");
    closeText(file);
    EXPECT_EQ(fetchIoResult(), 0) << name;
    // Reading by the name NUL succeeds and is at its end at once, unlike "/dev/null", which
    // openTextRead refuses as a device.
    openTextRead(file, name);
    EXPECT_TRUE(atEndText(file));
    EXPECT_EQ(readTextLine(file, 255), "");
    closeText(file);
    EXPECT_EQ(fetchIoResult(), 0) << name;
  }
  DIR* here = opendir(".");
  int entries = 0;
  while (dirent* item = readdir(here)) entries += item->d_name[0] != '.';
  closedir(here);
  EXPECT_EQ(entries, 0) << "no file was made for the null device";
}

TEST_F(TextFileTest, StandardOutputAndConsoleStayOpenAfterClose) {
  // In a child with both streams on pipes: "" writes to fd 1 unconverted (a
  // pipe is no terminal), "CON" to fd 2 converted when the locale is UTF-8.
  testing::ChildOutput result = testing::runInChild([] {
    setLocaleUtf8ForTesting(true);
    TextFile out;
    createText(out, "");
    writeTextLine(out, "\x84");
    closeText(out);
    TextFile con;
    createText(con, "con");
    writeTextLine(con, "\x84");
    closeText(con);
    // Both descriptors still work after the closes.
    (void)!write(1, "after", 5);
    (void)!write(2, "after", 5);
    // The pending code becomes the child's exit status, so the parent's check for 0 covers the
    // creates, writes and closes above.
    return fetchIoResult();
  });
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "\x84\r\nafter");
  EXPECT_EQ(result.err, "\xC3\xA4\r\nafter");
}

}  // namespace
}  // namespace gleanor::platform
