// Placeholder until this unit is built; replaced whole by its owner.
#include "output/block_writer.h"

namespace gleanor::output {
void writeBlock() {}
}  // namespace gleanor::output
