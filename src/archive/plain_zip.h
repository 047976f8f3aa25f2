// SPDX-License-Identifier: MIT
// ZIP archives of the plain kind that nearly every file list comes in, read by
// the program itself: stored and deflated members of up to kPlainMemberBytes,
// each inflated whole by libdeflate (about twice as fast as the streaming
// inflate of libarchive) and checked against its CRC. Whatever is not plain
// (another method, encryption, ZIP64, an extra field it does not know, a link,
// a large member, a header that disagrees with the directory, damage) it
// leaves to the libarchive road: the caller empties the directory and goes on
// there, so every doubtful case keeps the answer it had.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_file.h"

namespace gleanor::archive {

inline constexpr std::uint32_t kPlainMemberBytes = 1u << 20;

// Member names the stand-ins' tools are known to write unchanged: printable
// ASCII, "/" the only separator.
bool plainMemberName(std::string_view name);
// The name the stand-ins give a member: its last component; empty when it is
// none they keep ("", or hidden as ".X").
std::string_view keptMemberName(std::string_view name);

// The end record of a ZIP archive: the last one in its final 64 KiB.
struct ZipEnd {
  bool found = false;
  // The ZIP64 record holds the counts, or the archive spans disks: not plain,
  // and its directory size is not to be trusted.
  bool zip64OrSpanned = false;
  std::int64_t at = 0;
  std::uint16_t entries = 0;
  std::uint32_t directoryBytes = 0;
  std::uint32_t directoryOffset = 0;
  std::uint16_t commentBytes = 0;
};
ZipEnd findZipEnd(platform::ByteFile& archive, std::int64_t size);

struct PlainZipMember {
  std::string_view path;  // as the directory names it (a view into PlainZip::directory)
  std::string_view name;  // as the stand-in writes it: the last component
  std::uint32_t localOffset = 0;
  std::uint32_t compressed = 0;
  std::uint32_t size = 0;
  std::uint32_t crc = 0;
  std::uint16_t method = 0;  // 0 stored, 8 deflated
  std::uint16_t flags = 0;
  std::uint16_t dosTime = 0, dosDate = 0;
  std::int64_t modified = 0;
  std::uint32_t dataEnd = 0;  // where the next member or the directory begins
};

// The members of a plain archive, from its central directory.
struct PlainZip {
  bool plain = false;
  std::vector<char> directory;          // the central directory, which the names are views into
  std::vector<PlainZipMember> members;  // those the stand-in writes, in directory order
  std::uint64_t entries = 0;            // files it counts against the caps, written or not
  std::uint64_t bytes = 0;              // their declared sizes
};
PlainZip readPlainZipDirectory(platform::ByteFile& archive, std::int64_t size, const ZipEnd& end);

enum class PlainZipEnd { unpacked, notPlain, deadlinePassed, stopped };
// Writes the members into the private directory's staging area `area`; on
// notPlain and stopped what it wrote is still there.
PlainZipEnd unpackPlainZip(platform::ByteFile& archive, const PlainZip& zip, int area,
                           const std::atomic<bool>* stop,
                           std::chrono::steady_clock::time_point deadline);

}  // namespace gleanor::archive
