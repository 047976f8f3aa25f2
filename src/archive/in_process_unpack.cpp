// SPDX-License-Identifier: MIT
// In-process unpacking (see in_process_unpack.h). The archive is read through
// the platform's byte files and every member is written through the private
// directory's own calls, so libarchive never opens or writes a file itself.
// Members stream through one buffer: memory does not grow with their size.
// libarchive is called through the table of libarchive_calls.h, loaded only
// when an archive gets this far.
#include "archive/in_process_unpack.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "archive/libarchive_calls.h"
#include "archive/plain_lzh.h"
#include "archive/plain_zip.h"
#include "platform/byte_file.h"
#include "platform/io_result.h"
#include "platform/private_dir.h"

namespace gleanor::archive {

namespace {

constexpr std::size_t kBlock = 64 * 1024;
// A ZIP central directory is held whole by libarchive: a larger one is left
// to the packer, which bounds it by the caps.
constexpr std::uint32_t kMostDirectoryBytes = 2u << 20;
// An unpack ahead runs beside another: it takes less, so that the two stay
// within the memory one large unpack needs. libarchive holds about three
// times a ZIP directory; the LZH reader keeps a name per member.
constexpr std::uint32_t kMostDirectoryBytesAhead = 256u << 10;
constexpr std::uint64_t kMostMembersAhead = 2000;
constexpr std::uint32_t kNoDirectory = 0xFFFFFFFF;
// What the packer's staging directory adds to the bytes the cap counts, at
// most: the directory itself and an entry for each of its files.
constexpr std::uint64_t kStagingBytes = 4096;
constexpr std::uint64_t kStagingBytesPerFile = 300;

using Clock = std::chrono::steady_clock;

// Files and bytes that stay clear of the caps by the margin the packer's
// staging directory needs: the count of either road then decides alike.
bool withinCapMargin(std::uint64_t entries, std::uint64_t bytes,
                     const platform::UnpackLimits& limits) {
  return entries <= limits.maxFiles && bytes <= limits.maxBytes &&
         bytes + kStagingBytes + kStagingBytesPerFile * entries <= limits.maxBytes;
}

// The archive as libarchive reads it: the platform's byte file behind the
// callbacks, one block at a time.
struct Source {
  platform::ByteFile file;
  std::int64_t size = 0;
  std::int64_t position = 0;
  bool failed = false;
  char block[kBlock];
};

la_ssize_t readBlock(struct archive*, void* data, const void** block) {
  auto* source = static_cast<Source*>(data);
  std::size_t got = platform::readBytes(source->file, source->block, sizeof source->block);
  if (platform::fetchIoResult() != 0) {
    source->failed = true;
    return -1;
  }
  source->position += static_cast<std::int64_t>(got);
  *block = source->block;
  return static_cast<la_ssize_t>(got);
}

la_int64_t seekTo(struct archive*, void* data, la_int64_t offset, int whence) {
  auto* source = static_cast<Source*>(data);
  std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? source->position : source->size;
  std::int64_t target = base + offset;
  if (target < 0 || target > source->size) return ARCHIVE_FATAL;
  platform::seekByte(source->file, target);
  if (platform::fetchIoResult() != 0) {
    source->failed = true;
    return ARCHIVE_FATAL;
  }
  source->position = target;
  return target;
}

// unzip reads more methods than these, libarchive others: only the common
// ones are taken here, the rest are the packer's.
bool zipMethodIsCommon(const LibarchiveCalls& la, struct archive* reader) {
  const char* format = la.archive_format_name(reader);
  std::string_view name = format != nullptr ? format : "";
  return name == "ZIP 1.0 (uncompressed)" || name == "ZIP 2.0 (deflation)";
}

class Unpacker {
 public:
  Unpacker(const LibarchiveCalls& la, InProcessFormat format, const platform::UnpackLimits& limits,
           int area, const std::atomic<bool>* stop, Clock::time_point deadline)
      : la_(la), format_(format), limits_(limits), area_(area), stop_(stop), deadline_(deadline) {}

  InProcessEnd run(struct archive* reader) {
    for (;;) {
      struct archive_entry* entry = nullptr;
      int status = la_.archive_read_next_header(reader, &entry);
      // Near a cap the packer's own count (its staging directory too) decides.
      if (status == ARCHIVE_EOF)
        return written_ > 0 && withinMargin() ? InProcessEnd::unpacked : InProcessEnd::leftToPacker;
      if (status != ARCHIVE_OK || stopped()) return InProcessEnd::leftToPacker;
      if (Clock::now() >= deadline_) return InProcessEnd::deadlinePassed;
      InProcessEnd end = InProcessEnd::unpacked;
      if (!takeMember(reader, entry, end)) return end;
    }
  }

 private:
  // False when the road ends here, with `end` saying how.
  bool takeMember(struct archive* reader, struct archive_entry* entry, InProcessEnd& end) {
    end = InProcessEnd::leftToPacker;
    const char* path = la_.archive_entry_pathname(entry);
    std::string_view name = path != nullptr ? path : "";
    if (!plainMemberName(name) || la_.archive_entry_hardlink(entry) != nullptr ||
        la_.archive_entry_is_encrypted(entry))
      return false;
    bool zip = format_ == InProcessFormat::zip;
    if (zip && !zipMethodIsCommon(la_, reader)) return false;
    mode_t type = la_.archive_entry_filetype(entry);
    bool slashed = name.back() == '/';
    if (type == AE_IFDIR)
      return !zip || slashed;  // a directory marked so only by its mode: the packer's
    if (type != AE_IFREG && type != AE_IFLNK) return false;
    if (slashed) return false;

    // Every entry the tool would write counts against the caps, kept or not.
    ++entries_;
    std::uint64_t declared = la_.archive_entry_size_is_set(entry)
                                 ? static_cast<std::uint64_t>(la_.archive_entry_size(entry))
                                 : 0;
    std::string_view base = keptMemberName(name);
    if (type == AE_IFLNK || base.empty()) {
      bytes_ += declared;
      if (overCap()) return capEnd(end);
      return la_.archive_read_data_skip(reader) == ARCHIVE_OK;
    }
    // lhasa writes names of DOS archives in lower case, and the stand-in
    // unpacks such an archive member by member when two names then meet.
    if (!zip && !foldedNames_.insert(foldedCase(base)).second) return false;
    if (stop_ != nullptr && entries_ > kMostMembersAhead) {
      end = InProcessEnd::notTakenAhead;
      return false;
    }
    if (overCap()) return capEnd(end);
    return copyMember(reader, entry, std::string(base), end);
  }

  // Passed when the files in the directory pass the cap too (overwritten
  // members count no more), otherwise the packer's count decides.
  bool capEnd(InProcessEnd& end) const {
    platform::DirectoryUsage usage =
        platform::measurePrivateDirectory(limits_.maxBytes, limits_.maxFiles, area_);
    end = usage.bytes > limits_.maxBytes || usage.files > limits_.maxFiles
              ? InProcessEnd::capPassed
              : InProcessEnd::leftToPacker;
    return false;
  }

  bool stopped() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }

  bool overCap() const { return entries_ > limits_.maxFiles || bytes_ > limits_.maxBytes; }

  bool withinMargin() const { return withinCapMargin(entries_, bytes_, limits_); }

  bool copyMember(struct archive* reader, struct archive_entry* entry, const std::string& name,
                  InProcessEnd& end) {
    platform::PrivateFileOut out;
    if (platform::createPrivateFile(out, name, area_) != 0) return false;
    for (;;) {
      la_ssize_t got = la_.archive_read_data(reader, buffer_.get(), kBlock);
      if (got == 0) break;
      if (got < 0 || stopped() ||
          platform::writePrivateFile(out, buffer_.get(), static_cast<std::size_t>(got)) != 0) {
        platform::abandonPrivateFile(out);
        return false;
      }
      bytes_ += static_cast<std::uint64_t>(got);
      if (overCap()) {
        platform::abandonPrivateFile(out);
        return capEnd(end);
      }
      if (Clock::now() >= deadline_) {
        platform::abandonPrivateFile(out);
        end = InProcessEnd::deadlinePassed;
        return false;
      }
    }
    std::int64_t modified =
        la_.archive_entry_mtime_is_set(entry) ? la_.archive_entry_mtime(entry) : 0;
    if (platform::finishPrivateFile(out, modified) != 0) return false;
    ++written_;
    return true;
  }

  const LibarchiveCalls& la_;
  InProcessFormat format_;
  const platform::UnpackLimits& limits_;
  int area_;
  const std::atomic<bool>* stop_;
  Clock::time_point deadline_;
  std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kBlock);
  std::uint64_t entries_ = 0;
  std::uint64_t bytes_ = 0;
  std::uint64_t written_ = 0;
  std::set<std::string> foldedNames_;
};

// What the program's own reader made of a plain archive: true when the
// unpack ends with it (`end` says how); false when it doubted the archive
// and emptied the directory for libarchive to read it from the start.
template <typename OwnEnd>
bool ownReaderEnded(OwnEnd result, int area, InProcessEnd& end) {
  switch (result) {
    case OwnEnd::unpacked:
      end = InProcessEnd::unpacked;
      return true;
    case OwnEnd::deadlinePassed:
      end = InProcessEnd::deadlinePassed;
      return true;
    case OwnEnd::stopped:
      return true;
    case OwnEnd::notPlain:
      break;
  }
  platform::emptyPrivateDirectory(area);
  return false;
}

// Back to the archive's start, where libarchive begins.
bool rewound(Source& source) {
  platform::seekByte(source.file, 0);
  source.position = 0;
  return platform::fetchIoResult() == 0;
}

}  // namespace

InProcessEnd unpackInProcess(std::string_view archive, InProcessFormat format,
                             const platform::UnpackLimits& limits) {
  if (format == InProcessFormat::none) return InProcessEnd::leftToPacker;
  platform::ByteFile file;
  platform::openByteRead(file, archive);
  if (platform::fetchIoResult() != 0) return InProcessEnd::leftToPacker;
  return unpackOpenedInProcess(file, format, limits, 0, nullptr);
}

InProcessEnd unpackOpenedInProcess(platform::ByteFile& archive, InProcessFormat format,
                                   const platform::UnpackLimits& limits, int area,
                                   const std::atomic<bool>* stop) {
  // Each unpack has its own source: two may run at once on different threads.
  auto source = std::make_unique<Source>();
  source->file = archive;
  archive = platform::ByteFile{};
  source->size = platform::byteFileSize(source->file);
  InProcessEnd end = InProcessEnd::leftToPacker;
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(limits.seconds);
  bool readable = format != InProcessFormat::none && platform::fetchIoResult() == 0;
  if (readable && format == InProcessFormat::zip) {
    ZipEnd zipEnd = findZipEnd(source->file, source->size);
    std::uint32_t directory =
        zipEnd.found && !zipEnd.zip64OrSpanned ? zipEnd.directoryBytes : kNoDirectory;
    readable = directory <= kMostDirectoryBytes;
    if (readable && stop != nullptr && directory > kMostDirectoryBytesAhead) {
      readable = false;
      end = InProcessEnd::notTakenAhead;
    }
    // The plain archive by the program's own reader; anything else, and
    // anything it doubts, by libarchive from the start.
    PlainZip zip;
    if (readable) zip = readPlainZipDirectory(source->file, source->size, zipEnd);
    if (zip.plain && withinCapMargin(zip.entries, zip.bytes, limits))
      readable =
          !ownReaderEnded(unpackPlainZip(source->file, zip, area, stop, deadline), area, end);
    readable = readable && rewound(*source);
  }
  if (readable && format == InProcessFormat::lzh) {
    // The same for plain LZH archives. An unpack ahead leaves an archive of
    // many members to libarchive, which does not take it.
    std::uint64_t mostEntries =
        stop != nullptr ? std::min(limits.maxFiles, kMostMembersAhead) : limits.maxFiles;
    PlainLzh lzh = readPlainLzhHeaders(source->file, source->size, mostEntries);
    if (lzh.plain && withinCapMargin(lzh.entries, lzh.bytes, limits))
      readable =
          !ownReaderEnded(unpackPlainLzh(source->file, lzh, area, stop, deadline), area, end);
    readable = readable && rewound(*source);
  }
  // Without a loadable libarchive the archive stays the packer's, as any
  // archive this road does not take.
  const LibarchiveCalls* la = readable ? libarchiveCalls() : nullptr;
  // No memory for a reader leaves the archive to the packer as well.
  struct archive* reader = la != nullptr ? la->archive_read_new() : nullptr;
  if (reader != nullptr) {
    if (format == InProcessFormat::zip)
      la->archive_read_support_format_zip_seekable(reader);
    else
      la->archive_read_support_format_lha(reader);
    la->archive_read_set_read_callback(reader, readBlock);
    la->archive_read_set_seek_callback(reader, seekTo);
    la->archive_read_set_callback_data(reader, source.get());
    if (la->archive_read_open1(reader) == ARCHIVE_OK) {
      Unpacker unpacker(*la, format, limits, area, stop, deadline);
      end = unpacker.run(reader);
    }
    la->archive_read_free(reader);
  }
  platform::closeByte(source->file);
  platform::fetchIoResult();
  if (stop != nullptr && stop->load()) end = InProcessEnd::leftToPacker;
  if (end == InProcessEnd::leftToPacker || end == InProcessEnd::notTakenAhead)
    platform::emptyPrivateDirectory(area);
  return end;
}

}  // namespace gleanor::archive
