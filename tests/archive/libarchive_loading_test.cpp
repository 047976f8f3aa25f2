// SPDX-License-Identifier: MIT
// libarchive is loaded when an archive first needs it, on whichever thread
// that is. A library that cannot be loaded, or that lacks a call, leaves such
// an archive to the packer: the run then gives what it gives with libarchive.
// The whole run is made in this process (the test hook names the library),
// with the bundled stand-ins and a worker unpacking ahead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "archive/archive_fixtures.h"
#include "archive/libarchive_calls.h"
#include "common/records.h"
#include "diagnostics/debug_log.h"
#include "main/run.h"
#include "platform/io_result.h"
#include "settings/defaults.h"
#include "settings/option_parser.h"
#include "support/run_gleanor.h"

namespace gleanor {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

struct Outcome {
  int status = -1;
  std::string output, log;
};

class LibarchiveLoadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    fs::current_path(dir_.path());
    for (const char* name :
         {"PATH", "COMSPEC", "GLEANOR_UNPACK_AHEAD", "GLEANOR_UNPACK_EXTERNAL"}) {
      const char* value = std::getenv(name);
      savedEnv_[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }
    ::unsetenv("COMSPEC");
    ::unsetenv("GLEANOR_UNPACK_EXTERNAL");
    // One worker unpacks ahead, however many cores the machine has.
    ::setenv("GLEANOR_UNPACK_AHEAD", "1", 1);
  }

  void TearDown() override {
    archive::loadLibarchiveFromForTesting(nullptr);
    for (const auto& [name, value] : savedEnv_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    fs::current_path(saved_);
  }

  // The stand-ins in front of the PATH, as the program puts them; behind them
  // the packers' tools, or nothing.
  void packersOnPath(bool tools) {
    std::string path = testing::standIn("");
    path.pop_back();
    if (tools) path += ":" + savedEnv_["PATH"].value_or("/usr/bin:/bin");
    ::setenv("PATH", path.c_str(), 1);
  }

  // The search run of the program over LIST.TXT, in this process.
  Outcome run() {
    config::applyDefaults({1994, 3, 5, 6}, {9, 5, 7, 0});
    config::parseWords({"", "-list", "LIST.TXT", "-fl", "-from", "ZIP", "-output", "OUT.TXT",
                        "-debug", "-overwrite"});
    app::searchRun();
    diag::closeDebugLog();
    platform::fetchIoResult();
    static const std::regex directory("GLEANOR\\.DIR\\.[A-Z0-9]{6}");
    Outcome o;
    o.status = state.status;
    o.output = dir_.read("OUT.TXT");
    for (const std::string& text : testing::debugLogTexts(dir_.read("GLEANOR2.DEB")))
      o.log += std::regex_replace(text, directory, "GLEANOR.DIR.XXXXXX") + "\n";
    fs::remove(dir_.file("OUT.TXT"));
    fs::remove(dir_.file("GLEANOR2.DEB"));
    return o;
  }

  TempDir dir_;
  fs::path saved_;
  std::map<std::string, std::optional<std::string>> savedEnv_;
};

std::string listOf(const std::string& name, const std::string& what) {
  return name + "  " + what + "\r\n";
}

TEST_F(LibarchiveLoadingTest, ArchivesItIsNeededForGoToThePackerWhenItCannotBeLoaded) {
  // Between two plain ZIP archives, which the program reads itself, a ZIP
  // with a member over 1 MiB and an LZH of a member in a folder: libarchive's.
  std::string large = listOf("LARGE.ZIP", "a large list") + std::string(1100000, 'x') + "\r\n";
  const std::pair<const char*, testing::Members> archives[] = {
      {"FIRST.ZIP", {{"FILES.BBS", listOf("FIRST.ZIP", "from a plain ZIP")}}},
      {"LARGE.ZIP", {{"FILES.BBS", large}}},
      {"FOLDER.LZH", {{"SUB/FILES.BBS", listOf("FOLDER.ZIP", "in a folder")}}},
      {"LAST.ZIP", {{"FILES.BBS", listOf("LAST.ZIP", "from a plain ZIP")}}},
  };
  std::string list;
  for (const auto& [name, members] : archives) {
    std::string kind = fs::path(name).extension().string().substr(1);
    ASSERT_EQ(testing::makeArchive(dir_, kind, name, members), "");
    list += std::string("2:240/1=") + name + "\r\n";
  }
  dir_.write("LIST.TXT", list);

  packersOnPath(true);
  Outcome loaded = run();
  EXPECT_EQ(loaded.status, 1) << loaded.log;
  for (const char* find : {"FIRST.ZIP", "LARGE.ZIP", "FOLDER.ZIP", "LAST.ZIP"})
    EXPECT_NE(loaded.output.find(find), std::string::npos) << find << " in " << loaded.output;

  // The library does not exist, or is not libarchive: the packer's road, the
  // same run. Without the packers' tools only the in-process road can unpack
  // them: with libarchive it does, the same run again.
  struct Road {
    const char* what;
    const char* soname;  // nullptr: libarchive
    bool tools;
  };
  const Road roads[] = {
      {"no such library", "libgleanor-none.so.0", true},
      {"a library without libarchive's calls", "libdeflate.so.0", true},
      {"libarchive, the packers' tools missing", nullptr, false},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.what);
    packersOnPath(road.tools);
    archive::loadLibarchiveFromForTesting(road.soname);
    EXPECT_EQ(archive::libarchiveCalls() != nullptr, road.soname == nullptr);
    Outcome other = run();
    EXPECT_EQ(other.status, loaded.status);
    EXPECT_EQ(other.output, loaded.output);
    EXPECT_EQ(other.log, loaded.log);
  }

  // Neither road can: the first archive that needs libarchive is reported
  // as not unpacked, and the run ends there.
  packersOnPath(false);
  archive::loadLibarchiveFromForTesting("libgleanor-none.so.0");
  Outcome failed = run();
  EXPECT_EQ(failed.status, 245);
  EXPECT_NE(failed.log.find("#ERROR: 245 unpack archive LARGE.ZIP."), std::string::npos)
      << failed.log;
  EXPECT_NE(failed.output.find("FIRST.ZIP"), std::string::npos) << failed.output;
  EXPECT_EQ(failed.output.find("LARGE.ZIP"), std::string::npos) << failed.output;
  EXPECT_EQ(testing::privateDirectories(dir_.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace gleanor
