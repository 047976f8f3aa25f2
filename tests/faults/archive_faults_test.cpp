// SPDX-License-Identifier: MIT
// Packers that crash or hang, and a temporary directory that cannot be made,
// end to end with the real binary and the stand-ins: the run waits for the
// packer within its deadline, a failed unpack is reported by the archive's
// name, and nothing is ever unpacked outside the run's private directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "archive/archive_fixtures.h"
#include "faults/fault_run.h"
#include "support/run_gleanor.h"

namespace gleanor::testing {
namespace {

namespace fs = std::filesystem;

// The console is no terminal here: a run ends without the closing blank line.
const std::string kShutdown = "";

void writeScript(const TempDir& dir, const std::string& name, const std::string& body) {
  dir.write(name, "#!/bin/sh\n" + body);
  fs::permissions(dir.file(name), fs::perms::owner_all);
}

// A packer of the user's own (-packer) that "unpacks" by copying the file it
// is given; for one list it sleeps first, for another it kills itself after
// copying. The run waits for the sleeping one; the one that crashed is a
// failed unpack: its copy is not searched, the finds before it stay, and the
// lists behind it are not searched.
TEST(ArchiveFaults, APackerThatCrashesEndsTheRunAfterTheFindsBeforeIt) {
  TempDir dir;
  writeScript(dir, "PACK.SH",
              "case \"$1\" in\n"
              "  *CRASH*) cp \"$1\" . ; kill -SEGV $$ ;;\n"
              "  *HANG*) sleep 2; cp \"$1\" . ;;\n"
              "  *) cp \"$1\" . ;;\n"
              "esac\n");
  for (const char* name : {"OK1", "CRASH", "HANG", "OK2"})
    dir.write(std::string(name) + ".LST", std::string(name) + ".LST  ZIP here\r\n");
  dir.write("NODES.LST", "OK1.LST\r\nHANG.LST\r\nCRASH.LST\r\nOK2.LST\r\n");
  FaultRunResult r = runFault(dir.path(), {"-list", "NODES.LST", "-fl", "-from", "ZIP", "-packer",
                                           dir.file("PACK.SH"), "-output", "OUT.TXT"});
  EXPECT_EQ(r.exitCode, 245) << r.err;
  EXPECT_EQ(r.err, "#ERROR: 245 unpack archive CRASH.LST.\r\n" + kShutdown);
  EXPECT_EQ(dir.read("OUT.TXT"), "OK1.LST  ZIP here\r\nHANG.LST  ZIP here\r\n");
  EXPECT_GE(r.seconds, 2.0);  // it waited for the sleeping packer
  EXPECT_EQ(privateDirectories(dir.path()), std::vector<std::string>{});
}

// A packer killed before it unpacked anything is a failed unpack of that
// archive, named by it; the finds before it stay.
TEST(ArchiveFaults, PackerKilledBeforeUnpackingEndsTheRun) {
  TempDir dir;
  writeScript(dir, "PACK.SH", "case \"$1\" in *KILLED*) kill -KILL $$ ;; *) cp \"$1\" . ;; esac\n");
  dir.write("OK1.LST", "OK1.LST  ZIP here\r\n");
  dir.write("KILLED.LST", "KILLED.LST  ZIP here\r\n");
  dir.write("NODES.LST", "OK1.LST\r\nKILLED.LST\r\nOK1.LST\r\n");
  FaultRunResult r = runFault(dir.path(), {"-list", "NODES.LST", "-fl", "-from", "ZIP", "-packer",
                                           dir.file("PACK.SH"), "-output", "OUT.TXT"});
  EXPECT_EQ(r.exitCode, 245) << r.err;
  EXPECT_EQ(r.err, "#ERROR: 245 unpack archive KILLED.LST.\r\n" + kShutdown);
  EXPECT_EQ(dir.read("OUT.TXT"), "OK1.LST  ZIP here\r\n");
}

// A tool that hangs is stopped with its whole group at GLEANOR_UNPACK_SECONDS;
// what it wrote is not searched and not left behind.
TEST(ArchiveFaults, HangingToolIsStoppedAtTheDeadline) {
  TempDir dir;
  writeScript(dir, "FAKE/unzip", "printf 'ZIP part' > PART.TXT\nexec sleep 30\n");
  dir.write("A.ZIP", "not really a zip");
  dir.write("OK1.LST", "OK1.LST  ZIP here\r\n");
  dir.write("NODES.LST", "OK1.LST\r\nA.ZIP\r\nOK1.LST\r\n");
  FaultRunOptions options;
  options.args = {"-list", "NODES.LST", "-fl", "-from", "ZIP", "-output", "OUT.TXT"};
  options.cwd = dir.path();
  options.env = {{"PATH", dir.file("FAKE") + ":/usr/bin:/bin"}, {"GLEANOR_UNPACK_SECONDS", "1"}};
  FaultRunResult r = runFault(options);
  EXPECT_LT(r.seconds, 10.0);
  EXPECT_GE(r.seconds, 1.0);
  EXPECT_EQ(r.exitCode, 248) << r.err;
  EXPECT_EQ(r.err, "#ERROR: 248 unpack archive A.ZIP.\r\n" + kShutdown);
  EXPECT_EQ(dir.read("OUT.TXT"), "OK1.LST  ZIP here\r\n");
  EXPECT_FALSE(dir.exists("PART.TXT"));
  EXPECT_EQ(privateDirectories(dir.path()), std::vector<std::string>{});
}

// PAK and ZOO are unpacked one member at a time: the deadline holds for all
// of them together, not for each.
TEST(ArchiveFaults, OneDeadlineHoldsForAllMembersOfAZoo) {
  TempDir dir;
  Members members;
  for (int i = 0; i < 60; ++i)
    members.push_back({"L" + std::to_string(i) + ".TXT", "ZOO.ZIP  member\r\n"});
  dir.write("MANY.ZOO", storedZoo(members));
  dir.write("NODES.LST", "MANY.ZOO\r\n");
  FaultRunOptions options;
  options.args = {"-list", "NODES.LST", "-fl", "-from", "ZIP", "-output", "OUT.TXT"};
  options.cwd = dir.path();
  options.env = {{"GLEANOR_UNPACK_SECONDS", "1"}};
  FaultRunResult r = runFault(options);
  EXPECT_EQ(r.exitCode, 248) << r.err;
  EXPECT_EQ(r.err, "#ERROR: 248 unpack archive MANY.ZOO.\r\n" + kShutdown);
  EXPECT_LT(r.seconds, 6.0);
  EXPECT_EQ(dir.read("OUT.TXT"), "");
}

// -tmpdrive naming a plain file: the private directory cannot be made, which
// is reported; no packer is started (it would unpack into the current
// directory).
TEST(ArchiveFaults, TemporaryDirectoryThatCannotBeMade) {
  TempDir dir;
  writeScript(dir, "FAKE/unzip", "touch '" + dir.file("STARTED") + "'\nprintf 'ZIP x' > X.TXT\n");
  dir.write("A.TXT", "ZIP a\r\n");
  dir.write("X.ZIP", "not really a zip");
  dir.write("NODES.LST", "A.TXT\r\nX.ZIP\r\nA.TXT\r\n");
  dir.write("PLAIN", "a plain file");
  FaultRunOptions options;
  options.args = {"-list", "NODES.LST", "-from", "ZIP",     "-to",
                  "_",     "-tmpdrive", "PLAIN", "-output", "OUT.TXT"};
  options.cwd = dir.path();
  options.env = {{"PATH", dir.file("FAKE") + ":/usr/bin:/bin"}};
  FaultRunResult r = runFault(options);
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_EQ(r.err, "#ERROR: 3 make directory PLAIN\\GLEANOR.DIR.\r\n" + kShutdown);
  EXPECT_EQ(dir.read("OUT.TXT"), "ZIP a\r\n");
  EXPECT_FALSE(dir.exists("STARTED"));
  EXPECT_FALSE(dir.exists("X.TXT"));
  EXPECT_EQ(dir.read("PLAIN"), "a plain file");
}

}  // namespace
}  // namespace gleanor::testing
