// SPDX-License-Identifier: MIT
// Archived file lists: unpacked with an outside packer into the run's private
// temporary directory and walked file by file; the command interpreter lookup.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/short_text.h"
#include "platform/text_file.h"

namespace gleanor::archive {

// Unpacks the archive named by listPath + inputFile. Afterwards either
// fromArchive is set and inputFile names its first file, or the failure has
// been reported (status set) and fromArchive is clear.
void unpackArchive();
void nextArchiveFile();
// The archives the list names after the one being searched, handed on in the
// list's order while more are wanted: ZIP and LZH lists may be unpacked ahead.
// `fileName` and `listPath` as unpackArchive will take them.
bool moreArchivesWanted();
void foreseeArchive(std::string_view fileName, std::string_view listPath);
void emptyTempDir();
void removeTempDir();
void findInterpreter();

// Opens the current file of the walk by its exact name inside the private
// directory (never through a link) and gives its modification time as a DOS
// packed date-time; a failure is the pending result.
void openArchiveFile(platform::TextFile& file, std::uint32_t& packedTime);
// The node prefix of the list line that named the archive: it applies to
// every file of the archive.
std::string_view archiveNode();

// The command that unpacks one archive: the program text (empty when no packer
// applies) and its words: the packer's own, then the archive's path.
struct PackerCommand {
  PathText program;
  std::vector<std::string> words;
  bool builtIn = false;  // a stand-in of the table, not the named packer
};

// Where the extension text of `fileName` (at most four characters from the
// first "." of its last path component) first occurs in ".ARC/.ARJ/.LZH/.ZIP/.PAK/.ZOO/.HYP",
// 1-based; 0 when it does not occur.
int extensionPosition(std::string_view fileName);
// The extensions that make a name an archive, in the order of the packer table.
inline constexpr std::string_view kArchiveExtensions = ".ARC/.ARJ/.LZH/.ZIP/.PAK/.ZOO/.HYP";

// The built-in packer of the extension, else the named `packer`, else none.
// The archive path is `listPath` + `fileName`, whole; a relative one is made
// absolute against `startDirectory`, because the packer runs inside the
// temporary directory.
PackerCommand packerCommand(std::string_view fileName, std::string_view listPath,
                            std::string_view packer, std::string_view startDirectory);

// The directory the run started in ("C:" + host path): recorded by
// findInterpreter, or else by the first call.
std::string_view startDirectory();
void recordStartDirectory();

}  // namespace gleanor::archive
