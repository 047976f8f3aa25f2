// SPDX-License-Identifier: MIT
// The fields of an archive's headers: little-endian numbers, and bytes read
// at a position of the archive through the platform's byte files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/byte_file.h"
#include "platform/io_result.h"

namespace gleanor::archive {

inline std::uint32_t little(const unsigned char* at, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

// False unless all `size` bytes at `position` were read.
inline bool readAt(platform::ByteFile& file, std::int64_t position, void* buffer,
                   std::size_t size) {
  platform::seekByte(file, position);
  std::size_t got = platform::readBytes(file, buffer, size);
  return platform::fetchIoResult() == 0 && got == size;
}

}  // namespace gleanor::archive
