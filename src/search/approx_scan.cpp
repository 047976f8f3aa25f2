// SPDX-License-Identifier: MIT
// The approximate FROM test over a whole block: where do substrings within a
// pattern's limit end? Myers' bit-parallel column step, run over several parts
// of the block side by side.
#include "search/approx_scan.h"

#include <algorithm>

#include "search/myers_step.h"
#include "search/simd.h"

namespace gleanor::search {

namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::size_t kApproxCandidates = 512;
constexpr int kLanes = 4;

bool isUpperLetter(std::uint8_t c) {
  return c >= 'A' && c <= 'Z';
}

}  // namespace

bool buildApproxSet(ApproxSet& set, const std::string_view* patterns, std::size_t count,
                    bool foldCase) {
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
      score += rowChange(myersStep(eqOf[t[i]], pv, mv), last);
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
  for (int l = 1; l < L; ++l)
    steps = std::min(steps, static_cast<std::size_t>(lanes[l].end - lanes[l].pos));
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
      score[l] += rowChange(myersStep(eqOf[pos[l][s]], pv[l], mv[l]), p.last);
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
  for (int l = 1; l < 4; ++l)
    steps = std::min(steps, static_cast<std::size_t>(lanes[l].end - lanes[l].pos));
  const auto& eqOf = *p.eq;
  const unsigned char* const p0 = lanes[0].pos;
  const unsigned char* const p1 = lanes[1].pos;
  const unsigned char* const p2 = lanes[2].pos;
  const unsigned char* const p3 = lanes[3].pos;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i last = _mm256_set1_epi64x(static_cast<long long>(p.last));
  const __m256i limitAbove = _mm256_set1_epi64x(p.limit + 1);
  WordLanes4 pv = {lanes[0].pv, lanes[1].pv, lanes[2].pv, lanes[3].pv};
  WordLanes4 mv = {lanes[0].mv, lanes[1].mv, lanes[2].mv, lanes[3].mv};
  __m256i score = _mm256_set_epi64x(lanes[3].score, lanes[2].score, lanes[1].score, lanes[0].score);
  std::size_t s = 0;
  while (s < steps) {
    const WordLanes4 eq = {eqOf[p0[s]], eqOf[p1[s]], eqOf[p2[s]], eqOf[p3[s]]};
    const HorizontalSteps<WordLanes4> steps = myersStep(eq, pv, mv);
    const __m256i ph = reinterpret_cast<__m256i>(steps.plus);
    const __m256i mh = reinterpret_cast<__m256i>(steps.minus);
    // +1 where the last row's step is +1, -1 where it is -1 (a compare gives -1 for "none").
    score = _mm256_sub_epi64(
        _mm256_add_epi64(score, _mm256_cmpeq_epi64(_mm256_and_si256(ph, last), zero)),
        _mm256_cmpeq_epi64(_mm256_and_si256(mh, last), zero));
    ++s;
    if (_mm256_movemask_epi8(_mm256_cmpgt_epi64(limitAbove, score)) != 0) break;
  }
  alignas(32) std::uint64_t pvs[4], mvs[4];
  alignas(32) std::int64_t scores[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(pvs), reinterpret_cast<__m256i>(pv));
  _mm256_store_si256(reinterpret_cast<__m256i*>(mvs), reinterpret_cast<__m256i>(mv));
  _mm256_store_si256(reinterpret_cast<__m256i*>(scores), score);
  for (int l = 0; l < 4; ++l) {
    lanes[l].pv = pvs[l];
    lanes[l].mv = mvs[l];
    lanes[l].score = static_cast<int>(scores[l]);
    lanes[l].pos += s;
  }
}
#endif

// Where a and b (a before b) lie in the same line: no line end in [a, b).
bool sameLine(std::string_view text, std::size_t a, std::size_t b) {
  return findLastLineEnd(text.substr(a, b - a)) == npos;
}

// The places one part of the stretch notes, in order, one a line.
struct PartFinds {
  std::size_t* at;
  std::size_t count = 0;
  std::size_t capacity = 0;

  bool full() const { return count == capacity; }
  void note(std::string_view text, std::size_t pos) {
    if (full() || (count > 0 && sameLine(text, at[count - 1], pos))) return;
    at[count++] = pos;
  }
};

#ifdef GLEANOR_HAVE_AVX2_ROAD

// Patterns of up to 8 bytes: 32 parts of the stretch side by side, each in
// one byte of the registers, which hold a whole column of the distance table
// for all 32.
constexpr int kByteLanes = 32;
constexpr int kMaxByteLength = 8;
constexpr std::size_t kMaxLookUps = 3;

// The pattern bits of a text byte, found with shuffles: the bytes that have
// more bits than the "?" places give every byte are grouped by their low
// nibble; lookup table k holds, for each low nibble, the k-th such byte and
// its bits.
struct ByteMasks {
  std::uint8_t any = 0;
  std::size_t tables = 0;
  alignas(32) std::uint8_t byteOf[kMaxLookUps][32];
  alignas(32) std::uint8_t bitsOf[kMaxLookUps][32];
};

// False when more than kMaxLookUps bytes share a low nibble.
bool buildByteMasks(const std::array<std::uint64_t, 256>& eq, ByteMasks& masks) {
  std::uint64_t any = ~std::uint64_t{0};
  for (std::uint64_t bits : eq) any &= bits;
  masks.any = static_cast<std::uint8_t>(any);
  std::size_t used[16] = {};
  for (std::size_t k = 0; k < kMaxLookUps; ++k)
    for (int lane = 0; lane < 32; ++lane) {
      masks.byteOf[k][lane] =
          static_cast<std::uint8_t>((lane & 15) ^ 1);  // a byte of another low nibble
      masks.bitsOf[k][lane] = 0;
    }
  masks.tables = 0;
  for (int c = 0; c < 256; ++c) {
    if (eq[static_cast<std::size_t>(c)] == any) continue;
    std::size_t& k = used[c & 15];
    if (k == kMaxLookUps) return false;
    for (int lane = c & 15; lane < 32; lane += 16) {
      masks.byteOf[k][lane] = static_cast<std::uint8_t>(c);
      masks.bitsOf[k][lane] = static_cast<std::uint8_t>(eq[static_cast<std::size_t>(c)]);
    }
    masks.tables = std::max(masks.tables, ++k);
  }
  return true;
}

// The pattern bits of 32 text bytes, with the tables in registers.
template <std::size_t Tables>
struct ByteLookUp {
  __m256i nibble, any, byteOf[Tables], bitsOf[Tables];

  GLEANOR_AVX2_INLINE explicit ByteLookUp(const ByteMasks& masks)
      : nibble(_mm256_set1_epi8(0x0F)), any(_mm256_set1_epi8(static_cast<char>(masks.any))) {
    for (std::size_t k = 0; k < Tables; ++k) {
      byteOf[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(masks.byteOf[k]));
      bitsOf[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(masks.bitsOf[k]));
    }
  }

  GLEANOR_AVX2_INLINE __m256i bits(__m256i bytes) const {
    const __m256i low = _mm256_and_si256(bytes, nibble);
    __m256i result = any;
    for (std::size_t k = 0; k < Tables; ++k) {
      const __m256i same = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(byteOf[k], low), bytes);
      result = _mm256_or_si256(result, _mm256_and_si256(same, _mm256_shuffle_epi8(bitsOf[k], low)));
    }
    return result;
  }
};

// 32 rows of 32 bytes into 32 columns: column s holds byte s of every row.
// Unpacking pairs of rows at 8, 16, 32 and 64 bits gathers 16 rows' bytes of
// one place in each half of a register; the last step joins the halves.
GLEANOR_AVX2_INLINE void transpose32(const __m256i* rows, __m256i* columns) {
  __m256i a[32], b[32];
  for (int p = 0; p < 16; ++p) {  // a[2p + b3]: rows 2p, 2p+1; places with bit 3 = b3
    a[2 * p] = _mm256_unpacklo_epi8(rows[2 * p], rows[2 * p + 1]);
    a[2 * p + 1] = _mm256_unpackhi_epi8(rows[2 * p], rows[2 * p + 1]);
  }
  for (int q = 0; q < 8; ++q)  // b[4q + 2b3 + b2]: rows 4q..4q+3
    for (int x = 0; x < 2; ++x) {
      b[4 * q + 2 * x] = _mm256_unpacklo_epi16(a[4 * q + x], a[4 * q + 2 + x]);
      b[4 * q + 2 * x + 1] = _mm256_unpackhi_epi16(a[4 * q + x], a[4 * q + 2 + x]);
    }
  for (int o = 0; o < 4; ++o)  // a[8o + 4b3 + 2b2 + b1]: rows 8o..8o+7
    for (int x = 0; x < 4; ++x) {
      a[8 * o + 2 * x] = _mm256_unpacklo_epi32(b[8 * o + x], b[8 * o + 4 + x]);
      a[8 * o + 2 * x + 1] = _mm256_unpackhi_epi32(b[8 * o + x], b[8 * o + 4 + x]);
    }
  for (int g = 0; g < 2;
       ++g)  // b[16g + i]: rows 16g..16g+15, place i (and i + 16 in the high half)
    for (int y = 0; y < 8; ++y) {
      b[16 * g + 2 * y] = _mm256_unpacklo_epi64(a[16 * g + y], a[16 * g + 8 + y]);
      b[16 * g + 2 * y + 1] = _mm256_unpackhi_epi64(a[16 * g + y], a[16 * g + 8 + y]);
    }
  for (int i = 0; i < 16; ++i) {
    columns[i] = _mm256_permute2x128_si256(b[i], b[16 + i], 0x20);
    columns[16 + i] = _mm256_permute2x128_si256(b[i], b[16 + i], 0x31);
  }
}

// Myers' column step in every byte of the registers; `last` has the bit of
// the pattern's last byte.
struct ByteColumns {
  ByteLanes32 pv, mv;
  __m256i score;
};

GLEANOR_AVX2_INLINE void byteColumnStep(ByteColumns& c, __m256i eq, __m256i last) {
  const __m256i zero = _mm256_setzero_si256();
  const HorizontalSteps<ByteLanes32> steps =
      myersStep(reinterpret_cast<ByteLanes32>(eq), c.pv, c.mv);
  const __m256i ph = reinterpret_cast<__m256i>(steps.plus);
  const __m256i mh = reinterpret_cast<__m256i>(steps.minus);
  // +1 where the last row's step is +1, -1 where it is -1 (a compare gives -1 for "none").
  c.score =
      _mm256_sub_epi8(_mm256_add_epi8(c.score, _mm256_cmpeq_epi8(_mm256_and_si256(ph, last), zero)),
                      _mm256_cmpeq_epi8(_mm256_and_si256(mh, last), zero));
}

// The candidate places of one pattern of up to 8 bytes over a stretch of at
// least a few KiB, into `at` part by part: part l steps from l * stride and
// notes the places from l * stride + warm on (part 0 from 0), so that a
// substring within the limit (at most `warm` bytes long) that ends in its
// share begins inside what it has stepped over. The last part goes on alone
// to the end. Returns how far the lists are complete.
template <std::size_t Tables>
GLEANOR_AVX2 std::size_t scanByteLanes(const Pattern& p, const ByteMasks& masks,
                                       std::string_view text, PartFinds* parts) {
  const char* t = text.data();
  const std::size_t n = text.size();
  const std::size_t warm = static_cast<std::size_t>(p.length + p.limit);
  const std::size_t stride = (n - warm) / kByteLanes;
  const std::size_t steps = stride + warm;
  const __m256i last = _mm256_set1_epi8(static_cast<char>(p.last));
  const __m256i limitAbove = _mm256_set1_epi8(static_cast<char>(p.limit + 1));
  const ByteLookUp<Tables> lookUp(masks);
  ByteColumns c{ByteLanes32{} - 1, ByteLanes32{}, _mm256_set1_epi8(static_cast<char>(p.length))};
  __m256i columns[32];
  for (std::size_t s0 = 0; s0 < steps; s0 += 32) {
    const std::size_t size = std::min<std::size_t>(32, steps - s0);
    if (size == 32) {
      __m256i rows[32];
      for (int l = 0; l < kByteLanes; ++l)
        rows[l] = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(t + static_cast<std::size_t>(l) * stride + s0));
      transpose32(rows, columns);
    } else {
      alignas(32) char tile[32][32] = {};
      for (std::size_t s = 0; s < size; ++s)
        for (int l = 0; l < kByteLanes; ++l)
          tile[s][l] = t[static_cast<std::size_t>(l) * stride + s0 + s];
      for (std::size_t s = 0; s < size; ++s)
        columns[s] = _mm256_load_si256(reinterpret_cast<const __m256i*>(tile[s]));
    }
    for (std::size_t s = 0; s < size; ++s) {
      byteColumnStep(c, lookUp.bits(columns[s]), last);
      unsigned found =
          static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(limitAbove, c.score)));
      if (found == 0) continue;
      if (s0 + s < warm) found &= 1;  // the parts after the first are still warming up
      while (found != 0) {
        unsigned l = static_cast<unsigned>(__builtin_ctz(found));
        found &= found - 1;
        parts[l].note(text, l * stride + s0 + s);
      }
    }
  }
  // The last part's column goes on over the rest, one byte at a time.
  alignas(32) std::uint8_t score[32];
  _mm256_store_si256(reinterpret_cast<__m256i*>(score), c.score);
  const auto* u = reinterpret_cast<const unsigned char*>(t);
  Lane rest{u + kByteLanes * stride + warm,      u + n,   c.pv[31], c.mv[31],
            static_cast<std::int8_t>(score[31]), nullptr, 0,        0};
  while (rest.pos < rest.end) {
    stepLanes<1>(&rest, p);
    if (rest.score <= p.limit)
      parts[kByteLanes - 1].note(text, static_cast<std::size_t>(rest.pos - 1 - u));
  }
  std::size_t complete = n;
  for (int l = 0; l < kByteLanes; ++l)
    if (parts[l].full()) complete = std::min(complete, parts[l].at[parts[l].count - 1] + 1);
  return complete;
}

// The wide scan of one pattern, when it suits: the places in `at` in order,
// one a line, as scanPattern gives them; false when the pattern is longer
// than 8 bytes, its bytes need too many lookups, or the stretch is short.
bool scanPatternWide(const Pattern& p, std::string_view text, std::size_t* at, std::size_t capacity,
                     std::size_t& count, std::size_t& complete) {
  if (!processorHasAvx2() || p.length > kMaxByteLength || text.size() < 4096) return false;
  ByteMasks masks;
  if (!buildByteMasks(*p.eq, masks)) return false;
  // Each part may note as many places as the whole list holds, so that a
  // stretch where every line is a candidate still fills the list at once.
  static std::size_t noted[kByteLanes][kApproxCandidates];
  PartFinds parts[kByteLanes];
  for (int l = 0; l < kByteLanes; ++l) {
    parts[l].at = noted[l];
    parts[l].capacity = kApproxCandidates;
  }
  switch (masks.tables) {
    case 0:
    case 1:
      complete = scanByteLanes<1>(p, masks, text, parts);
      break;
    case 2:
      complete = scanByteLanes<2>(p, masks, text, parts);
      break;
    default:
      complete = scanByteLanes<3>(p, masks, text, parts);
      break;
  }
  // The parts' lists one after the other, with a line that two parts share
  // given once; a full list is complete up to its last place.
  count = 0;
  for (int l = 0; l < kByteLanes; ++l)
    for (std::size_t k = 0; k < parts[l].count; ++k) {
      std::size_t pos = parts[l].at[k];
      if (pos >= complete) break;
      if (count > 0 && sameLine(text, at[count - 1], pos)) continue;
      if (count == capacity) {
        complete = at[count - 1] + 1;
        return true;
      }
      at[count++] = pos;
    }
  return true;
}

#endif

// The candidate lines of one pattern, lane by lane into `at` (the lanes'
// parts one after the other); returns how far the list is complete.
std::size_t scanPattern(const Pattern& p, std::string_view text, std::size_t* at,
                        std::size_t capacity, std::size_t& count) {
#ifdef GLEANOR_HAVE_AVX2_ROAD
  std::size_t wideComplete = 0;
  if (scanPatternWide(p, text, at, capacity, count, wideComplete)) return wideComplete;
#endif
  const auto* t = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  // Parts begin at line starts: no line is cut between two lanes.
  const int parts = n < 4096 || capacity < kLanes ? 1 : kLanes;
  std::array<Lane, 4> lanes;
  std::size_t begin = 0;
  for (int l = 0; l < parts; ++l) {
    std::size_t stop =
        l + 1 == parts ? n : n / static_cast<std::size_t>(parts) * static_cast<std::size_t>(l + 1);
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
      if (lane.pos < lane.end && lane.count < lane.capacity)
        running[static_cast<std::size_t>(live++)] = &lane;
    }
    if (live == 0) break;
    std::array<Lane, 4> packed;
    for (int l = 0; l < live; ++l)
      packed[static_cast<std::size_t>(l)] = *running[static_cast<std::size_t>(l)];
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
      case 3:
        stepLanes<3>(packed.data(), p);
        break;
      case 2:
        stepLanes<2>(packed.data(), p);
        break;
      default:
        stepLanes<1>(packed.data(), p);
        break;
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
