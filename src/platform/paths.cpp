// SPDX-License-Identifier: MIT
// DOS-style names on the host tree: separators, drives, case-insensitive
// lookup of components, directory operations and the directory search.
#include "platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/host_internal.h"
#include "platform/io_result.h"

namespace gleanor::platform {

namespace {

bool isSeparator(char c) {
  return c == '/' || c == '\\';
}

bool entryExists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// The entry of `directory` (host path, "" for the current one) that equals
// `wanted` (code page 437) without regard to the case of a-z; the first in
// name order when several do.
bool findNoCase(const std::string& directory, std::string_view wanted, std::string& found) {
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return false;
  bool any = false;
  while (const dirent* item = ::readdir(dir)) {
    std::string_view raw(item->d_name);
    if (raw == "." || raw == "..") continue;
    // The host spelling is at least as long as the code page 437 one.
    if (raw.size() < wanted.size() || raw.size() > wanted.size() * 4) continue;
    // A name from outside is UTF-8 in any locale, one from a list may be code page bytes.
    if (!equalsNoCaseAscii(host::fromHostText(raw), wanted) &&
        !equalsNoCaseAscii(utf8ToCp437(raw), wanted))
      continue;
    if (!any || raw < found) {
      found.assign(raw);
      any = true;
    }
  }
  ::closedir(dir);
  return any;
}

// Directory operations name a directory as their last part, so a missing
// entry there is "path not found" as well.
int directoryResult(int err) {
  return err == ENOENT ? rcPathNotFound : resultFromErrno(err);
}

bool hasWildcards(std::string_view pattern) {
  return pattern.find_first_of("*?") != std::string_view::npos;
}

// "*" any run of characters, "?" one character (or none at the end, as the
// blank padding of the short names allowed); letters a-z in either case.
bool wildcardMatch(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::size_t starAt = std::string_view::npos, starText = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      starText = t;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || upperAscii(pattern[p]) == upperAscii(text[t]))) {
      ++p;
      ++t;
    } else if (starAt != std::string_view::npos) {
      p = starAt + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '?')) ++p;
  return p == pattern.size();
}

// A pattern with a dot matches name and extension apart, as on the short
// names (a name without a dot has an empty extension, so "*.*" matches every
// name, and "?" may stand for nothing at the end of either part); a long name
// with several dots is also matched whole ("C.*" matches "C.TXT.BAK").
bool nameMatches(std::string_view pattern, std::string_view name) {
  if (wildcardMatch(pattern, name)) return true;
  std::size_t patternDot = pattern.rfind('.');
  if (patternDot == std::string_view::npos) return false;
  std::size_t nameDot = name.rfind('.');
  std::string_view base = nameDot == std::string_view::npos ? name : name.substr(0, nameDot);
  std::string_view extension =
      nameDot == std::string_view::npos ? std::string_view() : name.substr(nameDot + 1);
  return wildcardMatch(pattern.substr(0, patternDot), base) &&
         wildcardMatch(pattern.substr(patternDot + 1), extension);
}

struct EntryFacts {
  std::uint8_t attribute = 0;
  std::uint32_t packedTime = 0;
  std::uint32_t size = 0;
  dev_t device = 0;  // which file it is
  ino_t inode = 0;
};

// What a directory entry is, links followed; false when it cannot be reached
// (gone, or a link that points nowhere).
bool describeEntry(const std::string& path, std::string_view insideName, EntryFacts& facts) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return false;
  facts.attribute = 0;
  if (S_ISDIR(info.st_mode))
    facts.attribute |= attrDirectory;
  else if (S_ISREG(info.st_mode))
    facts.attribute |= attrArchive;
  else
    facts.attribute |= attrSystem;
  if (!insideName.empty() && insideName.front() == '.') facts.attribute |= attrHidden;
  if (::access(path.c_str(), W_OK) != 0) facts.attribute |= attrReadOnly;
  facts.packedTime = host::packTime(info.st_mtime);
  facts.size = info.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(info.st_size);
  facts.device = info.st_dev;
  facts.inode = info.st_ino;
  return true;
}

std::string joinPath(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (!path.empty() && path.back() != '/') path += '/';
  path.append(name);
  return path;
}

// Hands out the next name of the snapshot that can still be reached.
bool handOutNext(SearchEntry& entry) {
  std::size_t index = entry.nextIndex;
  while (index < entry.remaining.size()) {
    std::size_t stop = entry.remaining.find('\0', index);
    if (stop == std::string::npos) stop = entry.remaining.size();
    std::string_view raw(entry.remaining.data() + index, stop - index);
    index = stop + 1;
    std::string inside = host::fromHostText(raw);
    EntryFacts facts;
    if (!describeEntry(joinPath(entry.directory, raw), inside, facts)) continue;
    entry.attribute = facts.attribute;
    entry.packedTime = facts.packedTime;
    entry.size = facts.size;
    entry.name = inside;
    entry.nextIndex = index;
    return true;
  }
  return false;
}

// The names of `directory` that match `namePattern` and are not excluded, in
// name order, each ended by byte 00; false when the directory cannot be read.
bool listMatches(const std::string& directory, std::string_view namePattern, std::uint8_t excluded,
                 std::string& list) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return false;
  std::vector<std::string> names;
  while (const dirent* item = ::readdir(dir)) {
    std::string_view raw(item->d_name);
    if (raw == "." || raw == "..") continue;
    std::string inside = host::fromHostText(raw);
    if (!nameMatches(namePattern, inside)) continue;
    EntryFacts facts;
    if (!describeEntry(joinPath(directory, raw), inside, facts)) continue;
    if ((facts.attribute & excluded) != 0) continue;
    names.emplace_back(raw);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  list.clear();
  for (const std::string& name : names) {
    list += name;
    list += '\0';
  }
  return true;
}

// A name without wildcards of printable ASCII, not ending in ".", matches
// only its own spellings in other cases of a-z, of which the one in upper
// case comes first in name order. When that one is there, reachable and not
// excluded, it is what the walk of the directory would hand out first: it is
// found without the walk, which waits for findNext. A lower-case spelling
// that reaches the same file (a directory that ignores case, or a second
// link) leaves the answer to the walk.
bool findPlainName(const std::string& directory, std::string_view name, std::uint8_t excluded,
                   SearchEntry& entry) {
  if (name.empty() || name == "." || name == ".." || name.back() == '.') return false;
  std::string upper(name), lower(name);
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] < 0x20 || name[i] > 0x7E || name[i] == '*' || name[i] == '?') return false;
    upper[i] = upperAscii(name[i]);
    lower[i] = (upper[i] >= 'A' && upper[i] <= 'Z') ? static_cast<char>(upper[i] + 32) : upper[i];
  }
  std::string path = joinPath(directory, upper);
  EntryFacts facts;
  if (!describeEntry(path, upper, facts) || (facts.attribute & excluded) != 0) return false;
  // A directory that cannot be listed finds nothing, as the walk would.
  if (::faccessat(AT_FDCWD, directory.c_str(), R_OK, AT_EACCESS) != 0) return false;
  struct stat other;
  if (lower != upper && ::stat(joinPath(directory, lower).c_str(), &other) == 0 &&
      other.st_dev == facts.device && other.st_ino == facts.inode)
    return false;
  entry.attribute = facts.attribute;
  entry.packedTime = facts.packedTime;
  entry.size = facts.size;
  entry.name = upper;
  entry.pendingWalk = name;
  entry.pendingExcluded = excluded;
  return true;
}

}  // namespace

namespace host {

std::uint32_t packTime(time_t seconds) {
  struct tm local;
  if (::localtime_r(&seconds, &local) == nullptr) return 0;
  int year = local.tm_year + 1900;
  // Outside what the packed form holds: its first or last moment.
  if (year < 1980) return (1u << 21) | (1u << 16);
  if (year > 2107) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  return (static_cast<std::uint32_t>(year - 1980) << 25) |
         (static_cast<std::uint32_t>(local.tm_mon + 1) << 21) |
         (static_cast<std::uint32_t>(local.tm_mday) << 16) |
         (static_cast<std::uint32_t>(local.tm_hour) << 11) |
         (static_cast<std::uint32_t>(local.tm_min) << 5) |
         static_cast<std::uint32_t>(local.tm_sec / 2);
}

std::string spelledAsGiven(std::string_view name) {
  std::string host(withoutDrive(name));
  for (char& c : host) {
    if (c < 0x20 || c > 0x7E) return std::string();
    if (c == '\\') c = '/';
  }
  return host;
}

std::string_view withoutDrive(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return name.substr(2);
  return name;
}

bool isPlainFile(const std::string& hostName) {
  struct stat info;
  return !hostName.empty() && ::stat(hostName.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace host

std::string hostPathText(std::string_view name) {
  return host::fromHostText(hostPath(name));
}

std::string hostPath(std::string_view name) {
  // The host would end the name at byte 00 and reach another file: such a
  // name names nothing.
  if (name.find('\0') != std::string_view::npos) return std::string();
  // A path that is there as spelled resolves to itself, part by part.
  std::string given = host::spelledAsGiven(name);
  if (!given.empty() && entryExists(given)) return given;
  std::string_view rest = host::withoutDrive(name);
  std::string result;
  result.reserve(rest.size() + 8);
  bool resolving = true;  // false once a component is missing: nothing below it exists
  std::size_t at = 0;
  while (at <= rest.size()) {
    std::size_t stop = at;
    while (stop < rest.size() && !isSeparator(rest[stop])) ++stop;
    std::string_view part = rest.substr(at, stop - at);
    if (!part.empty()) {
      std::string parent = result;
      std::string spelled = host::toHostText(part);
      if (resolving && part != "." && part != ".." && !entryExists(parent + spelled)) {
        std::string found;
        if (!localeIsUtf8() && entryExists(parent + cp437ToUtf8(part))) {
          spelled = cp437ToUtf8(part);
        } else if (findNoCase(parent, part, found)) {
          spelled = found;
        } else {
          resolving = false;
        }
      }
      // Outside a UTF-8 locale a missing name is made as the user wrote it:
      // in UTF-8, which the code page bytes it was converted to are not.
      if (!resolving && !localeIsUtf8() && !host::isUtf8(part)) spelled = cp437ToUtf8(part);
      result = parent + spelled;
    }
    if (stop < rest.size()) result += '/';
    at = stop + 1;
  }
  return result;
}

std::string fromHostName(std::string_view hostName) {
  return host::fromHostText(hostName);
}

PathText currentDirectory() {
  char buffer[PATH_MAX];
  // Without a current directory "." still names it, and leads nowhere else.
  if (::getcwd(buffer, sizeof buffer) == nullptr) return PathText("C:.");
  std::string text = "C:" + host::fromHostText(buffer);
  return PathText(text);
}

void changeDirectory(std::string_view name) {
  std::string_view rest = host::withoutDrive(name);
  if (rest.empty()) return;
  std::string host = hostPath(rest);
  if (::chdir(host.c_str()) != 0) noteIoResult(directoryResult(errno));
}

void makeDirectory(std::string_view name) {
  std::string host = hostPath(name);
  if (host.empty()) {
    noteIoResult(rcPathNotFound);
    return;
  }
  if (::mkdir(host.c_str(), 0777) != 0) noteIoResult(directoryResult(errno));
}

void removeDirectory(std::string_view name) {
  std::string host = hostPath(name);
  if (host.empty()) {
    noteIoResult(rcPathNotFound);
    return;
  }
  if (::rmdir(host.c_str()) != 0) noteIoResult(directoryResult(errno));
}

void deleteFile(std::string_view name) {
  std::string host = hostPath(name);
  if (host.empty()) {
    noteIoResult(rcFileNotFound);
    return;
  }
  if (::unlink(host.c_str()) != 0) noteIoResult(host::resultForPath(errno, host));
}

int plainFileResult(std::string_view name) {
  std::string host = hostPath(name);
  if (host.empty()) return rcFileNotFound;
  struct stat info;
  if (::stat(host.c_str(), &info) != 0) return host::resultForPath(errno, host);
  return S_ISREG(info.st_mode) ? rcOk : rcAccessDenied;
}

int findFirst(std::string_view pattern, std::uint8_t mask, SearchEntry& entry) {
  std::string_view rest = host::withoutDrive(pattern);
  std::size_t slash = rest.find_last_of("/\\");
  std::string_view namePattern = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
  std::string directory =
      slash == std::string_view::npos ? std::string(".") : hostPath(rest.substr(0, slash + 1));

  const std::uint8_t excluded =
      static_cast<std::uint8_t>((attrHidden | attrSystem | attrDirectory) & ~mask);
  SearchEntry found;
  found.directory = directory;
  if (findPlainName(directory, namePattern, excluded, found)) {
    entry = std::move(found);
    return rcOk;
  }
  if (!listMatches(directory, namePattern, excluded, found.remaining)) return rcPathNotFound;
  if (!handOutNext(found)) return hasWildcards(namePattern) ? rcNoMoreFiles : rcFileNotFound;
  entry = std::move(found);
  return rcOk;
}

int findNext(SearchEntry& entry) {
  if (!entry.pendingWalk.empty()) {
    // A plain name found without the walk: its other spellings come after the
    // one handed out.
    std::string list;
    if (listMatches(entry.directory, entry.pendingWalk, entry.pendingExcluded, list)) {
      std::string first = host::toHostText(entry.name.view());
      for (std::size_t at = 0; at < list.size();) {
        std::size_t stop = list.find('\0', at);
        if (std::string_view(list).substr(at, stop - at) > first)
          entry.remaining.append(list, at, stop + 1 - at);
        at = stop + 1;
      }
    }
    entry.pendingWalk.clear();
    entry.nextIndex = 0;
  }
  if (!handOutNext(entry)) return rcNoMoreFiles;
  return rcOk;
}

PathText searchPath(std::string_view name, std::string_view directoryList) {
  if (name.empty()) return {};
  for (std::string_view directory : host::absolutePathEntries(directoryList)) {
    std::string joined(directory);
    if (joined.back() != '/') joined += '/';
    joined.append(name);
    std::string host = hostPath(joined);
    if (host::isPlainFile(host)) return PathText("C:" + host::fromHostText(host));
  }
  return {};
}

namespace host {

std::vector<std::string_view> absolutePathEntries(std::string_view directoryList) {
  std::vector<std::string_view> entries;
  std::size_t at = 0;
  while (at <= directoryList.size()) {
    std::size_t stop = directoryList.find(':', at);
    if (stop == std::string_view::npos) stop = directoryList.size();
    std::string_view directory = directoryList.substr(at, stop - at);
    if (!directory.empty() && directory.front() == '/') entries.push_back(directory);
    at = stop + 1;
  }
  return entries;
}

}  // namespace host

PathText expandPath(std::string_view name) {
  PathText directory = currentDirectory();
  std::string text = directory.str();
  if (text.empty() || !isSeparator(text.back())) text += '/';
  text.append(name);
  return PathText(text);
}

}  // namespace gleanor::platform
