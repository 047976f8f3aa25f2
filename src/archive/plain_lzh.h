// SPDX-License-Identifier: MIT
// LZH archives of the plain kind that FidoNet file lists come in, read by the
// program itself: stored (-lh0-) and static Huffman members (-lh5-, -lh6-,
// -lh7-) of header levels 0, 1 and 2, decoded through a window and a 64 KiB
// block (memory does not grow with a member's size) and checked against their
// CRC-16, several times faster than the libarchive decoder. Whatever is not
// plain (another method, a path with folders, a link, an extended header or an
// OS it does not know, names that meet when case is folded, damage of any kind)
// it leaves to the libarchive road: the caller empties the directory and goes
// on there, so every doubtful case keeps the answer it had.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_file.h"

namespace gleanor::archive {

// A member name with its ASCII letters in upper case: lhasa writes the names
// of DOS archives in lower case, so that two that meet so land in one file.
std::string foldedCase(std::string_view name);

struct PlainLzhMember {
  std::string name;         // as the header stores it; the stand-in writes it so
  std::int64_t dataAt = 0;  // where its packed bytes begin
  std::uint32_t packed = 0;
  std::uint32_t size = 0;
  std::uint16_t crc = 0;
  char method = '0';  // the digit of -lhN-
  std::int64_t modified = 0;
};

// The members of a plain archive, from a walk over its headers.
struct PlainLzh {
  bool plain = false;
  std::vector<PlainLzhMember> members;  // those the stand-in writes, in archive order
  std::uint64_t entries = 0;            // files it counts against the caps, written or not
  std::uint64_t bytes = 0;              // their declared sizes
};
// Reads every header, seeking past the members' data. An archive of more than
// `mostEntries` files is not plain: the walk stops there.
PlainLzh readPlainLzhHeaders(platform::ByteFile& archive, std::int64_t size,
                             std::uint64_t mostEntries);

enum class PlainLzhEnd { unpacked, notPlain, deadlinePassed, stopped };
// Writes the members into the private directory's staging area `area`; on
// notPlain and stopped what it wrote is still there.
PlainLzhEnd unpackPlainLzh(platform::ByteFile& archive, const PlainLzh& lzh, int area,
                           const std::atomic<bool>* stop,
                           std::chrono::steady_clock::time_point deadline);

}  // namespace gleanor::archive
