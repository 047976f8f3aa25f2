// SPDX-License-Identifier: MIT
// The line store: the output lines that are pending until a find is complete
// (input lines, heading lines, separator lines). 254 usable places of 255
// bytes each, allocated once at start-up and never resized.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "common/short_text.h"

namespace gleanor {

using Line = ShortText<255>;

struct LineStore {
  static constexpr std::size_t kPlaces = 254;
  // Buffers 0..254; buffer 0 is never used, pending line k is buffer k.
  std::unique_ptr<Line[]> lines;
  std::size_t count = 0;

  Line& at(std::size_t k) { return lines[k]; }
  const Line& at(std::size_t k) const { return lines[k]; }
  bool full() const { return count >= kPlaces; }
  std::size_t room() const { return kPlaces - count; }
};

void allocateStore(LineStore& store);
void releaseStore(LineStore& store);
// The operations below never write beyond place 254: the search loop makes
// room first (see search_loop.cpp).
void appendLine(LineStore& store, std::string_view text);
void dropLast(LineStore& store);
void insertAtFront(LineStore& store, const std::string_view* lines, std::size_t k);
void restartWithLast(LineStore& store);
void clearStore(LineStore& store);

}  // namespace gleanor
