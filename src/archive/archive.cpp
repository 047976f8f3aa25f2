// Placeholder until this unit is built; replaced whole by its owner.
#include "archive/archive.h"

namespace gleanor::archive {
void unpackArchive() {}
void nextArchiveFile() {}
void emptyTempDir() {}
void removeTempDir() {}
void findInterpreter() {}
}  // namespace gleanor::archive
