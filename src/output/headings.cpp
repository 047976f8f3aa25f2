// Placeholder until this unit is built; replaced whole by its owner.
#include "output/headings.h"

namespace gleanor::output {
void insertHeading() {}
}  // namespace gleanor::output
