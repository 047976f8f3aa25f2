// SPDX-License-Identifier: MIT
// `cmake --install` gives a tree that works on its own and keeps working when
// it is moved: the program finds its stand-ins beside its own executable.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "install/tool_support.h"
#include "support/run_gleanor.h"

namespace gleanor::testing {
namespace {

namespace fs = std::filesystem;

const char* const kStandins[] = {"CMD.EXE", "ARC2", "UNARJ2", "LH", "UNZIP", "PAK", "ZOO", "HYPER"};

// A small file list of one node: two entries, one with a continuation line.
const std::string kNodeList = crlf(
    "ZMODEM.ZIP    Zmodem driver for points\n"
    "              with a long description\n"
    "OTHER.TXT     nothing of interest\n");

const std::string kListFile = crlf("PATH=LISTS\n2:2426/1200=NODE.ZIP  the boss node\n");

const std::string kExpectedFinds = crlf(
    "\n"
    "===== *2:2426/1200* =====\n"
    "ZMODEM.ZIP    Zmodem driver for points\n"
    "              with a long description\n");

void expectInstalledTree(const fs::path& prefix) {
  std::error_code ec;
  EXPECT_TRUE(fs::is_regular_file(prefix / "bin/gleanor", ec));
  EXPECT_TRUE(fs::is_regular_file(prefix / "libexec/gleanor/gleanor-dosbin", ec));
  for (const char* name : kStandins) {
    fs::path link = prefix / "libexec/gleanor" / name;
    EXPECT_TRUE(fs::is_symlink(link, ec)) << link;
    // Relative, so that the tree can be moved.
    EXPECT_EQ(fs::read_symlink(link, ec), fs::path("gleanor-dosbin")) << link;
  }
  EXPECT_TRUE(fs::is_regular_file(prefix / "share/man/man1/gleanor.1.gz", ec));
  for (const char* example :
       {"NODES.LST", "HEADER.TXT", "FOOTER.TXT", "LISTS/ALLFILES.TXT", "LISTS/FILES.BBS"})
    EXPECT_TRUE(fs::is_regular_file(prefix / "share/doc/gleanor/examples" / example, ec))
        << example;
}

TEST(Install, MovedTreeSearchesAnArchivedListWithItsOwnStandins) {
  std::string cmake = findTool("cmake");
  std::string zip = findTool("zip");
  if (cmake.empty() || zip.empty() || findTool("unzip").empty())
    GTEST_SKIP() << "cmake, zip or unzip is not installed";

  TempDir dir;
  RunResult install =
      runTool(cmake, {"--install", GLEANOR_BUILD_DIR, "--prefix", dir.file("prefix")}, dir.path());
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
  expectInstalledTree(dir.file("prefix"));

  fs::rename(dir.file("prefix"), dir.file("moved"));
  ASSERT_TRUE(fs::is_regular_file(dir.file("moved/bin/gleanor")));

  // The list exists only inside the archive.
  dir.write("work/NODES.LST", kListFile);
  dir.write("work/FILES.BBS", kNodeList);
  fs::create_directories(dir.file("work/LISTS"));
  RunResult zipped =
      runTool(zip, {"-X", "-q", "-j", "LISTS/NODE.ZIP", "FILES.BBS"}, dir.file("work"));
  ASSERT_EQ(zipped.exitCode, 0) << zipped.err;
  fs::remove(dir.file("work/FILES.BBS"));

  // No trace of the build tree on the PATH: the stand-ins must come from the moved tree.
  RunResult run = runTool(dir.file("moved/bin/gleanor"),
                          {"-list", "NODES.LST", "-fl", "-found", "-from", "Zmodem", "-debug"},
                          dir.file("work"), {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C"}});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(run.out, kExpectedFinds) << run.err;
  // Without a GLEANOR2.DEB to append to, the debug log is the console.
  EXPECT_NE(run.err.find("/moved/libexec/gleanor/CMD.EXE /C UNZIP"), std::string::npos) << run.err;
  EXPECT_FALSE(dir.exists("work/GLEANOR.DIR"));
}

TEST(Install, InstalledManualPageIsTheSourceCompressed) {
  std::string cmake = findTool("cmake");
  std::string gzip = findTool("gzip");
  if (cmake.empty() || gzip.empty()) GTEST_SKIP() << "cmake or gzip is not installed";

  TempDir dir;
  RunResult install =
      runTool(cmake, {"--install", GLEANOR_BUILD_DIR, "--prefix", dir.path()}, dir.path());
  ASSERT_EQ(install.exitCode, 0) << install.err;
  RunResult unpacked = runTool(gzip, {"-dc", dir.file("share/man/man1/gleanor.1.gz")}, dir.path());
  ASSERT_EQ(unpacked.exitCode, 0) << unpacked.err;
  EXPECT_EQ(unpacked.out, readFile(std::string(GLEANOR_SOURCE_DIR) + "/doc/gleanor.1"));
}

}  // namespace
}  // namespace gleanor::testing
