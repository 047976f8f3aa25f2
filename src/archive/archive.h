// Archived file lists: unpacked with an outside packer into the temporary
// directory GLEANOR.DIR and walked file by file; the command interpreter lookup.
#pragma once

namespace gleanor::archive {

void unpackArchive();
void nextArchiveFile();
void emptyTempDir();
void removeTempDir();
void findInterpreter();

}  // namespace gleanor::archive
