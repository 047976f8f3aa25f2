// SPDX-License-Identifier: MIT
// The search run end to end: the real binary over realistic file lists, with
// the bytes of the output and the exit codes compared.
#include <gtest/gtest.h>
#include <time.h>
#include <utime.h>

#include <string>
#include <vector>

#include "support/run_gleanor.h"

namespace gleanor::testing {
namespace {

// Feeds small file lists and texts to the program in fresh temporary directories and checks what
// it writes and how it exits. allFiles() and kBlocks are the inputs that tests share, and lines()
// cuts expected output from allFiles() by line number, so a line added there shifts the numbers in
// the tests below. runCases() drives the table tests; those for lists, dates, prompts and long
// input write files of their own.
const std::string k31(31, ' ');

// A node's file list: an area header, entry lines, continuation lines indented
// by 31 blanks, empty lines, an indented remark and CP437 umlauts.
std::string allFiles() {
  return crlf(
      "==================== Area 1: Communication ====================\n"
      "\n"
      "TERMINAL.ZIP    81234  03-12-94  Terminal program for OS/2 with\n" +
      k31 + "Zmodem and Ymodem transfers\n" + k31 + "Needs OS/2 1.3\n" +
      "BINKLEY.ZIP    123456  01-02-94  BinkleyTerm 2.58, the mailer\n"
      "MAILER.ARJ      45678  02-02-94  Ein Mailer f\x81r Punkte\n" +
      k31 +
      "mit Netmail-Unterst\x81tzung\n"
      "\n"
      "==================== Area 2: Utilities ====================\n"
      "\n"
      "PKZ204G.EXE    202574  01-02-93  PKZIP 2.04g, the packer\n"
      "     short indented remark\n"
      "LHA213.EXE      68000  05-05-93  LHA 2.13 archiver for terminal users\n");
}

std::string lineOf(int n) {  // the n-th line (0-based) of allFiles(), with CR LF
  std::string all = allFiles();
  std::size_t start = 0;
  // Steps behind the next CR LF, so n has to be 0 to 13: further on find() gives npos, and adding
  // 2 wraps it round to 1.
  for (int i = 0; i < n; ++i) start = all.find("\r\n", start) + 2;
  return all.substr(start, all.find("\r\n", start) + 2 - start);
}

// Joins lines in the order given, so lines({2, 3, 4}) is the TERMINAL.ZIP entry with both its
// continuation lines.
std::string lines(std::initializer_list<int> numbers) {
  std::string out;
  for (int n : numbers) out += lineOf(n);
  return out;
}

// The two empty lines lie between the blocks, which lets the cases tell whether they are written
// with the second find, dropped or put behind a separator.
const std::string kBlocks = crlf(
    "intro\n"
    "BEGIN one\n"
    "body\n"
    "END one\n"
    "\n"
    "\n"
    "BEGIN two\n"
    "END two\n"
    "after\n");

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::string expectedOut;
  int exitCode;
  // Answers to the program's prompts, one per line; it stays empty where the arguments already say
  // everything.
  std::string stdinBytes = "";
};

void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case keeps files left by one run out of the next.
    TempDir dir;
    dir.write("ALLFILES.TXT", allFiles());
    dir.write("BLOCKS.TXT", kBlocks);
    RunResult r = runGleanor(dir, c.args, c.stdinBytes);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.out, c.expectedOut);
  }
}

TEST(SearchRun, FromToBlocks) {
  std::string one = crlf("BEGIN one\nbody\nEND one\n");
  // With -nocase and the TO string Two, the find opened at BEGIN one runs past END one and both
  // empty lines and closes at BEGIN two; END two then lies outside. With -exclude, body and the
  // two empty lines are what is left of both blocks.
  runCases({
      {"empty lines before the second FROM line are written with it",
       {"-input", "BLOCKS.TXT", "-from", "BEGIN", "-to", "END"},
       one + crlf("\n\nBEGIN two\nEND two\n"),
       0},
      {"-ignore drops them",
       {"-input", "BLOCKS.TXT", "-from", "BEGIN", "-to", "END", "-ignore"},
       one + crlf("BEGIN two\nEND two\n"),
       0},
      {"-exclude drops the FROM and TO lines",
       {"-input", "BLOCKS.TXT", "-from", "BEGIN", "-to", "END", "-exclude"},
       crlf("body\n\n\n"),
       0},
      {"a FROM line holding the TO string is a find of one line; an open find is never written",
       {"-input", "BLOCKS.TXT", "-from", "BEGIN", "-to", "one"},
       crlf("BEGIN one\n"),
       0},
      {"-hyphen ^= separates two finds",
       {"-input", "BLOCKS.TXT", "-from", "BEGIN", "-to", "END", "-hyphen", "^="},
       one + std::string(78, '=') + crlf("\n\n\nBEGIN two\nEND two\n"),
       0},
      {"underscore stands for a blank",
       {"-input", "BLOCKS.TXT", "-from", "BEGIN_two", "-to", "two"},
       crlf("BEGIN two\n"),
       0},
      {"-nocase folds the search, not the output",
       {"-input", "BLOCKS.TXT", "-from", "begin", "-to", "Two", "-nocase"},
       crlf("BEGIN one\nbody\nEND one\n\n\nBEGIN two\n"),
       0},
      {"a TO string typed at the prompt",
       {"-input", "BLOCKS.TXT", "-from", "body"},
       crlf("body\nEND one\n"),
       0,
       "END\n"},
  });
}

TEST(SearchRun, FileListSubModes) {
  // Descriptions of entry lines start in column 34. A search from column 30 therefore sees the
  // word Terminal whole, while one from column 40 meets only its last two letters and misses. The
  // remark line has 5 blanks in front, so it joins the PKZ204G.EXE entry once that is found, but
  // can't be found by its own text. For -xp the search respects case: mailer hits BINKLEY.ZIP,
  // whereas MAILER.ARJ has only MAILER and Mailer.
  runCases({
      {"whole line: a find in the second continuation line writes the whole entry",
       {"-input", "ALLFILES.TXT", "-fl", "-from", "Needs"},
       lines({2, 3, 4}),
       0},
      {"whole line: the entry right after a found one is found too",
       {"-input", "ALLFILES.TXT", "-fl", "-from", "Terminal", "-from", "BinkleyTerm"},
       lines({2, 3, 4, 5}),
       0},
      {"whole line: after a find a line with 4 to 11 blanks is a continuation line",
       {"-input", "ALLFILES.TXT", "-fl", "-from", "PKZIP"},
       lines({11, 12}),
       0},
      {"whole line: before a find such a line ends the entry and is given up",
       {"-input", "ALLFILES.TXT", "-fl", "-from", "remark"},
       "",
       0},
      {"comment: the name part is not searched",
       {"-input", "ALLFILES.TXT", "-comment", "-from", "TERMINAL"},
       "",
       0},
      {"comment: the description from column 30 is",
       {"-input", "ALLFILES.TXT", "-comment", "-from", "TERMINAL", "-nocase"},
       lines({2, 3, 4, 13}),
       0},
      {"comment 40: text before the column is not searched",
       {"-input", "ALLFILES.TXT", "-comment", "40", "-from", "Terminal"},
       "",
       0},
      {"names: the file name hits",
       {"-input", "ALLFILES.TXT", "-names", "-from", "BINKLEY"},
       lines({5}),
       0},
      {"names: the description of an entry line does not",
       {"-input", "ALLFILES.TXT", "-names", "-from", "BinkleyTerm"},
       "",
       0},
      {"names: a continuation line is searched whole",
       {"-input", "ALLFILES.TXT", "-names", "-from", "Ymodem"},
       lines({2, 3, 4}),
       0},
      {"umlauts are bytes: a CP437 search string finds them",
       {"-input", "ALLFILES.TXT", "-fl", "-from", "Unterst\x81tzung"},
       lines({6, 7}),
       0},
      {"-xp writes the REQUEST.DAT form",
       {"-input", "ALLFILES.TXT", "-xp", "-from", "mailer"},
       crlf("\nBINKLEY.ZIP \n\n"),
       0},
  });
}

TEST(SearchRun, LimitsOverOneFile) {
  std::string many = crlf("x1\nx2\nx3\nx4\nx5\nx6\n");
  struct LimitCase {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"-firstline", "3"}, crlf("x3\nx4\nx5\nx6\n")},
      {{"-lastline", "2"}, crlf("x1\nx2\n")},
      {{"-firstline", "5", "-lastline", "5"}, crlf("x5\n")},
      {{"-times", "2"}, crlf("x1\nx2\n")},
      {{"-onceonly"}, crlf("x1\n")},
      {{"-firstline", "9"}, ""},
  };
  for (const LimitCase& c : cases) {
    TempDir dir;
    dir.write("MANY.TXT", many);
    // FROM and TO are both x, so each line is a find of its own, and limits on lines and on finds
    // can be read off the same six lines.
    std::vector<std::string> args = {"-input", "MANY.TXT", "-from", "x", "-to", "x"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = runGleanor(dir, args);
    // The status is 0 even for -firstline 9, which starts behind the last of the six lines and
    // finds nothing.
    EXPECT_EQ(r.exitCode, 0) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
  }
}

TEST(SearchRun, LimitsOverAListApplyPerFile) {
  TempDir dir;
  dir.write("A.TXT", crlf("x1\nx2\nx3\n"));
  dir.write("B.TXT", crlf("x4\nx5\nx6\n"));
  dir.write("LIST.LST", crlf("A.TXT\nB.TXT\n"));
  // The file was written as LIST.LST; the name in small letters must lead to it as well.
  RunResult times = runGleanor(dir, {"-list", "list.lst", "-from", "x", "-to", "x", "-times", "2"});
  EXPECT_EQ(times.exitCode, 1);
  // The count starts anew with B.TXT: two finds from each file, not two in all.
  EXPECT_EQ(times.out, crlf("x1\nx2\nx4\nx5\n"));
  RunResult once = runGleanor(dir, {"-list", "LIST.LST", "-from", "x5", "-to", "x", "-onceonly"});
  // The other two runs over this list end with 1, but with -onceonly the status is 0.
  EXPECT_EQ(once.exitCode, 0);
  EXPECT_EQ(once.out, crlf("x5\n"));
  RunResult last =
      runGleanor(dir, {"-list", "LIST.LST", "-from", "x", "-to", "x", "-lastline", "1"});
  EXPECT_EQ(last.exitCode, 1);
  EXPECT_EQ(last.out, crlf("x1\nx4\n"));
}

TEST(SearchRun, AListWithPathsNodePrefixesAndEndLine) {
  TempDir dir;
  dir.write("LISTS/ALLFILES.TXT", allFiles());
  dir.write("LISTS/FILES.BBS", crlf("FDSERV.ZIP  FidoNet file server with Zmodem\n"
                                    "            support and magic names\n"
                                    "OTHER.ZIP   Something else\n"));
  dir.write("LISTS/NEVER.TXT", crlf("NEVER.ZIP  Zmodem too, but behind the end line\n"));
  // PATH= in capitals names the directory for the files that follow. In small letters it is taken
  // as a prefix like 2:240/5=, so files.bbs is still looked up in LISTS and its find appears under
  // the name path.
  dir.write("NODES.LST", crlf("; lists of the region\n"
                              "PATH=LISTS\n"
                              "2:240/5=ALLFILES.TXT  the complete list of node 5\n"
                              "path=nowhere\n"
                              "files.bbs\n"
                              "   ---\n"
                              "---\n"
                              "NEVER.TXT\n"));
  RunResult r = runGleanor(dir, {"-list", "NODES.LST", "-fl", "-found", "-from", "Zmodem"});
  EXPECT_EQ(r.exitCode, 1);
  // -found puts an empty line and a header in front of the finds of a file, with the prefix from
  // the list as the name.
  EXPECT_EQ(r.out, crlf("\n===== *2:240/5* =====\n") + lines({2, 3, 4}) +
                       crlf("\n===== *path* =====\n"
                            "FDSERV.ZIP  FidoNet file server with Zmodem\n"
                            "            support and magic names\n"));
}

TEST(SearchRun, NodeAddressesFromFileNames) {
  TempDir dir;
  dir.write("22400123.TXT", crlf("GAME.ZIP  a game\n"));
  dir.write("L.LST", crlf("22400123.TXT\n"));
  RunResult r =
      runGleanor(dir, {"-list", "L.LST", "-fl", "-found", "-node", "1340", "-from", "game"});
  EXPECT_EQ(r.exitCode, 1);
  // The address is made from the digits of the file name 22400123, and the leading zero of 0123 is
  // kept.
  EXPECT_EQ(r.out, crlf("\n===== *2:240/0123* =====\nGAME.ZIP  a game\n"));
}

TEST(SearchRun, DatePrefixShowsTheFileDate) {
  TempDir dir;
  std::string path = dir.write("DATED.TXT", crlf("GAME.ZIP  a game\n"));
  struct tm when = {};
  // tm_year counts from 1900 and tm_mon from 0, so this is 5 March 1994.
  when.tm_year = 94;
  when.tm_mon = 2;
  when.tm_mday = 5;
  when.tm_hour = 12;
  // A negative value lets mktime() work out daylight saving time itself; at noon an hour more or
  // less can't change the date.
  when.tm_isdst = -1;
  struct utimbuf times = {mktime(&when), mktime(&when)};
  ASSERT_EQ(utime(path.c_str(), &times), 0);
  // The header must show DATED.TXT although the name is given here in small letters.
  RunResult r = runGleanor(dir, {"-input", "dated.txt", "-date", "-from", "GAME", "-to", "GAME"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, crlf("\n===== *DATED.TXT* <05.03.1994> =====\nGAME.ZIP  a game\n"));
}

TEST(SearchRun, PromptsAnsweredThroughStandardInput) {
  TempDir dir;
  dir.write("ALLFILES.TXT", allFiles());
  dir.write("L.LST", crlf("ALLFILES.TXT\n"));
  // The answers are used in order: two search strings, an empty line that ends the asking for
  // more, then the list file. Without that empty line L.LST would be taken as the third search
  // string.
  RunResult r = runGleanor(dir, {"-fl", "-list", "MISSING.LST"}, "BINKLEY\nLHA213\n\nL.LST\n");
  // The list file is asked for because the one named does not exist.
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out, lines({5, 13}));
  // Prompts go to standard error and leave the output to the finds. After the empty third answer,
  // a carriage return and 77 blanks wipe that prompt from its line.
  EXPECT_NE(r.err.find("\r\nSuche File/Beschreibung 1:\r\nSuche File/Beschreibung 2:\r\n"
                       "Suche File/Beschreibung 3:\r" +
                       std::string(77, ' ') + "\r\nListendatei :\r\n"),
            std::string::npos)
      << r.err;
}

// A check that fails before the search keeps its code as the exit status.
TEST(SearchRun, FailedChecksEndTheRunWithTheirCode) {
  struct CheckCase {
    std::vector<std::string> args;
    // A lone line end answers a prompt with nothing, which is how the first two cases come to lack
    // a search string.
    std::string stdinBytes;
    std::string report;
    int exitCode;
  } cases[] = {
      {{"-input", "ALLFILES.TXT", "-fl"}, "\n", "#ERROR: 254 missing first searchstring.", 254},
      {{"-input", "ALLFILES.TXT", "-from", "a"},
       "\n",
       "#ERROR: 253 missing second searchstring.",
       253},
      {{"-input", "ALLFILES.TXT", "-from", "a", "-to", "b", "-firstline", "10", "-lastline", "5"},
       "",
       "#ERROR: 252 last line not greater than first line.",
       252},
      {{"-list", "EMPTY.LST", "-from", "a", "-to", "b"},
       "",
       "#ERROR: 251 could not find any filename in EMPTY.LST.",
       251},
      {{"-input", "NOPE.TXT", "-from", "a", "-to", "b"},
       "",
       "#ERROR: 2 open input file NOPE.TXT.",
       2},
  };
  for (const CheckCase& c : cases) {
    TempDir dir;
    dir.write("ALLFILES.TXT", allFiles());
    // This list can be opened but holds just a comment and an empty line, so it fails with 251,
    // unlike NOPE.TXT, which doesn't exist and gives 2.
    dir.write("EMPTY.LST", crlf("; nothing here\n\n"));
    RunResult r = runGleanor(dir, c.args, c.stdinBytes);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.report;
    // The report may stand among other messages, so it is searched for, while standard output has
    // to stay empty.
    EXPECT_NE(r.err.find(c.report + "\r\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(SearchRun, LineEndsAndLongLines) {
  TempDir dir;
  // 309 characters, 54 more than the 255 that are kept of a line.
  std::string longLine = "LONG.ZIP " + std::string(300, 'y');
  dir.write("MIXED.TXT", "ONE.ZIP unix line end\nTWO.ZIP dos line end\r\nTHREE.ZIP mac\r" +
                             longLine + "\r\nEOF.ZIP end mark\x1AHIDDEN.ZIP behind the end\r\n");
  RunResult r = runGleanor(dir, {"-input", "MIXED.TXT", "-fl", "-from", "ZIP"});
  EXPECT_EQ(r.exitCode, 0);
  // LF, CR LF and a lone CR all end a line, and the output has CR LF for each. The rest of the
  // long line is dropped and doesn't turn up as a line of its own. HIDDEN.ZIP would hit too, but
  // the 0x1A byte before it ends the file.
  EXPECT_EQ(r.out, crlf("ONE.ZIP unix line end\nTWO.ZIP dos line end\nTHREE.ZIP mac\n") +
                       longLine.substr(0, 255) + crlf("\nEOF.ZIP end mark\n"));
}

TEST(SearchRun, ALongFindIsWrittenWholeAndInOrder) {
  TempDir dir;
  std::string text = crlf("START\n");
  std::string expected = crlf("\n===== *LONG.TXT* =====\nSTART\n");
  // Input and expectation grow together, and the number makes each line different, so a lost,
  // doubled or swapped line shows up in the comparison.
  for (int i = 1; i <= 448; ++i) {
    std::string line = "line " + std::to_string(i) + "\n";
    text += crlf(line);
    expected += crlf(line);
  }
  text += crlf("STOP\nafter\n");
  expected += crlf("STOP\n");
  dir.write("LONG.TXT", text);
  RunResult r = runGleanor(dir, {"-input", "LONG.TXT", "-found", "-from", "START", "-to", "STOP"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, expected);
}

// More lines than the store holds can be pending: runs of empty lines inside a
// find, between file-list entries, and very long entries. No find is lost and
// nothing is written out of order.
TEST(SearchRun, StoreOverflowLosesNoFind) {
  TempDir dir;
  // crlf() turns each of the 300 line feeds into CR LF, which makes 300 empty lines.
  std::string empties = crlf(std::string(300, '\n'));
  dir.write("HOLES.TXT", crlf("START\n") + empties + crlf("STOP\n"));
  RunResult inside = runGleanor(dir, {"-input", "HOLES.TXT", "-from", "START", "-to", "STOP"});
  EXPECT_EQ(inside.exitCode, 0);
  // Empty lines inside a find belong to it, so all 300 have to come out.
  EXPECT_EQ(inside.out, crlf("START\n") + empties + crlf("STOP\n"));

  std::string entry = "BIG.ZIP  a long entry\r\n";
  std::string conts;
  for (int i = 1; i <= 300; ++i) conts += k31 + "continuation " + std::to_string(i) + "\r\n";
  dir.write("FL.TXT",
            crlf("FIRST.ZIP  first\n") + empties + entry + conts + crlf("NEXT.ZIP  FINDME\n"));
  RunResult list = runGleanor(dir, {"-input", "FL.TXT", "-fl", "-from", "FINDME"});
  EXPECT_EQ(list.exitCode, 0);
  // Everything before NEXT.ZIP is without a hit and must be given up, even though it overfills the
  // store just ahead of the entry that counts.
  EXPECT_EQ(list.out, crlf("NEXT.ZIP  FINDME\n"));

  // A hit in the last of 300 continuation lines: the entry line and the hit are kept.
  dir.write("FL2.TXT", entry + conts + k31 + "FINDME\r\n");
  RunResult late = runGleanor(dir, {"-input", "FL2.TXT", "-fl", "-from", "FINDME"});
  EXPECT_EQ(late.exitCode, 0);
  EXPECT_EQ(late.out.substr(0, entry.size()), entry);
  // 8 is the length of FINDME with its CR LF, so this compares exactly the last line of the
  // output.
  EXPECT_EQ(late.out.substr(late.out.size() - k31.size() - 8), k31 + "FINDME\r\n");
  // What is kept of the entry stays in its order.
  std::size_t previous = 0;
  for (int i = 1; i <= 300; ++i) {
    // The CR LF behind the number keeps 1 from matching inside 10 or 100.
    std::size_t at = late.out.find(" continuation " + std::to_string(i) + "\r\n");
    // Continuation lines may be missing from the middle of so long an entry, so a gap is accepted
    // and only the order is checked.
    if (at == std::string::npos) continue;
    // This holds for the first one found as well, because the entry line stands in front of it at
    // position 0.
    EXPECT_GT(at, previous);
    previous = at;
  }
}

}  // namespace
}  // namespace gleanor::testing
