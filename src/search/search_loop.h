// SPDX-License-Identifier: MIT
// The search of one input file: reads it line by line, decides which lines
// form a find, and hands complete finds to the block writer.
#pragma once

namespace gleanor::search {

void searchInput();

// The look-ahead that passes over lines without a FROM string (on by default);
// the plain line-by-line road is kept for tests that compare the two.
void useFastRoad(bool on);

}  // namespace gleanor::search
