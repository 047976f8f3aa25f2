// The stand-ins for the command interpreter and the packers of the program's
// original system: one executable that answers to each of their names.
//
//   CMD.EXE /C PROGRAM WORD... [>NUL|>FILE|>>FILE|<FILE]
//     runs PROGRAM (found on PATH: exact name first, then without regard to
//     case) with the words, directly, without a shell; exit code: the child's.
//     A word that begins with a drive ("C:/...", "D:\LISTS\A.ZIP") is a path
//     and reaches the program in the host's spelling.
//   ARC2, UNARJ2, LH, UNZIP, PAK, ZOO ... ARCHIVE
//     unpack the archive (the last word) flat into the current directory with
//     a Debian tool, overwriting, bytes unchanged, plain files only. The time
//     limit for the tool is 120 s, or GLEANOR_PACKER_TIMEOUT seconds.
//   HYPER: no tool reads .HYP archives; says so and fails.
#pragma once

#include <string>
#include <string_view>

namespace gleanor::dosbin {

int runInterpreter(int argc, char** argv);

enum class PackerKind { arc, arj, lzh, zip, pak, zoo, hyp };
int runPacker(PackerKind kind, std::string_view role, int argc, char** argv);

// A word of the command line as the program's DOS-style text (code page 437).
std::string dosText(std::string_view hostWord);

}  // namespace gleanor::dosbin
