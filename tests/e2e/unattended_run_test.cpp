// SPDX-License-Identifier: MIT
// Runs as a batch job or cron makes them: nothing in the environment but a
// PATH, standard input /dev/null, standard error caught. Every failure ends
// with a code other than 0 and 1 and a report that names the file; every
// success writes nothing to standard error. Also the shell's job loop, closed
// descriptors, paths far longer than DOS names, and the prompts at a real
// terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "install/tool_support.h"
#include "support/run_gleanor.h"

namespace gleanor::testing {
namespace {

namespace fs = std::filesystem;

// One more than the host's longest path, and a few.
constexpr std::size_t kPathLengthPlusFive = 4100;

// "F\x81R" is "FÜR" in code page 437, as the lists are written.
const std::string kList =
    "ZMODEM.ZIP   Zmodem for OS/2 1.3 and later\r\n"
    "F\x9AR.ZIP      Programme f\x81r Points\r\n"
    "CPM.LZH      old\r\n";

void writeLists(const TempDir& dir) {
  dir.write("LISTS/FILES.BBS", kList);
  dir.write("NODES.LST", "PATH=LISTS\r\n2:240/5=FILES.BBS\r\n");
  dir.write("EMPTY.LST", "; no file named here\r\n");
  dir.write("H.TXT", "header\r\n");
}

RunOptions cronOptions(const TempDir& dir, const std::vector<std::string>& args) {
  RunOptions options;
  options.args = args;
  options.cwd = dir.path();
  options.emptyEnvironment = true;
  options.env = {{"PATH", "/usr/bin:/bin"}};
  options.stdinPath = "/dev/null";
  options.timeoutSeconds = 20;  // a run that hangs is killed, and fails its case
  return options;
}

RunResult runAsCron(const TempDir& dir, const std::vector<std::string>& args) {
  return runProgram(cronOptions(dir, args));
}

TEST(UnattendedRun, EveryFailureEndsWithItsCodeAndNamesTheFile) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string report;  // a line of standard error
    std::function<void(const TempDir&)> setUp = nullptr;
  };
  const std::string tooLong(kPathLengthPlusFive, 'o');
  const Case cases[] = {
      {"a misspelt list, its prompt without answer",
       {"-list", "nodes.lts", "-fl", "-from", "ZIP"},
       240,
       "#ERROR: 240 no answer for missing list file NODES.LTS."},
      {"a missing header file",
       {"-input", "LISTS/FILES.BBS", "-fl", "-from", "ZIP", "-header", "NOHEAD.TXT"},
       240,
       "#ERROR: 240 no answer for missing header file NOHEAD.TXT."},
      {"a missing footer file",
       {"-input", "LISTS/FILES.BBS", "-fl", "-from", "ZIP", "-footer", "NOFOOT.TXT"},
       240,
       "#ERROR: 240 no answer for missing footer file NOFOOT.TXT."},
      {"no search string",
       {"-input", "LISTS/FILES.BBS", "-fl"},
       254,
       "#ERROR: 254 missing first searchstring."},
      {"no TO string",
       {"-input", "LISTS/FILES.BBS", "-from", "ZIP"},
       253,
       "#ERROR: 253 missing second searchstring."},
      {"an empty list",
       {"-list", "EMPTY.LST", "-fl", "-from", "ZIP"},
       251,
       "#ERROR: 251 could not find any filename in EMPTY.LST."},
      {"a list that cannot be read",
       {"-list", "LISTS", "-fl", "-from", "ZIP"},
       5,
       "#ERROR: 5 open list file LISTS."},
      {"the netmail sender not given",
       {"-input", "LISTS/FILES.BBS", "-fl", "-from", "ZIP", "-output", "OUT.TXT", "-pktpath",
        "OUT"},
       243,
       "#ERROR: 243 no netmail sent, no answer for the sender."},
      {"the netmail recipient not given",
       {"-input", "LISTS/FILES.BBS", "-fl", "-from", "ZIP", "-output", "OUT.TXT", "-pktpath", "OUT",
        "-me", "Ann@2:240/5.1"},
       243,
       "#ERROR: 243 no netmail sent, no answer for the recipient."},
      {"an output path longer than the host allows",
       {"-input", "LISTS/FILES.BBS", "-fl", "-from", "ZIP", "-output", tooLong},
       241,
       "#ERROR: 241 path longer than 4095 bytes in -output: " + tooLong + "."},
      {"a FIFO as input",
       {"-input", "PIPE", "-fl", "-from", "ZIP"},
       5,
       "#ERROR: 5 open input file PIPE.",
       [](const TempDir& d) { mkfifo(d.file("PIPE").c_str(), 0644); }},
      {"a device as input",
       {"-input", "/dev/zero", "-fl", "-from", "ZIP"},
       5,
       "#ERROR: 5 open input file /DEV/ZERO."},
      {"a FIFO as list",
       {"-list", "PIPE", "-fl", "-from", "ZIP"},
       5,
       "#ERROR: 5 open list file PIPE.",
       [](const TempDir& d) { mkfifo(d.file("PIPE").c_str(), 0644); }},
      // After the failed open the close of the unopened file is reported too.
      {"a FIFO as header",
       {"-input", "LISTS/FILES.BBS", "-fl", "-from", "ZIP", "-header", "PIPE"},
       103,
       "#ERROR: 5 open header file PIPE.",
       [](const TempDir& d) { mkfifo(d.file("PIPE").c_str(), 0644); }},
      {"a FIFO as footer",
       {"-input", "LISTS/FILES.BBS", "-fl", "-from", "ZIP", "-footer", "PIPE"},
       103,
       "#ERROR: 5 open footer file PIPE.",
       [](const TempDir& d) { mkfifo(d.file("PIPE").c_str(), 0644); }},
      {"a FIFO as configuration",
       {"-config", "PIPE"},
       5,
       "#ERROR: 5 open config file PIPE.",
       [](const TempDir& d) { mkfifo(d.file("PIPE").c_str(), 0644); }},
      {"a FIFO without reader as output",
       {"-input", "LISTS/FILES.BBS", "-fl", "-from", "ZIP", "-output", "PIPE"},
       103,
       "#ERROR: 5 open output file PIPE.",
       [](const TempDir& d) { mkfifo(d.file("PIPE").c_str(), 0644); }},
      {"the output is the input",
       {"-input", "LISTS/FILES.BBS", "-fl", "-from", "ZIP", "-output", "lists/files.bbs"},
       242,
       "#ERROR: 242 output is the input file LISTS/FILES.BBS."},
      {"the output is the input, to be overwritten",
       {"-input", "LISTS/FILES.BBS", "-fl", "-from", "ZIP", "-output", "LISTS/FILES.BBS",
        "-overwrite"},
       242,
       "#ERROR: 242 output is the input file LISTS/FILES.BBS."},
      {"the output is a file the list names",
       {"-list", "NODES.LST", "-fl", "-from", "ZIP", "-output", "LISTS/FILES.BBS"},
       242,
       "#ERROR: 242 output is the input file FILES.BBS."},
      {"the output is the list",
       {"-list", "NODES.LST", "-fl", "-from", "ZIP", "-output", "NODES.LST", "-overwrite"},
       242,
       "#ERROR: 242 output is the list file NODES.LST."},
      {"the output is the header",
       {"-input", "LISTS/FILES.BBS", "-fl", "-from", "ZIP", "-header", "H.TXT", "-output", "H.TXT"},
       242,
       "#ERROR: 242 output is the header file H.TXT."},
      {"the output is the configuration",
       {"-config", "RUN.CFG"},
       242,
       "#ERROR: 242 output is the config file RUN.CFG.",
       [](const TempDir& d) {
         d.write("RUN.CFG", "-input LISTS/FILES.BBS\r\n-fl\r\n-from ZIP\r\n-output RUN.CFG\r\n");
       }},
      {"the packet is the output",
       {"-input", "LISTS/FILES.BBS", "-fl", "-from", "ZIP", "-output", "OUT/097A04B0.OUT",
        "-pktpath", "OUT", "-me", "Ann@2:2426/1200.7", "-user", "Sysop@2:2426/1200"},
       242,
       "#ERROR: 242 packet is the output file OUT/097A04B0.OUT.",
       [](const TempDir& d) { fs::create_directory(d.file("OUT")); }},
      {"a missing input file",
       {"-input", "NOPE.TXT", "-fl", "-from", "ZIP"},
       2,
       "#ERROR: 2 open input file NOPE.TXT."},
      // The output is read back as the body of the netmail: only a plain file is.
      {"a device as output, sent as netmail",
       {"-input", "LISTS/FILES.BBS", "-fl", "-from", "ZIP", "-output", "/dev/zero", "-pktpath",
        "OUT", "-me", "Ann@2:2426/1200.7", "-user", "Sysop@2:2426/1200"},
       5,
       "#ERROR: 5 open mail input file /dev/zero.",
       [](const TempDir& d) { fs::create_directory(d.file("OUT")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeLists(dir);
    if (c.setUp) c.setUp(dir);
    auto start = std::chrono::steady_clock::now();
    RunResult r = runAsCron(dir, c.args);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10))
        << "the run did not end at once";
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.report + "\r\n"), std::string::npos) << r.err;
    // Nothing that was read is ever changed.
    EXPECT_EQ(dir.read("LISTS/FILES.BBS"), kList);
    EXPECT_EQ(dir.read("NODES.LST"), "PATH=LISTS\r\n2:240/5=FILES.BBS\r\n");
    EXPECT_EQ(dir.read("H.TXT"), "header\r\n");
  }
}

// The finds of a run that went well, on standard output unless -output says
// otherwise; standard error stays empty (a cron job mails nothing).
TEST(UnattendedRun, EverySuccessWritesNothingToStandardError) {
  const std::string zmodem = "ZMODEM.ZIP   Zmodem for OS/2 1.3 and later\r\n";
  const std::string fuer = "F\x9AR.ZIP      Programme f\x81r Points\r\n";
  std::vector<std::string> manyWords;
  for (int i = 1; i < 30; ++i)
    manyWords.insert(manyWords.end(), {"-from", "NOSUCH" + std::to_string(i)});
  manyWords.insert(manyWords.end(), {"-from", "ZMODEM", "-fl", "-input", "LISTS/FILES.BBS"});
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string out;
    std::string file = "";  // the output file and what it holds, when there is one
    std::string fileBytes = "";
  };
  const Case cases[] = {
      {"one input file", {"-input", "LISTS/FILES.BBS", "-fl", "-from", "ZMODEM"}, 0, zmodem},
      {"a list", {"-list", "NODES.LST", "-fl", "-from", "ZMODEM"}, 1, zmodem},
      {"one shell word with a blank",
       {"-input", "LISTS/FILES.BBS", "-fl", "-from", "OS/2 1.3"},
       0,
       zmodem},
      {"an output name with a blank",
       {"-input", "LISTS/FILES.BBS", "-fl", "-from", "ZMODEM", "-output", "My Results.txt"},
       0,
       "",
       "My Results.txt",
       zmodem},
      {"UTF-8 on the command line in the C locale",
       {"-input", "LISTS/FILES.BBS", "-fl", "-from", "f\xC3\xBCr"},
       0,
       fuer},
      {"UTF-8 in a configuration file", {"-config", "UTF8.CFG"}, 0, fuer},
      {"more than 50 words", manyWords, 0, zmodem},
      {"nothing found, output deleted",
       {"-input", "LISTS/FILES.BBS", "-fl", "-from", "NOSUCH", "-output", "O.TXT", "-noerror",
        "-overwrite", "-beep"},
       0,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeLists(dir);
    dir.write("UTF8.CFG", "-input LISTS/FILES.BBS\n-fl\n-from f\xC3\xBCr\n");
    RunResult r = runAsCron(dir, c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
    if (!c.file.empty()) {
      EXPECT_EQ(dir.read(c.file), c.fileBytes);
    }
  }
}

// A directory name of 200 characters (most of the original's paths held 79):
// input, output, a list line and the temporary directory of an archive are
// used exactly where they were told.
TEST(UnattendedRun, LongPathsAreUsedWhereTheyWereTold) {
  TempDir dir;
  const std::string deep = "d/" + std::string(200, 'x');
  dir.write(deep + "/FILES.BBS", kList);
  dir.write("DEEP.LST", "2:240/5=" + deep + "/FILES.BBS\r\n");
  const std::string zmodem = "ZMODEM.ZIP   Zmodem for OS/2 1.3 and later\r\n";

  RunResult single = runAsCron(dir, {"-input", deep + "/FILES.BBS", "-fl", "-from", "ZMODEM",
                                     "-output", dir.file(deep + "/OUT.TXT")});
  EXPECT_EQ(single.exitCode, 0) << single.err;
  EXPECT_EQ(single.err, "");
  EXPECT_EQ(dir.read(deep + "/OUT.TXT"), zmodem);

  RunResult list = runAsCron(dir, {"-list", "DEEP.LST", "-fl", "-found", "-from", "ZMODEM"});
  EXPECT_EQ(list.exitCode, 1) << list.err;
  EXPECT_EQ(list.out, "\r\n===== *2:240/5* =====\r\n" + zmodem);

  if (findTool("zip").empty() || findTool("unzip").empty())
    GTEST_SKIP() << "zip/unzip not installed";
  RunOptions zip = cronOptions(dir, {"-q", "-j", "NODE.ZIP", dir.file(deep + "/FILES.BBS")});
  zip.program = findTool("zip");
  ASSERT_EQ(runProgram(zip).exitCode, 0);
  RunResult archived =
      runAsCron(dir, {"-input", "NODE.ZIP", "-fl", "-from", "ZMODEM", "-tmpdrive", dir.file(deep)});
  EXPECT_EQ(archived.exitCode, 1) << archived.err;
  EXPECT_EQ(archived.out, zmodem);
  // Nothing was made beside the directory named, under a cut name.
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(dir.file("d")))
    beside.push_back(entry.path().filename());
  EXPECT_EQ(beside, std::vector<std::string>{std::string(200, 'x')});
}

// The shell's job loop: each gleanor reads its standard input from the job
// list. A key wait reads nothing from it, and a prompt its one line.
TEST(UnattendedRun, AJobLoopProcessesEveryJob) {
  std::string bash = findTool("bash");
  if (bash.empty()) GTEST_SKIP() << "bash is not installed";
  TempDir dir;
  writeLists(dir);
  dir.write("J1.LST", "PATH=LISTS\r\n2:240/5=FILES.BBS\r\n");
  dir.write("J2.LST", "PATH=LISTS\r\n2:240/6=FILES.BBS\r\n");
  dir.write("J3.LST", "PATH=LISTS\r\n2:240/7=FILES.BBS\r\n");
  dir.write("jobs", "J1.LST\nJ2.LST\nJ3.LST\n");
  // Each input is followed by the answer to its TO prompt.
  dir.write("answers", "LISTS/FILES.BBS\nPoints\nLISTS/FILES.BBS\nold\n");
  dir.write(
      "loop.sh",
      "while read l; do gleanor -list \"$l\" -xp -key -from ZIP -output \"$l.REQ\" 2>/dev/null; "
      "echo \"$l $?\"; done < jobs\n"
      "while read f; do gleanor -input \"$f\" -from F -output TO.TXT 2>/dev/null; echo \"$f $?\"; "
      "done < answers\n"
      "gleanor -input LISTS/FILES.BBS -fl -from ZIP >> LISTS/FILES.BBS; echo \"append $?\"\n");
  std::string binDirectory = fs::path(GLEANOR_BINARY).parent_path().string();
  RunResult r = runTool(bash, {"--noprofile", "--norc", "loop.sh"}, dir.path(),
                        {{"PATH", binDirectory + ":/usr/bin:/bin"}, {"LC_ALL", "C"}}, 60);
  EXPECT_EQ(r.out,
            "J1.LST 1\nJ2.LST 1\nJ3.LST 1\n"
            "LISTS/FILES.BBS 0\nLISTS/FILES.BBS 0\n"
            "append 242\n");
  EXPECT_EQ(dir.read("J3.LST.REQ"), "2:240/7\r\nZMODEM.ZIP F\x9AR.ZIP \r\n\r\n");
  // The TO answers were read by the runs they belong to: the first run's find
  // ends on its FROM line ("Points"), the second one's on the next ("old").
  const std::string fuer = "F\x9AR.ZIP      Programme f\x81r Points\r\n";
  EXPECT_EQ(dir.read("TO.TXT"), fuer + fuer + "CPM.LZH      old\r\n");
  EXPECT_EQ(dir.read("LISTS/FILES.BBS"), kList);
}

// With standard error closed, the first file opened must not become
// descriptor 2: the console's listing would land inside the REQUEST.DAT.
TEST(UnattendedRun, ClosedStandardDescriptorsDoNotMixConsoleAndFiles) {
  TempDir dir;
  writeLists(dir);
  RunOptions open =
      cronOptions(dir, {"-list", "NODES.LST", "-xp", "-from", "ZIP", "-output", "OPEN.DAT"});
  RunResult shown = runProgram(open);
  EXPECT_NE(shown.err.find("ZMODEM.ZIP"), std::string::npos)
      << "the names are listed on the console";
  RunOptions closed =
      cronOptions(dir, {"-list", "NODES.LST", "-xp", "-from", "ZIP", "-output", "CLOSED.DAT"});
  closed.closeStderr = true;
  closed.closeStdin = true;
  closed.stdinPath.clear();
  RunResult quiet = runProgram(closed);
  EXPECT_EQ(quiet.exitCode, shown.exitCode);
  EXPECT_EQ(dir.read("CLOSED.DAT"), dir.read("OPEN.DAT"));
  EXPECT_EQ(dir.read("OPEN.DAT"), "2:240/5\r\nZMODEM.ZIP F\x9AR.ZIP \r\n\r\n");

  // A closed standard input is the end of the input: no answer, no guess.
  RunOptions prompt = cronOptions(dir, {"-list", "NOPE.LST", "-fl", "-from", "ZIP"});
  prompt.closeStdin = true;
  prompt.stdinPath.clear();
  RunResult unanswered = runProgram(prompt);
  EXPECT_EQ(unanswered.exitCode, 240);
}

// A real CP/M list puts a TAB between name and description: the name ends
// there, in the REQUEST.DAT and in the names sub-mode alike.
TEST(UnattendedRun, ATabEndsTheNameOfARealCpmListEntry) {
  const std::string list = std::string(GLEANOR_REAL_LISTS) + "/walnut-cpm_CPMNOV01.LST";
  if (!fs::exists(list)) GTEST_SKIP() << "real lists not present";
  TempDir dir;
  RunResult request =
      runAsCron(dir, {"-input", list, "-xp", "-from", "ARRAY", "-output", "REQUEST.DAT"});
  EXPECT_EQ(request.exitCode, 0) << request.err;
  EXPECT_EQ(dir.read("REQUEST.DAT"), "\r\nARRAY10B.LBR ARRAYLIB.LBR \r\n\r\n");
  RunResult names = runAsCron(dir, {"-input", list, "-names", "-from", "dimensional"});
  EXPECT_EQ(names.exitCode, 0);
  EXPECT_EQ(names.out, "") << "the description is no part of the name";
  RunResult both = runAsCron(dir, {"-input", list, "-fl", "-from", "two dimensional"});
  EXPECT_EQ(both.out, "ARRAY10B.LBR\tManipulate a two dimensional array\r\n");
}

TEST(UnattendedRun, HelpAndVersionForTheShell) {
  TempDir dir;
  RunResult version = runAsCron(dir, {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "gleanor 1.80\n");
  EXPECT_EQ(version.err, "");

  RunResult help = runAsCron(dir, {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.err, "") << "no search, no prompt";
  EXPECT_EQ(help.out.find("Usage: gleanor "), 0u) << help.out;
  // Every option of the German help screen, with its English line.
  RunResult german = runAsCron(dir, {"-help"});
  std::regex optionLine(R"(^   (-[a-z?]+))");
  std::istringstream lines(german.err);
  int options = 0;
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_search(line, match, optionLine)) continue;
    ++options;
    std::string shown = "\n  " + match[1].str();
    EXPECT_TRUE(help.out.find(shown + " ") != std::string::npos ||
                help.out.find(shown + ",") != std::string::npos)
        << match[1];
  }
  EXPECT_GT(options, 30);

  // As the value of an option the word is just a text to search for.
  dir.write("IN.TXT", "A.ZIP  about --help\r\n");
  RunResult value = runAsCron(dir, {"-input", "IN.TXT", "-fl", "-from", "--help"});
  EXPECT_EQ(value.exitCode, 0);
  EXPECT_EQ(value.out, "A.ZIP  about --help\r\n");
}

// At a terminal a prompt leaves the cursor behind the answer: the next prompt
// comes on the next row, and the wipe of an empty answer clears the row of
// its own prompt (no blank rows between).
TEST(UnattendedRun, EnterAtATerminalPromptKeepsTheCursorOnItsRow) {
  TempDir dir;
  writeLists(dir);
  RunOptions options = cronOptions(dir, {"-input", "LISTS/FILES.BBS", "-fl", "-output", "OUT.TXT"});
  options.stdinPath.clear();
  TerminalResult t = runOnTerminal(options, "ZMODEM\r\r");
  std::string screen =
      std::regex_replace(t.screen, std::regex("\r\r\n"), "\r\n");  // the terminal's own CR
  EXPECT_NE(screen.find("\r\nSuche File/Beschreibung 1:ZMODEM\r\nSuche File/Beschreibung 2:\r" +
                        std::string(77, ' ') + "\r\n"),
            std::string::npos)
      << screen;
  EXPECT_EQ(t.exitCode, 0);
  EXPECT_TRUE(t.canonical);
  EXPECT_EQ(dir.read("OUT.TXT"), "ZMODEM.ZIP   Zmodem for OS/2 1.3 and later\r\n");
}

}  // namespace
}  // namespace gleanor::testing
