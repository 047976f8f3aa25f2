// SPDX-License-Identifier: MIT
// The two roads of an archived list: ZIP and LZH archives unpacked in-process,
// and every archive through the bundled command interpreter and its packer
// stand-ins (GLEANOR_UNPACK_EXTERNAL forces that road). Every sample archive of
// the suite, the hostile ones among them, goes through both; the output file,
// the debug log, standard output, the console and the exit code must match
// byte for byte. The in-process road unpacks the archives a list names next
// ahead on a worker thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "archive/archive_fixtures.h"
#include "support/run_gleanor.h"

namespace gleanor::testing {
namespace {

namespace fs = std::filesystem;

// Builds one CRLF line per name, the name and `what` two spaces apart; no names give an empty
// string. The last two tests also use it to build the standard output they expect, so a change of
// this layout changes both the samples and those expectations.
std::string listOf(const std::vector<std::string>& names, const std::string& what) {
  std::string list;
  for (const std::string& name : names) list += name + "  " + what + "\r\n";
  return list;
}

// Runs `tool` with `words` in `dir`; empty when it made `made`, otherwise why not.
std::string runTool(const TempDir& dir, const std::string& tool,
                    const std::vector<std::string>& words, const std::string& cwd,
                    const std::string& made) {
  // An empty path means the tool is missing. The sentence returned then travels up through the
  // case's `make` to an ASSERT, so a machine without the tool fails the test instead of skipping
  // the case.
  std::string program = toolPath(tool);
  if (program.empty()) return tool + " is not installed";
  RunOptions options;
  options.program = program;
  options.args = words;
  options.cwd = dir.file(cwd);
  RunResult result = runProgram(options);
  // Success is judged by the presence of `made` in the directory, not by the tool's exit code.
  // `made` is relative to the directory's root, while the tool itself runs in `cwd`.
  return dir.exists(made) ? "" : tool + " made no " + made + ": " + result.out + result.err;
}

// A long list that most packers compress, so that a cut falls inside it.
std::string longList(const std::string& tag) {
  std::string list;
  // Since 10007 is prime and i stays below it, i * 7919 % 10007 gives 400 different numbers in
  // scattered order: 0, 7919, 5831 and so on. That leaves a packer little repetition in the names,
  // and the coded data stays long enough to cut or damage. The largest product, 399 * 7919, fits
  // an int easily.
  for (int i = 0; i < 400; ++i)
    list += "L" + std::to_string(i * 7919 % 10007) + tag + ".ZIP  line " + std::to_string(i) +
            " of " + tag + "\r\n";
  return list;
}

// What one run leaves to be compared: `out` and `err` are the captured streams, `output` is the
// text of OUT.TXT, `log` the debug log after steadyLog. runRoad fills it by position, so the order
// of the fields matters.
struct Road {
  int exitCode = -1;
  std::string out, err, output, log;
};

// The debug log without what differs from run to run: the clock of each line
// and the random part of the private directory's name.
std::string steadyLog(const std::string& log) {
  static const std::regex clock("db [0-9][0-9]:[0-9][0-9]:[0-9][0-9] ");
  // Only a suffix of exactly six capitals or digits is masked. A private directory named in
  // another way stays in the log as it is and shows up as a difference between the roads.
  static const std::regex directory("GLEANOR\\.DIR\\.[A-Z0-9]{6}");
  return std::regex_replace(std::regex_replace(log, clock, "db hh:mm:ss "), directory,
                            "GLEANOR.DIR.XXXXXX");
}

// Runs the program once over the LIST.TXT already in `dir`, on the road `external` picks, and
// collects what it left. Both roads are run in the same directory over the same archives, so a
// difference in the result comes from the road and not from two packings with different times.
Road runRoad(const TempDir& dir, const std::map<std::string, std::string>& env, bool external) {
  // The directory is used twice: without these removals the second road could be compared on files
  // that the first one wrote. Removing a file that isn't there is no error.
  fs::remove(dir.file("OUT.TXT"));
  fs::remove(dir.file("GLEANOR2.DEB"));
  RunOptions run;
  run.cwd = dir.path();
  run.args = {"-list", "LIST.TXT", "-fl",     "-found", "-date",     "-from",
              "ZIP",   "-output",  "OUT.TXT", "-debug", "-overwrite"};
  // The case's own variables go in first, so the fixed ones below win over a case that sets the
  // same name.
  run.env = env;
  run.env["LC_ALL"] = "C";
  // Thirteen hours west of UTC: a date taken as UTC on one road and as local
  // time on the other shows as another day.
  run.env["TZ"] = "XXX+13";
  // A value set in the developer's own shell must not reach the run, or the result would depend on
  // the machine.
  run.unsetEnv = {"GLEANPAR"};
  if (external) {
    run.env["GLEANOR_UNPACK_EXTERNAL"] = "1";
  } else {
    // The in-process road is the one taken without the variable, so it has to be absent here, even
    // when the whole suite was started with it set.
    run.unsetEnv.push_back("GLEANOR_UNPACK_EXTERNAL");
    // One worker unpacks ahead, however many cores the machine has.
    run.env["GLEANOR_UNPACK_AHEAD"] = "1";
  }
  run.timeoutSeconds = 120;
  RunResult r = runProgram(run);
  return {r.exitCode, r.out, r.err, dir.read("OUT.TXT"), steadyLog(dir.read("GLEANOR2.DEB"))};
}

// One row of the table. `make` runs once in a fresh directory, then both roads read what it wrote.
struct Case {
  const char* what;
  // Writes the archives and LIST.TXT into the directory; empty, or why it could not.
  std::function<std::string(const TempDir&)> make;
  // Added to the environment of both roads, such as a lowered cap on bytes or files.
  std::map<std::string, std::string> env;
  int exitCode;  // what the run ends with on both roads
};

// One archive of the kind made by the real packer (ZOO written byte by byte),
// named in LIST.TXT between two plain lists.
std::function<std::string(const TempDir&)> oneArchive(const std::string& kind,
                                                      const std::string& name,
                                                      const Members& members) {
  // The parameters are references to temporaries of the table's initialiser, and the lambda runs
  // long after they are gone, so it has to capture copies.
  return [=](const TempDir& dir) {
    dir.write("PLAIN.TXT", "PLAIN.ZIP  beside the archive\r\n");
    // The plain list is named before and after the archive, so its line is due once more after the
    // archive has been dealt with.
    dir.write("LIST.TXT", "PLAIN.TXT\r\n2:240/1=" + name + "\r\nPLAIN.TXT\r\n");
    if (kind == "ZOO") {
      dir.write(name, storedZoo(members));
      // The two returns of the lambda must have the same type for it to be deduced; a bare ""
      // would be a const char* beside makeArchive's std::string.
      return std::string();
    }
    return makeArchive(dir, kind, name, members);
  };
}

// For archives whose bytes are built in the test itself. The bytes are ready when the table is
// initialised, `make` only writes them down, and no packer has to be installed.
std::function<std::string(const TempDir&)> written(const std::string& name,
                                                   const std::string& bytes) {
  return [=](const TempDir& dir) {
    dir.write(name, bytes);
    dir.write("LIST.TXT", "2:240/2=" + name + "\r\n");
    return std::string();
  };
}

// The archive of `kind` made by its packer, then cut inside its last member.
std::function<std::string(const TempDir&)> cutArchive(const std::string& kind,
                                                      const std::string& name) {
  return [=](const TempDir& dir) {
    // The small first member is whole after the cut and the long second one makes up most of the
    // archive, so a quarter taken off the end reaches into the second.
    const Members members = {{"A.TXT", "CUTA.ZIP  complete first member\r\n"},
                             {"B.TXT", longList("B")}};
    if (kind == "ZOO")
      dir.write(name, storedZoo(members));
    else if (std::string why = makeArchive(dir, kind, name, members); !why.empty())
      return why;
    std::string whole = dir.read(name);
    // Keeps three quarters: 4000 bytes become 3000. A ZIP also loses its central directory this
    // way, since that stands at the end.
    dir.write(name, whole.substr(0, whole.size() - whole.size() / 4));
    dir.write("LIST.TXT", name + "\r\n");
    return std::string();
  };
}

// Packs `files` of the folder `from` with jlha's `command` (c1, c2o7, ...)
// into `name`, named in `list` in turn; empty, or why it could not.
std::string jlhaInto(const TempDir& dir, const std::string& command, const std::string& from,
                     const std::vector<std::string>& files, const std::string& name,
                     std::string& list) {
  // The tool runs inside `from`, hence the "../" in front of the archive. `from` has to be a
  // folder directly below the test directory, because runTool looks for the archive at the root.
  std::vector<std::string> words = {command, "../" + name};
  words.insert(words.end(), files.begin(), files.end());
  // The name is appended before the tool has run; when it fails, the caller returns the reason and
  // the list is not used for a run.
  list += name + "\r\n";
  return runTool(dir, "jlha", words, from, name);
}

// An LZH archive of one list whose member fails its CRC: the data codes other
// bytes of the same length than the header's CRC was taken of.
std::function<std::string(const TempDir&)> lzhFailingItsCrc(int level, const std::string& method) {
  std::string list = longList("CRC");
  std::string other = list;
  // No line of longList holds a '#', so this byte is certain to differ from the original.
  other[list.size() / 2] = '#';
  LzhEntry e = lzhFile("FILES.BBS", list, level, method, 'M');
  // The header made from `list` stays and only the data is exchanged. It decodes without error to
  // the right number of bytes, so nothing but the CRC can give it away. Any method other than
  // -lh5- gets the raw bytes, which is right for a stored member only.
  e.packed = method == "-lh5-" ? literalLh5(other) : other;
  return written("CRC.LZH", lzhArchive({e}));
}

// The last test relies on the order of these members: it expects the finds of the first list
// before those of the second.
const Members kTwoLists = {{"Alist.TXT", listOf({"FIDO.ZIP", "NODE.ZIP"}, "first list")},
                           {"Blist.Txt", listOf({"POINT.ZIP"}, "second list")}};

// A list naming `kinds` in turn (each archive of its own lists), the one at
// `broken` (when not -1) cut short, the one at `big` holding 40000 bytes more;
// a plain list and a PATH= line in between.
std::function<std::string(const TempDir&)> archiveRow(const std::vector<std::string>& kinds,
                                                      int broken, int big = -1) {
  return [=](const TempDir& dir) {
    // The archives lie in ROW, but the lines below name them bare; the PATH= line is what leads to
    // them.
    std::string list = "PATH=ROW\\\r\n";
    dir.write("ROW/PLAIN.TXT", listOf({"PLAIN.ZIP"}, "a plain list between"));
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      // The index makes each name unique, so two archives of one kind don't overwrite each other:
      // A0.ZIP, A2.ZIP.
      std::string name = "A" + std::to_string(i) + "." + kinds[i];
      Members members = {
          {"FILES.BBS", listOf({"R" + std::to_string(i) + ".ZIP"}, "archive " + name)},
          {"MORE.TXT", longList(std::to_string(i))}};
      // With the cap of 40000 bytes used in the table, these bytes fill it exactly and the two
      // lists beside them pass it. An archive without this member holds only about 11 KB.
      if (static_cast<int>(i) == big) members.push_back({"BIG.TXT", std::string(40000, 'x')});
      if (std::string why = makeArchive(dir, kinds[i], "ROW/" + name, members); !why.empty())
        return why;
      // The archive is made whole first and then loses its last quarter, which falls into
      // MORE.TXT, the long last member. With -1 no index matches and every archive stays whole.
      if (static_cast<int>(i) == broken) {
        std::string whole = dir.read("ROW/" + name);
        dir.write("ROW/" + name, whole.substr(0, whole.size() - whole.size() / 4));
      }
      list += "2:240/" + std::to_string(i) + "=" + name + "\r\n";
      if (i == 1) list += "PLAIN.TXT\r\n";
    }
    dir.write("LIST.TXT", list);
    return std::string();
  };
}

const Case kCases[] = {
    {"every packer's archive in one list",
     [](const TempDir& dir) {
       std::string list;
       for (const char* kind : {"ZIP", "ARJ", "LZH", "ARC", "PAK", "ZOO"}) {
         std::string name = std::string("NODE.") + kind;
         // `kind` is a const char*, so it is turned into a string first; == on two pointers would
         // compare addresses.
         if (std::string(kind) == "ZOO")
           dir.write(name, storedZoo(kTwoLists));
         else if (std::string why = makeArchive(dir, kind, name, kTwoLists); !why.empty())
           return why;
         // The length of the list so far serves as a number that differs for each line: 0 for the
         // first, then 18, then 37.
         list += std::string("2:240/") + std::to_string(list.size()) + "=" + name + "\r\n";
       }
       dir.write("LIST.TXT", list);
       return std::string();
     },
     {}, 1},
    {"ZIP lists in folders, an empty one, two of one name (the later one stays)",
     [](const TempDir& dir) {
       dir.write("W/A/FILES.BBS", listOf({"FIRST.ZIP"}, "the first of the name"));
       dir.write("W/B/FILES.BBS", listOf({"LATER.ZIP"}, "the later of the name"));
       dir.write("W/C/EMPTY.TXT", "");
       dir.write("W/C/D/DEEP.TXT", listOf({"DEEP.ZIP"}, "deep down"));
       dir.write("LIST.TXT", "TREE.ZIP\r\n");
       // The order of the folders matters: B after A makes B's FILES.BBS the later one of that
       // name, the one expected to stay.
       return runTool(dir, "zip", {"-q", "-r", "../TREE.ZIP", "A", "B", "C"}, "W", "TREE.ZIP");
     },
     {}, 1},
    {"LZH of every header level",
     [](const TempDir& dir) {
       std::string list;
       for (const char* level : {"0", "1", "2"}) {
         std::string name = std::string("LEVEL") + level + ".LZH";
         // The level stands in the folder, the listed names and the archive's name, so a find
         // tells where it came from: L1.ZIP can only be out of LEVEL1.LZH.
         dir.write(std::string("W") + level + "/Mixed.Txt", listOf({std::string("L") + level + ".ZIP"}, "level"));
         dir.write(std::string("W") + level + "/UPPER.TXT", listOf({std::string("U") + level + ".ZIP"}, "upper"));
         if (std::string why = jlhaInto(dir, std::string("c") + level, std::string("W") + level,
                                        {"Mixed.Txt", "UPPER.TXT"}, name, list);
             !why.empty())
           return why;
       }
       dir.write("LIST.TXT", list);
       return std::string();
     },
     {}, 1},
    {"LZH written by a DOS packer (lhasa writes its names in lower case)",
     written("DOS.LZH", dosLzh({{"FILES.BBS", listOf({"DOS.ZIP"}, "from DOS")}, {"Mixed.Txt", listOf({"MIX.ZIP"}, "x")}})),
     {}, 1},
    {"LZH of Unix modes (set-uid members)",
     written("UNIX.LZH", unixLzh({{"SETUID.EXE", listOf({"TOOL.ZIP"}, "set-uid")}, {"PLAIN.TXT", listOf({"P.ZIP"}, "p")}},
                                 {0104755, 0100644})),
     {}, 1},
    {"names that differ only in case, and one of 120 characters",
     [](const TempDir& dir) {
       // The first two names would be one file on a file system that ignores case; different
       // listed names show which contents came through. The third name is 116 letters and ".TXT",
       // 120 characters in all.
       const Members members = {{"a.txt", listOf({"LOWER.ZIP"}, "in a.txt")},
                                {"A.TXT", listOf({"UPPER.ZIP"}, "in A.TXT")},
                                {std::string(116, 'L') + ".TXT", listOf({"LONG.ZIP"}, "in the long name")}};
       std::string list;
       for (const char* kind : {"ZIP", "LZH", "ARJ"}) {
         std::string name = std::string("CASE.") + kind;
         if (std::string why = makeArchive(dir, kind, name, members); !why.empty()) return why;
         list += name + "\r\n";
       }
       dir.write("LIST.TXT", list);
       return std::string();
     },
     {}, 1},
    {"hostile member names: ../, absolute, hidden, backslash, high bytes, a folder",
     written("NAMES.ZIP", storedZip({{"../ESCAPE.TXT", listOf({"ESCAPE.ZIP"}, "up")},
                                     {"/ABS.TXT", listOf({"ABS.ZIP"}, "absolute")},
                                     {"SUB/.HIDDEN", listOf({"HIDDEN.ZIP"}, "hidden")},
                                     {"DOS\\PATH.TXT", listOf({"BACK.ZIP"}, "backslash")},
                                     {"\x84NDERN.TXT", listOf({"HIGH.ZIP"}, "high byte")},
                                     {"DIR/", ""},
                                     {"PLAIN.TXT", listOf({"PLAIN.ZIP"}, "plain")}})),
     {}, 1},
    {"the same name twice in one ZIP",
     written("TWICE.ZIP", storedZip({{"FILES.BBS", listOf({"OLD.ZIP"}, "first")},
                                     {"FILES.BBS", listOf({"NEW.ZIP"}, "second")}})),
     {}, 1},
    {"only a hidden member", written("HIDDEN.ZIP", storedZip({{".HIDDEN", listOf({"H.ZIP"}, "hidden")}})), {}, 2},
    {"an empty ZIP", written("EMPTY.ZIP", storedZip({})), {}, 2},
    {"no archive at all under archive names",
     [](const TempDir& dir) {
       dir.write("TEXT.ZIP", listOf({"TEXT.ZIP"}, "plain text"));
       dir.write("TEXT.LZH", listOf({"TEXT.LZH"}, "plain text"));
       dir.write("LIST.TXT", "TEXT.ZIP\r\nTEXT.LZH\r\n");
       return std::string();
     },
     {}, 245},
    {"a ZIP named .LZH", [](const TempDir& dir) {
       // The content is a sound ZIP and only the name is wrong, so this row expects 246, unlike
       // the row above, where the content is no archive of any kind and 245 is due.
       std::string why = makeArchive(dir, "ZIP", "WRONG.LZH", kTwoLists);
       dir.write("LIST.TXT", "WRONG.LZH\r\n");
       return why;
     },
     {}, 246},
    {"a symbolic link member",
     [](const TempDir& dir) {
       dir.write("W/FILES.BBS", listOf({"REAL.ZIP"}, "real"));
       // The link points out of the test directory on purpose. With -y below, zip stores the link
       // itself and not the text of the file it points to.
       fs::create_symlink("/etc/passwd", dir.file("W/LINK.TXT"));
       dir.write("LIST.TXT", "LINK.ZIP\r\n");
       return runTool(dir, "zip", {"-q", "-y", "../LINK.ZIP", "FILES.BBS", "LINK.TXT"}, "W", "LINK.ZIP");
     },
     {}, 1},
    {"a method the in-process road leaves to unzip (bzip2)",
     [](const TempDir& dir) {
       // The list is long so that compressing pays: zip stores a member when packing it would not
       // make it smaller.
       dir.write("W/FILES.BBS", longList("BZ"));
       dir.write("LIST.TXT", "BZIP2.ZIP\r\n");
       return runTool(dir, "zip", {"-q", "-Z", "bzip2", "../BZIP2.ZIP", "FILES.BBS"}, "W", "BZIP2.ZIP");
     },
     {}, 1},
    {"ZIP archives as zip writes them to a pipe, without extra fields, with a comment, behind a stub",
     [](const TempDir& dir) {
       dir.write("W/FILES.BBS", listOf({"FORMS.ZIP"}, "one list"));
       dir.write("W/MORE.TXT", longList("FORM"));
       dir.write("LIST.TXT", "2:240/1=PIPE.ZIP\r\n2:240/2=PLAIN.ZIP\r\n2:240/3=NOTE.ZIP\r\n2:240/4=STUB.ZIP\r\n");
       // Writing to a pipe, zip can't go back to fill in the local header, so sizes and CRC follow
       // the data. -X leaves out the extra fields, -z reads the comment from standard input, and
       // -A corrects the offsets after the stub is put in front. The steps are joined by && and
       // STUB.ZIP comes last, so checking for that one file also covers the earlier steps.
       return runTool(dir, "sh",
                      {"-c", "zip -q - FILES.BBS MORE.TXT | cat > ../PIPE.ZIP && "
                             "zip -q -X ../PLAIN.ZIP FILES.BBS MORE.TXT && "
                             "echo a comment | zip -q -z ../NOTE.ZIP FILES.BBS MORE.TXT && "
                             "(printf 'MZ stub'; cat ../PLAIN.ZIP) > ../STUB.ZIP && zip -q -A ../STUB.ZIP"},
                      "W", "STUB.ZIP");
     },
     {}, 1},
    {"a ZIP made by 7z, and one with a member over 1 MiB",
     [](const TempDir& dir) {
       dir.write("W/FILES.BBS", listOf({"SEVEN.ZIP"}, "from 7z"));
       // 1100000 bytes are just over the 1048576 of 1 MiB. Lists stand on both sides of the long
       // line, so finds are due before and after it, and the line break lets the second list begin
       // on a line of its own.
       dir.write("W/LARGE.TXT", longList("LARGE") + std::string(1100000, 'x') + "\r\n" + longList("END"));
       dir.write("LIST.TXT", "SEVEN.ZIP\r\nLARGE.ZIP\r\n");
       // LARGE.ZIP is only made when 7z has succeeded, so the one check covers both archives.
       return runTool(dir, "sh",
                      {"-c", "7z a -tzip -bd ../SEVEN.ZIP FILES.BBS >/dev/null && "
                             "zip -q ../LARGE.ZIP FILES.BBS LARGE.TXT"},
                      "W", "LARGE.ZIP");
     },
     {}, 1},
    {"LZH of -lh6- and -lh7- at each level, each list larger than the window",
     [](const TempDir& dir) {
       std::string large;
       // Twelve lists of about 11 KB come to well over 100000 bytes, more than the 64 KB window of
       // -lh7- and the 32 KB of -lh6-. The tag differs from list to list.
       for (int i = 0; i < 12; ++i) large += longList("W" + std::to_string(i));
       dir.write("W/FILES.BBS", listOf({"WINDOW.ZIP"}, "beside a large list"));
       dir.write("W/LARGE.TXT", large);
       std::string list;
       // `how` is jlha's command word; leaving off its first letter gives the archive's name, so
       // c0o7 makes M0o7.LZH.
       for (const char* how : {"c0o7", "c1o6", "c1o7", "c2o6", "c2o7"})
         if (std::string why = jlhaInto(dir, how, "W", {"FILES.BBS", "LARGE.TXT"},
                                        std::string("M") + (how + 1) + ".LZH", list);
             !why.empty())
           return why;
       dir.write("LIST.TXT", list);
       return std::string();
     },
     {}, 1},
    {"LZH with a folder member, and with a hidden member",
     [](const TempDir& dir) {
       dir.write("W/FILES.BBS", listOf({"FOLDER.ZIP"}, "beside a folder"));
       dir.write("W/.HIDDEN", listOf({"HIDDEN.ZIP"}, "hidden"));
       fs::create_directories(dir.file("W/EMPTY"));
       std::string list, why;
       for (const char* level : {"1", "2"}) {
         // The folder is packed ahead of the list, so the list is only found by a reader that gets
         // past a member without data.
         why = jlhaInto(dir, std::string("c") + level, "W", {"EMPTY", "FILES.BBS"},
                        std::string("FOLDER") + level + ".LZH", list);
         if (!why.empty()) return why;
       }
       why = jlhaInto(dir, "c1", "W", {".HIDDEN", "FILES.BBS"}, "HIDDEN.LZH", list);
       dir.write("LIST.TXT", list);
       return why;
     },
     {}, 1},
    {"LZH of DOS packers at levels 1 and 2, and of LHa for UNIX (its level-0 extension, Unix headers)",
     [](const TempDir& dir) {
       std::string unixTime = {'\x12', '\x34', '\x56', '\x2E'};  // 1994-08-21 (UTC)
       LzhEntry level0 = lzhFile("UNIX0.TXT", listOf({"U0.ZIP"}, "level 0 of Unix"), 0, "-lh5-", 'U');
       // The length 2 is needed: built from the literal alone, the string would end at the zero
       // byte. 1000 stands before 100 here, but after it in the 0x51 header of the level-1 member.
       level0.unixExtension = std::string("U\0", 2) + unixTime + little16(0100644) + little16(1000) + little16(100);
       LzhEntry level1 = lzhFile("UNIX1.TXT", listOf({"U1.ZIP"}, "level 1 of Unix"), 1, "-lh5-", 'U');
       level1.extended = {{0x50, little16(0100600)}, {0x51, little16(100) + little16(1000)}, {0x52, "users"},
                          {0x53, "sysop"}, {0x54, unixTime}};
       // Header levels 1 and 2, and coded and stored data, are mixed in one archive, so level and
       // method have to be read anew for each member.
       dir.write("DOS.LZH", lzhArchive({lzhFile("FILES.BBS", listOf({"D1.ZIP"}, "level 1 of DOS"), 1, "-lh5-", 'M'),
                                        lzhFile("MORE.TXT", longList("D2"), 2, "-lh5-", 'M'),
                                        lzhFile("STORED.TXT", listOf({"D3.ZIP"}, "stored"), 2, "-lh0-", 'M')}));
       dir.write("UNIX.LZH", lzhArchive({level0, level1}));
       dir.write("LIST.TXT", "DOS.LZH\r\nUNIX.LZH\r\n");
       return std::string();
     },
     {}, 1},
    {"an LZH whose coded data is damaged", [](const TempDir& dir) {
       dir.write("W/FILES.BBS", longList("DAMAGE"));
       dir.write("LIST.TXT", "DAMAGED.LZH\r\n");
       std::string why = runTool(dir, "jlha", {"c2", "../DAMAGED.LZH", "FILES.BBS"}, "W", "DAMAGED.LZH");
       std::string bytes = dir.read("DAMAGED.LZH");
       // XOR with 0x55 flips four bits, so the byte changes whatever it was. The place, 200 bytes
       // before the end, lies in the coded data of the only member; it needs an archive longer
       // than that, which the 400-line list gives.
       bytes[bytes.size() - 200] = static_cast<char>(bytes[bytes.size() - 200] ^ 0x55);
       dir.write("DAMAGED.LZH", bytes);
       return why;
     },
     {}, 245},
    {"an LZH of level 0 whose member fails its CRC", lzhFailingItsCrc(0, "-lh5-"), {}, 245},
    {"an LZH of level 1 whose member fails its CRC", lzhFailingItsCrc(1, "-lh5-"), {}, 245},
    {"an LZH of level 2 whose stored member fails its CRC", lzhFailingItsCrc(2, "-lh0-"), {}, 245},
    {"a ZIP whose deflated data is damaged (its CRC fails)",
     [](const TempDir& dir) {
       dir.write("W/FILES.BBS", longList("CRC"));
       dir.write("LIST.TXT", "CRC.ZIP\r\n");
       std::string why = runTool(dir, "zip", {"-q", "../CRC.ZIP", "FILES.BBS"}, "W", "CRC.ZIP");
       std::string bytes = dir.read("CRC.ZIP");
       // Finds where the member's data begins: 30 bytes of fixed local header, 9 for the name
       // FILES.BBS, and the extra field, whose length is in bytes 28 and 29, low byte first. With
       // 28 and 0 there, the data starts at 30 + 9 + 28 = 67. The casts keep bytes of 0x80 and
       // above from becoming negative. Another member name needs another number than 9.
       std::size_t data = 30 + 9 + (static_cast<unsigned char>(bytes[28]) | static_cast<unsigned char>(bytes[29]) << 8);
       bytes[data + 200] = static_cast<char>(bytes[data + 200] ^ 0x55);
       dir.write("CRC.ZIP", bytes);
       return why;
     },
     {}, 245},
    {"an encrypted member", [](const TempDir& dir) {
       dir.write("W/A.TXT", listOf({"OPEN.ZIP"}, "open"));
       dir.write("W/B.TXT", listOf({"SECRET.ZIP"}, "secret"));
       dir.write("LIST.TXT", "SECRET.ZIP\r\n");
       // Two calls on one archive: -P encrypts B.TXT, then A.TXT is added without a password. One
       // readable member beside the encrypted one still has to end the run with 246.
       std::string why = runTool(dir, "zip", {"-q", "-P", "pw", "../SECRET.ZIP", "B.TXT"}, "W", "SECRET.ZIP");
       return why.empty() ? runTool(dir, "zip", {"-q", "../SECRET.ZIP", "A.TXT"}, "W", "SECRET.ZIP") : why;
     },
     {}, 246},
    {"a ZIP cut short", cutArchive("ZIP", "CUT.ZIP"), {}, 245},
    {"an LZH cut short", cutArchive("LZH", "CUT.LZH"), {}, 245},
    {"an ARJ cut short", cutArchive("ARJ", "CUT.ARJ"), {}, 245},
    {"an ARC cut short", cutArchive("ARC", "CUT.ARC"), {}, 245},
    {"a ZOO cut short", cutArchive("ZOO", "CUT.ZOO"), {}, 245},
    {"more bytes than the cap",
     oneArchive("ZIP", "BIG.ZIP", {{"BIG.TXT", std::string(3 << 20, 'x')}}),
     {{"GLEANOR_UNPACK_MAX_BYTES", "1000000"}}, 247},
    {"more files than the cap",
     oneArchive("ZIP", "MANY.ZIP",
                {{"F1.TXT", "A"}, {"F2.TXT", "B"}, {"F3.TXT", "C"}, {"F4.TXT", "D"}, {"F5.TXT", "E"}, {"F6.TXT", "F"}}),
     {{"GLEANOR_UNPACK_MAX_FILES", "5"}}, 247},
    {"files up to the cap (the packer's count decides)",
     oneArchive("LZH", "FIVE.LZH", {{"F1.TXT", "F1.ZIP  one\r\n"}, {"F2.TXT", "F2.ZIP  two\r\n"},
                                    {"F3.TXT", "F3.ZIP  three\r\n"}, {"F4.TXT", "F4.ZIP  four\r\n"},
                                    {"F5.TXT", "F5.ZIP  five\r\n"}}),
     {{"GLEANOR_UNPACK_MAX_FILES", "5"}}, 1},
    {"ZIP and LZH lists in a row, an ARJ between", archiveRow({"ZIP", "LZH", "ZIP", "ARJ", "LZH", "ZIP", "ZIP"}, -1),
     {}, 1},
    {"a ZIP cut short in the middle of a row", archiveRow({"ZIP", "ZIP", "LZH", "ZIP", "ZIP", "LZH"}, 2), {}, 245},
    {"an LZH cut short right after the first", archiveRow({"LZH", "ZIP", "ZIP", "LZH"}, 1), {}, 245},
    {"the last of a row cut short", archiveRow({"ZIP", "LZH", "ZIP"}, 2), {}, 245},
    {"a row passing the cap at its third", archiveRow({"ZIP", "LZH", "ZIP", "ZIP", "LZH"}, -1, 2),
     {{"GLEANOR_UNPACK_MAX_BYTES", "40000"}}, 247},
    {"a ZIP of a directory too large to unpack ahead, between two small ones",
     [](const TempDir& dir) {
       Members wide;
       // The size comes from the names and not the contents: with at least 105 characters each,
       // 2500 entries need a central directory of more than 370000 bytes. Only members 0, 500,
       // 1000, 1500 and 2000 hold a list; the rest are empty.
       for (int i = 0; i < 2500; ++i)
         wide.push_back({std::string(100, 'W') + std::to_string(i) + ".TXT", i % 500 == 0 ? listOf({"W.ZIP"}, "wide") : ""});
       dir.write("WIDE.ZIP", storedZip(wide));
       for (const char* name : {"S1.ZIP", "S2.ZIP"})
         if (std::string why = makeArchive(dir, "ZIP", name, kTwoLists); !why.empty()) return why;
       // The wide archive is named twice, between the small ones and at the end, so the run has to
       // switch between archives unpacked ahead and not, in both directions.
       dir.write("LIST.TXT", "S1.ZIP\r\nWIDE.ZIP\r\nS2.ZIP\r\nWIDE.ZIP\r\n");
       return std::string();
     },
     {}, 1},
    {"a missing archive", [](const TempDir& dir) {
       // An archive that isn't there ends with 2, not with the 245 of one that can't be unpacked.
       dir.write("LIST.TXT", "GONE.ZIP\r\nGONE.LZH\r\n");
       return std::string();
     },
     {}, 2},
};

TEST(UnpackRoads, EverySampleArchiveGivesTheSameRunOnBothRoads) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // A case that can't be built ends the whole test here, and the rows after it are not run. The
    // EXPECT checks below only record a failure and go on to the next row.
    ASSERT_EQ(c.make(dir), "");
    Road inProcess = runRoad(dir, c.env, false);
    Road external = runRoad(dir, c.env, true);
    // Only the in-process run is held against the table. The external one is compared with the
    // in-process one, so both are tied to the expected code, and a failure shows whether the roads
    // differ or both have moved.
    EXPECT_EQ(inProcess.exitCode, c.exitCode) << inProcess.err;
    EXPECT_EQ(external.exitCode, inProcess.exitCode);
    EXPECT_EQ(external.out, inProcess.out);
    EXPECT_EQ(external.err, inProcess.err);
    EXPECT_EQ(external.output, inProcess.output);
    EXPECT_EQ(external.log, inProcess.log);
    // Checked after both runs, so a private directory left by either of them is seen, on failing
    // cases too.
    EXPECT_EQ(privateDirectories(dir.path()), std::vector<std::string>{});
  }
}

// With a worker unpacking ahead, an archive that fails is reported under its
// own name when the run reaches it, and nothing of what follows it is searched,
// reported or left behind.
TEST(UnpackRoads, AFailedArchiveEndsTheRunWithNothingOfTheNextSearched) {
  struct FailCase {
    const char* what;
    std::map<std::string, std::string> env;
    int exitCode;
    // A part of the message, looked for anywhere in standard error.
    const char* report;
  };
  const FailCase cases[] = {
      {"corrupt", {}, 245, "#ERROR: 245 unpack archive BAD.ZIP."},
      {"over the byte cap", {{"GLEANOR_UNPACK_MAX_BYTES", "30000"}}, 247, "unpack archive BAD.ZIP"},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_EQ(makeArchive(dir, "ZIP", "GOOD1.ZIP",
                          {{"FILES.BBS", listOf({"FIRST.ZIP"}, "from the first")}}),
              "");
    ASSERT_EQ(makeArchive(dir, "ZIP", "GOOD3.ZIP",
                          {{"FILES.BBS", listOf({"THIRD.ZIP"}, "from the third")}}),
              "");
    // The expected code also chooses how BAD.ZIP is made. For 245 it is cut in half and so loses
    // its central directory; for 247 it is sound, but unpacks to 40014 bytes against a cap of
    // 30000.
    if (c.exitCode == 245) {
      ASSERT_EQ(makeArchive(dir, "ZIP", "BAD.ZIP", {{"BIG.TXT", longList("BAD")}}), "");
      std::string whole = dir.read("BAD.ZIP");
      dir.write("BAD.ZIP", whole.substr(0, whole.size() / 2));
    } else {
      ASSERT_EQ(makeArchive(dir, "ZIP", "BAD.ZIP",
                            {{"BIG.TXT", std::string(40000, 'x') + "\r\nBIG.ZIP  x\r\n"}}),
                "");
    }
    dir.write("LIST.TXT", "GOOD1.ZIP\r\nBAD.ZIP\r\nGOOD3.ZIP\r\n");
    RunOptions run;
    run.cwd = dir.path();
    // There is no -output here, so the finds arrive on standard output, where they are compared.
    run.args = {"-list", "LIST.TXT", "-fl", "-from", "ZIP", "-debug"};
    run.env = c.env;
    run.env["LC_ALL"] = "C";
    // With a worker ahead, GOOD3.ZIP may already be unpacked when BAD.ZIP fails. That is the state
    // in which its name or contents could slip into the output.
    run.env["GLEANOR_UNPACK_AHEAD"] = "1";
    run.unsetEnv = {"GLEANPAR", "GLEANOR_UNPACK_EXTERNAL"};
    RunResult r = runProgram(run);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    // An exact comparison: the finds made before the failure are kept, and nothing of BAD.ZIP or
    // the third archive may follow them.
    EXPECT_EQ(r.out, listOf({"FIRST.ZIP"}, "from the first"));
    EXPECT_NE(r.err.find(c.report), std::string::npos) << r.err;
    // The debug log goes to standard error with the reports: the run ends at
    // the failed archive, the third is neither opened nor named.
    EXPECT_NE(r.err.find(": set file = BAD.ZIP"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("GOOD3"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("THIRD"), std::string::npos) << r.err;
    // Covers what was unpacked ahead and never used, as well as the failed archive's own files.
    EXPECT_EQ(privateDirectories(dir.path()), std::vector<std::string>{});
  }
}

// With no packer on the PATH the stand-ins cannot unpack anything: ZIP and
// LZH lists are still searched, because no packer is started for them.
TEST(UnpackRoads, ZipAndLzhListsNeedNoPacker) {
  TempDir dir;
  ASSERT_EQ(makeArchive(dir, "ZIP", "NODE.ZIP", kTwoLists), "");
  ASSERT_EQ(makeArchive(dir, "LZH", "NODE.LZH", kTwoLists), "");
  ASSERT_EQ(makeArchive(dir, "ARJ", "NODE.ARJ", kTwoLists), "");
  // The ARJ archive has to come last, because a failed archive ends the run and the lists after it
  // would not be searched.
  dir.write("LIST.TXT", "NODE.ZIP\r\nNODE.LZH\r\nNODE.ARJ\r\n");
  RunOptions run;
  run.cwd = dir.path();
  run.args = {"-list", "LIST.TXT", "-fl", "-from", "ZIP"};
  // PATH names a folder that is never created, so no packer can be found through it. It is set for
  // this run only; the archives above were made with the test's own PATH.
  run.env = {{"LC_ALL", "C"}, {"PATH", dir.file("NOTHING")}};
  run.unsetEnv = {"GLEANPAR", "GLEANOR_UNPACK_EXTERNAL"};
  RunResult r = runProgram(run);
  std::string finds =
      listOf({"FIDO.ZIP", "NODE.ZIP"}, "first list") + listOf({"POINT.ZIP"}, "second list");
  // Both archives hold the same two lists, so the same finds are due twice, and they stay in the
  // output although the run fails afterwards.
  EXPECT_EQ(r.out, finds + finds);
  EXPECT_EQ(r.exitCode, 245);  // the ARJ archive still needs 7z
  EXPECT_NE(r.err.find("#ERROR: 245 unpack archive NODE.ARJ."), std::string::npos) << r.err;
}

}  // namespace
}  // namespace gleanor::testing
