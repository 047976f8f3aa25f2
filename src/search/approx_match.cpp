// SPDX-License-Identifier: MIT
// Approximate matching with the wildcards "*" and "?".
//
// Two roads lead to the same numbers. The reference is the plain row
// computation: one row of the distance table per pattern character, updated in
// place, with the quick rejections and the stop once a whole row lies above the
// limit. The fast road serves patterns without "*": there every cost is 0 or 1
// and "?" is just a character that equals every byte, so the table can be
// computed a column at a time in machine words (Myers' bit-vector method in
// Hyyro's formulation, in blocks of 64 pattern characters). Patterns with "*"
// are compared once per line, not once per window, and keep the row road.

#include "search/approx_match.h"

#include <cstdint>
#include <cstring>

#include "common/short_text.h"
#include "search/myers_step.h"

namespace gleanor::search {

namespace {

constexpr int kRejected = 255;
constexpr std::size_t kMaxText = 255;

std::string_view cut(std::string_view text) {
  return text.size() > kMaxText ? text.substr(0, kMaxText) : text;
}

bool hasStar(std::string_view pattern) {
  return pattern.find('*') != std::string_view::npos;
}

// Limit of a text of n characters: three sevenths, rounded down.
int limitFor(std::size_t n) {
  return static_cast<int>(n * 3 / 7);
}

// ---------------------------------------------------------------------------
// Bit-parallel road (patterns without "*").
//
// Bit j of a vector stands for pattern character j + 1. For each text column
// the vectors hold the vertical steps D[j][i] - D[j-1][i] of +1 (pv) and -1
// (mv); every other step is 0. eq[c] has the bits of the pattern characters
// that cost nothing against byte c: the byte itself and every "?".

template <int W>
struct PatternMasks {
  std::uint8_t slotOf[256];  // slot of each byte's mask; 0: a byte not in the pattern
  std::uint64_t eq[256][W];  // slot 0 holds only the "?" bits
};

// Fills the masks for pattern p (1 <= m <= 64 * W, no "*"). Only the slots
// the pattern uses are written, so that a short pattern costs little to set up.
template <int W>
void buildMasks(PatternMasks<W>& masks, const unsigned char* p, int m) {
  std::memset(masks.slotOf, 0, sizeof masks.slotOf);
  int slots = 1;
  for (int j = 0; j < m; ++j) {
    unsigned char c = p[j];
    if (c != '?' && masks.slotOf[c] == 0) masks.slotOf[c] = static_cast<std::uint8_t>(slots++);
  }
  std::uint64_t anyBits[W] = {};
  for (int j = 0; j < m; ++j)
    if (p[j] == '?') anyBits[j / 64] |= std::uint64_t{1} << (j % 64);
  for (int s = 0; s < slots; ++s)
    for (int b = 0; b < W; ++b) masks.eq[s][b] = anyBits[b];
  for (int j = 0; j < m; ++j)
    if (p[j] != '?') masks.eq[masks.slotOf[p[j]]][j / 64] |= std::uint64_t{1} << (j % 64);
}

// Column state: vertical step vectors of all blocks.
template <int W>
struct Column {
  std::uint64_t pv[W];
  std::uint64_t mv[W];
};

template <int W>
void startColumn(Column<W>& col) {
  // Column 0 is D[j][0] = j: every vertical step is +1.
  for (int b = 0; b < W; ++b) {
    col.pv[b] = ~std::uint64_t{0};
    col.mv[b] = 0;
  }
}

// Advances the column by one text byte and returns the horizontal step of the
// last pattern row (+1, 0 or -1). topIn is the horizontal step of row 0: +1
// when the whole text counts (D[0][i] = i), 0 when the match may start anywhere.
template <int W>
[[gnu::always_inline]] inline int advanceColumn(Column<W>& col, const std::uint64_t* eqs,
                                                std::uint64_t lastBit, int topIn) {
  int hin = topIn;
  for (int b = 0; b < W; ++b) {
    const HorizontalSteps<std::uint64_t> steps = myersStep<std::uint64_t>(
        eqs[b], col.pv[b], col.mv[b], std::uint64_t{hin < 0}, std::uint64_t{hin > 0});
    const std::uint64_t top = (b == W - 1) ? lastBit : (std::uint64_t{1} << 63);
    hin = rowChange(steps, top);
  }
  return hin;
}

// Distance of the whole text t[0..n) against the whole pattern of m characters
// when it is at most limit, otherwise 255.
template <int W>
int globalDistance(const PatternMasks<W>& masks, int m, const unsigned char* t, int n, int limit) {
  Column<W> col;
  startColumn(col);
  const std::uint64_t lastBit = std::uint64_t{1} << ((m - 1) % 64);
  int score = m;  // D[m][0]
  for (int i = 0; i < n; ++i) {
    score += advanceColumn(col, masks.eq[masks.slotOf[t[i]]], lastBit, 1);
    // Each further column lowers D[m][.] by at most 1.
    if (score - (n - 1 - i) > limit) return kRejected;
  }
  return score <= limit ? score : kRejected;
}

template <int W>
int fastDistance(const unsigned char* t, int n, const unsigned char* p, int m, int limit) {
  PatternMasks<W> masks;
  buildMasks(masks, p, m);
  return globalDistance(masks, m, t, n, limit);
}

// Is some window of P = m bytes of the line within limit? The line is scanned
// once with the match free to start anywhere: the value at the window's last
// byte is the best over all starts there, so it is never above the window's own
// distance, and only windows where it is within the limit are computed whole.
template <int W>
bool fastWindows(const unsigned char* line, int len, const unsigned char* p, int m, int limit) {
  PatternMasks<W> masks;
  buildMasks(masks, p, m);
  Column<W> col;
  startColumn(col);
  const std::uint64_t lastBit = std::uint64_t{1} << ((m - 1) % 64);
  int score = m;
  for (int e = 0; e < len; ++e) {
    score += advanceColumn(col, masks.eq[masks.slotOf[line[e]]], lastBit, 0);
    if (score <= limit && e + 1 >= m &&
        globalDistance(masks, m, line + (e + 1 - m), m, limit) <= limit)
      return true;
  }
  return false;
}

int wordsFor(int m) {
  return (m + 63) / 64;
}

}  // namespace

int wildcardDistanceReference(std::string_view textIn, std::string_view patternIn, int limit) {
  const std::string_view textView = cut(textIn);
  const std::string_view patternView = cut(patternIn);
  const int n = static_cast<int>(textView.size());
  const int m = static_cast<int>(patternView.size());
  // Copies with the characters counted from 1, as unsigned bytes.
  unsigned char t[kMaxText + 1];
  unsigned char p[kMaxText + 1];
  if (n != 0) std::memcpy(t + 1, textView.data(), textView.size());
  if (m != 0) std::memcpy(p + 1, patternView.data(), patternView.size());
  auto literal = [](unsigned char c) { return c != '*' && c != '?'; };

  std::int16_t d[kMaxText + 1] = {};
  int best = 0;

  // Quick rejections: the first pattern characters find no partner among the
  // first text characters, where a limit of 0 or 1 would need one.
  if (limit == 0 && m >= 1 && n >= 1 && literal(p[1]) && p[1] != t[1]) best = kRejected;

  if (limit == 1 && m >= 2 && n >= 2 && literal(p[1]) && literal(p[2]) && p[1] != t[1] &&
      p[1] != t[2] && p[2] != t[1] && p[2] != t[2])
    best = kRejected;

  // Length test: literals and "?" each need a text character, and without "*"
  // every text character needs a pattern character, or cost 1 each.
  if (best <= limit) {
    int stars = 0;
    for (int j = 1; j <= m; ++j)
      if (p[j] == '*') ++stars;
    const int diff = m - stars - n;
    if (diff > limit)
      best = kRejected;
    else if (stars == 0 && diff < -limit)
      best = kRejected;
  }

  if (best <= limit) {
    if (m == 0) {
      for (int i = 0; i <= n; ++i) d[i] = static_cast<std::int16_t>(i);
    } else if (p[1] == '*') {
      for (int i = 0; i <= n; ++i) d[i] = 0;
    } else {
      int c = p[1] == '?' ? 0 : 1;
      d[0] = 1;
      best = 1;
      for (int i = 1; i <= n; ++i) {
        if (t[i] == p[1]) c = 0;
        d[i] = static_cast<std::int16_t>(i - 1 + c);
        if (d[i] < best) best = d[i];
      }
    }
  }

  // Row minima never fall from one row to the next: a row wholly above the
  // limit ends the computation.
  for (int j = 2; j <= m && best <= limit; ++j) {
    const unsigned char ch = p[j];
    const int sub = literal(ch) ? 1 : 0;
    const int gap = ch == '*' ? 0 : 1;
    int oldLeft = d[0];  // old D[i-1]
    d[0] = static_cast<std::int16_t>(d[0] + gap);
    best = d[0];
    for (int i = 1; i <= n; ++i) {
      const int oldHere = d[i];
      const int cost = t[i] == ch ? 0 : sub;
      int v = oldLeft + cost;
      if (oldHere + gap < v) v = oldHere + gap;
      if (d[i - 1] + gap < v) v = d[i - 1] + gap;
      d[i] = static_cast<std::int16_t>(v);
      if (v < best) best = v;
      oldLeft = oldHere;
    }
  }

  if (best > limit) return kRejected;
  if (d[n] > limit) return kRejected;
  return d[n];
}

int wildcardDistance(std::string_view textIn, std::string_view patternIn, int limit) {
  const std::string_view text = cut(textIn);
  const std::string_view pattern = cut(patternIn);
  if (hasStar(pattern)) return wildcardDistanceReference(text, pattern, limit);

  const int n = static_cast<int>(text.size());
  const int m = static_cast<int>(pattern.size());
  // Without "*" every character of the longer side beyond the shorter one costs 1.
  if (limit < 0 || m - n > limit || n - m > limit) return kRejected;
  if (m == 0) return n;

  const auto* t = reinterpret_cast<const unsigned char*>(text.data());
  const auto* p = reinterpret_cast<const unsigned char*>(pattern.data());
  switch (wordsFor(m)) {
    case 1:
      return fastDistance<1>(t, n, p, m, limit);
    case 2:
      return fastDistance<2>(t, n, p, m, limit);
    case 3:
      return fastDistance<3>(t, n, p, m, limit);
    default:
      return fastDistance<4>(t, n, p, m, limit);
  }
}

bool approxMatch(std::string_view textIn, std::string_view pattern) {
  const std::string_view text = cut(textIn);
  const int limit = limitFor(text.size());
  return wildcardDistance(text, pattern, limit) <= limit;
}

namespace {

bool windowsFind(std::string_view line, std::string_view pattern) {
  if (hasStar(pattern) || line.size() <= pattern.size()) return approxMatch(line, pattern);
  // Windows of no characters: each is empty and matches the empty pattern.
  if (pattern.empty()) return true;

  // Every window is as long as the pattern, so all share one limit.
  const int m = static_cast<int>(pattern.size());
  const int limit = limitFor(pattern.size());
  const auto* t = reinterpret_cast<const unsigned char*>(line.data());
  const auto* p = reinterpret_cast<const unsigned char*>(pattern.data());
  const int len = static_cast<int>(line.size());
  switch (wordsFor(m)) {
    case 1:
      return fastWindows<1>(t, len, p, m, limit);
    case 2:
      return fastWindows<2>(t, len, p, m, limit);
    case 3:
      return fastWindows<3>(t, len, p, m, limit);
    default:
      return fastWindows<4>(t, len, p, m, limit);
  }
}

// The last question and its answer: the TO test of a line often asks what
// its FROM test asked just before (-from X -to X).
struct LastFind {
  ShortText<255> line, pattern;
  bool known = false;
  bool answer = false;
};
LastFind lastFind;

}  // namespace

bool approxFind(std::string_view lineIn, std::string_view patternIn) {
  const std::string_view line = cut(lineIn);
  const std::string_view pattern = cut(patternIn);
  LastFind& last = lastFind;
  if (last.known && last.line.view() == line && last.pattern.view() == pattern) return last.answer;
  last.answer = windowsFind(line, pattern);
  last.line = line;
  last.pattern = pattern;
  last.known = true;
  return last.answer;
}

}  // namespace gleanor::search
