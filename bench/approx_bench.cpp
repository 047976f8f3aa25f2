// SPDX-License-Identifier: MIT
// Times the approximate window search over file-list lines: the plain window
// loop over the row algorithm against approxFind, for a few 8-character
// patterns. Both must find the same lines; the program says so and exits 1 if not.
//
// Build and run (not part of the CMake build):
//   g++ -std=c++20 -O2 -I src bench/approx_bench.cpp src/search/approx_match.cpp -o
//   /tmp/approx_bench /tmp/approx_bench ../shared/real-lists [megabytes]
// The lines come from the file lists in the given folder, folded to upper case
// as with the no-case option, each cut to 255 bytes, repeated up to the size asked.

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "search/approx_match.h"

namespace {

using gleanor::search::approxFind;
using gleanor::search::wildcardDistanceReference;

bool matchReference(std::string_view text, std::string_view pattern) {
  const int limit = static_cast<int>(text.size() * 3 / 7);
  return wildcardDistanceReference(text, pattern, limit) <= limit;
}

bool findReference(std::string_view line, std::string_view pattern) {
  if (pattern.find('*') != std::string_view::npos || line.size() <= pattern.size())
    return matchReference(line, pattern);
  for (std::size_t w = 0; w + pattern.size() <= line.size(); ++w)
    if (matchReference(line.substr(w, pattern.size()), pattern)) return true;
  return false;
}

std::vector<std::string> readLines(const std::filesystem::path& folder, std::size_t wantBytes) {
  std::vector<std::string> base;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.path().extension() == ".md") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > 255) line.resize(255);
      for (char& c : line)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      base.push_back(line);
    }
  }
  std::vector<std::string> lines;
  std::size_t bytes = 0;
  while (!base.empty() && bytes < wantBytes) {
    for (const std::string& l : base) {
      lines.push_back(l);
      bytes += l.size() + 1;
    }
  }
  return lines;
}

template <typename Find>
double timeIt(const std::vector<std::string>& lines, std::string_view pattern, Find find,
              long& hits) {
  // Processor time, not wall time: the numbers hold on a busy machine too.
  const std::clock_t start = std::clock();
  hits = 0;
  for (const std::string& l : lines) hits += find(l, pattern) ? 1 : 0;
  return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

}  // namespace

int main(int argc, char** argv) {
  const char* folder = argc > 1 ? argv[1] : "../shared/real-lists";
  const double megabytes = argc > 2 ? std::atof(argv[2]) : 4.0;
  const std::vector<std::string> lines =
      readLines(folder, static_cast<std::size_t>(megabytes * 1024 * 1024));
  std::size_t bytes = 0;
  for (const std::string& l : lines) bytes += l.size() + 1;
  std::printf("%zu lines, %.1f MB\n", lines.size(), static_cast<double>(bytes) / (1024 * 1024));
  if (lines.empty()) return 1;

  const char* patterns[] = {"TERMINAL", "WORDSTAR", "KERM?T22", "ZMODEM", "*.LBR*"};
  bool same = true;
  for (const char* pattern : patterns) {
    long refHits = 0, fastHits = 0;
    const double ref = timeIt(lines, pattern, findReference, refHits);
    const double fast = timeIt(lines, pattern, approxFind, fastHits);
    std::printf(
        "%-10s reference %8.3f s (%6.1f MB/s)  fast %7.3f s (%7.1f MB/s)  x%.1f  hits %ld/%ld\n",
        pattern, ref, static_cast<double>(bytes) / ref / 1048576, fast,
        static_cast<double>(bytes) / fast / 1048576, ref / fast, refHits, fastHits);
    same = same && refHits == fastHits;
  }
  if (!same) std::printf("MISMATCH between reference and fast road\n");
  return same ? 0 : 1;
}
