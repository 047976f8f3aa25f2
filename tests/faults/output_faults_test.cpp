// SPDX-License-Identifier: MIT
// Output that cannot be written, end to end with the real binary: a full
// device, a file that reaches its size limit part-way, an output path that
// cannot be opened, a packet directory that does not exist. Each run ends
// with the code of the failure, says so on the console, and keeps what was
// written before.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "faults/fault_run.h"
#include "support/run_gleanor.h"

namespace gleanor::testing {
namespace {

namespace fs = std::filesystem;

// Every line holds ZIP and a blank: with -from ZIP -to _ each line is a find
// of its own, so the output is the input itself.
std::string findLines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    char head[32];
    std::snprintf(head, sizeof head, "ZIP line %06d ", i);
    text += head + std::string(100, 'x') + "\r\n";
  }
  return text;
}

// The console is no terminal here: a run ends without the closing blank line.

TEST(OutputFaults, FullDeviceEndsWith101) {
  TempDir dir;
  dir.write("IN.TXT", "ZIP one\r\nnone\r\nZIP two\r\n");
  dir.write("BIG.TXT", findLines(3000));  // over twice the writer's 128 KiB block
  dir.write("BIG.LST", "BIG.TXT\r\nBIG.TXT\r\n");
  std::string entries;
  for (int i = 0; i < 20000; ++i) entries += "ABC.ZIP  some zip thing here\r\n";
  dir.write("NAMES.TXT", entries);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string stdoutPath;
    std::optional<std::string> err;  // whole console; none: only the code is fixed
  };
  const Case cases[] = {
      {"-output /dev/full: the failure shows when the file is closed",
       {"-input", "IN.TXT", "-output", "/dev/full"},
       "",
       "#ERROR: 101 close output file /dev/full.\r\n"},
      {"-noerror silences the report, not the exit status",
       {"-input", "IN.TXT", "-output", "/dev/full", "-noerror"},
       "",
       ""},
      {"standard output is /dev/full",
       {"-input", "IN.TXT"},
       "/dev/full",
       "#ERROR: 101 close output file .\r\n"},
      {"output of several blocks: the first failed block stops the search",
       {"-input", "BIG.TXT"},
       "/dev/full",
       "#ERROR: 101 close output file .\r\n"},
      {"a list run: the failure ends the run at the next file step",
       {"-list", "BIG.LST"},
       "/dev/full",
       {}},
      // The failed write is the output's, not a read error of the file searched.
      {"file-list entries of several blocks: reported once, naming the output",
       {"-input", "NAMES.TXT", "-names"},
       "/dev/full",
       "#ERROR: 101 close output file .\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-from", "ZIP", "-to", "_"});
    FaultRunOptions options;
    options.args = args;
    options.cwd = dir.path();
    options.stdoutPath = c.stdoutPath;
    FaultRunResult r = runFault(options);
    EXPECT_EQ(r.exitCode, 101) << r.err;
    if (c.err) {
      EXPECT_EQ(r.err, *c.err);
    } else {
      EXPECT_EQ(r.err.find("#ERROR: 101 "), 0u) << r.err;
      EXPECT_EQ(r.err.find("#ERROR:", 1), std::string::npos) << r.err;
    }
  }
}

// A disk that fills up part-way (here: the file size limit of the process):
// what was written before stays, whole blocks of it, in order.
TEST(OutputFaults, FileSizeLimitKeepsWhatWasWrittenBefore) {
  TempDir dir;
  const std::string input = findLines(3000);
  dir.write("BIG.TXT", input);
  FaultRunOptions options;
  options.args = {"-input", "BIG.TXT", "-from", "ZIP", "-to", "_", "-output", "OUT.TXT"};
  options.cwd = dir.path();
  options.fileSizeLimitShell = "512";  // 256 KiB
  FaultRunResult r = runFault(options);
  EXPECT_EQ(r.exitCode, 101) << r.err;
  EXPECT_EQ(r.err, "#ERROR: 101 close output file OUT.TXT.\r\n");
  std::string written = dir.read("OUT.TXT");
  EXPECT_EQ(written.size(), 256u * 1024u);
  EXPECT_EQ(written, input.substr(0, written.size()));
}

TEST(OutputFaults, OutputThatCannotBeOpenedEndsWithTheCloseReport) {
  TempDir dir;
  dir.write("IN.TXT", "ZIP one\r\n");
  fs::create_directory(dir.file("RO"));
  fs::permissions(dir.file("RO"), fs::perms::owner_read | fs::perms::owner_exec);
  struct Case {
    const char* name;
    std::string output;
    int openCode;
    bool needsPermissions;  // root writes into a read-only directory anyway
  };
  const Case cases[] = {
      {"a plain file where a directory should be (ENOTDIR, also as root)", "IN.TXT/OUT.TXT", 3,
       false},
      {"a directory without write permission", "RO/OUT.TXT", 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsPermissions && ::geteuid() == 0) continue;
    FaultRunResult r =
        runFault(dir.path(), {"-input", "IN.TXT", "-from", "ZIP", "-to", "_", "-output", c.output});
    // The opening is reported before the search, which then does not start;
    // the close of the unopened file ends the run with 103.
    EXPECT_EQ(r.exitCode, 103);
    EXPECT_EQ(r.err, "#ERROR: " + std::to_string(c.openCode) + " open output file " + c.output +
                         ".\r\n" + "#ERROR: 103 close output file " + c.output + ".\r\n");
    EXPECT_EQ(dir.read("IN.TXT"), "ZIP one\r\n");
    EXPECT_FALSE(dir.exists("RO/OUT.TXT"));
  }
}

TEST(OutputFaults, MissingPacketDirectoryKeepsTheOutputFile) {
  TempDir dir;
  dir.write("IN.TXT", "ZIP one\r\nnone\r\nZIP two\r\n");
  FaultRunResult r =
      runFault(dir.path(), {"-input", "IN.TXT", "-from", "ZIP", "-to", "_", "-output", "OUT.TXT",
                            "-pktpath", "NODIR", "-me", "Otto@2:240/5", "-user", "Sysop@2:240/6"});
  EXPECT_EQ(r.exitCode, 103);
  EXPECT_EQ(r.err, "#ERROR: 103 close packet file NODIR\\00F00006.OUT.\r\n");
  EXPECT_EQ(dir.read("OUT.TXT"), "ZIP one\r\nZIP two\r\n");
  EXPECT_FALSE(dir.exists("NODIR"));
}

}  // namespace
}  // namespace gleanor::testing
