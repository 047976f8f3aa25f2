// SPDX-License-Identifier: MIT
// The Debian package: built by cpack from this build directory, unpacked into
// a temporary root with dpkg-deb, and run from there.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "install/tool_support.h"
#include "support/run_gleanor.h"

namespace gleanor::testing {
namespace {

namespace fs = std::filesystem;

// The value of one control field, as dpkg-deb -f prints it for a single field.
std::string controlField(const std::string& dpkgDeb, const std::string& package,
                         const std::string& field, const std::string& cwd) {
  RunResult result = runTool(dpkgDeb, {"-f", package, field}, cwd);
  std::string value = result.out;
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
  return value;
}

// The names of a comma-separated dependency field, without version limits.
std::vector<std::string> dependencyNames(const std::string& field) {
  std::vector<std::string> names;
  std::stringstream stream(field);
  std::string item;
  while (std::getline(stream, item, ',')) {
    std::size_t start = item.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    std::size_t end = item.find_first_of(" (", start);
    names.push_back(item.substr(start, end == std::string::npos ? std::string::npos : end - start));
  }
  return names;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  for (const auto& n : names)
    if (n == name) return true;
  return false;
}

struct Package {
  std::string dpkgDeb;
  std::string file;
  std::string version;
  std::string architecture;
  std::string root;  // where dpkg-deb -x put its contents
};

void expectControlFields(const Package& package, const std::string& cwd) {
  EXPECT_EQ(controlField(package.dpkgDeb, package.file, "Package", cwd), "gleanor");
  EXPECT_EQ(controlField(package.dpkgDeb, package.file, "Version", cwd), package.version);
  EXPECT_EQ(controlField(package.dpkgDeb, package.file, "Architecture", cwd), package.architecture);
  std::vector<std::string> depends =
      dependencyNames(controlField(package.dpkgDeb, package.file, "Depends", cwd));
  // libarchive is loaded only when an archive needs it, out of the linker's sight.
  for (const char* library : {"libc6", "libstdc++6", "libdeflate0", "libarchive13"})
    EXPECT_TRUE(contains(depends, library)) << library;
  // The tools behind the packer stand-ins.
  std::vector<std::string> recommends =
      dependencyNames(controlField(package.dpkgDeb, package.file, "Recommends", cwd));
  for (const char* packer : {"unzip", "p7zip-full", "arc", "lhasa", "unar"})
    EXPECT_TRUE(contains(recommends, packer)) << packer;
}

void expectContents(const Package& package) {
  std::error_code ec;
  fs::path root(package.root);
  EXPECT_TRUE(fs::is_regular_file(root / "usr/bin/gleanor", ec));
  EXPECT_TRUE(fs::is_regular_file(root / "usr/libexec/gleanor/gleanor-dosbin", ec));
  for (const char* name : {"CMD.EXE", "ARC2", "UNARJ2", "LH", "UNZIP", "PAK", "ZOO", "HYPER"})
    EXPECT_EQ(fs::read_symlink(root / "usr/libexec/gleanor" / name, ec), fs::path("gleanor-dosbin"))
        << name;
  for (const char* file :
       {"usr/share/man/man1/gleanor.1.gz", "usr/share/doc/gleanor/copyright",
        "usr/share/doc/gleanor/changelog.gz", "usr/share/doc/gleanor/examples/NODES.LST",
        "usr/share/bash-completion/completions/gleanor"})
    EXPECT_TRUE(fs::is_regular_file(root / file, ec)) << file;
}

// The unpacked program, with its own stand-ins, over a zipped list gives what
// the built program gives over the same list unzipped.
void expectArchivedSearch(const Package& package) {
  std::string zip = findTool("zip");
  if (zip.empty() || findTool("unzip").empty()) {
    ADD_FAILURE() << "zip or unzip is not installed (scripts/packages-test.txt names them)";
    return;
  }
  TempDir work;
  fs::copy(fs::path(package.root) / "usr/share/doc/gleanor/examples", work.path(),
           fs::copy_options::recursive);
  RunResult zipped =
      runTool(zip, {"-X", "-q", "-j", "LISTS/BOSS.ZIP", "LISTS/FILES.BBS"}, work.path());
  ASSERT_EQ(zipped.exitCode, 0) << zipped.err;
  work.write("ZIPPED.LST", crlf("PATH=LISTS\n2:2426/1200=BOSS.ZIP\n"));
  work.write("PLAIN.LST", crlf("PATH=LISTS\n2:2426/1200=FILES.BBS\n"));

  std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C"}};
  std::vector<std::string> search = {"-fl",    "-found", "-nocase", "-from",
                                     "zmodem", "-from",  "nodelist"};
  std::vector<std::string> packagedArgs = {"-list", "ZIPPED.LST"};
  std::vector<std::string> builtArgs = {"-list", "PLAIN.LST"};
  packagedArgs.insert(packagedArgs.end(), search.begin(), search.end());
  builtArgs.insert(builtArgs.end(), search.begin(), search.end());
  RunResult packaged = runTool(package.root + "/usr/bin/gleanor", packagedArgs, work.path(), env);
  RunResult built = runTool(GLEANOR_BINARY, builtArgs, work.path(), env);
  EXPECT_EQ(packaged.exitCode, 1) << packaged.err;
  EXPECT_NE(packaged.out.find("===== *2:2426/1200* ====="), std::string::npos) << packaged.out;
  EXPECT_EQ(packaged.out, built.out);
  EXPECT_FALSE(work.exists("GLEANOR.DIR"));
}

// lintian as Debian's archive runs it, with the informational tags shown:
// no error or warning, and none of the hardening or stripping notes.
void expectLintianClean(const Package& package, const std::string& cwd) {
  std::string lintian = findTool("lintian");
  if (lintian.empty()) {
    ADD_FAILURE() << "lintian is not installed (scripts/packages-test.txt names it)";
    return;
  }
  RunResult checked = runTool(lintian, {"--display-info", package.file}, cwd, {}, 240);
  std::stringstream lines(checked.out);
  std::string line;
  while (std::getline(lines, line)) {
    EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
    EXPECT_NE(line.rfind("W: ", 0), 0u) << line;
    for (const char* tag : {"hardening-", "binary-has-unneeded-section", "unstripped-binary"}) {
      // A Debug build has no fortified calls, so only that note is expected of it.
      if (!GLEANOR_FORTIFIED && line.find("hardening-no-fortify-functions") != std::string::npos)
        continue;
      EXPECT_EQ(line.find(tag), std::string::npos) << line;
    }
  }
  EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
}

// Installed-Size is what the unpacked files take, counted as dpkg does: each
// file rounded up to a KiB, one KiB for every directory and link.
void expectInstalledSize(const Package& package, const std::string& cwd) {
  std::uintmax_t kib = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(package.root)) {
    if (entry.is_symlink() || entry.is_directory())
      kib += 1;
    else
      kib += (entry.file_size() + 1023) / 1024;
  }
  std::string field = controlField(package.dpkgDeb, package.file, "Installed-Size", cwd);
  EXPECT_EQ(field, std::to_string(kib));
}

// One test, so that the package is built once.
TEST(DebianPackage, BuildsUnpacksAndSearches) {
  std::string cpack = findTool("cpack");
  Package package;
  package.dpkgDeb = findTool("dpkg-deb");
  if (cpack.empty() || package.dpkgDeb.empty())
    GTEST_SKIP() << "cpack or dpkg-deb is not installed";

  TempDir dir;
  RunResult built =
      runTool(cpack,
              {"-G", "DEB", "--config", std::string(GLEANOR_BUILD_DIR) + "/CPackConfig.cmake", "-B",
               dir.file("pkg")},
              dir.path(), {}, 240);
  ASSERT_EQ(built.exitCode, 0) << built.out << built.err;

  RunResult help = runTool(GLEANOR_BINARY, {"-help"}, dir.path(), {{"LC_ALL", "C"}});
  package.version = bannerVersion(help.err);
  ASSERT_FALSE(package.version.empty()) << help.err;
  std::string dpkg = findTool("dpkg");
  std::string architecture =
      dpkg.empty() ? "amd64" : runTool(dpkg, {"--print-architecture"}, dir.path()).out;
  while (!architecture.empty() && architecture.back() == '\n') architecture.pop_back();
  package.architecture = architecture;
  package.file = dir.file("pkg/gleanor_" + package.version + "_" + architecture + ".deb");
  ASSERT_TRUE(fs::is_regular_file(package.file)) << package.file << " missing; cpack said:\n"
                                                 << built.out;

  package.root = dir.file("root");
  RunResult unpacked = runTool(package.dpkgDeb, {"-x", package.file, package.root}, dir.path());
  ASSERT_EQ(unpacked.exitCode, 0) << unpacked.err;

  {
    SCOPED_TRACE("control fields");
    expectControlFields(package, dir.path());
  }
  {
    SCOPED_TRACE("contents");
    expectContents(package);
  }
  {
    SCOPED_TRACE("archived search with the unpacked program");
    expectArchivedSearch(package);
  }
  {
    SCOPED_TRACE("installed size");
    expectInstalledSize(package, dir.path());
  }
  {
    SCOPED_TRACE("lintian");
    expectLintianClean(package, dir.path());
  }
}

}  // namespace
}  // namespace gleanor::testing
