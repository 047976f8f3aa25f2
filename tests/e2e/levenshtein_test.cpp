// SPDX-License-Identifier: MIT
// Approximate search end to end: misspelt names in a file list, an
// approximate TO line, and case folding before the comparison.
#include <gtest/gtest.h>

#include "support/run_gleanor.h"

namespace gleanor::testing {
namespace {

// Runs the program on small files to show how far -levenshtein widens a search. Three of the tests
// pair a run that must miss with one that must hit, differing in a single option, so a change in
// the output can be put down to that option. The last one covers empty search strings, which it
// passes through a configuration file.
const std::string kList = crlf(
    "TERMINL.ZIP   Tiny terminal with Zmodem, for points\n"
    "             (misspelt name, but a fine program)\n"
    "NODELIST.ZIP  The FidoNet nodelist\n"
    "TERMINAL.ZIP  The real one\n"
    "XYZ.ZIP       nothing alike\n");

TEST(Levenshtein, FindsAMisspeltNameInAFileList) {
  TempDir dir;
  dir.write("FILES.BBS", kList);
  RunResult exact = runGleanor(dir, {"-input", "FILES.BBS", "-names", "-from", "TERMINAL"});
  EXPECT_EQ(exact.out, crlf("TERMINAL.ZIP  The real one\n"));
  RunResult approx =
      runGleanor(dir, {"-input", "FILES.BBS", "-names", "-levenshtein", "-from", "TERMINAL"});
  EXPECT_EQ(approx.exitCode, 0);
  // TERMINL lacks one letter of TERMINAL and still hits, and its continuation line comes along;
  // NODELIST.ZIP and XYZ.ZIP are too far off.
  EXPECT_EQ(approx.out, crlf("TERMINL.ZIP   Tiny terminal with Zmodem, for points\n"
                             "             (misspelt name, but a fine program)\n"
                             "TERMINAL.ZIP  The real one\n"));
}

TEST(Levenshtein, CaseIsFoldedBeforeTheComparison) {
  TempDir dir;
  dir.write("UPPER.LST", crlf("GAME.ZIP      A GAME\nNODELIST.ZIP  NODE LIST OF ZONE 2\n"));
  // -nocase folds the line and the pattern before the comparison.
  RunResult folded = runGleanor(
      dir, {"-input", "UPPER.LST", "-fl", "-levenshtein", "-nocase", "-from", "nodlist"});
  EXPECT_EQ(folded.out, crlf("NODELIST.ZIP  NODE LIST OF ZONE 2\n"));
  RunResult unfolded =
      runGleanor(dir, {"-input", "UPPER.LST", "-fl", "-levenshtein", "-from", "nodlist"});
  // The pattern is in small letters and the line in capitals, so without folding no letter agrees
  // and the one missing letter is no longer the only difference.
  EXPECT_EQ(unfolded.out, "");
}

TEST(Levenshtein, ATOLineThatIsOnlyApproximatelyEqualEndsTheFind) {
  TempDir dir;
  dir.write("TEXT.TXT", crlf("Begin of the section\n"
                             "inside\n"
                             "Ende des Abschnits\n"
                             "after\n"));
  // The file has Abschnits, one t short of the TO string.
  RunResult exact = runGleanor(dir, {"-input", "TEXT.TXT", "-from", "Begin", "-to", "Abschnitts"});
  EXPECT_EQ(exact.out, "");  // never closed, never written
  RunResult approx = runGleanor(
      dir, {"-input", "TEXT.TXT", "-from", "Begin", "-to", "Abschnitts", "-levenshtein"});
  EXPECT_EQ(approx.exitCode, 0);
  EXPECT_EQ(approx.out, crlf("Begin of the section\ninside\nEnde des Abschnits\n"));
}

TEST(Levenshtein, AnEmptyFromStringHitsEveryLine) {
  TempDir dir;
  dir.write("TEXT.TXT", crlf("one\ntwo\n"));
  dir.write("RUN.CFG", "-input TEXT.TXT\r\n-from\r\n-to two\r\n-levenshtein\r\n");
  RunResult r = runGleanor(dir, {"-config", "RUN.CFG"});
  EXPECT_NE(r.err.find("#ERROR: 254"), std::string::npos);  // an empty first string is no search
  // With x as first string the check passes. The empty second string then starts a find at line
  // one, which also holds the TO string and closes it at once; a find started at line two meets no
  // TO line, so it isn't written.
  dir.write("RUN2.CFG", "-input TEXT.TXT\r\n-from x\r\n-from\r\n-to one\r\n-levenshtein\r\n");
  RunResult second = runGleanor(dir, {"-config", "RUN2.CFG"});
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(second.out, crlf("one\n"));
}

}  // namespace
}  // namespace gleanor::testing
