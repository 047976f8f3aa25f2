// SPDX-License-Identifier: MIT
#include "platform/byte_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/io_result.h"
#include "platform_test_support.h"

namespace gleanor::platform {
namespace {

using testing::InTempDir;
using testing::readFile;

// Runs the byte-file calls on real files in a temporary directory and compares both the bytes on
// disk and the pending result. A failing call only leaves a code behind, which fetchIoResult()
// returns and clears, so a fetch follows the step under test before the next failure can replace
// it. The same ByteFile object is reused after a close or a failed open.
class ByteFileTest : public InTempDir {};

TEST_F(ByteFileTest, CreatesWritesSeeksAndReads) {
  ByteFile file;
  createByte(file, "PKT.OUT");
  writeBytes(file, "0123456789", 10);
  EXPECT_EQ(byteFileSize(file), 10);
  EXPECT_TRUE(atEndByte(file));
  seekByte(file, 4);
  EXPECT_FALSE(atEndByte(file));
  char buffer[16] = {};
  EXPECT_EQ(readBytes(file, buffer, 3), 3u);
  EXPECT_EQ(std::string(buffer, 3), "456");
  // Reading and writing share one position: the seek to 4 and the read of 3 leave it at 7, so "xy"
  // replaces the 7 and 8 and only the 9 is left to read.
  writeBytes(file, "xy", 2);
  EXPECT_EQ(readBytes(file, buffer, sizeof buffer), 1u);
  EXPECT_EQ(buffer[0], '9');
  EXPECT_EQ(readBytes(file, buffer, sizeof buffer), 0u);
  closeByte(file);
  EXPECT_EQ(fetchIoResult(), 0);
  EXPECT_EQ(readFile(dir.file("PKT.OUT")), "0123456xy9");

  // Opened again for update (any case) it keeps its bytes; a truncation cuts
  // them; create leaves an existing file alone.
  openByteUpdate(file, "pkt.out");
  // Seeking to the size makes the next write an append, so 10 bytes become 12.
  seekByte(file, byteFileSize(file));
  writeBytes(file, "\0\0", 2);
  closeByte(file);
  EXPECT_EQ(readFile(dir.file("PKT.OUT")), std::string("0123456xy9\0\0", 12));
  openByteUpdate(file, "PKT.OUT");
  truncateByte(file, 4);
  EXPECT_EQ(byteFileSize(file), 4);
  closeByte(file);
  EXPECT_EQ(fetchIoResult(), 0);
  EXPECT_EQ(readFile(dir.file("PKT.OUT")), "0123");
  createByte(file, "pkt.out");
  EXPECT_EQ(fetchIoResult(), rcAccessDenied);
  EXPECT_EQ(file.fd, -1);
  EXPECT_EQ(readFile(dir.file("PKT.OUT")), "0123");
}

TEST_F(ByteFileTest, FailuresBecomeThePendingResult) {
  dir.write("in.bin", "abc");
  ByteFile file;
  openByteRead(file, "missing.bin");
  EXPECT_EQ(fetchIoResult(), rcFileNotFound);
  openByteUpdate(file, "nodir/x.bin");
  EXPECT_EQ(fetchIoResult(), rcPathNotFound);
  createByte(file, "nodir/x.bin");
  EXPECT_EQ(fetchIoResult(), rcPathNotFound);
  EXPECT_EQ(file.fd, -1);

  char buffer[4];
  // The failed opens left no descriptor, so read, write and close are each refused.
  EXPECT_EQ(readBytes(file, buffer, 4), 0u);
  EXPECT_EQ(fetchIoResult(), rcFileNotOpen);
  writeBytes(file, "x", 1);
  EXPECT_EQ(fetchIoResult(), rcFileNotOpen);
  closeByte(file);
  EXPECT_EQ(fetchIoResult(), rcFileNotOpen);

  openByteRead(file, "IN.BIN");
  writeBytes(file, "x", 1);
  EXPECT_EQ(fetchIoResult(), rcNotOpenForOutput);
  truncateByte(file, 0);
  EXPECT_EQ(fetchIoResult(), rcNotOpenForOutput);
  closeByte(file);

  // This device opens normally but refuses the write itself.
  openByteUpdate(file, "/dev/full");
  writeBytes(file, "x", 1);
  EXPECT_EQ(fetchIoResult(), rcWriteError);
  closeByte(file);
  EXPECT_EQ(fetchIoResult(), 0);
  EXPECT_EQ(readFile(dir.file("in.bin")), "abc");
}

}  // namespace
}  // namespace gleanor::platform
