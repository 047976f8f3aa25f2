// What the block scans share to use the vector unit where the processor has
// one: the AVX2 road is compiled for x86 and chosen at run time.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define GLEANOR_HAVE_AVX2_ROAD 1
#define GLEANOR_AVX2 __attribute__((target("avx2")))
#define GLEANOR_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace gleanor::search {

inline bool processorHasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

}  // namespace gleanor::search
#endif
