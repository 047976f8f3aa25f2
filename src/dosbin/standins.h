// SPDX-License-Identifier: MIT
// The stand-ins for the command interpreter and the packers of the program's
// original system: one executable that answers to each of their names.
//
//   CMD.EXE /C PROGRAM WORD... [>NUL|>FILE|>>FILE|<FILE]
//     becomes PROGRAM (found on PATH: exact name first, then without regard to
//     case) with the words, directly, without a shell; exit code: the
//     program's. A word that begins with a drive ("C:/...", "D:\LISTS\A.ZIP")
//     is a path and reaches the program in the host's spelling.
//   ARC2, UNARJ2, LH, UNZIP, PAK, ZOO ... ARCHIVE
//     unpack the archive (the last word) flat into the current directory with
//     a Debian tool, overwriting, bytes unchanged, plain files only, names in
//     the case the archive stores. All their tools together may take
//     GLEANOR_UNPACK_SECONDS (120). Exit code 0 when the whole archive was
//     unpacked, platform::kMemberSkippedExit when a member was encrypted or
//     passed over, platform::kDiskFullExit when the disk filled,
//     platform::kCapPassedExit when a tool met the run's cap on bytes, 1 for any
//     other failure (nothing is then left).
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
