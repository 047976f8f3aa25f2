// SPDX-License-Identifier: MIT
// Files of an unpacked archive are taken by the names they have, whatever
// those look like; the list goes on after the archive.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/run_gleanor.h"

namespace gleanor::testing {
namespace {

TEST(ArchiveMembers, NamesWithoutDotOrWithBlanksAreSearchedAndTheListGoesOn) {
  if (std::system("command -v zip >/dev/null 2>&1") != 0) GTEST_SKIP() << "zip is not installed";
  TempDir dir;
  dir.write("PACK/AFILES.BBS", crlf("ONE.ZIP  first hit\n"));
  dir.write("PACK/README", crlf("TWO.ZIP  second hit\n"));
  dir.write("PACK/MY LIST.TXT", crlf("THREE.ZIP  third hit\n"));
  std::string cmd =
      "cd '" + dir.file("PACK") + "' && zip -X -q ../NODE.ZIP AFILES.BBS README 'MY LIST.TXT'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  dir.write("LATER.TXT", crlf("FOUR.ZIP  fourth hit\n"));
  dir.write("L.LST", crlf("NODE.ZIP\nLATER.TXT\n"));
  RunResult r = runGleanor(dir, {"-list", "L.LST", "-fl", "-from", "hit"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(
      r.out,
      crlf(
          "ONE.ZIP  first hit\nTHREE.ZIP  third hit\nTWO.ZIP  second hit\nFOUR.ZIP  fourth hit\n"));
  EXPECT_FALSE(dir.exists("GLEANOR.DIR"));
}

}  // namespace
}  // namespace gleanor::testing

namespace gleanor::testing {
namespace {

// A relative archive name is handed to the packer absolute; a deep start
// directory makes that path long, and it must reach the packer whole.
TEST(ArchiveMembers, ARelativeArchiveIsFoundFromADeepDirectory) {
  if (std::system("command -v zip >/dev/null 2>&1") != 0) GTEST_SKIP() << "zip is not installed";
  TempDir dir;
  std::string deep =
      "a_rather_long_directory_name_one/a_rather_long_directory_name_two/"
      "a_rather_long_directory_name_three";
  dir.write(deep + "/PACK/FILES.BBS", crlf("DEEP.ZIP  found deep down\n"));
  std::string cmd = "cd '" + dir.file(deep + "/PACK") + "' && zip -X -q ../NODE.ZIP FILES.BBS";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  dir.write(deep + "/L.LST", crlf("NODE.ZIP\n"));
  RunOptions options;
  options.cwd = dir.file(deep);
  options.env["LC_ALL"] = "C";
  options.unsetEnv = {"GLEANPAR"};
  options.args = {"-list", "L.LST", "-fl", "-from", "deep"};
  RunResult r = runProgram(options);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out, crlf("DEEP.ZIP  found deep down\n"));
}

}  // namespace
}  // namespace gleanor::testing
