// SPDX-License-Identifier: MIT
// What the built program loads: libarchive, with all it pulls in, is none of
// the libraries it needs at start-up; a run loads it only for an archive that
// the program's own readers do not take.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive_fixtures.h"
#include "install/tool_support.h"
#include "support/run_gleanor.h"

namespace gleanor::testing {
namespace {

// The NEEDED entries of the program's dynamic section, as readelf shows them.
std::vector<std::string> neededLibraries(const std::string& readelf, const std::string& cwd) {
  RunResult shown = runTool(readelf, {"-d", GLEANOR_BINARY}, cwd);
  EXPECT_EQ(shown.exitCode, 0) << shown.err;
  std::vector<std::string> needed;
  std::stringstream lines(shown.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::size_t open = line.find("(NEEDED)") != std::string::npos ? line.find('[') : line.npos;
    if (open != std::string::npos)
      needed.push_back(line.substr(open + 1, line.find(']') - open - 1));
  }
  return needed;
}

TEST(StartUp, LibarchiveIsNoLibraryTheProgramNeeds) {
  std::string readelf = findTool("readelf");
  if (readelf.empty()) {
    ADD_FAILURE() << "readelf is not installed (binutils comes with g++)";
    return;
  }
  TempDir dir;
  std::vector<std::string> needed = neededLibraries(readelf, dir.path());
  // The plain ZIP reader's inflater stays linked.
  EXPECT_NE(std::find(needed.begin(), needed.end(), "libdeflate.so.0"), needed.end());
  for (const std::string& library : needed)
    EXPECT_EQ(library.rfind("libarchive", 0), std::string::npos) << library;
}

TEST(StartUp, LibarchiveIsLoadedOnlyByARunThatNeedsIt) {
  struct Case {
    const char* what;
    const char* input;
    Members members;  // packed into `input` by zip; none: `input` is a plain list
    bool loaded;
  };
  const std::string line = "FOO.ZIP  the list's only entry\r\n";
  const Case cases[] = {
      {"a plain list", "A.TXT", {}, false},
      {"a plain ZIP", "SMALL.ZIP", {{"FILES.BBS", line}}, false},
      {"a ZIP with a member over 1 MiB",
       "LARGE.ZIP",
       {{"FILES.BBS", line + std::string(1100000, 'x') + "\r\n"}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.members.empty())
      dir.write(c.input, line);
    else
      ASSERT_EQ(makeArchive(dir, "ZIP", c.input, c.members), "");
    RunOptions run;
    run.cwd = dir.path();
    run.args = {"-input", c.input, "-fl", "-from", "FOO"};
    // The dynamic linker names on standard error each library it loads.
    run.env = {{"LC_ALL", "C"}, {"LD_DEBUG", "files"}};
    run.unsetEnv = {"GLEANPAR", "GLEANOR_UNPACK_EXTERNAL"};
    RunResult r = runProgram(run);
    EXPECT_EQ(r.out, line);
    EXPECT_NE(r.err.find("file=libdeflate.so.0"), std::string::npos);
    EXPECT_EQ(r.err.find("file=libarchive.so.13") != std::string::npos, c.loaded);
  }
}

}  // namespace
}  // namespace gleanor::testing
