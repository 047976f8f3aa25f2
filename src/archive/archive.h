// Archived file lists: unpacked with an outside packer into the temporary
// directory GLEANOR.DIR and walked file by file; the command interpreter lookup.
#pragma once

#include <string>
#include <string_view>

#include "common/short_text.h"

namespace gleanor::archive {

void unpackArchive();
void nextArchiveFile();
void emptyTempDir();
void removeTempDir();
void findInterpreter();

// The temporary directory: tmpDrive + "GLEANOR.DIR".
PathText tempDirectory();

// The command that unpacks one archive: the program text (empty when no packer
// applies) and the argument text (a blank, the packer's words, the archive).
struct PackerCommand {
  ShortText<78> program;
  std::string arguments;
};

// Where the extension text of `fileName` (at most four characters from its
// first ".") first occurs in ".ARC/.ARJ/.LZH/.ZIP/.PAK/.ZOO/.HYP", 1-based; 0
// when it does not occur.
int extensionPosition(std::string_view fileName);

// The built-in packer of the extension, else the named `packer`, else none.
// The archive path is `listPath` + `fileName` as far as the argument text of 78
// characters holds it; a relative one is made absolute against `startDirectory`,
// because the packer runs inside the temporary directory.
PackerCommand packerCommand(std::string_view fileName, std::string_view listPath,
                            std::string_view packer, std::string_view startDirectory);

// The directory the run started in ("C:" + host path): recorded by
// findInterpreter, or else by the first call.
std::string_view startDirectory();
void recordStartDirectory();

}  // namespace gleanor::archive
