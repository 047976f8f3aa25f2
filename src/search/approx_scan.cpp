// The approximate FROM test over a whole block: where do substrings within a
// pattern's limit end? Myers' bit-parallel column step, run over several parts
// of the block side by side.
#include "search/approx_scan.h"

#include <algorithm>

#include "search/simd.h"

namespace gleanor::search {

namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::size_t kApproxCandidates = 512;
constexpr int kLanes = 4;

bool isUpperLetter(std::uint8_t c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

bool buildApproxSet(ApproxSet& set, const std::string_view* patterns, std::size_t count, bool foldCase) {
  set.count = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::string_view p = patterns[i].substr(0, 255);
    if (p.empty() || p.size() > 64 || p.find('*') != std::string_view::npos) return false;
    if (set.count == StringSet::kMaxStrings) break;
    auto& eq = set.eq[set.count];
    std::uint64_t any = 0;
    for (std::size_t j = 0; j < p.size(); ++j)
      if (p[j] == '?') any |= std::uint64_t{1} << j;
    for (std::uint64_t& mask : eq) mask = any;
    for (std::size_t j = 0; j < p.size(); ++j) {
      auto c = static_cast<std::uint8_t>(p[j]);
      const std::uint64_t bit = std::uint64_t{1} << j;
      if (c == '?') continue;
      if (!foldCase) {
        eq[c] |= bit;
      } else if (isUpperLetter(c)) {
        eq[c] |= bit;  // folded text shows it for either case of the input
        eq[c | 0x20] |= bit;
      } else if (c < 'a' || c > 'z') {
        eq[c] |= bit;  // a lower-case letter never meets folded text
      }
    }
    set.lastBit[set.count] = std::uint64_t{1} << (p.size() - 1);
    set.length[set.count] = static_cast<int>(p.size());
    set.limit[set.count] = static_cast<int>(p.size() * 3 / 7);
    ++set.count;
  }
  return true;
}

std::size_t findFirstApprox(const ApproxSet& set, std::string_view text) {
  std::size_t first = npos;
  const auto* t = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t k = 0; k < set.count; ++k) {
    // Myers' column step with the match free to start anywhere (row 0 all zero).
    const auto& eqOf = set.eq[k];
    const std::uint64_t last = set.lastBit[k];
    const int limit = set.limit[k];
    std::uint64_t pv = ~std::uint64_t{0};
    std::uint64_t mv = 0;
    int score = set.length[k];
    const std::size_t stop = first == npos ? text.size() : first;
    for (std::size_t i = 0; i < stop; ++i) {
      const std::uint64_t eq = eqOf[t[i]];
      const std::uint64_t xv = eq | mv;
      const std::uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
      std::uint64_t ph = mv | ~(xh | pv);
      std::uint64_t mh = pv & xh;
      score += static_cast<int>((ph & last) != 0) - static_cast<int>((mh & last) != 0);
      ph <<= 1;
      mh <<= 1;
      pv = mh | ~(xv | ph);
      mv = ph & xv;
      if (score <= limit) {
        first = i;
        break;
      }
    }
  }
  return first;
}

namespace {

// One part of the stretch, scanned with its own column of the distance table.
struct Lane {
  const unsigned char* pos;
  const unsigned char* end;
  std::uint64_t pv, mv;
  int score;
  std::size_t* found;  // this lane's part of the output
  std::size_t count, capacity;
};

struct Pattern {
  const std::array<std::uint64_t, 256>* eq;
  std::uint64_t last;
  int length, limit;
};

void freshColumn(Lane& lane, const Pattern& p) {
  lane.pv = ~std::uint64_t{0};
  lane.mv = 0;
  lane.score = p.length;
}

// Steps the lanes side by side until one of them ends or finds; L lanes, all running.
template <int L>
void stepLanes(Lane* lanes, const Pattern& p) {
  std::size_t steps = static_cast<std::size_t>(lanes[0].end - lanes[0].pos);
  for (int l = 1; l < L; ++l) steps = std::min(steps, static_cast<std::size_t>(lanes[l].end - lanes[l].pos));
  const auto& eqOf = *p.eq;
  std::uint64_t pv[L], mv[L];
  int score[L];
  const unsigned char* pos[L];
  for (int l = 0; l < L; ++l) {
    pv[l] = lanes[l].pv;
    mv[l] = lanes[l].mv;
    score[l] = lanes[l].score;
    pos[l] = lanes[l].pos;
  }
  for (std::size_t s = 0; s < steps; ++s) {
    bool any = false;
#pragma GCC unroll 3
    for (int l = 0; l < L; ++l) {
      const std::uint64_t eq = eqOf[pos[l][s]];
      const std::uint64_t xv = eq | mv[l];
      const std::uint64_t xh = (((eq & pv[l]) + pv[l]) ^ pv[l]) | eq;
      std::uint64_t ph = mv[l] | ~(xh | pv[l]);
      std::uint64_t mh = pv[l] & xh;
      score[l] += static_cast<int>((ph & p.last) != 0) - static_cast<int>((mh & p.last) != 0);
      ph <<= 1;
      mh <<= 1;
      pv[l] = mh | ~(xv | ph);
      mv[l] = ph & xv;
      any |= score[l] <= p.limit;
    }
    if (any) {
      steps = s + 1;
      break;
    }
  }
  for (int l = 0; l < L; ++l) {
    lanes[l].pv = pv[l];
    lanes[l].mv = mv[l];
    lanes[l].score = score[l];
    lanes[l].pos = pos[l] + steps;
  }
}

#ifdef GLEANOR_HAVE_AVX2_ROAD
// The same four lanes in the four 64-bit parts of one register.
__attribute__((target("avx2"))) void stepFourLanesAvx2(Lane* lanes, const Pattern& p) {
  std::size_t steps = static_cast<std::size_t>(lanes[0].end - lanes[0].pos);
  for (int l = 1; l < 4; ++l) steps = std::min(steps, static_cast<std::size_t>(lanes[l].end - lanes[l].pos));
  const auto& eqOf = *p.eq;
  const unsigned char* const p0 = lanes[0].pos;
  const unsigned char* const p1 = lanes[1].pos;
  const unsigned char* const p2 = lanes[2].pos;
  const unsigned char* const p3 = lanes[3].pos;
  const __m256i ones = _mm256_set1_epi64x(-1);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i last = _mm256_set1_epi64x(static_cast<long long>(p.last));
  const __m256i limitAbove = _mm256_set1_epi64x(p.limit + 1);
  __m256i pv = _mm256_set_epi64x(static_cast<long long>(lanes[3].pv), static_cast<long long>(lanes[2].pv),
                                 static_cast<long long>(lanes[1].pv), static_cast<long long>(lanes[0].pv));
  __m256i mv = _mm256_set_epi64x(static_cast<long long>(lanes[3].mv), static_cast<long long>(lanes[2].mv),
                                 static_cast<long long>(lanes[1].mv), static_cast<long long>(lanes[0].mv));
  __m256i score = _mm256_set_epi64x(lanes[3].score, lanes[2].score, lanes[1].score, lanes[0].score);
  std::size_t s = 0;
  while (s < steps) {
    const __m256i eq = _mm256_set_epi64x(
        static_cast<long long>(eqOf[p3[s]]), static_cast<long long>(eqOf[p2[s]]),
        static_cast<long long>(eqOf[p1[s]]), static_cast<long long>(eqOf[p0[s]]));
    const __m256i xv = _mm256_or_si256(eq, mv);
    const __m256i xh =
        _mm256_or_si256(_mm256_xor_si256(_mm256_add_epi64(_mm256_and_si256(eq, pv), pv), pv), eq);
    __m256i ph = _mm256_or_si256(mv, _mm256_andnot_si256(_mm256_or_si256(xh, pv), ones));
    __m256i mh = _mm256_and_si256(pv, xh);
    // +1 where the last row's step is +1, -1 where it is -1 (a compare gives -1 for "none").
    score = _mm256_sub_epi64(_mm256_add_epi64(score, _mm256_cmpeq_epi64(_mm256_and_si256(ph, last), zero)),
                             _mm256_cmpeq_epi64(_mm256_and_si256(mh, last), zero));
    ph = _mm256_slli_epi64(ph, 1);
    mh = _mm256_slli_epi64(mh, 1);
    pv = _mm256_or_si256(mh, _mm256_andnot_si256(_mm256_or_si256(xv, ph), ones));
    mv = _mm256_and_si256(ph, xv);
    ++s;
    if (_mm256_movemask_epi8(_mm256_cmpgt_epi64(limitAbove, score)) != 0) break;
  }
  alignas(32) std::uint64_t pvs[4], mvs[4];
  alignas(32) std::int64_t scores[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(pvs), pv);
  _mm256_store_si256(reinterpret_cast<__m256i*>(mvs), mv);
  _mm256_store_si256(reinterpret_cast<__m256i*>(scores), score);
  for (int l = 0; l < 4; ++l) {
    lanes[l].pv = pvs[l];
    lanes[l].mv = mvs[l];
    lanes[l].score = static_cast<int>(scores[l]);
    lanes[l].pos += s;
  }
}
#endif

// The candidate lines of one pattern, lane by lane into `at` (the lanes'
// parts one after the other); returns how far the list is complete.
std::size_t scanPattern(const Pattern& p, std::string_view text, std::size_t* at, std::size_t capacity,
                        std::size_t& count) {
  const auto* t = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  // Parts begin at line starts: no line is cut between two lanes.
  const int parts = n < 4096 || capacity < kLanes ? 1 : kLanes;
  std::array<Lane, 4> lanes;
  std::size_t begin = 0;
  for (int l = 0; l < parts; ++l) {
    std::size_t stop = l + 1 == parts ? n : n / static_cast<std::size_t>(parts) * static_cast<std::size_t>(l + 1);
    std::size_t lineEnd = findLastLineEnd(text.substr(0, stop));
    stop = std::max(begin, lineEnd == npos ? 0 : lineEnd + 1);
    if (l + 1 == parts) stop = n;
    Lane& lane = lanes[static_cast<std::size_t>(l)];
    lane.pos = t + begin;
    lane.end = t + stop;
    lane.found = at + capacity / static_cast<std::size_t>(parts) * static_cast<std::size_t>(l);
    lane.capacity = capacity / static_cast<std::size_t>(parts);
    lane.count = 0;
    freshColumn(lane, p);
    begin = stop;
  }

  std::array<Lane*, 4> running;
  for (;;) {
    int live = 0;
    for (int l = 0; l < parts; ++l) {
      Lane& lane = lanes[static_cast<std::size_t>(l)];
      if (lane.pos < lane.end && lane.count < lane.capacity) running[static_cast<std::size_t>(live++)] = &lane;
    }
    if (live == 0) break;
    std::array<Lane, 4> packed;
    for (int l = 0; l < live; ++l) packed[static_cast<std::size_t>(l)] = *running[static_cast<std::size_t>(l)];
    switch (live) {
      case 4:
#ifdef GLEANOR_HAVE_AVX2_ROAD
        if (processorHasAvx2()) {
          stepFourLanesAvx2(packed.data(), p);
          break;
        }
#endif
        // Lanes are independent: two pairs side by side do the same work.
        stepLanes<2>(packed.data(), p);
        stepLanes<2>(packed.data() + 2, p);
        break;
      case 3: stepLanes<3>(packed.data(), p); break;
      case 2: stepLanes<2>(packed.data(), p); break;
      default: stepLanes<1>(packed.data(), p); break;
    }
    for (int l = 0; l < live; ++l) {
      Lane& lane = *running[static_cast<std::size_t>(l)];
      lane = packed[static_cast<std::size_t>(l)];
      if (lane.score > p.limit) continue;
      // A find ends at the byte before pos: note it, and go on with a fresh
      // column at the next line, since no find of a line reaches into another.
      const unsigned char* hit = lane.pos - 1;
      lane.found[lane.count++] = static_cast<std::size_t>(hit - t);
      const unsigned char* next = hit;
      while (next < lane.end && *next != '\r' && *next != '\n') ++next;
      lane.pos = next < lane.end ? next + 1 : lane.end;
      freshColumn(lane, p);
    }
  }

  // Lanes in order; the first lane that filled up ends what is complete.
  count = 0;
  std::size_t complete = n;
  for (int l = 0; l < parts; ++l) {
    Lane& lane = lanes[static_cast<std::size_t>(l)];
    for (std::size_t k = 0; k < lane.count; ++k) at[count++] = lane.found[k];
    if (lane.pos < lane.end) {
      complete = static_cast<std::size_t>(lane.pos - t);
      break;
    }
  }
  return complete;
}

}  // namespace

std::size_t findApproxCandidates(const ApproxSet& set, std::string_view text, std::size_t* at,
                                 std::size_t capacity, std::size_t& count) {
  count = 0;
  std::size_t complete = text.size();
  // Each pattern's list is merged into the others' in order of place.
  std::size_t merged[2 * kApproxCandidates];
  std::size_t mine[kApproxCandidates];
  capacity = std::min(capacity, kApproxCandidates);
  for (std::size_t k = 0; k < set.count; ++k) {
    Pattern p{&set.eq[k], set.lastBit[k], set.length[k], set.limit[k]};
    std::size_t found = 0;
    complete = std::min(complete, scanPattern(p, text.substr(0, complete), mine, capacity, found));
    std::size_t total = std::merge(at, at + count, mine, mine + found, merged) - merged;
    count = 0;
    for (std::size_t i = 0; i < total && count < capacity; ++i)
      if (merged[i] < complete) at[count++] = merged[i];
    if (count == capacity && count < total) complete = std::min(complete, at[count - 1] + 1);
  }
  return complete;
}

}  // namespace gleanor::search
