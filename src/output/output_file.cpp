// Placeholder until this unit is built; replaced whole by its owner.
#include "output/output_file.h"

namespace gleanor::output {
platform::TextFile& outputText() { static platform::TextFile file; return file; }
void openOutput() {}
void closeOutput() {}
void writeHeader() {}
void writeFooter() {}
}  // namespace gleanor::output
