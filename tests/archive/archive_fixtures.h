// SPDX-License-Identifier: MIT
// Test archives: made by the real Debian packers where they exist, written
// byte by byte (stored members) where none can make what a test needs: ZOO
// archives, and member names such as "../ESCAPE.TXT".
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/run_gleanor.h"

namespace gleanor::testing {

using Members = std::vector<std::pair<std::string, std::string>>;  // name, bytes

// Stored (method 0) archives of the members, built in memory.
std::string storedZip(const Members& members);
std::string storedZoo(const Members& members);
std::string storedArc(const Members& members);
// An LZH archive of level-1 headers made on Unix: each member carries the
// Unix mode given for it (lhasa restores it, set-id bits included).
std::string unixLzh(const Members& members, const std::vector<unsigned>& modes);
// An LZH archive of level-0 headers, as DOS packers wrote them (lhasa writes
// the names of such archives in lower case).
std::string dosLzh(const Members& members);

// The host path of a program on PATH, empty when it is not installed.
std::string toolPath(const std::string& name);

// Writes the members into `dir`/`work`, runs the packer there to make
// `dir`/`archive` and removes the work folder. `kind` is ZIP, ARJ, LZH, ARC or
// PAK (an ARC archive under another name). Returns an empty text on success,
// otherwise why it failed (a missing tool names itself).
std::string makeArchive(const TempDir& dir, const std::string& kind, const std::string& archive,
                        const Members& members);

// The stand-in directory of the build and one stand-in in it.
std::string standIn(const std::string& name);

}  // namespace gleanor::testing
