// The search of one input file: reads it line by line, decides which lines
// form a find, and hands complete finds to the block writer.
#pragma once

namespace gleanor::search {

void searchInput();

}  // namespace gleanor::search
