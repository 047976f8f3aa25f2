// SPDX-License-Identifier: MIT
// The packer stand-ins. Each tool unpacks into a fresh private staging
// directory; only plain files come out of it, under their base names, into
// the current directory. So no member name, link or directory in an archive
// can make a file appear anywhere else, and the walk sees only flat files.
// An archive that is cut short, holds an encrypted member, or that the tool
// cannot unpack whole is a failure: nothing of it is handed on.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/short_text.h"
#include "dosbin/archive_listing.h"
#include "dosbin/standins.h"
#include "platform/byte_file.h"
#include "platform/child_process.h"
#include "platform/console.h"
#include "platform/io_result.h"
#include "platform/paths.h"
#include "platform/standin_host.h"
#include "platform/system.h"

namespace gleanor::dosbin {

namespace {

constexpr std::size_t kMaxListingBytes = 64u << 20;

struct Tool {
  std::string_view program;
  std::string_view package;
};

// One deadline for all the tools a stand-in runs for an archive.
struct Deadline {
  std::chrono::steady_clock::time_point at;
  // What is left of it (at least 1 ms, so that 0 never means "no limit").
  int leftMs() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        at - std::chrono::steady_clock::now());
    return left.count() < 1 ? 1 : static_cast<int>(std::min<long long>(left.count(), 1LL << 30));
  }
};

void complain(std::string_view role, std::string_view text) {
  std::string line(role);
  line += ": ";
  line.append(text);
  platform::writeErrorLine(line);
}

// The tool's quiet, flat, overwriting, byte-keeping call; a dummy password so
// that an encrypted archive never waits for one.
std::vector<std::string> toolWords(PackerKind kind, const std::string& archive) {
  switch (kind) {
    case PackerKind::zip:
      return {"-o", "-qq", "-j", "-P", "x", archive};
    case PackerKind::arj:
      return {"e", "-y", "-aoa", "-bso0", "-bsp0", "-bse0", "-px", archive};
    case PackerKind::lzh:
      return {"eifq", archive};
    case PackerKind::arc:
      return {"ewno", archive};
    default:
      return {};
  }
}

Tool toolFor(PackerKind kind) {
  switch (kind) {
    case PackerKind::zip:
      return {"unzip", "unzip"};
    case PackerKind::arj:
      return {"7z", "p7zip-full"};
    case PackerKind::lzh:
      return {"lhasa", "lhasa"};
    case PackerKind::arc:
      return {"arc", "arc"};
    default:
      return {"unar", "unar"};
  }
}

// unzip and 7z end with 1 for warnings (a "../" taken off a name); whether a
// member was skipped is told by the check against the listing.
bool toolSucceeded(PackerKind kind, int exitCode) {
  return exitCode == 0 || (exitCode == 1 && (kind == PackerKind::zip || kind == PackerKind::arj));
}

platform::ChildSpec quietChild(const std::string& program, const std::string& staging,
                               const Deadline& deadline) {
  platform::ChildSpec child;
  child.program = program;
  child.stdinPath = "/dev/null";
  child.stdoutPath = "/dev/null";
  child.stderrPath = "/dev/null";
  child.workingDirectory = staging;
  child.timeLimitMs = deadline.leftMs();
  return child;
}

// The host spelling of a name lsar decoded to UTF-8.
std::string hostSpelling(std::string_view utf8Name) {
  return platform::localeIsUtf8() ? std::string(utf8Name) : platform::utf8ToCp437(utf8Name);
}

std::string foldedCase(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = upperAscii(c);
  return folded;
}

bool isAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool isFileMember(const ListedMember& member) {
  return !member.directory && !member.link && !member.resourceFork && member.index >= 0 &&
         !memberBaseName(member.name).empty();
}

bool namesDifferOnlyInCase(const std::vector<ListedMember>& members) {
  std::set<std::string> folded;
  for (const ListedMember& member : members)
    if (isFileMember(member) && !folded.insert(foldedCase(memberBaseName(member.name))).second)
      return true;
  return false;
}

enum class Listing { done, notInstalled, failed, timedOut };

// The members as lsar reads them.
Listing listMembers(const std::string& archive, const std::string& where, const Deadline& deadline,
                    std::vector<ListedMember>& members) {
  std::string lsar = platform::findOnPath("lsar", false);
  if (lsar.empty()) return Listing::notInstalled;
  platform::ChildSpec listing = quietChild(lsar, where, deadline);
  listing.stdoutPath.clear();
  listing.args = {"-j", "-e", "IBM437", archive};
  std::string json;
  platform::ChildResult listed = platform::runChildCapture(listing, json, kMaxListingBytes);
  if (listed.timedOut) return Listing::timedOut;
  if (!listed.started || !parseArchiveListing(json, members)) return Listing::failed;
  return Listing::done;
}

// A ZIP archive's members from its own central directory.
bool readZipMembers(const std::string& archive, std::vector<ListedMember>& members) {
  platform::ByteFile file;
  platform::openByteRead(file, archive);
  if (platform::fetchIoResult() != 0) return false;
  std::int64_t size = platform::byteFileSize(file);
  std::string tail(static_cast<std::size_t>(std::min<std::int64_t>(size, 65535 + 22)), '\0');
  platform::seekByte(file, size - static_cast<std::int64_t>(tail.size()));
  tail.resize(platform::readBytes(file, tail.data(), tail.size()));
  std::uint64_t offset = 0, length = 0;
  bool read = false;
  if (findZipDirectory(tail, offset, length) &&
      offset + length <= static_cast<std::uint64_t>(size) && length <= kMaxListingBytes) {
    std::string directory(static_cast<std::size_t>(length), '\0');
    platform::seekByte(file, static_cast<std::int64_t>(offset));
    read = platform::readBytes(file, directory.data(), directory.size()) == directory.size() &&
           parseZipDirectory(directory, members);
  }
  platform::closeByte(file);
  platform::fetchIoResult();
  return read;
}

std::uint32_t little32(const unsigned char* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// ARC and PAK: every header and every member's data lie inside the file (arc
// itself unpacks a cut member in part and ends with 0). A file that ends right
// behind a member, without the end mark, counts as whole, as arc takes it.
bool arcChainIsWhole(const std::string& archive) {
  platform::ByteFile file;
  platform::openByteRead(file, archive);
  if (platform::fetchIoResult() != 0) return false;
  std::int64_t size = platform::byteFileSize(file);
  std::int64_t at = 0;
  bool whole = false;
  while (at < size) {
    unsigned char header[29];
    platform::seekByte(file, at);
    std::size_t got = platform::readBytes(file, header, sizeof header);
    if (got < 2 || header[0] != 0x1A) break;
    if (header[1] == 0) {
      whole = true;
      break;
    }
    std::size_t headerSize = header[1] == 1 ? 25 : 29;  // method 1 has no original size
    if (got < headerSize) break;
    at += static_cast<std::int64_t>(headerSize) + little32(header + 15);
    if (at > size) break;
    if (at == size) whole = true;
  }
  platform::closeByte(file);
  platform::fetchIoResult();
  return whole;
}

// Moves the plain files the tool left in the staging directory; `storedNames`
// gives a name back the case the archive stores it in (lhasa writes the names
// of DOS archives in lower case). Returns the names moved, folded to upper case.
std::set<std::string> moveUnpackedFiles(const std::string& staging,
                                        const std::map<std::string, std::string>& storedNames) {
  std::set<std::string> moved;
  for (const std::string& relative : platform::plainFilesBelow(staging)) {
    std::string base(memberBaseName(relative));
    if (base.empty()) continue;
    auto stored = storedNames.find(foldedCase(base));
    if (stored != storedNames.end()) base = stored->second;
    if (platform::moveFileReplacing(staging + "/" + relative, base)) moved.insert(foldedCase(base));
  }
  return moved;
}

// PAK and ZOO: unar writes each member to standard output, so it never
// chooses a path itself ("..\" in a name would lead it outside).
int unpackMemberByMember(std::string_view role, const std::string& archive,
                         const std::string& staging, const std::vector<ListedMember>& members,
                         const Deadline& deadline) {
  std::string unar = platform::findOnPath("unar", false);
  if (unar.empty()) {
    complain(role, "needs unar (Debian package unar), which is not installed");
    return 1;
  }
  int failures = 0;
  for (const ListedMember& member : members) {
    if (!isFileMember(member)) continue;
    std::string_view base = memberBaseName(member.name);
    std::string unpacked = staging + "/member-" + std::to_string(member.index);
    platform::ChildSpec child = quietChild(unar, staging, deadline);
    child.stdoutPath = unpacked;
    // No dummy password here: ARC-style encryption cannot be told from plain
    // members, and unar would garble every member with it.
    child.args = {
        "-q", "-nr", "-k", "skip", "-o", "-", "-i", archive, std::to_string(member.index)};
    platform::ChildResult result = platform::runChild(child);
    if (result.timedOut) {
      complain(role, "unar took too long and was stopped");
      return 1;
    }
    if (!result.started || result.exitCode != 0) {
      ++failures;
      continue;
    }
    std::time_t when;
    if (parseListingDate(member.modified, when)) platform::setModificationTime(unpacked, when);
    platform::moveFileReplacing(unpacked, hostSpelling(base));
  }
  if (failures > 0)
    complain(role, "unar could not unpack " + std::to_string(failures) + " member(s)");
  return failures == 0 ? 0 : 1;
}

// A tool that met the file size limit the run sets by its cap on bytes fails
// with a write error: the cap is passed, whenever the run looks, and the run
// reports it (as it does when it stops the tool at the cap itself).
bool passesCap(const std::string& staging) {
  return platform::plainFileBytesBelow(staging) > platform::unpackLimitsFromEnvironment().maxBytes;
}

int unpackWithTool(PackerKind kind, std::string_view role, const std::string& archive,
                   const std::string& staging, const std::vector<ListedMember>& members,
                   const Deadline& deadline) {
  Tool tool = toolFor(kind);
  std::string program = platform::findOnPath(tool.program, false);
  if (program.empty()) {
    complain(role, std::string("needs ") + std::string(tool.program) + " (Debian package " +
                       std::string(tool.package) + "), which is not installed");
    return 1;
  }
  platform::ChildSpec child = quietChild(program, staging, deadline);
  child.args = toolWords(kind, archive);
  platform::ChildResult result = platform::runChild(child);
  // What a stopped or failed tool left is cut short: none of it is kept.
  if (result.timedOut) {
    complain(role, std::string(tool.program) + " took too long and was stopped");
    return 1;
  }
  if (!result.started) {
    complain(role, std::string("cannot start ") + std::string(tool.program));
    return 1;
  }
  if (!toolSucceeded(kind, result.exitCode)) {
    if (passesCap(staging)) return platform::kCapPassedExit;
    complain(role, std::string(tool.program) + " could not unpack the archive (exit code " +
                       std::to_string(result.exitCode) + ")");
    return 1;
  }
  std::map<std::string, std::string> storedNames;
  if (kind == PackerKind::lzh)
    for (const ListedMember& member : members)
      if (isFileMember(member)) {
        std::string base = hostSpelling(memberBaseName(member.name));
        storedNames.emplace(foldedCase(base), base);
      }
  std::set<std::string> moved = moveUnpackedFiles(staging, storedNames);
  // A member the tool passed over (its method unknown to it, say) leaves the
  // archive incomplete. Names the tools may spell otherwise are not compared.
  for (const ListedMember& member : members) {
    std::string base = hostSpelling(memberBaseName(member.name));
    if (isFileMember(member) && isAscii(base) && moved.count(foldedCase(base)) == 0) {
      complain(role, "member " + base + " was not unpacked");
      return platform::kMemberSkippedExit;
    }
  }
  return 0;
}

}  // namespace

int runPacker(PackerKind kind, std::string_view role, int argc, char** argv) {
  if (kind == PackerKind::hyp) {
    complain(role, "no program on this system unpacks .HYP archives");
    return 1;
  }
  if (argc < 2) {
    complain(role, "no archive named");
    return 1;
  }
  // The archive is the last word; the words before it are the original's options.
  std::string archive = platform::absoluteHostPath(platform::hostPath(dosText(argv[argc - 1])));
  if (!platform::isRegularFile(archive)) {
    complain(role, "archive not found: " + std::string(argv[argc - 1]));
    return 1;
  }
  // The run that started the stand-in stops it at the deadline; the stand-in's
  // own, a little later, only bounds a stand-in started by hand.
  constexpr int kGraceSeconds = 2;
  Deadline deadline{
      std::chrono::steady_clock::now() +
      std::chrono::seconds(platform::unpackLimitsFromEnvironment().seconds + kGraceSeconds)};
  bool memberByMember = kind == PackerKind::pak || kind == PackerKind::zoo;
  std::vector<ListedMember> members;
  Listing listing = Listing::notInstalled;
  if (kind == PackerKind::zip)
    listing = readZipMembers(archive, members) ? Listing::done : Listing::failed;
  else if (kind == PackerKind::lzh || memberByMember)
    listing = listMembers(archive, ".", deadline, members);
  if (listing == Listing::timedOut) {
    complain(role, "lsar took too long and was stopped");
    return 1;
  }
  // Without a listing the other tools still unpack (lsar may not know every
  // variant they read); only the checks against it are lost.
  if (memberByMember && listing == Listing::notInstalled) {
    complain(role, "needs lsar and unar (Debian package unar), which are not installed");
    return 1;
  }
  if (memberByMember && listing == Listing::failed) {
    complain(role, "cannot read the archive");
    return 1;
  }
  if (listing != Listing::done) members.clear();
  // lhasa writes the names of DOS archives in lower case: two members whose
  // names differ only in case would land in one file. unar writes each one.
  if (kind == PackerKind::lzh && namesDifferOnlyInCase(members)) memberByMember = true;
  for (const ListedMember& member : members) {
    if (member.encrypted && isFileMember(member)) {
      complain(role, "member " + hostSpelling(memberBaseName(member.name)) + " is encrypted");
      return platform::kMemberSkippedExit;
    }
  }
  if ((kind == PackerKind::arc || kind == PackerKind::pak) && !arcChainIsWhole(archive)) {
    complain(role, "the archive is cut short or damaged");
    return 1;
  }

  std::string staging = platform::makeStagingDirectory();
  if (staging.empty()) {
    complain(role, "cannot make a staging directory here");
    return 1;
  }
  int status = memberByMember ? unpackMemberByMember(role, archive, staging, members, deadline)
                              : unpackWithTool(kind, role, archive, staging, members, deadline);
  if (status != 0 && status != platform::kCapPassedExit && passesCap(staging)) {
    status = platform::kCapPassedExit;
  } else if (status != 0 && status != platform::kCapPassedExit &&
             platform::directoryIsFull(staging)) {
    // A tool fails on a full disk; what it wrote is still there to tell so.
    complain(role, "the disk is full");
    status = platform::kDiskFullExit;
  }
  platform::removeTree(staging);
  return status;
}

}  // namespace gleanor::dosbin
