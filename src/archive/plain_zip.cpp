// SPDX-License-Identifier: MIT
// The plain ZIP reader (see plain_zip.h). It reads through the platform's
// byte files and writes through the private directory's own calls; its
// buffers are held per thread and never grow beyond two members' worth.
#include "archive/plain_zip.h"

#include <libdeflate.h>

#include <algorithm>
#include <memory>
#include <set>

#include "archive/byte_fields.h"
#include "platform/io_result.h"
#include "platform/private_dir.h"
#include "platform/system.h"

namespace gleanor::archive {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::size_t kEndBytes = 22;
constexpr std::size_t kCentralBytes = 46;
constexpr std::size_t kLocalBytes = 30;
// Encrypted, strongly encrypted, or with a masked directory: never plain.
constexpr std::uint16_t kSecretFlags = 0x0001 | 0x0040 | 0x2000;
// The data descriptor behind the member: its header may leave CRC and sizes 0.
constexpr std::uint16_t kDescriptorFlag = 0x0008;
// A deflated member can be a little larger than what it holds.
constexpr std::uint32_t kMostCompressedBytes = kPlainMemberBytes + 1024;

// Extra fields a plain archive may carry: the extended time (its modification
// time dates the member) and the two Unix owner fields (not used here).
constexpr std::uint16_t kExtendedTime = 0x5455;
constexpr std::uint16_t kUnixOwner = 0x7875;
constexpr std::uint16_t kUnixOwnerOld = 0x7855;

// Hosts whose attributes say file or directory as Info-ZIP writes them.
constexpr unsigned kHostDos = 0;
constexpr unsigned kHostUnix = 3;
constexpr std::uint32_t kUnixTypeMask = 0170000;
constexpr std::uint32_t kUnixRegular = 0100000;
constexpr std::uint32_t kUnixDirectory = 0040000;
constexpr std::uint32_t kDosDirectory = 0x10;

// The member's time from its extra fields: false when one is not plain; the
// extended time replaces the packed date-time when it holds one.
bool timeFromExtra(const unsigned char* extra, std::size_t size, std::int64_t& modified) {
  std::size_t at = 0;
  while (at < size) {
    if (size - at < 4) return false;
    std::uint32_t id = little(extra + at, 2);
    std::size_t length = little(extra + at + 2, 2);
    at += 4;
    if (length > size - at) return false;
    if (id == kExtendedTime) {
      if (length >= 5 && (extra[at] & 1) != 0) {
        std::uint32_t seconds = little(extra + at + 1, 4);
        if (seconds >= 0x80000000u) return false;  // readers differ on times before 1970
        modified = seconds;
      }
    } else if (id != kUnixOwner && id != kUnixOwnerOld) {
      return false;
    }
    at += length;
  }
  return true;
}

// The buffers of one thread: the deflated bytes and what they inflate to.
struct Inflater {
  libdeflate_decompressor* decompressor = nullptr;
  std::unique_ptr<unsigned char[]> in;
  std::unique_ptr<unsigned char[]> out;

  ~Inflater() {
    if (decompressor != nullptr) libdeflate_free_decompressor(decompressor);
  }
  bool ready() {
    if (decompressor == nullptr) decompressor = libdeflate_alloc_decompressor();
    if (!in)
      in = std::make_unique_for_overwrite<unsigned char[]>(kLocalBytes + 2 * 65535 +
                                                           kMostCompressedBytes);
    if (!out) out = std::make_unique_for_overwrite<unsigned char[]>(kPlainMemberBytes);
    return decompressor != nullptr;
  }
};
thread_local Inflater inflater;

// Reads, inflates and checks one member; the view holds its bytes.
bool inflateMember(platform::ByteFile& archive, const PlainZipMember& member,
                   std::string_view& bytes) {
  unsigned char* in = inflater.in.get();
  if (!readAt(archive, member.localOffset, in, kLocalBytes)) return false;
  std::size_t nameBytes = little(in + 26, 2);
  std::size_t extraBytes = little(in + 28, 2);
  std::uint16_t flags = static_cast<std::uint16_t>(little(in + 6, 2));
  if (little(in, 4) != kLocalSignature || little(in + 8, 2) != member.method ||
      (flags & kSecretFlags) != 0 || little(in + 10, 2) != member.dosTime ||
      little(in + 12, 2) != member.dosDate)
    return false;
  // Sizes and CRC as the directory has them; a member with a data descriptor
  // may leave any of them 0 in its header.
  bool described = (flags & kDescriptorFlag) != 0;
  auto agrees = [&](int at, std::uint32_t value) {
    std::uint32_t here = little(in + at, 4);
    return here == value || (described && here == 0);
  };
  if (!agrees(14, member.crc) || !agrees(18, member.compressed) || !agrees(22, member.size))
    return false;
  std::uint64_t dataStart =
      std::uint64_t{member.localOffset} + kLocalBytes + nameBytes + extraBytes;
  if (dataStart + member.compressed > member.dataEnd) return false;
  std::size_t rest = nameBytes + extraBytes + member.compressed;
  if (!readAt(archive, static_cast<std::int64_t>(member.localOffset + kLocalBytes), in, rest))
    return false;
  // The header must name and date the member as the directory does.
  std::string_view localName(reinterpret_cast<const char*>(in), nameBytes);
  if (localName != member.path) return false;
  std::int64_t modified =
      platform::secondsOfLocalPackedTime(std::uint32_t{member.dosDate} << 16 | member.dosTime);
  if (!timeFromExtra(in + nameBytes, extraBytes, modified) || modified != member.modified)
    return false;

  const unsigned char* data = in + nameBytes + extraBytes;
  const unsigned char* plainBytes = data;
  if (member.method == 8) {
    std::size_t usedIn = 0, madeOut = 0;
    if (libdeflate_deflate_decompress_ex(inflater.decompressor, data, member.compressed,
                                         inflater.out.get(), member.size, &usedIn,
                                         &madeOut) != LIBDEFLATE_SUCCESS ||
        usedIn != member.compressed || madeOut != member.size)
      return false;
    plainBytes = inflater.out.get();
  }
  if (libdeflate_crc32(0, plainBytes, member.size) != member.crc) return false;
  bytes = std::string_view(reinterpret_cast<const char*>(plainBytes), member.size);
  return true;
}

}  // namespace

bool plainMemberName(std::string_view name) {
  for (char c : name)
    if (c < 0x20 || c > 0x7E || c == '\\' || c == ':') return false;
  return !name.empty();
}

std::string_view keptMemberName(std::string_view name) {
  std::size_t slash = name.rfind('/');
  std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  return base.empty() || base.front() == '.' ? std::string_view() : base;
}

ZipEnd findZipEnd(platform::ByteFile& archive, std::int64_t size) {
  ZipEnd end;
  // Nearly every archive ends with its end record and no comment: one small
  // read finds it; otherwise the last 64 KiB are searched from the back.
  constexpr std::int64_t kTail = 65535 + kEndBytes;
  std::string tail;
  std::int64_t from = 0;
  for (std::int64_t want : {static_cast<std::int64_t>(kEndBytes), kTail}) {
    from = size > want ? size - want : 0;
    tail.resize(static_cast<std::size_t>(size - from));
    bool read = readAt(archive, from, tail.data(), tail.size());
    platform::seekByte(archive, 0);
    if (platform::fetchIoResult() != 0 || !read) return end;
    if (tail.size() >= kEndBytes &&
        little(reinterpret_cast<const unsigned char*>(tail.data()), 4) == kEndSignature &&
        little(reinterpret_cast<const unsigned char*>(tail.data()) + 20, 2) == 0)
      break;
  }
  for (std::size_t at = tail.size() >= kEndBytes ? tail.size() - kEndBytes + 1 : 0; at-- > 0;) {
    const auto* record = reinterpret_cast<const unsigned char*>(tail.data() + at);
    if (little(record, 4) != kEndSignature) continue;
    end.found = true;
    end.at = from + static_cast<std::int64_t>(at);
    end.entries = static_cast<std::uint16_t>(little(record + 10, 2));
    end.zip64OrSpanned = end.entries == 0xFFFF;
    end.directoryBytes = little(record + 12, 4);
    end.directoryOffset = little(record + 16, 4);
    end.commentBytes = static_cast<std::uint16_t>(little(record + 20, 2));
    // A disk number, or counts that differ between this disk and all: not plain.
    if (little(record + 4, 2) != 0 || little(record + 6, 2) != 0 ||
        little(record + 8, 2) != end.entries)
      end.zip64OrSpanned = true;
    return end;
  }
  return end;
}

PlainZip readPlainZipDirectory(platform::ByteFile& archive, std::int64_t size, const ZipEnd& end) {
  PlainZip zip;
  // Nothing in front of the archive, nothing between directory and end record,
  // nothing behind the comment.
  if (!end.found || end.zip64OrSpanned || end.entries == 0 ||
      std::int64_t{end.directoryOffset} + end.directoryBytes != end.at ||
      end.at + static_cast<std::int64_t>(kEndBytes) + end.commentBytes != size)
    return zip;
  std::vector<char>& directory = zip.directory;
  directory.assign(end.directoryBytes, '\0');
  if (!readAt(archive, end.directoryOffset, directory.data(), directory.size())) return zip;
  const auto* bytes = reinterpret_cast<const unsigned char*>(directory.data());
  std::vector<std::uint32_t> starts;
  std::set<std::string_view> names;
  std::size_t at = 0;
  for (std::uint32_t k = 0; k < end.entries; ++k) {
    if (directory.size() - at < kCentralBytes) return zip;
    const unsigned char* entry = bytes + at;
    std::size_t nameBytes = little(entry + 28, 2);
    std::size_t extraBytes = little(entry + 30, 2);
    std::size_t commentBytes = little(entry + 32, 2);
    if (little(entry, 4) != kCentralSignature ||
        directory.size() - at - kCentralBytes < nameBytes + extraBytes + commentBytes)
      return zip;
    std::string_view name(reinterpret_cast<const char*>(entry + kCentralBytes), nameBytes);
    PlainZipMember member;
    member.flags = static_cast<std::uint16_t>(little(entry + 8, 2));
    member.method = static_cast<std::uint16_t>(little(entry + 10, 2));
    member.dosTime = static_cast<std::uint16_t>(little(entry + 12, 2));
    member.dosDate = static_cast<std::uint16_t>(little(entry + 14, 2));
    member.crc = little(entry + 16, 4);
    member.compressed = little(entry + 20, 4);
    member.size = little(entry + 24, 4);
    member.localOffset = little(entry + 42, 4);
    unsigned host = entry[5];
    std::uint32_t attributes = little(entry + 38, 4);
    if (!plainMemberName(name) || (member.flags & kSecretFlags) != 0 ||
        (member.method != 0 && member.method != 8) ||
        (member.method == 0 && member.compressed != member.size) || little(entry + 34, 2) != 0 ||
        member.localOffset >= end.directoryOffset)
      return zip;
    starts.push_back(member.localOffset);
    at += kCentralBytes + nameBytes + extraBytes + commentBytes;

    // A directory is passed over when its name says so as well.
    bool slashed = name.back() == '/';
    bool isDirectory = host == kHostUnix  ? ((attributes >> 16) & kUnixTypeMask) == kUnixDirectory
                       : host == kHostDos ? (attributes & kDosDirectory) != 0
                                          : false;
    bool isFile = host == kHostUnix ? ((attributes >> 16) & kUnixTypeMask) == kUnixRegular
                                    : host == kHostDos && !isDirectory;
    if (isDirectory && slashed) continue;
    if (!isFile || slashed) return zip;

    ++zip.entries;
    zip.bytes += member.size;
    std::string_view kept = keptMemberName(name);
    if (kept.empty()) continue;
    // A second member of the same name replaces the first: the packer's way.
    if (!names.insert(kept).second || member.size > kPlainMemberBytes ||
        member.compressed > kMostCompressedBytes)
      return zip;
    member.modified =
        platform::secondsOfLocalPackedTime(std::uint32_t{member.dosDate} << 16 | member.dosTime);
    if (!timeFromExtra(entry + kCentralBytes + nameBytes, extraBytes, member.modified)) return zip;
    member.path = name;
    member.name = kept;
    zip.members.push_back(std::move(member));
  }
  if (at != directory.size() || zip.members.empty()) return zip;

  // Members may not overlap: each one's data ends before the next begins.
  std::sort(starts.begin(), starts.end());
  for (PlainZipMember& member : zip.members) {
    auto next = std::upper_bound(starts.begin(), starts.end(), member.localOffset);
    member.dataEnd = next == starts.end() ? end.directoryOffset : *next;
  }
  if (std::adjacent_find(starts.begin(), starts.end()) != starts.end()) return zip;
  zip.plain = true;
  return zip;
}

PlainZipEnd unpackPlainZip(platform::ByteFile& archive, const PlainZip& zip, int area,
                           const std::atomic<bool>* stop,
                           std::chrono::steady_clock::time_point deadline) {
  if (!zip.plain || !inflater.ready()) return PlainZipEnd::notPlain;
  for (const PlainZipMember& member : zip.members) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return PlainZipEnd::stopped;
    if (std::chrono::steady_clock::now() >= deadline) return PlainZipEnd::deadlinePassed;
    std::string_view bytes;
    if (!inflateMember(archive, member, bytes)) return PlainZipEnd::notPlain;
    platform::PrivateFileOut out;
    if (platform::createPrivateFile(out, member.name, area) != 0) return PlainZipEnd::notPlain;
    if (platform::writePrivateFile(out, bytes.data(), bytes.size()) != 0) {
      platform::abandonPrivateFile(out);
      return PlainZipEnd::notPlain;
    }
    if (platform::finishPrivateFile(out, member.modified) != 0) return PlainZipEnd::notPlain;
  }
  return PlainZipEnd::unpacked;
}

}  // namespace gleanor::archive
