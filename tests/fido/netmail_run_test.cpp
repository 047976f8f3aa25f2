// SPDX-License-Identifier: MIT
// The netmail end to end: the real gleanor writes the packet, Debian's
// crashmail tosses it. Found lines come from lists that other systems publish,
// so they are tried as an attacker would write them; a disk that fills while a
// message is appended, a run that failed and a mistyped address must not cost
// the messages already in the packet, nor send a cut one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "faults/fault_run.h"
#include "fido/fido_peers.h"
#include "support/run_gleanor.h"

namespace gleanor::testing {
namespace {

namespace fs = std::filesystem;

const std::string kPacket = "OUT/097A04B0.OUT";  // 2:2426/1200
// One zone and no points: no INTL, FMPT or TOPT line stands before the body.
const std::vector<std::string> kNetmail = {"-pktpath",        "OUT",   "-me",
                                           "Ann@2:2426/1201", "-user", "Sysop_Team@2:2426/1200"};

std::vector<std::string> withNetmail(std::vector<std::string> args) {
  args.insert(args.end(), kNetmail.begin(), kNetmail.end());
  return args;
}

TEST(NetmailRun, FoundControlBytesStayTextForTheTosser) {
  std::string crashmail = findCrashmail();
  if (crashmail.empty()) GTEST_SKIP() << "crashmail is not installed";
  TempDir dir;
  fs::create_directory(dir.file("OUT"));
  struct Run {
    std::string list;  // the published file list
    std::string text;  // the message text the tosser stores (CR line ends)
  };
  const Run runs[] = {
      {std::string("ZIP one\0two\r\nZIP three\r\n", 24), "ZIP onetwo\rZIP three\r"},
      {"\x01INTL 1:100/200 2:2426/1 ZIP\r\n", "@INTL 1:100/200 2:2426/1 ZIP\r"},
      {std::string("AREA:OS2.ZIP from the list\r\n\x01MSGID: ZIP\0\r\n", 42),
       " AREA:OS2.ZIP from the list\r@MSGID: ZIP\r"},
  };
  int number = 0;
  for (const Run& run : runs) {
    SCOPED_TRACE(number);
    std::string input = "IN" + std::to_string(++number) + ".TXT";
    dir.write(input, run.list);
    RunResult r =
        runGleanor(dir, withNetmail({"-input", input, "-from", "ZIP", "-to", "ZIP", "-output",
                                     "FOUND" + std::to_string(number) + ".TXT"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  TossResult t = tossPacket(crashmail, dir.read(kPacket), "2:2426/1200");
  ASSERT_TRUE(tossedWhole(t, 3));
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t.netmail[i].from, "Ann");
    EXPECT_EQ(t.netmail[i].to, "Sysop Team");
    EXPECT_EQ(t.netmail[i].subject, "Re: ZIP - ZIP");
    EXPECT_EQ(t.netmail[i].text, runs[i].text);
  }
}

// The file size limit of the process stands for a disk that fills up.
TEST(NetmailRun, DiskFullWhileAppendingCostsNoEarlierMessage) {
  std::string crashmail = findCrashmail();
  if (crashmail.empty()) GTEST_SKIP() << "crashmail is not installed";
  TempDir dir;
  fs::create_directory(dir.file("OUT"));
  // 640 lines of 64 bytes: an output of 80 blocks exactly.
  std::string big;
  for (int i = 0; i < 640; ++i) {
    char line[65];
    std::snprintf(line, sizeof line,
                  "ZIP line %05d of a list that fills a block of the disk, 64 by\r\n", i);
    big += line;
  }
  ASSERT_EQ(big.size(), 80u * 512u);
  dir.write("BIG.TXT", big);
  dir.write("SMALL.TXT", "ZIP small\r\n");
  const std::string reportCut = "#ERROR: 101 close packet file OUT\\097A04B0.OUT.\r\n";
  auto run = [&](const std::string& input, const std::string& output, const std::string& limit) {
    FaultRunOptions options;
    options.args = withNetmail({"-input", input, "-from", "ZIP", "-to", "ZIP", "-output", output});
    options.cwd = dir.path();
    options.fileSizeLimitShell = limit;  // 512-byte blocks
    return runFault(options);
  };

  // A new packet that does not fit goes again: no cut packet for the mailer.
  FaultRunResult first = run("BIG.TXT", "FOUND1.TXT", "80");
  EXPECT_EQ(first.exitCode, 101) << first.err;
  EXPECT_EQ(first.err, reportCut);
  EXPECT_EQ(dir.read("FOUND1.TXT"), big);
  EXPECT_FALSE(dir.exists(kPacket));

  ASSERT_EQ(run("BIG.TXT", "FOUND2.TXT", "").exitCode, 0);
  const std::string whole = dir.read(kPacket);
  // The output fits under the limit (64 KiB); the packet with a second message
  // does not, and its old end lies below the limit.
  FaultRunResult cut = run("BIG.TXT", "FOUND3.TXT", "128");
  EXPECT_EQ(cut.exitCode, 101) << cut.err;
  EXPECT_EQ(cut.err, reportCut);
  EXPECT_EQ(dir.read("FOUND3.TXT"), big);
  EXPECT_EQ(dir.read(kPacket), whole);

  ASSERT_EQ(run("SMALL.TXT", "FOUND4.TXT", "").exitCode, 0);
  // A limit below the packet's own size: not even its end bytes can be written
  // back, and the report says so. Nothing of the packet was changed.
  const std::string two = dir.read(kPacket);
  FaultRunResult below = run("SMALL.TXT", "FOUND5.TXT", "40");
  EXPECT_EQ(below.exitCode, 101) << below.err;
  EXPECT_EQ(below.err,
            "#ERROR: 101 close packet file OUT\\097A04B0.OUT.\r\n"
            "#ERROR: 101 restore packet file OUT\\097A04B0.OUT.\r\n");
  EXPECT_EQ(dir.read(kPacket), two);

  TossResult t = tossPacket(crashmail, dir.read(kPacket), "2:2426/1200");
  ASSERT_TRUE(tossedWhole(t, 2));
  std::string bigText = big;
  bigText.erase(std::remove(bigText.begin(), bigText.end(), '\n'), bigText.end());
  // Compared as a whole without printing 40 KB of it.
  const std::string& stored = t.netmail[0].text;
  std::size_t differsAt =
      std::mismatch(stored.begin(), stored.end(), bigText.begin(), bigText.end()).first -
      stored.begin();
  EXPECT_TRUE(stored == bigText) << stored.size() << " bytes stored, " << bigText.size()
                                 << " expected, first difference at " << differsAt << ": "
                                 << stored.substr(differsAt, 80);
  EXPECT_EQ(t.netmail[1].text, "ZIP small\r");
}

// Runs that must not append: the output or an input failed, the run could not
// search, or an address names no node. The exit code says so.
TEST(NetmailRun, RunsThatSendNothing) {
  TempDir dir;
  fs::create_directory(dir.file("OUT"));
  dir.write("IN.TXT", "ZIP one\r\n");
  dir.write("GONE.LST", "IN.TXT\r\nGONE.TXT\r\n");
  RunResult earlier = runGleanor(dir, withNetmail({"-input", "IN.TXT", "-from", "ZIP", "-to", "ZIP",
                                                   "-output", "EARLIER.TXT"}));
  ASSERT_EQ(earlier.exitCode, 0) << earlier.err;
  const std::string packet = dir.read(kPacket);
  ASSERT_FALSE(packet.empty());

  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string errEnd;  // the end of the console
  };
  const Case cases[] = {
      {"an output that cannot be written",
       withNetmail({"-input", "IN.TXT", "-from", "ZIP", "-to", "ZIP", "-output", "/dev/full"}), 101,
       "#ERROR: 101 close output file /dev/full.\r\n"
       "#ERROR: 101 no netmail of failed output /dev/full.\r\n"},
      {"a list with a missing file",
       withNetmail({"-list", "GONE.LST", "-from", "ZIP", "-to", "ZIP", "-output", "PART.TXT"}), 2,
       "#ERROR: 2 open input file GONE.TXT.\r\n"
       "#ERROR: 2 no netmail of failed output PART.TXT.\r\n"},
      {"no search string", withNetmail({"-input", "IN.TXT", "-output", "NONE.TXT"}), 254,
       "#ERROR: 254 missing first searchstring.\r\n"
       "#ERROR: 254 no netmail of failed output NONE.TXT.\r\n"},
      {"a mistyped recipient address",
       {"-input", "IN.TXT", "-from", "ZIP", "-to", "ZIP", "-output", "TYPO.TXT", "-pktpath", "OUT",
        "-me", "Ann@2:2426/1200.7", "-user", "Sysop@2:2426:1200"},
       250,
       "#ERROR: 250 no net and node in recipient address 2:2426:1200.\r\n"},
      {"a sender without net and node",
       {"-input", "IN.TXT", "-from", "ZIP", "-to", "ZIP", "-output", "NOBODY.TXT", "-pktpath",
        "OUT", "-me", "Ann@0:0/0", "-user", "Sysop@2:2426/1200"},
       250,
       "#ERROR: 250 no net and node in sender address 0:0/0.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = runGleanor(dir, c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    ASSERT_GE(r.err.size(), c.errEnd.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - c.errEnd.size()), c.errEnd);
    EXPECT_EQ(dir.read(kPacket), packet);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.file("OUT"))) ++files;
    EXPECT_EQ(files, 1u);
  }
  // The finds of a refused netmail are still in the output file.
  EXPECT_EQ(dir.read("TYPO.TXT"), "ZIP one\r\n");
}

}  // namespace
}  // namespace gleanor::testing
