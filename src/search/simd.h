// SPDX-License-Identifier: MIT
// What the block scans share to use the vector unit where the processor has
// one: the AVX2 road is compiled for x86 and chosen at run time.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstdint>
#define GLEANOR_HAVE_AVX2_ROAD 1
#define GLEANOR_AVX2 __attribute__((target("avx2")))
#define GLEANOR_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace gleanor::search {

// The register seen as four 64-bit words or as 32 bytes, for the generic
// vector operators (an addition then carries within each element only).
using WordLanes4 = std::uint64_t __attribute__((vector_size(32)));
using ByteLanes32 = std::uint8_t __attribute__((vector_size(32)));

inline bool processorHasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

}  // namespace gleanor::search
#endif
