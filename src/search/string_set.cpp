// SPDX-License-Identifier: MIT
#include "search/string_set.h"

#include <algorithm>
#include <cstring>

#include "search/simd.h"

namespace gleanor::search {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool isUpperLetter(std::uint8_t c) {
  return c >= 'A' && c <= 'Z';
}

// The string at `at`, compared with the text folded when the set says so.
bool matchesAt(const StringSet& set, const char* at, const ShortText<255>& s) {
  if (!set.foldCase) return std::memcmp(at, s.data(), s.size()) == 0;
  for (std::size_t k = 0; k < s.size(); ++k)
    if (upperAscii(at[k]) != s[k]) return false;
  return true;
}

// String k at `pos`? The first 8 bytes as one word first, where they fit.
bool stringAt(const StringSet& set, std::string_view text, std::size_t pos, std::size_t k) {
  const ShortText<255>& s = set.strings[k];
  if (s.size() > text.size() - pos) return false;
  if (text.size() - pos >= 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + pos, 8);
    if (((word | set.headFold[k]) & set.headMask[k]) != set.head[k]) return false;
    if (set.headDecides[k]) return true;
  }
  return matchesAt(set, text.data() + pos, s);
}

// A string of the set's buckets `buckets` that begins at `pos`?
bool verify(const StringSet& set, std::string_view text, std::size_t pos, unsigned buckets) {
  while (buckets != 0) {
    unsigned b = static_cast<unsigned>(__builtin_ctz(buckets));
    buckets &= buckets - 1;
    for (std::size_t k = 0; k < set.bucketSize[b]; ++k)
      if (stringAt(set, text, pos, set.bucketStrings[b][k])) return true;
  }
  return false;
}

// The first-word test of each string (see StringSet::head).
void prepareHeads(StringSet& set) {
  for (std::size_t k = 0; k < set.count; ++k) {
    const ShortText<255>& s = set.strings[k];
    bool lowerLetter = false;
    std::uint64_t head = 0, mask = 0, fold = 0;
    for (std::size_t i = 0; i < s.size() && i < 8; ++i) {
      auto c = static_cast<std::uint8_t>(s[i]);
      // Folded, an upper-case letter stands for either case of the text.
      std::uint64_t letterFold = set.foldCase && isUpperLetter(c) ? 0x20 : 0;
      lowerLetter = lowerLetter || (c >= 'a' && c <= 'z');
      head |= (c | letterFold) << (8 * i);
      fold |= letterFold << (8 * i);
      mask |= std::uint64_t{0xFF} << (8 * i);
    }
    set.head[k] = head;
    set.headMask[k] = mask;
    set.headFold[k] = fold;
    // A lower-case letter never meets folded text: only the whole compare says so.
    set.headDecides[k] = s.size() <= 8 && !(set.foldCase && lowerLetter);
  }
}

unsigned bucketsAt(const StringSet& set, const unsigned char* at) {
  unsigned buckets = 0xFF;
  for (std::size_t k = 0; k < set.filterBytes; ++k)
    buckets &= set.lowNibble[k][at[k] & 15] & set.highNibble[k][at[k] >> 4];
  return buckets;
}

std::size_t scalarFrom(const StringSet& set, std::string_view text, std::size_t from) {
  if (set.count == 0 || text.size() < set.shortest) return npos;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = from; i + set.shortest <= text.size(); ++i) {
    unsigned buckets = bucketsAt(set, bytes + i);
    if (buckets != 0 && verify(set, text, i, buckets)) return i;
  }
  return npos;
}

// Where the filter groups several strings into a bucket, strings that share
// their first bytes go together: fewer mixed nibbles, fewer false candidates.
void assignBuckets(StringSet& set) {
  std::array<std::uint8_t, StringSet::kMaxStrings> order;
  for (std::size_t i = 0; i < set.count; ++i) order[i] = static_cast<std::uint8_t>(i);
  std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(set.count),
            [&](std::uint8_t a, std::uint8_t b) {
              return set.strings[a].view() < set.strings[b].view();
            });
  std::size_t perBucket = (set.count + StringSet::kBuckets - 1) / StringSet::kBuckets;
  for (std::size_t i = 0; i < set.count; ++i) {
    std::size_t b = i / perBucket;
    set.bucketStrings[b][set.bucketSize[b]++] = order[i];
  }
}

void addToFilter(StringSet& set, std::size_t k, std::uint8_t c, std::uint8_t bit) {
  for (int lane = 0; lane < 32; lane += 16) {
    set.lowNibble[k][lane + (c & 15)] |= bit;
    set.highNibble[k][lane + (c >> 4)] |= bit;
    // Folded text shows an upper-case letter where the input may hold either case.
    if (set.foldCase && isUpperLetter(c)) set.highNibble[k][lane + ((c | 0x20) >> 4)] |= bit;
  }
}

std::uint8_t probeByte(const StringSet& set, std::uint8_t c, std::uint8_t& fold) {
  fold = set.foldCase && isUpperLetter(c) ? 0x20 : 0;
  return static_cast<std::uint8_t>(c | fold);
}

#ifdef GLEANOR_HAVE_AVX2_ROAD

GLEANOR_AVX2_INLINE __m256i load32(const char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// The line ends among the 32 bytes at `at`, as bytes 0xFF: every LF, and
// every CR that no LF follows, so that a CR LF counts once (at its LF). Reads
// one byte beyond the 32.
GLEANOR_AVX2_INLINE __m256i lineEndBytes(const char* at) {
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i x = load32(at);
  const __m256i crAlone = _mm256_andnot_si256(_mm256_cmpeq_epi8(load32(at + 1), lf),
                                              _mm256_cmpeq_epi8(x, _mm256_set1_epi8('\r')));
  return _mm256_or_si256(_mm256_cmpeq_epi8(x, lf), crAlone);
}

// Line ends counted 64 bytes a step in byte lanes, which go into 64-bit sums
// before they can overflow.
struct LineEndTally {
  __m256i lanes;
  __m256i total;
  unsigned steps;
  std::size_t single;  // those of single steps of 32
};

GLEANOR_AVX2_INLINE void startTally(LineEndTally& tally) {
  tally.lanes = _mm256_setzero_si256();
  tally.total = _mm256_setzero_si256();
  tally.steps = 0;
  tally.single = 0;
}

GLEANOR_AVX2_INLINE void tallySingleStep(LineEndTally& tally, const char* at) {
  tally.single += static_cast<unsigned>(
      __builtin_popcount(static_cast<unsigned>(_mm256_movemask_epi8(lineEndBytes(at)))));
}

GLEANOR_AVX2_INLINE void tallyStep(LineEndTally& tally, const char* at) {
  tally.lanes =
      _mm256_sub_epi8(_mm256_sub_epi8(tally.lanes, lineEndBytes(at)), lineEndBytes(at + 32));
  if (++tally.steps == 127) {
    tally.total =
        _mm256_add_epi64(tally.total, _mm256_sad_epu8(tally.lanes, _mm256_setzero_si256()));
    tally.lanes = _mm256_setzero_si256();
    tally.steps = 0;
  }
}

GLEANOR_AVX2_INLINE std::size_t tallySum(const LineEndTally& tally) {
  alignas(32) std::uint64_t sums[4];
  _mm256_store_si256(
      reinterpret_cast<__m256i*>(sums),
      _mm256_add_epi64(tally.total, _mm256_sad_epu8(tally.lanes, _mm256_setzero_si256())));
  return static_cast<std::size_t>(sums[0] + sums[1] + sums[2] + sums[3]) + tally.single;
}

// The line ends before `at` of a tally that took text[0, done) and of the
// first `at - done` bits of `more`, the line-end bytes of the next 64. Both
// count a CR LF at its LF, so a CR LF that `at` cuts is still owed.
GLEANOR_AVX2_INLINE std::size_t lineEndsBefore(const LineEndTally& tally, std::string_view text,
                                               std::size_t done, std::size_t at,
                                               std::uint64_t more = 0) {
  bool cutPair = at > 0 && at < text.size() && text[at - 1] == '\r' && text[at] == '\n';
  std::uint64_t below = at - done < 64 ? (std::uint64_t{1} << (at - done)) - 1 : ~std::uint64_t{0};
  return tallySum(tally) + static_cast<std::size_t>(__builtin_popcountll(more & below)) +
         (cutPair ? 1 : 0);
}

// One string: the places where its first byte and its byte at probeOffset
// both stand; folded, a letter matches either case (c | 0x20).
template <bool Fold>
struct OneStringFilter {
  __m256i first, second, foldFirst, foldSecond;
  std::size_t reach;  // bytes read behind a place

  GLEANOR_AVX2_INLINE explicit OneStringFilter(const StringSet& set)
      : first(_mm256_set1_epi8(static_cast<char>(set.probeFirst))),
        second(_mm256_set1_epi8(static_cast<char>(set.probeSecond))),
        foldFirst(_mm256_set1_epi8(static_cast<char>(set.foldFirst))),
        foldSecond(_mm256_set1_epi8(static_cast<char>(set.foldSecond))),
        reach(set.probeOffset) {}

  GLEANOR_AVX2_INLINE __m256i at(const char* p) const {
    __m256i a = load32(p);
    __m256i b = load32(p + reach);
    if constexpr (Fold) {
      a = _mm256_or_si256(a, foldFirst);
      b = _mm256_or_si256(b, foldSecond);
    }
    return _mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, second));
  }

  static constexpr std::size_t kLookBehind = 0;
  GLEANOR_AVX2_INLINE void begin(const char*) {}
  GLEANOR_AVX2_INLINE __m256i next(const char* p) { return at(p); }

  static bool verifyAt(const StringSet& set, std::string_view text, std::size_t pos, std::uint8_t) {
    return stringAt(set, text, pos, 0);
  }
};

// Several strings: each of the first F bytes of a place is split into its
// two nibbles, which look up the buckets its byte may begin in two shuffles;
// a place stays a candidate where some bucket survives all F bytes.
template <std::size_t F>
struct BucketFilter {
  // next() looks the 32 bytes up once for all F tables and takes the lookups
  // of the bytes before them from the step before: it needs this many places
  // in front of its first one.
  static constexpr std::size_t kLookBehind = F > 1 ? 32 : 0;
  __m256i low[F], high[F];
  __m256i nibble;
  __m256i carried0, carried1;  // lookups of the 32 bytes before the last step's, tables 0 and 1
  std::size_t reach = F - 1;

  GLEANOR_AVX2_INLINE explicit BucketFilter(const StringSet& set)
      : nibble(_mm256_set1_epi8(0x0F)),
        carried0(_mm256_setzero_si256()),
        carried1(_mm256_setzero_si256()) {
    for (std::size_t k = 0; k < F; ++k) {
      low[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(set.lowNibble[k]));
      high[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(set.highNibble[k]));
    }
  }

  GLEANOR_AVX2_INLINE __m256i lookUp(__m256i lo, __m256i hi, std::size_t k) const {
    return _mm256_and_si256(_mm256_shuffle_epi8(low[k], lo), _mm256_shuffle_epi8(high[k], hi));
  }

  GLEANOR_AVX2_INLINE __m256i at(const char* p) const {
    __m256i buckets = _mm256_set1_epi8(static_cast<char>(0xFF));
    for (std::size_t k = 0; k < F; ++k) {
      const __m256i x = load32(p + k);
      buckets =
          _mm256_and_si256(buckets, lookUp(_mm256_and_si256(x, nibble),
                                           _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble), k));
    }
    return buckets;
  }

  // The lookups of the 32 bytes at p, all F tables.
  GLEANOR_AVX2_INLINE void lookUpAll(const char* p, __m256i* r) const {
    const __m256i x = load32(p);
    const __m256i lo = _mm256_and_si256(x, nibble);
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble);
    for (std::size_t k = 0; k < F; ++k) r[k] = lookUp(lo, hi, k);
  }

  // Readies next() for the places from p on.
  GLEANOR_AVX2_INLINE void begin(const char* p) {
    if constexpr (F > 1) {
      __m256i r[F];
      lookUpAll(p + F - 1 - 32, r);
      carried0 = r[0];
      carried1 = r[F > 2 ? 1 : 0];
    }
  }

  // What at(p) gives, for p right behind the places of the last call (or of
  // begin): the lookups of the bytes at p + F - 1, each table's moved back
  // to the place its byte belongs to, the bytes in front from `carried`.
  GLEANOR_AVX2_INLINE __m256i next(const char* p) {
    __m256i r[F];
    lookUpAll(p + F - 1, r);
    __m256i buckets = r[F - 1];
    if constexpr (F > 1) buckets = _mm256_and_si256(buckets, movedBack<F - 1>(r[0], carried0));
    if constexpr (F > 2) buckets = _mm256_and_si256(buckets, movedBack<F - 2>(r[1], carried1));
    carried0 = r[0];
    carried1 = r[F > 2 ? 1 : 0];
    return buckets;
  }

  // Lane j of the result is lane j - N of the 64 lanes `before` then `now`.
  template <int N>
  GLEANOR_AVX2_INLINE static __m256i movedBack(__m256i now, __m256i before) {
    return _mm256_alignr_epi8(now, _mm256_permute2x128_si256(before, now, 0x21), 16 - N);
  }

  static bool verifyAt(const StringSet& set, std::string_view text, std::size_t pos,
                       std::uint8_t buckets) {
    return verify(set, text, pos, buckets);
  }
};

// The candidates of one step (the places whose lane is not 0, from bit
// `first` on), verified in order; npos when none holds a string.
template <typename Filter>
__attribute__((noinline)) GLEANOR_AVX2 std::size_t verifyLanes(const StringSet& set,
                                                               std::string_view text,
                                                               std::size_t at, const __m256i* lanes,
                                                               int vectors, unsigned first) {
  alignas(32) std::uint8_t bytes[64];
  std::uint64_t bits = 0;
  for (int v = 0; v < vectors; ++v) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(bytes + 32 * v), lanes[v]);
    std::uint32_t zero = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(lanes[v], _mm256_setzero_si256())));
    bits |= static_cast<std::uint64_t>(~zero) << (32 * v);
  }
  bits &= ~std::uint64_t{0} << first;
  while (bits != 0) {
    unsigned j = static_cast<unsigned>(__builtin_ctzll(bits));
    bits &= bits - 1;
    if (Filter::verifyAt(set, text, at + j, bytes[j])) return at + j;
  }
  return npos;
}

// The 64 line-end bits of the 64 bytes at `at` (one byte beyond is read).
GLEANOR_AVX2_INLINE std::uint64_t lineEndBits(const char* at) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(lineEndBytes(at))) |
         std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(lineEndBytes(at + 32)))}
             << 32;
}

// The first place of `text` where a string of the set begins, 64 places a
// step; with Count, also the line ends before that place (before the end of
// the text when there is none), counted in the same pass.
template <typename Filter, bool Count>
GLEANOR_AVX2 std::size_t scanAvx2(const StringSet& set, std::string_view text,
                                  std::size_t& lineEnds) {
  Filter filter(set);
  const char* t = text.data();
  const std::size_t n = text.size();
  const std::size_t shortReach = 32 + filter.reach;
  LineEndTally tally;
  startTally(tally);
  std::size_t i = 0;
  // The first places, before the filter can look behind them, on their own.
  for (; i < Filter::kLookBehind && i + shortReach <= n; i += 32) {
    const __m256i lanes = filter.at(t + i);
    if (!_mm256_testz_si256(lanes, lanes)) {
      std::size_t hit = verifyLanes<Filter>(set, text, i, &lanes, 1, 0);
      if (hit != npos) {
        if constexpr (Count) lineEnds = countLineEndsBetween(text, 0, hit);
        return hit;
      }
    }
    if constexpr (Count) tallySingleStep(tally, t + i);
  }
  // A step reads `reach` bytes behind its 64 places, the line-end count one.
  const std::size_t stepReach = 64 + std::max<std::size_t>(filter.reach, 1);
  if (i >= Filter::kLookBehind && i + stepReach <= n) {
    filter.begin(t + i);
    for (; i + stepReach <= n; i += 64) {
      const __m256i first = filter.next(t + i);
      const __m256i second = filter.next(t + i + 32);
      const __m256i any = _mm256_or_si256(first, second);
      if (!_mm256_testz_si256(any, any)) {
        const __m256i lanes[2] = {first, second};
        std::size_t hit = verifyLanes<Filter>(set, text, i, lanes, 2, 0);
        if (hit != npos) {
          if constexpr (Count) lineEnds = lineEndsBefore(tally, text, i, hit, lineEndBits(t + i));
          return hit;
        }
      }
      if constexpr (Count) tallyStep(tally, t + i);
    }
  }
  const std::size_t tallied = i;
  // The rest in steps of 32, the last of them overlapping the one before so
  // that it ends where the last string can begin.
  std::size_t hit = npos;
  for (; hit == npos && i + shortReach <= n; i += 32) {
    const __m256i lanes = filter.at(t + i);
    if (!_mm256_testz_si256(lanes, lanes)) hit = verifyLanes<Filter>(set, text, i, &lanes, 1, 0);
  }
  if (hit == npos && i < n) {
    if (n >= shortReach) {
      const std::size_t last = n - shortReach;
      const __m256i lanes = filter.at(t + last);
      if (i - last < 32 && !_mm256_testz_si256(lanes, lanes))
        hit = verifyLanes<Filter>(set, text, last, &lanes, 1, static_cast<unsigned>(i - last));
    } else {
      hit = scalarFrom(set, text, i);
    }
  }
  if constexpr (Count)
    lineEnds = lineEndsBefore(tally, text, tallied, tallied) +
               countLineEndsBetween(text, tallied, hit == npos ? n : hit);
  return hit;
}

template <bool Count>
std::size_t findAvx2(const StringSet& set, std::string_view text, std::size_t& lineEnds) {
  if (set.count == 1) {
    return set.foldCase ? scanAvx2<OneStringFilter<true>, Count>(set, text, lineEnds)
                        : scanAvx2<OneStringFilter<false>, Count>(set, text, lineEnds);
  }
  switch (set.filterBytes) {
    case 1:
      return scanAvx2<BucketFilter<1>, Count>(set, text, lineEnds);
    case 2:
      return scanAvx2<BucketFilter<2>, Count>(set, text, lineEnds);
    default:
      return scanAvx2<BucketFilter<3>, Count>(set, text, lineEnds);
  }
}

GLEANOR_AVX2 std::size_t countLineEndsAvx2(std::string_view text) {
  LineEndTally tally;
  startTally(tally);
  std::size_t i = 0;
  for (; i + 65 <= text.size(); i += 64) tallyStep(tally, text.data() + i);
  return lineEndsBefore(tally, text, i, i) + countLineEndsBetween(text, i, text.size());
}

// The line ends of text[from, to), 32 bytes a step by their bit masks; a CR
// of one step sees an LF of the next. Returns where it stopped.
GLEANOR_AVX2 std::size_t lineEndsBetweenAvx2(std::string_view text, std::size_t from,
                                             std::size_t to, std::size_t& count) {
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  unsigned crBefore = from > 0 && text[from - 1] == '\r' ? 1 : 0;
  std::size_t i = from;
  for (; i + 32 <= to; i += 32) {
    const __m256i x = load32(text.data() + i);
    unsigned crs = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, cr)));
    unsigned lfs = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, lf)));
    count += static_cast<std::size_t>(__builtin_popcount(crs) +
                                      __builtin_popcount(lfs & ~((crs << 1) | crBefore)));
    crBefore = crs >> 31;
  }
  return i;
}

GLEANOR_AVX2 std::size_t lastLineEndAvx2(std::string_view text, std::size_t& left) {
  const char* t = text.data();
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  std::size_t end = text.size();
  for (; end >= 32; end -= 32) {
    __m256i x = load32(t + end - 32);
    unsigned ends = static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(x, cr), _mm256_cmpeq_epi8(x, lf))));
    if (ends != 0) return end - 32 + 31 - static_cast<unsigned>(__builtin_clz(ends));
  }
  left = end;
  return npos;
}

#endif

}  // namespace

void buildStringSet(StringSet& set, const std::string_view* strings, std::size_t count,
                    bool foldCase) {
  set = StringSet{};
  set.foldCase = foldCase;
  for (std::size_t i = 0; i < count && set.count < StringSet::kMaxStrings; ++i)
    if (!strings[i].empty()) set.strings[set.count++] = strings[i];
  if (set.count == 0) return;

  set.shortest = 255;
  for (std::size_t i = 0; i < set.count; ++i)
    set.shortest = std::min(set.shortest, set.strings[i].size());
  set.filterBytes = std::min(set.shortest, StringSet::kFilterBytes);

  assignBuckets(set);
  for (std::size_t b = 0; b < StringSet::kBuckets; ++b)
    for (std::size_t k = 0; k < set.bucketSize[b]; ++k) {
      const ShortText<255>& s = set.strings[set.bucketStrings[b][k]];
      for (std::size_t f = 0; f < set.filterBytes; ++f)
        addToFilter(set, f, static_cast<std::uint8_t>(s[f]), static_cast<std::uint8_t>(1u << b));
    }

  prepareHeads(set);
  const ShortText<255>& only = set.strings[0];
  set.probeOffset = only.size() - 1;
  set.probeFirst = probeByte(set, static_cast<std::uint8_t>(only[0]), set.foldFirst);
  set.probeSecond =
      probeByte(set, static_cast<std::uint8_t>(only[set.probeOffset]), set.foldSecond);
}

std::size_t findFirstString(const StringSet& set, std::string_view text) {
  if (set.count == 0 || text.size() < set.shortest) return npos;
#ifdef GLEANOR_HAVE_AVX2_ROAD
  std::size_t unused = 0;
  if (processorHasAvx2()) return findAvx2<false>(set, text, unused);
#endif
  return scalarFrom(set, text, 0);
}

std::size_t findFirstString(const StringSet& set, std::string_view text, std::size_t& lineEnds) {
  if (set.count == 0 || text.size() < set.shortest) {
    lineEnds = countLineEnds(text);
    return npos;
  }
#ifdef GLEANOR_HAVE_AVX2_ROAD
  if (processorHasAvx2()) return findAvx2<true>(set, text, lineEnds);
#endif
  std::size_t hit = scalarFrom(set, text, 0);
  lineEnds = countLineEndsBetween(text, 0, hit == npos ? text.size() : hit);
  return hit;
}

std::size_t findLastLineEnd(std::string_view text) {
  std::size_t left = text.size();
#ifdef GLEANOR_HAVE_AVX2_ROAD
  if (processorHasAvx2()) {
    std::size_t at = lastLineEndAvx2(text, left);
    if (at != npos) return at;
  }
#endif
  for (; left > 0; --left)
    if (text[left - 1] == '\r' || text[left - 1] == '\n') return left - 1;
  return npos;
}

std::size_t countLineEnds(std::string_view text) {
#ifdef GLEANOR_HAVE_AVX2_ROAD
  if (processorHasAvx2()) return countLineEndsAvx2(text);
#endif
  return countLineEndsBetween(text, 0, text.size());
}

std::size_t countLineEndsBetween(std::string_view text, std::size_t from, std::size_t to) {
  std::size_t count = 0;
#ifdef GLEANOR_HAVE_AVX2_ROAD
  if (to - from >= 32 && processorHasAvx2()) from = lineEndsBetweenAvx2(text, from, to, count);
#endif
  for (std::size_t p = from; p < to; ++p)
    count += text[p] == '\r' || (text[p] == '\n' && (p == 0 || text[p - 1] != '\r'));
  return count;
}

std::size_t findFirstStringScalar(const StringSet& set, std::string_view text) {
  return scalarFrom(set, text, 0);
}

}  // namespace gleanor::search
