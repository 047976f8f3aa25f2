// SPDX-License-Identifier: MIT
#include "platform/io_result.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/byte_file.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "platform/text_file.h"
#include "platform_test_support.h"

namespace gleanor::platform {
namespace {

using testing::InTempDir;
using testing::readFile;

// Checks the one pending failure code that the platform calls share: noteIoResult() stores it,
// ioResultPending() looks at it, and fetchIoResult() returns and clears it. The tests follow the
// code through storing, through its making from errno values, and through its effect on text
// files, byte files and the console while it waits.
class IoResultTest : public InTempDir {};

TEST_F(IoResultTest, FetchReturnsAndClearsALaterFailureReplaces) {
  EXPECT_EQ(fetchIoResult(), 0);
  EXPECT_FALSE(ioResultPending());
  noteIoResult(2);
  noteIoResult(0);  // a success does not clear it
  EXPECT_TRUE(ioResultPending());
  // Replaces the 2 still waiting, so the first fetch gives 103 and the second 0.
  noteIoResult(103);
  EXPECT_EQ(fetchIoResult(), 103);
  EXPECT_EQ(fetchIoResult(), 0);
}

TEST_F(IoResultTest, MapsHostErrors) {
  // The direction decides for the same errno: EIO is 100 when reading, 101 when writing and 5 when
  // neither is set.
  struct Case {
    int err;
    bool reading, writing;
    int code;
  } cases[] = {
      {0, false, false, 0},         {ENOENT, false, false, 2}, {ENOTDIR, false, false, 3},
      {EMFILE, false, false, 4},    {ENFILE, false, false, 4}, {EACCES, false, false, 5},
      {EPERM, false, false, 5},     {EROFS, false, false, 5},  {EISDIR, false, false, 5},
      {EEXIST, false, false, 5},    {EIO, true, false, 100},   {EINVAL, true, false, 100},
      {ENOSPC, false, true, 101},   {EFBIG, false, true, 101}, {EIO, false, true, 101},
      {ENOTEMPTY, false, false, 5}, {EIO, false, false, 5},    {EBADF, false, true, 103},
  };
  for (const Case& c : cases)
    EXPECT_EQ(resultFromErrno(c.err, c.reading, c.writing), c.code)
        << c.err << " " << c.reading << c.writing;
}

TEST_F(IoResultTest, APendingFailureStopsTextReadsAndWritesButNotByteFiles) {
  dir.write("in.txt", "first\r\nsecond\r\n");
  TextFile input;
  openTextRead(input, "in.txt");
  TextFile output;
  createText(output, "out.txt");
  ByteFile bytes;
  createByte(bytes, "out.bin");
  // Shows that the three opens succeeded, so the code pending below can only come from the missing
  // file.
  ASSERT_EQ(fetchIoResult(), 0);

  TextFile missing;
  openTextRead(missing, "missing.txt");
  ASSERT_TRUE(ioResultPending());

  // Text reads and writes do nothing; the end test reports the end.
  EXPECT_TRUE(atEndText(input));
  // The refused read must not use up the line: "first" is still there after the fetch.
  EXPECT_EQ(readTextLine(input, 255), "");
  // Refused text is lost, not queued, so out.txt ends up with "kept" alone.
  writeTextLine(output, "dropped");
  consoleWrite("dropped");
  // Byte files, directories and closes still act.
  writeBytes(bytes, "abc", 3);
  // The successes from here to the fetch must not clear the waiting 2.
  EXPECT_EQ(byteFileSize(bytes), 3);
  makeDirectory("made");
  EXPECT_TRUE(dir.exists("made"));
  EXPECT_EQ(fetchIoResult(), 2) << "the open's result was still pending";

  // Once fetched, everything acts again from where it was.
  EXPECT_FALSE(atEndText(input));
  EXPECT_EQ(readTextLine(input, 255), "first");
  writeTextLine(output, "kept");
  closeText(output);
  closeText(input);
  closeByte(bytes);
  EXPECT_EQ(fetchIoResult(), 0);
  EXPECT_EQ(readFile(dir.file("out.txt")), "kept\r\n");
  EXPECT_EQ(readFile(dir.file("out.bin")), "abc");
}

TEST_F(IoResultTest, AClosedFileIsFlushedEvenWhileAResultIsPending) {
  TextFile output;
  createText(output, "out.txt");
  writeTextLine(output, "written before");
  noteIoResult(rcFileNotFound);
  // The close has to write out the line although a code is waiting, and its own success must leave
  // that code in place.
  closeText(output);
  EXPECT_EQ(fetchIoResult(), rcFileNotFound);
  EXPECT_EQ(readFile(dir.file("out.txt")), "written before\r\n");
}

}  // namespace
}  // namespace gleanor::platform
