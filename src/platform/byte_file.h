// SPDX-License-Identifier: MIT
// Plain byte files (record size 1), used for the netmail body and packet.
// Unlike text files they act even while a result is pending; each failure
// becomes the pending result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace gleanor::platform {

struct ByteFile {
  int fd = -1;
  bool writable = false;
};

// Opens an existing plain file for reading only (anything else: result 5).
void openByteRead(ByteFile& file, std::string_view name);
// Opens an existing file for reading and writing.
void openByteUpdate(ByteFile& file, std::string_view name);
// Creates a new empty file for reading and writing; a file that exists already
// is left alone and the creation fails (code 5).
void createByte(ByteFile& file, std::string_view name);
void closeByte(ByteFile& file);
std::int64_t byteFileSize(ByteFile& file);
void seekByte(ByteFile& file, std::int64_t position);
// Cuts the file to `size` bytes (or extends it with zero bytes).
void truncateByte(ByteFile& file, std::int64_t size);
// Reads up to `size` bytes; returns how many were read (0 at the end or on error).
std::size_t readBytes(ByteFile& file, void* buffer, std::size_t size);
void writeBytes(ByteFile& file, const void* data, std::size_t size);
bool atEndByte(ByteFile& file);

}  // namespace gleanor::platform
