// Placeholder until this unit is built; replaced whole by its owner.
#include "search/approx_match.h"

namespace gleanor::search {
bool approxMatch(std::string_view, std::string_view) { return false; }
int wildcardDistance(std::string_view, std::string_view, int) { return 255; }
}  // namespace gleanor::search
