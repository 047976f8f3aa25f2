// SPDX-License-Identifier: MIT
#include "common/line_store.h"

namespace gleanor {

// Keeps the pending lines in one fixed block, where `count` is also the index of the last line.
// Dropping or clearing lines only changes `count` and leaves the old text in its buffers. The
// block must be allocated before a line is added; allocating again keeps it but empties the store.
void allocateStore(LineStore& store) {
  if (!store.lines) store.lines = std::make_unique<Line[]>(LineStore::kPlaces + 1);
  store.count = 0;
}

void releaseStore(LineStore& store) {
  store.lines.reset();
  store.count = 0;
}

void appendLine(LineStore& store, std::string_view text) {
  if (store.full()) return;  // callers make room first; never write past place 254
  ++store.count;
  store.lines[store.count].assign(text);
}

void dropLast(LineStore& store) {
  if (store.count > 0) --store.count;
}

void insertAtFront(LineStore& store, const std::string_view* lines, std::size_t k) {
  if (k > store.room()) return;  // callers make room first
  // Runs from the last line down so that no line is overwritten before it has moved: with 3 lines
  // and k = 2, 3 goes to 5, 2 to 4, 1 to 3.
  for (std::size_t i = store.count; i >= 1; --i) store.lines[i + k] = store.lines[i];
  for (std::size_t i = 0; i < k; ++i) store.lines[i + 1].assign(lines[i]);
  store.count += k;
}

void restartWithLast(LineStore& store) {
  if (store.count == 0) return;
  if (store.count != 1) store.lines[1] = store.lines[store.count];
  store.count = 1;
}

void clearStore(LineStore& store) {
  store.count = 0;
}

}  // namespace gleanor
