// SPDX-License-Identifier: MIT
// Myers' bit-parallel column step of the edit distance (in Hyyro's form), the
// one copy that the exact-length matcher and the block scans share. Bit j of
// a word stands for pattern character j + 1; pv and mv hold the vertical
// steps of +1 and -1 of the current text column, eq the pattern bits that cost
// nothing against the text byte.
//
// Word is a 64-bit machine word, or a GCC vector of words or bytes (the vector
// roads keep several columns side by side, one in each element): every
// operator acts element by element, so the same lines serve all of them.
#pragma once

#include <cstdint>

namespace gleanor::search {

// The horizontal steps of +1 (plus) and -1 (minus) that the step leaves in
// each row, before they move down one row: the last pattern row's bit of
// them is the change of that row's distance.
template <typename Word>
struct HorizontalSteps {
  Word plus, minus;
};

// Advances pv and mv by one text byte. minusIn and plusIn are the horizontal
// step entering the top row (bit 0): nothing when a match may start anywhere,
// or the step carried out of the block of pattern characters above. Taken by
// reference: a vector passed by value outside the AVX2 functions would change
// the calling convention.
template <typename Word>
[[gnu::always_inline]] inline HorizontalSteps<Word> myersStep(const Word& eq, Word& pv, Word& mv,
                                                              const Word& minusIn = Word{},
                                                              const Word& plusIn = Word{}) {
  const Word xv = eq | mv;
  const Word eqIn = eq | minusIn;
  const Word xh = (((eqIn & pv) + pv) ^ pv) | eqIn;
  const Word ph = mv | ~(xh | pv);
  const Word mh = pv & xh;
  // Down one row: an addition to itself, as no vector unit shifts bytes.
  const Word phDown = (ph + ph) | plusIn;
  const Word mhDown = (mh + mh) | minusIn;
  pv = mhDown | ~(xv | phDown);
  mv = phDown & xv;
  return {ph, mh};
}

// +1, 0 or -1: the change of the distance in the row of `rowBit`.
[[gnu::always_inline]] inline int rowChange(const HorizontalSteps<std::uint64_t>& steps,
                                            std::uint64_t rowBit) {
  return static_cast<int>((steps.plus & rowBit) != 0) -
         static_cast<int>((steps.minus & rowBit) != 0);
}

}  // namespace gleanor::search
