// SPDX-License-Identifier: MIT
// The unpack limits that the environment gives (see child_process.h).
#include <cstdint>
#include <string_view>

#include "platform/child_process.h"
#include "platform/system.h"

namespace gleanor::platform {

namespace {

// A decimal number of at least 1 and at most `most`; 0 for anything else.
std::uint64_t positiveNumber(std::string_view text, std::uint64_t most) {
  // Nineteen digits at most, leading zeros included: even 9999999999999999999 is below 2^64, so
  // the sum below cannot wrap.
  if (text.empty() || text.size() > 19) return 0;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // A number above `most` is refused, not lowered to it, so the caller falls back just as for
  // "abc" or "0".
  return value >= 1 && value <= most ? value : 0;
}

std::uint64_t limitFromEnvironment(std::string_view name, std::uint64_t most,
                                   std::uint64_t fallback) {
  std::uint64_t value = positiveNumber(getEnv(name), most);
  return value != 0 ? value : fallback;
}

}  // namespace

UnpackLimits unpackLimitsFromEnvironment() {
  UnpackLimits limits;
  limits.maxBytes =
      limitFromEnvironment("GLEANOR_UNPACK_MAX_BYTES", std::uint64_t{1} << 50, kDefaultMaxBytes);
  limits.maxFiles =
      limitFromEnvironment("GLEANOR_UNPACK_MAX_FILES", std::uint64_t{1} << 32, kDefaultMaxFiles);
  // 604800 seconds, which fits an int, so the cast below loses nothing of a number read from the
  // environment.
  constexpr std::uint64_t kMostSeconds = 7 * 24 * 3600;
  // Read first because it is the fallback for GLEANOR_UNPACK_SECONDS: with 600 here and that one
  // unset or malformed, the limit is 600.
  std::uint64_t older =
      limitFromEnvironment("GLEANOR_PACKER_TIMEOUT", kMostSeconds, kDefaultSeconds);
  limits.seconds =
      static_cast<int>(limitFromEnvironment("GLEANOR_UNPACK_SECONDS", kMostSeconds, older));
  return limits;
}

}  // namespace gleanor::platform
