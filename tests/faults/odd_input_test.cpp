// SPDX-License-Identifier: MIT
// Inputs no file list should be, end to end with the real binary: a binary
// file of 10 MB, one line of 1 GB, 100,000 empty lines, lines around the
// 255-byte limit (also across the reader's 128 KiB block), byte 1A in the
// middle of a line. Each run ends normally, writes exactly what the line rules
// give, and needs no more memory than a run over a tiny file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "faults/fault_run.h"
#include "support/run_gleanor.h"

namespace gleanor::testing {
namespace {

namespace fs = std::filesystem;

// Memory must not grow with the input: a little room over the tiny run for
// the allocator's moods, far below the size of any of these inputs.
constexpr long kMemorySlackKb = 16 * 1024;

void expectBoundedMemory(const FaultRunResult& r) {
  EXPECT_LT(r.maxRssKb, baselineRssKb() + kMemorySlackKb)
      << "baseline " << baselineRssKb() << " KB";
}

std::string crlf255(const std::string& text) {
  return text.substr(0, 255) + "\r\n";
}

TEST(OddInput, BinaryFileOfTenMegabytes) {
  TempDir dir;
  std::mt19937 rng(10);
  std::string noise(10 << 20, '\0');
  for (char& c : noise) {
    c = static_cast<char>(rng());
    if (c == '\r' || c == '\n' || c == '\x1A') c = '\0';
  }
  std::string content = "NEEDLE" + noise.substr(0, 249) + "BEHIND" + noise;  // no line end at all
  dir.write("BIN.DAT", content);
  FaultRunResult found =
      runFault(dir.path(), {"-input", "BIN.DAT", "-from", "NEEDLE", "-to", "NEEDLE"});
  EXPECT_EQ(found.exitCode, 0) << found.err;
  EXPECT_EQ(found.out, crlf255(content));  // the line keeps its first 255 bytes
  expectBoundedMemory(found);
  // Behind byte 255 of a line nothing is searched.
  FaultRunResult behind =
      runFault(dir.path(), {"-input", "BIN.DAT", "-from", "BEHIND", "-to", "BEHIND"});
  EXPECT_EQ(behind.exitCode, 0) << behind.err;
  EXPECT_EQ(behind.out, "");
}

TEST(OddInput, OneLineOfOneGigabyte) {
  TempDir dir;
  // Written sparse: a find at the front, 1 GiB of zero bytes, one more line.
  const std::uint64_t size = 1ull << 30;
  {
    std::ofstream file(dir.file("HUGE.TXT"), std::ios::binary);
    file << "ZIP at the front";
  }
  fs::resize_file(dir.file("HUGE.TXT"), size);
  {
    std::ofstream file(dir.file("HUGE.TXT"), std::ios::binary | std::ios::app);
    file << "\r\nZIP behind\r\n";
  }
  FaultRunOptions options;
  options.args = {"-input", "HUGE.TXT", "-from", "ZIP", "-to", "ZIP"};
  options.cwd = dir.path();
  options.timeoutSeconds = 120;
  FaultRunResult r = runFault(options);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, crlf255("ZIP at the front" + std::string(255, '\0')) + "ZIP behind\r\n");
  expectBoundedMemory(r);
}

// Empty lines stay pending in front of a find; 100,000 of them cannot, and
// the oldest are given up, but no find is lost.
TEST(OddInput, HundredThousandEmptyLines) {
  TempDir dir;
  const std::string empties(100000, '\n');
  dir.write("FROMTO.TXT", "FROM a\r\nTO\r\n" + empties + "FROM b\r\nTO\r\n" + empties);
  dir.write("LIST.TXT",
            "A.ARJ  ZIP one\r\n" + empties + "B.ARJ  two\r\n" + empties + "C.ARJ  ZIP three\r\n");
  FaultRunResult fromTo =
      runFault(dir.path(), {"-input", "FROMTO.TXT", "-from", "FROM", "-to", "TO"});
  EXPECT_EQ(fromTo.exitCode, 0) << fromTo.err;
  const std::string first = "FROM a\r\nTO\r\n", second = "FROM b\r\nTO\r\n";
  ASSERT_GT(fromTo.out.size(), first.size() + second.size());
  EXPECT_EQ(fromTo.out.substr(0, first.size()), first);
  EXPECT_EQ(fromTo.out.substr(fromTo.out.size() - second.size()), second);
  std::string between =
      fromTo.out.substr(first.size(), fromTo.out.size() - first.size() - second.size());
  EXPECT_LE(between.size(), 2u * 254u);
  EXPECT_EQ(between.size() % 2, 0u);
  for (std::size_t i = 0; i + 1 < between.size(); i += 2)
    ASSERT_EQ(between.substr(i, 2), "\r\n") << i;
  expectBoundedMemory(fromTo);

  FaultRunResult list =
      runFault(dir.path(), {"-input", "LIST.TXT", "-fl", "-from", "ZIP", "-ignore"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(list.out, "A.ARJ  ZIP one\r\nC.ARJ  ZIP three\r\n");
  expectBoundedMemory(list);
}

// Lines of 254, 255 and 256 bytes with ZIP at their end, and a 256-byte line
// with ZIP at its front: the first two are found and written whole; the third
// keeps 255 bytes, so its ZIP is cut off; the fourth is written as its first
// 255 bytes. Once at the start of the file and once across the reader's
// 128 KiB block, with each kind of line end.
TEST(OddInput, LinesAroundTheLengthLimit) {
  TempDir dir;
  for (std::string end : {"\r\n", "\n", "\r"}) {
    for (std::size_t at : {std::size_t{0}, std::size_t{128 * 1024 - 300}}) {
      SCOPED_TRACE("line end " + std::to_string(end.size()) + " byte(s), lines at byte " +
                   std::to_string(at));
      // Short lines up to byte `at`, where the long lines begin.
      std::string filler;
      while (filler.size() + 2 * (10 + end.size()) <= at) filler += std::string(10, '.') + end;
      if (at > filler.size()) filler += std::string(at - filler.size() - end.size(), '.') + end;
      const std::string l254 = std::string(251, 'a') + "ZIP", l255 = std::string(252, 'b') + "ZIP",
                        l256 = std::string(253, 'c') + "ZIP", front = "ZIP" + std::string(253, 'd');
      dir.write("LENS.TXT",
                filler + l254 + end + l255 + end + l256 + end + front + end + "ZIP last" + end);
      FaultRunResult r = runFault(dir.path(), {"-input", "LENS.TXT", "-from", "ZIP", "-to", "ZIP"});
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.out, l254 + "\r\n" + l255 + "\r\n" + front.substr(0, 255) + "\r\nZIP last\r\n");
    }
  }
}

// Byte 1A ends a file where it stands, also in the middle of a line: of a
// list file too.
TEST(OddInput, EndMarkInTheMiddleOfALine) {
  TempDir dir;
  dir.write("MARK.TXT", "ZIP one\r\nZIP two\x1AZIP three\r\nZIP four\r\n");
  dir.write("NODES.LST", "MARK.TXT\r\nMA\x1ARK.TXT\r\nMARK.TXT\r\n");
  FaultRunResult single = runFault(dir.path(), {"-input", "MARK.TXT", "-from", "ZIP", "-to", "_"});
  EXPECT_EQ(single.exitCode, 0) << single.err;
  EXPECT_EQ(single.out, "ZIP one\r\nZIP two\r\n");
  FaultRunResult list = runFault(dir.path(), {"-list", "NODES.LST", "-from", "ZIP", "-to", "_"});
  EXPECT_EQ(list.exitCode, 1) << list.err;
  EXPECT_EQ(list.out, "ZIP one\r\nZIP two\r\n");
}

}  // namespace
}  // namespace gleanor::testing
