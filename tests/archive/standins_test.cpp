// SPDX-License-Identifier: MIT
// The stand-ins run directly, as the program's CMD.EXE runs them: real
// archives made by the real packers (or written byte by byte), the real Debian
// tools behind them, and small fake tools where a hazard must be provoked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/archive_fixtures.h"
#include "common/short_text.h"
#include "support/run_gleanor.h"

namespace gleanor::testing {
namespace {

namespace fs = std::filesystem;

// The first text holds the high bytes 0x84 and 0x81, CR LF line ends and a final 0x1A with no
// newline, so a tool that converts text changes at least one of them. The names mix cases on
// purpose.
const Members kLists = {
    {"Alist.TXT", "FIDO.ZIP      Nodeliste\r\n              \x84nderungen f\x81r Zone 2\r\n\x1a"},
    {"Blist.Txt", "PNT.ZIP       Punkte\r\n"},
};

// Every file below `root` (relative paths, links included), sorted.
std::vector<std::string> filesBelow(const std::string& root) {
  // Lists whatever is not a real directory, so an empty directory leaves no trace in the result.
  std::vector<std::string> found;
  // The iterator does not descend into linked directories, but is_directory() follows links.
  // Without the is_symlink() test a link to a directory, such as ROOT in LinkMembersAreNotKept,
  // would go unnoticed.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it)
    if (!it->is_directory() || it->is_symlink())
      found.push_back(fs::relative(it->path(), root).string());
  // Directory order is unspecified, and the callers compare with literal lists, so those lists
  // must be in byte order too.
  std::sort(found.begin(), found.end());
  return found;
}

// The names in `dir` and their bytes, names folded to upper case (lhasa
// writes the names of DOS archives in lower case).
std::map<std::string, std::string> contents(const std::string& dir) {
  // Looks at one level only. Two names that differ only in case share one key, and the one visited
  // later wins.
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    for (char& c : name) c = upperAscii(c);
    // A subdirectory gets a marker instead of being skipped, so that a comparison with the
    // expected map fails on it.
    found[name] = entry.is_regular_file() ? readFile(entry.path().string())
                                          : std::string("<not a plain file>");
  }
  return found;
}

// Counts newline characters, not text: a message without a final newline counts as 0 and fails the
// checks for exactly one line.
int countLines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Runs one program in `cwd` with its arguments passed as a list, so no quoting is needed.
RunResult runIn(const std::string& cwd, const std::string& program,
                const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {}) {
  RunOptions options;
  options.program = program;
  options.args = args;
  options.cwd = cwd;
  options.env = env;
  // Set after the caller's map is copied, so it wins over an LC_ALL given there and messages stay
  // in one language.
  options.env["LC_ALL"] = "C";
  options.timeoutSeconds = 60;
  return runProgram(options);
}

// Writes a shell script that only its owner may run. It takes the place of a real tool when its
// directory comes first in the PATH handed to the program under test.
std::string fakeTool(const TempDir& dir, const std::string& relative, const std::string& body) {
  std::string path = dir.write(relative, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

struct FormatCase {
  const char* kind;     // what makes the archive
  const char* standIn;  // the stand-in that unpacks it
  const char* words;    // the original's words before the archive
};

// For each format: make the archive, unpack it over an existing file, then compare the whole
// output directory with kLists, names folded to upper case.
TEST(StandInPackerTest, EachFormatUnpacksFlatWithBytesUnchangedAndOverwrites) {
  const FormatCase cases[] = {
      {"ZIP", "UNZIP", "-o -qq -aa -s"}, {"ARJ", "UNARJ2", "e"},  {"LZH", "LH", "e"},
      {"ARC", "ARC2", "ewno"},           {"PAK", "PAK", "e /wa"}, {"ZOO", "ZOO", "eqO:."},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.kind);
    TempDir dir;
    std::string archive = std::string("NODE.") + c.kind;
    // The zoo archive is built byte by byte from the same lists; the other kinds go through
    // makeArchive, which returns a reason when it fails.
    if (std::string(c.kind) == "ZOO") {
      dir.write(archive, storedZoo(kLists));
    } else {
      std::string why = makeArchive(dir, c.kind, archive, kLists);
      // Records the failure and goes on, so that one packer that fails does not hide the results
      // of the other formats. An ASSERT would leave the whole test.
      if (!why.empty()) {
        ADD_FAILURE() << "cannot make the test archive: " << why;
        continue;
      }
    }
    dir.write("OUT/ALIST.TXT", "stale");
    std::vector<std::string> args;
    std::string words = c.words;
    // Splits at single blanks: "e /wa" gives "e" (at 0, blank 1), then "/wa" (at 2, blank set to
    // the size 5), and at = 6 ends the loop. Two blanks in a row would yield an empty word.
    for (std::size_t at = 0; at < words.size();) {
      std::size_t blank = words.find(' ', at);
      if (blank == std::string::npos) blank = words.size();
      args.push_back(words.substr(at, blank - at));
      at = blank + 1;
    }
    // The archive named the way the program names it: drive, "\" separators, any case.
    std::string dosPath = "C:" + dir.path() + "\\node." + c.kind;
    args.push_back(dosPath);
    RunResult result = runIn(dir.file("OUT"), standIn(c.standIn), args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::map<std::string, std::string> expected = {{"ALIST.TXT", kLists[0].second},
                                                   {"BLIST.TXT", kLists[1].second}};
    EXPECT_EQ(contents(dir.file("OUT")), expected);
  }
}

// lhasa writes the names of DOS archives in lower case and restores the Unix
// modes of Unix ones, set-id bits included: the stand-in gives back the stored
// names and lets no exec or set-id bit through.
TEST(StandInPackerTest, LzhMembersKeepTheirStoredNamesButNoModeBits) {
  TempDir dir;
  std::string why =
      makeArchive(dir, "LZH", "DOS.LZH", {{"FILES.BBS", "dos\r\n"}, {"Mixed.Txt", "mixed\r\n"}});
  ASSERT_EQ(why, "");
  // 0104755 is a regular file (0100000) with set-user-id (04000) and 0755; 0100644 is an ordinary
  // one without exec bits.
  dir.write("UNIX.LZH", unixLzh({{"SETUID.EXE", "#!/bin/sh\necho run\n"}, {"LIST.TXT", "unix\r\n"}},
                                {0104755, 0100644}));
  fs::create_directories(dir.file("OUT"));
  // Both archives go into the same OUT, so the second run must also leave the files of the first
  // alone.
  for (const char* archive : {"DOS.LZH", "UNIX.LZH"}) {
    RunResult result = runIn(dir.file("OUT"), standIn("LH"), {"e", dir.file(archive)});
    EXPECT_EQ(result.exitCode, 0) << archive << result.err;
  }
  // filesBelow does not fold case, unlike contents(), so "Mixed.Txt" has to come back exactly as
  // it was stored.
  EXPECT_EQ(filesBelow(dir.file("OUT")),
            (std::vector<std::string>{"FILES.BBS", "LIST.TXT", "Mixed.Txt", "SETUID.EXE"}));
  EXPECT_EQ(dir.read("OUT/FILES.BBS"), "dos\r\n");
  EXPECT_EQ(dir.read("OUT/SETUID.EXE"), "#!/bin/sh\necho run\n");
  for (const std::string& file : filesBelow(dir.file("OUT"))) {
    struct stat info;
    ASSERT_EQ(::lstat(dir.file("OUT/" + file).c_str(), &info), 0);
    // The mask takes in set-user-id, set-group-id, sticky and the three exec bits. The stored
    // 04755 would leave 04111 here, so SETUID.EXE passes only once those bits are gone.
    EXPECT_EQ(info.st_mode & 07111, 0u) << file;
  }
}

// Each archive carries names that climb out with "../" or "..\", and the ZIP one an absolute path
// as well. The whole temporary tree is searched afterwards, not just OUT.
TEST(StandInPackerTest, MemberNamesNeverLeadOutOfTheCurrentDirectory) {
  // Every member has the same text, so whatever comes out can be checked without knowing the name
  // it was given.
  const std::string payload = "escaped\r\n";
  struct Case {
    const char* standIn;
    const char* archive;
    std::string bytes;
  };
  const Case cases[] = {
      {"UNZIP", "T.ZIP",
       storedZip({{"../ESCAPE.TXT", payload},
                  {"../../ESCAPE2.TXT", payload},
                  {"/tmp/ABSOLUTE.TXT", payload}})},
      {"ARC2", "T.ARC", storedArc({{"..\\ESCAPE.TXT", payload}, {"..\\..\\ESC2.TXT", payload}})},
      {"PAK", "T.PAK", storedArc({{"..\\ESCAPE.TXT", payload}, {"..\\..\\ESC2.TXT", payload}})},
      {"ZOO", "T.ZOO", storedZoo({{"..\\ESCAPE.TXT", payload}, {"../ESC2.TXT", payload}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.standIn);
    TempDir dir;
    dir.write(c.archive, c.bytes);
    // OUT lies three levels down so that an escape stays where filesBelow can see it:
    // "../ESCAPE.TXT" would land in A/B and "../../ESCAPE2.TXT" in A.
    fs::create_directories(dir.file("A/B/OUT"));
    RunResult result = runIn(dir.file("A/B/OUT"), standIn(c.standIn), {"x", dir.file(c.archive)});
    // Only the archive itself and what the stand-in wrote into OUT are there.
    for (const std::string& file : filesBelow(dir.path())) {
      // rfind with position 0 matches only at the start, so this asks whether the path begins with
      // A/B/OUT/.
      EXPECT_TRUE(file == c.archive || file.rfind("A/B/OUT/", 0) == 0) << file;
      // On the host a backslash is an ordinary character. A file literally named "..\ESCAPE.TXT"
      // would lie inside OUT and pass the check above, so it is caught here.
      EXPECT_EQ(file.find('\\'), std::string::npos) << file;
    }
    // An absolute name would land outside the temporary tree, where the loop above does not look.
    EXPECT_FALSE(fs::exists("/tmp/ABSOLUTE.TXT"));
    // What is unpacked lands inside, under its base name.
    EXPECT_FALSE(filesBelow(dir.file("A/B/OUT")).empty());
    for (const std::string& file : filesBelow(dir.file("A/B/OUT")))
      EXPECT_EQ(dir.read("A/B/OUT/" + file), payload);
  }
}

// Packs one plain file, a link to a file and a link to a directory, and expects the plain file
// alone.
TEST(StandInPackerTest, LinkMembersAreNotKept) {
  std::string zip = toolPath("zip");
  if (zip.empty()) GTEST_SKIP() << "zip is not installed";
  TempDir dir;
  dir.write("OUTSIDE.TXT", "precious");
  dir.write("WORK/PLAIN.TXT", "plain");
  fs::create_symlink(dir.file("OUTSIDE.TXT"), dir.file("WORK/LINK.TXT"));
  fs::create_symlink("/", dir.file("WORK/ROOT"));
  RunOptions make;
  make.program = zip;
  // -y makes zip store the links themselves; without it zip would follow them and pack what they
  // point at.
  make.args = {"-X", "-q", "-y", "../L.ZIP", "PLAIN.TXT", "LINK.TXT", "ROOT"};
  make.cwd = dir.file("WORK");
  ASSERT_EQ(runProgram(make).exitCode, 0);
  fs::create_directory(dir.file("OUT"));
  RunResult result = runIn(dir.file("OUT"), standIn("UNZIP"), {"-o", dir.file("L.ZIP")});
  EXPECT_EQ(filesBelow(dir.file("OUT")), std::vector<std::string>{"PLAIN.TXT"});
  EXPECT_EQ(dir.read("OUTSIDE.TXT"), "precious");
}

TEST(StandInPackerTest, OnlyPlainFilesComeOutOfWhatTheToolLeaves) {
  TempDir dir;
  dir.write("OUTSIDE.TXT", "precious");
  dir.write("A.ZIP", "any bytes: the fake tool does not read them");
  // A tool that restores directories, links, hidden and odd names.
  fakeTool(dir, "FAKE/unzip",
           "mkdir -p sub/deeper\n"
           "printf deep > sub/deeper/DEEP.TXT\n"
           "printf plain > PLAIN.TXT\n"
           "printf hidden > .HIDDEN\n"
           "printf back > 'X\\BACK.TXT'\n"
           "ln -s '" +
               dir.file("OUTSIDE.TXT") +
               "' LINK.TXT\n"
               "ln '" +
               dir.file("OUTSIDE.TXT") + "' HARD.TXT 2>/dev/null\n");
  fs::create_directory(dir.file("OUT"));
  RunResult result = runIn(dir.file("OUT"), standIn("UNZIP"), {"-o", dir.file("A.ZIP")},
                           {{"PATH", dir.file("FAKE") + ":/usr/bin:/bin"}});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // The file two directories down comes out flat, and "X\BACK.TXT" is cut to its base name. The
  // hidden file, the symbolic link and the hard link are dropped; if the hard link could not be
  // made, the list is the same.
  EXPECT_EQ(filesBelow(dir.file("OUT")),
            (std::vector<std::string>{"BACK.TXT", "DEEP.TXT", "PLAIN.TXT"}));
  EXPECT_EQ(dir.read("OUT/DEEP.TXT"), "deep");
  EXPECT_EQ(dir.read("OUTSIDE.TXT"), "precious");
}

TEST(StandInPackerTest, ToolThatHangsIsStoppedAndLeavesNothing) {
  TempDir dir;
  dir.write("A.ZIP", "x");
  // PART.TXT is written before the hang, so there is partial output to discard. With exec, sleep
  // replaces the shell instead of running as its child.
  fakeTool(dir, "FAKE/unzip", "printf part > PART.TXT\nexec sleep 30\n");
  fs::create_directory(dir.file("OUT"));
  auto started = std::chrono::steady_clock::now();
  RunResult result =
      runIn(dir.file("OUT"), standIn("UNZIP"), {dir.file("A.ZIP")},
            {{"PATH", dir.file("FAKE") + ":/usr/bin:/bin"}, {"GLEANOR_UNPACK_SECONDS", "1"}});
  // The limit is set to 1 second and the tool sleeps for 30. A bound of 15 leaves room for a slow
  // machine and still fails if the sleep is waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
  EXPECT_NE(result.exitCode, 0);
  EXPECT_EQ(countLines(result.err), 1) << result.err;
  EXPECT_EQ(filesBelow(dir.file("OUT")), std::vector<std::string>{});
}

// Each failure must give a non-zero exit, one line on stderr that contains `says`, and no file in
// OUT.
TEST(StandInPackerTest, FailuresSayOneLineAndExitNonZero) {
  TempDir dir;
  dir.write("A.ZIP", storedZip({{"A.TXT", "a"}}));
  dir.write("A.PAK", storedArc({{"A.TXT", "a"}}));
  dir.write("A.HYP", "HY");
  fs::create_directory(dir.file("EMPTY"));
  fs::create_directory(dir.file("OUT"));
  struct Case {
    const char* what;
    const char* standIn;
    std::vector<std::string> args;
    std::string path;  // PATH for the stand-in, empty: unchanged
    const char* says;
  };
  // A PATH that holds only the empty directory makes the tools look uninstalled, whatever the host
  // has.
  const Case cases[] = {
      {"tool not installed", "UNZIP", {"-o", dir.file("A.ZIP")}, dir.file("EMPTY"), "unzip"},
      {"lsar and unar not installed", "PAK", {"e", dir.file("A.PAK")}, dir.file("EMPTY"), "unar"},
      {"no tool for the format", "HYPER", {"-o", dir.file("A.HYP")}, "", "HYP"},
      {"archive missing", "UNZIP", {"-o", dir.file("MISSING.ZIP")}, "", "MISSING.ZIP"},
      {"no archive named", "ARC2", {}, "", "ARC2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::string> env;
    if (!c.path.empty()) env["PATH"] = c.path;
    RunResult result = runIn(dir.file("OUT"), standIn(c.standIn), c.args, env);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(countLines(result.err), 1) << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    // OUT is shared by the cases, so a file left by one of them also fails those after it.
    EXPECT_EQ(filesBelow(dir.file("OUT")), std::vector<std::string>{});
  }
}

class StandInInterpreterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Prints its words, one per line, then copies its input; exits with 3.
    fakeTool(dir_, "BIN/echoargs", "for w in \"$@\"; do echo \"[$w]\"; done\ncat\nexit 3\n");
    // BIN comes first; the system directories are there for the script's own cat.
    path_ = dir_.file("BIN") + ":/usr/bin:/bin";
    fs::create_directory(dir_.file("WORK"));
  }

  // Passes "/C" and then each word as an argument of its own, so the test itself brings in no
  // shell. With the default empty input, the script's cat adds nothing to the output.
  RunResult cmd(const std::vector<std::string>& words, const std::string& stdinBytes = "") {
    RunOptions options;
    options.program = standIn("CMD.EXE");
    options.args = {"/C"};
    options.args.insert(options.args.end(), words.begin(), words.end());
    options.cwd = dir_.file("WORK");
    options.env = {{"PATH", path_}, {"LC_ALL", "C"}};
    options.stdinBytes = stdinBytes;
    return runProgram(options);
  }

  TempDir dir_;
  std::string path_;
};

// The exit code 3 and the bracketed words come from the script itself, so they show that it ran
// and that no word was split, joined or expanded.
TEST_F(StandInInterpreterTest, RunsTheProgramWithoutAShellAndHandsBackItsExitCode) {
  // Found without regard to case; words that a shell would act on are plain words.
  RunResult result =
      cmd({"ECHOARGS", "A.ZIP;touch", "PWNED", "$(touch_PWNED).ZIP", "`touch`", "*"});
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.out, "[A.ZIP;touch]\n[PWNED]\n[$(touch_PWNED).ZIP]\n[`touch`]\n[*]\n");
  // Had a shell acted on the words, touch would have left a file with PWNED in its name somewhere
  // in this tree.
  for (const std::string& file : filesBelow(dir_.path()))
    EXPECT_EQ(file.find("PWNED"), std::string::npos) << file;
}

// Covers an operator joined to its file name and one standing as a separate word. None of the
// redirection words may reach the program.
TEST_F(StandInInterpreterTest, RedirectionsToNulFilesAndFromFiles) {
  dir_.write("WORK/IN.TXT", "input line\n");
  fs::create_directory(dir_.file("WORK/sub"));
  EXPECT_EQ(cmd({"ECHOARGS", "one", ">NUL"}).out, "");
  cmd({"ECHOARGS", "first", ">SUB\\OUT.TXT"});
  cmd({"ECHOARGS", "second", ">>", "sub\\out.txt", "<IN.TXT"});
  // "SUB\OUT.TXT" must land in the existing "sub", and "sub\out.txt" must then append to that same
  // OUT.TXT. The last line is IN.TXT, copied by the second run.
  EXPECT_EQ(dir_.read("WORK/sub/OUT.TXT"), "[first]\n[second]\ninput line\n");
  // A word with a drive is a path: the program gets the host's spelling of it.
  RunResult drive = cmd({"ECHOARGS", "C:" + dir_.file("WORK") + "\\IN.TXT", "eqO:."});
  // "eqO:." has a colon too, but not after a single leading letter, so it must pass through
  // unchanged.
  EXPECT_EQ(drive.out, "[" + dir_.file("WORK/IN.TXT") + "]\n[eqO:.]\n");
}

TEST_F(StandInInterpreterTest, ExactNameIsPreferredToOneThatDiffersInCase) {
  fakeTool(dir_, "BIN2/ECHOARGS", "echo exact\n");
  // The name that differs in case sits in the earlier directory, so an exact match later in the
  // PATH must win over an inexact one found first.
  path_ = dir_.file("BIN") + ":" + dir_.file("BIN2");
  EXPECT_EQ(cmd({"ECHOARGS"}).out, "exact\n");
  EXPECT_EQ(cmd({"echoargs"}).out, "");  // the exact lower-case name: exits 3, prints no words
}

TEST_F(StandInInterpreterTest, MissingProgramOrEmptyCommand) {
  RunResult missing = cmd({"NOSUCHPROGRAM", "x"});
  EXPECT_NE(missing.exitCode, 0);
  EXPECT_EQ(countLines(missing.err), 1) << missing.err;
  // A redirection with no program is an empty command and counts as success.
  EXPECT_EQ(cmd({">NUL"}).exitCode, 0);
  RunOptions noSwitch;
  noSwitch.program = standIn("CMD.EXE");
  noSwitch.args = {"ECHOARGS"};
  noSwitch.cwd = dir_.file("WORK");
  EXPECT_NE(runProgram(noSwitch).exitCode, 0);
}

}  // namespace
}  // namespace gleanor::testing
