// SPDX-License-Identifier: MIT
// Input that cannot be read, end to end with the real binary: a directory, a
// socket, a file without read permission, a file whose reading fails, a list
// naming a missing file in the middle, a header file that is missing.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "faults/fault_run.h"
#include "support/run_gleanor.h"

namespace gleanor::testing {
namespace {

namespace fs = std::filesystem;

// The console is no terminal here: a run ends without the closing blank line.

// A socket in the file tree: open() gives ENXIO, for root too.
void makeSocket(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

// Files whose opening or reading fails, whoever runs the test. MEM.TXT leads
// to the program's own memory image, which cannot be read at offset 0 (EIO).
void makeUnreadables(const TempDir& dir) {
  fs::create_directory(dir.file("LISTS.DIR"));
  makeSocket(dir.file("SOCK.TXT"));
  fs::create_symlink("/proc/self/mem", dir.file("MEM.TXT"));
  dir.write("SECRET.TXT", "ZIP secret\r\n");
  fs::permissions(dir.file("SECRET.TXT"), fs::perms::none);
}

TEST(InputFaults, UnreadableInputEndsWithItsCode) {
  TempDir dir;
  makeUnreadables(dir);
  struct Case {
    const char* name;
    std::string input;
    int code;
    bool needsPermissions;
    std::string err;  // empty: the report names the step that noticed the failure
  };
  const Case cases[] = {
      {"a directory", "LISTS.DIR", 5, false, "#ERROR: 5 open input file LISTS.DIR.\r\n"},
      {"a socket", "SOCK.TXT", 5, false, "#ERROR: 5 open input file SOCK.TXT.\r\n"},
      {"no read permission", "SECRET.TXT", 5, true, "#ERROR: 5 open input file SECRET.TXT.\r\n"},
      {"reading fails", "MEM.TXT", 100, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsPermissions && ::geteuid() == 0) continue;
    FaultRunResult r = runFault(dir.path(), {"-input", c.input, "-from", "ZIP", "-to", "_"});
    EXPECT_EQ(r.exitCode, c.code) << r.err;
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    } else {
      EXPECT_EQ(r.err.find("#ERROR: " + std::to_string(c.code) + " "), 0u) << r.err;
    }
    EXPECT_EQ(r.out, "");
  }
}

// In a list, the first file that fails ends the run with its code; the finds
// of the files before it are written, the files behind it are not searched.
TEST(InputFaults, FailingFileInTheMiddleOfAListKeepsTheEarlierFinds) {
  TempDir dir;
  makeUnreadables(dir);
  dir.write("A.TXT", "ZIP a\r\nnone\r\n");
  dir.write("C.TXT", "ZIP c\r\n");
  struct Case {
    const char* name;
    std::string middle;
    int code;
    bool needsPermissions;
    std::string err;
  };
  const Case cases[] = {
      {"a missing file", "MISSING.TXT", 2, false, "#ERROR: 2 open input file MISSING.TXT.\r\n"},
      {"a directory", "LISTS.DIR", 5, false, "#ERROR: 5 open input file LISTS.DIR.\r\n"},
      {"no read permission", "SECRET.TXT", 5, true, "#ERROR: 5 open input file SECRET.TXT.\r\n"},
      {"reading fails", "MEM.TXT", 100, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsPermissions && ::geteuid() == 0) continue;
    dir.write("NODES.LST", "PATH=.\r\nA.TXT\r\n" + c.middle + "\r\nC.TXT\r\n");
    FaultRunResult r = runFault(dir.path(), {"-list", "NODES.LST", "-from", "ZIP", "-to", "_",
                                             "-output", "OUT.TXT", "-overwrite"});
    EXPECT_EQ(r.exitCode, c.code) << r.err;
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    } else {
      EXPECT_EQ(r.err.find("#ERROR: " + std::to_string(c.code) + " "), 0u) << r.err;
    }
    EXPECT_EQ(dir.read("OUT.TXT"), "ZIP a\r\n");
  }
}

// A header or footer file that is missing is asked for once; a name that is
// still wrong is reported (and the close of the unopened file after it), and
// the last report is the exit status. The header comes before the search,
// which then does not start; the footer comes after it, so the finds are
// written. An empty answer runs without the file. No answer at all (the end
// of the input, as in a batch run) ends the run, naming the file.
TEST(InputFaults, MissingHeaderOrFooterFileIsAskedForOnce) {
  TempDir dir;
  dir.write("IN.TXT", "ZIP one\r\n");
  struct Case {
    const char* name;
    std::string option;
    std::string answer;
    int exitCode;
    std::string err;
    std::string output;
  };
  const Case cases[] = {
      {"header answered with another missing name", "-header", "STILL.TXT\n", 103,
       "Headerdatei :\r\n#ERROR: 2 open header file STILL.TXT.\r\n#ERROR: 103 close header file "
       "STILL.TXT.\r\n",
       ""},
      {"header: an empty answer", "-header", "\n", 0, "Headerdatei :\r\n", "ZIP one\r\n"},
      {"footer answered with another missing name", "-footer", "STILL.TXT\n", 103,
       "Footerdatei :\r\n#ERROR: 2 open footer file STILL.TXT.\r\n#ERROR: 103 close footer file "
       "STILL.TXT.\r\n",
       "ZIP one\r\n"},
      {"header answered with a path longer than the host allows", "-header",
       std::string(4100, 'h') + "\n", 241,
       // The answer is read as far as it tells that it is too long.
       "Headerdatei :\r\n#ERROR: 241 path longer than 4095 bytes in the answer for header file: " +
           std::string(4096, 'h') + ".\r\n",
       ""},
      {"header: no answer", "-header", "", 240,
       "Headerdatei :\r\n#ERROR: 240 no answer for missing header file NOPE.TXT.\r\n", ""},
      {"footer: no answer", "-footer", "", 240,
       "Footerdatei :\r\n#ERROR: 240 no answer for missing footer file NOPE.TXT.\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultRunOptions options;
    options.args = {"-input", "IN.TXT",   "-from",   "ZIP",     "-to",       "_",
                    c.option, "NOPE.TXT", "-output", "OUT.TXT", "-overwrite"};
    options.cwd = dir.path();
    options.stdinText = c.answer;
    FaultRunResult r = runFault(options);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(dir.read("OUT.TXT"), c.output);
  }
}

}  // namespace
}  // namespace gleanor::testing
