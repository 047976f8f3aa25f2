// Placeholder until this unit is built; replaced whole by its owner.
#include "output/macros.h"

namespace gleanor::output {
ShortText<255> expandMacros(std::string_view text) { return ShortText<255>(text); }
void replaceAll(ShortText<255>&, std::string_view, std::string_view) {}
}  // namespace gleanor::output
