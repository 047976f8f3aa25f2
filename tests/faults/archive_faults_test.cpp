// Packers that crash or hang, and a temporary directory that cannot be made,
// end to end with the real binary and the stand-ins: the run waits for the
// packer, goes on after it has ended, and never unpacks outside GLEANOR.DIR.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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
// is given; for one list it kills itself after that, for another it sleeps
// first. Every list is searched, in order.
TEST(ArchiveFaults, RunGoesOnAfterAPackerCrashesOrHangs) {
  TempDir dir;
  writeScript(dir, "PACK.SH",
              "case \"$1\" in\n"
              "  *CRASH*) cp \"$1\" . ; kill -SEGV $$ ;;\n"
              "  *HANG*) sleep 2; cp \"$1\" . ;;\n"
              "  *) cp \"$1\" . ;;\n"
              "esac\n");
  for (const char* name : {"OK1", "CRASH", "HANG", "OK2"})
    dir.write(std::string(name) + ".LST", std::string(name) + ".LST  ZIP here\r\n");
  dir.write("NODES.LST", "OK1.LST\r\nCRASH.LST\r\nHANG.LST\r\nOK2.LST\r\n");
  FaultRunResult r = runFault(dir.path(), {"-list", "NODES.LST", "-fl", "-from", "ZIP", "-packer",
                                           dir.file("PACK.SH"), "-output", "OUT.TXT"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.err, kShutdown);
  EXPECT_EQ(dir.read("OUT.TXT"), "OK1.LST  ZIP here\r\nCRASH.LST  ZIP here\r\nHANG.LST  ZIP here\r\n"
                                 "OK2.LST  ZIP here\r\n");
  EXPECT_GE(r.seconds, 2.0);  // it waited for the sleeping packer
  EXPECT_FALSE(dir.exists("GLEANOR.DIR"));
}

// A packer killed before it unpacked anything leaves no file to search: the
// run ends with the failed opening of the name the walk still holds (the last
// file of the archive before, long deleted), as after any archive that holds
// nothing; the finds before it stay.
TEST(ArchiveFaults, PackerKilledBeforeUnpackingEndsTheRun) {
  TempDir dir;
  writeScript(dir, "PACK.SH", "case \"$1\" in *KILLED*) kill -KILL $$ ;; *) cp \"$1\" . ;; esac\n");
  dir.write("OK1.LST", "OK1.LST  ZIP here\r\n");
  dir.write("KILLED.LST", "KILLED.LST  ZIP here\r\n");
  dir.write("NODES.LST", "OK1.LST\r\nKILLED.LST\r\nOK1.LST\r\n");
  FaultRunResult r = runFault(dir.path(), {"-list", "NODES.LST", "-fl", "-from", "ZIP", "-packer",
                                           dir.file("PACK.SH"), "-output", "OUT.TXT"});
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_EQ(r.err, "#ERROR: 2 open input file OK1.LST.\r\n" + kShutdown);
  EXPECT_EQ(dir.read("OUT.TXT"), "OK1.LST  ZIP here\r\n");
}

// The stand-in UNZIP stops a tool that hangs after GLEANOR_PACKER_TIMEOUT
// seconds; the archive then holds nothing and the run ends there.
TEST(ArchiveFaults, HangingToolIsStoppedByTheStandIn) {
  TempDir dir;
  writeScript(dir, "FAKE/unzip", "printf part > PART.TXT\nexec sleep 30\n");
  dir.write("A.ZIP", "not really a zip");
  dir.write("OK1.LST", "OK1.LST  ZIP here\r\n");
  dir.write("NODES.LST", "OK1.LST\r\nA.ZIP\r\nOK1.LST\r\n");
  FaultRunOptions options;
  options.args = {"-list", "NODES.LST", "-fl", "-from", "ZIP", "-output", "OUT.TXT"};
  options.cwd = dir.path();
  options.env = {{"PATH", dir.file("FAKE") + ":/usr/bin:/bin"}, {"GLEANOR_PACKER_TIMEOUT", "1"}};
  FaultRunResult r = runFault(options);
  EXPECT_LT(r.seconds, 15.0);
  EXPECT_EQ(r.exitCode, 5) << r.err;
  EXPECT_EQ(r.err, "UNZIP: unzip took too long and was stopped\r\n#ERROR: 5 open input file .\r\n" + kShutdown);
  EXPECT_EQ(dir.read("OUT.TXT"), "OK1.LST  ZIP here\r\n");
  EXPECT_FALSE(dir.exists("PART.TXT"));
  EXPECT_FALSE(dir.exists("GLEANOR.DIR"));
}

// -tmpdrive naming a plain file: GLEANOR.DIR cannot be made, so the packer is
// not started at all (it would unpack into the current directory); the walk
// finds nothing and the run ends with the failed opening.
TEST(ArchiveFaults, TemporaryDirectoryThatCannotBeMade) {
  TempDir dir;
  writeScript(dir, "FAKE/unzip", "touch '" + dir.file("STARTED") + "'\nprintf 'ZIP x' > X.TXT\n");
  dir.write("A.TXT", "ZIP a\r\n");
  dir.write("X.ZIP", "not really a zip");
  dir.write("NODES.LST", "A.TXT\r\nX.ZIP\r\nA.TXT\r\n");
  dir.write("PLAIN", "a plain file");
  FaultRunOptions options;
  options.args = {"-list", "NODES.LST", "-from", "ZIP", "-to", "_", "-tmpdrive", "PLAIN", "-output", "OUT.TXT"};
  options.cwd = dir.path();
  options.env = {{"PATH", dir.file("FAKE") + ":/usr/bin:/bin"}};
  FaultRunResult r = runFault(options);
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_EQ(r.err, "#ERROR: 3 open input file .\r\n" + kShutdown);
  EXPECT_EQ(dir.read("OUT.TXT"), "ZIP a\r\n");
  EXPECT_FALSE(dir.exists("STARTED"));
  EXPECT_FALSE(dir.exists("X.TXT"));
  EXPECT_FALSE(dir.exists("GLEANOR.DIR"));
  EXPECT_EQ(dir.read("PLAIN"), "a plain file");
}

}  // namespace
}  // namespace gleanor::testing
