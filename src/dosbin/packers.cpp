// The packer stand-ins. Each tool unpacks into a fresh private staging
// directory; only plain files come out of it, under their base names, into
// the current directory. So no member name, link or directory in an archive
// can make a file appear anywhere else, and the walk sees only flat files.
#include <cstdlib>
#include <string>
#include <vector>

#include "dosbin/archive_listing.h"
#include "dosbin/standins.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "platform/standin_host.h"
#include "platform/system.h"

namespace gleanor::dosbin {

namespace {

constexpr int kDefaultTimeLimit = 120;
constexpr std::size_t kMaxListingBytes = 64u << 20;

struct Tool {
  std::string_view program;
  std::string_view package;
};

void complain(std::string_view role, std::string_view text) {
  std::string line(role);
  line += ": ";
  line.append(text);
  platform::writeErrorLine(line);
}

int timeLimitSeconds() {
  std::string value = platform::getEnv("GLEANOR_PACKER_TIMEOUT");
  long seconds = value.empty() ? 0 : std::atol(value.c_str());
  return seconds >= 1 && seconds <= 86400 ? static_cast<int>(seconds) : kDefaultTimeLimit;
}

// The tool's quiet, flat, overwriting, byte-keeping call; a dummy password so
// that an encrypted archive never waits for one.
std::vector<std::string> toolWords(PackerKind kind, const std::string& archive) {
  switch (kind) {
    case PackerKind::zip: return {"-o", "-qq", "-j", "-P", "x", archive};
    case PackerKind::arj: return {"e", "-y", "-aoa", "-bso0", "-bsp0", "-bse0", "-px", archive};
    case PackerKind::lzh: return {"eifq", archive};
    case PackerKind::arc: return {"ewno", archive};
    default: return {};
  }
}

Tool toolFor(PackerKind kind) {
  switch (kind) {
    case PackerKind::zip: return {"unzip", "unzip"};
    case PackerKind::arj: return {"7z", "p7zip-full"};
    case PackerKind::lzh: return {"lhasa", "lhasa"};
    case PackerKind::arc: return {"arc", "arc"};
    default: return {"unar", "unar"};
  }
}

platform::ChildSpec quietChild(const std::string& program, const std::string& staging, int limit) {
  platform::ChildSpec child;
  child.program = program;
  child.stdinPath = "/dev/null";
  child.stdoutPath = "/dev/null";
  child.stderrPath = "/dev/null";
  child.workingDirectory = staging;
  child.timeLimitSeconds = limit;
  return child;
}

// The host spelling of a name lsar decoded to UTF-8.
std::string hostSpelling(std::string_view utf8Name) {
  return platform::localeIsUtf8() ? std::string(utf8Name) : platform::utf8ToCp437(utf8Name);
}

// Moves the plain files the tool left in the staging directory.
void moveUnpackedFiles(const std::string& staging) {
  for (const std::string& relative : platform::plainFilesBelow(staging)) {
    std::string_view base = memberBaseName(relative);
    if (base.empty()) continue;
    platform::moveFileReplacing(staging + "/" + relative, std::string(base));
  }
}

// PAK and ZOO: unar writes each member to standard output, so it never
// chooses a path itself ("..\" in a name would lead it outside).
int unpackMemberByMember(std::string_view role, const std::string& archive, const std::string& staging,
                         int limit) {
  std::string lsar = platform::findOnPath("lsar", false);
  std::string unar = platform::findOnPath("unar", false);
  if (lsar.empty() || unar.empty()) {
    complain(role, "needs lsar and unar (Debian package unar), which are not installed");
    return 1;
  }
  platform::ChildSpec listing = quietChild(lsar, staging, limit);
  listing.stdoutPath.clear();
  listing.args = {"-j", "-e", "IBM437", archive};
  std::string json;
  platform::ChildResult listed = platform::runChildCapture(listing, json, kMaxListingBytes);
  std::vector<ListedMember> members;
  if (listed.timedOut) {
    complain(role, "lsar took too long and was stopped");
    return 1;
  }
  if (!listed.started || !parseArchiveListing(json, members)) {
    complain(role, "cannot read the archive");
    return 1;
  }
  int failures = 0;
  for (const ListedMember& member : members) {
    if (member.directory || member.link || member.resourceFork || member.index < 0) continue;
    std::string_view base = memberBaseName(member.name);
    if (base.empty()) continue;
    std::string unpacked = staging + "/member-" + std::to_string(member.index);
    platform::ChildSpec child = quietChild(unar, staging, limit);
    child.stdoutPath = unpacked;
    // No dummy password here: ARC-style encryption cannot be told from plain
    // members, and unar would garble every member with it.
    child.args = {"-q", "-nr", "-k", "skip", "-o", "-", "-i", archive, std::to_string(member.index)};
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
  return failures == 0 ? 0 : 1;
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
  int limit = timeLimitSeconds();
  std::string staging;
  int status = 0;
  if (kind == PackerKind::pak || kind == PackerKind::zoo) {
    staging = platform::makeStagingDirectory();
    if (staging.empty()) {
      complain(role, "cannot make a staging directory here");
      return 1;
    }
    status = unpackMemberByMember(role, archive, staging, limit);
  } else {
    Tool tool = toolFor(kind);
    std::string program = platform::findOnPath(tool.program, false);
    if (program.empty()) {
      complain(role, std::string("needs ") + std::string(tool.program) + " (Debian package " +
                         std::string(tool.package) + "), which is not installed");
      return 1;
    }
    staging = platform::makeStagingDirectory();
    if (staging.empty()) {
      complain(role, "cannot make a staging directory here");
      return 1;
    }
    platform::ChildSpec child = quietChild(program, staging, limit);
    child.args = toolWords(kind, archive);
    platform::ChildResult result = platform::runChild(child);
    if (result.timedOut) {
      // What a stopped tool left is cut short: none of it is kept.
      complain(role, std::string(tool.program) + " took too long and was stopped");
      status = 1;
    } else if (!result.started) {
      complain(role, std::string("cannot start ") + std::string(tool.program));
      status = 1;
    } else {
      moveUnpackedFiles(staging);
      status = result.exitCode;
    }
  }
  platform::removeTree(staging);
  return status;
}

}  // namespace gleanor::dosbin
