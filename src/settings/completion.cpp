// Placeholder until this unit is built; replaced whole by its owner.
#include "settings/completion.h"

namespace gleanor::config {
void completeSettings() {}
}  // namespace gleanor::config
