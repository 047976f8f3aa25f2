// Placeholder until this unit is built; replaced whole by its owner.
#include "search/search_loop.h"

namespace gleanor::search {
void searchInput() {}
}  // namespace gleanor::search
