// SPDX-License-Identifier: MIT
// DOS-style names on the host's single file tree. "\" and "/" both separate
// directories; a leading drive letter and ":" is dropped ("D:\LISTS\A.TXT" is
// "/LISTS/A.TXT", "D:A.TXT" is "A.TXT"). Absolute paths that the host hands
// back are written "C:" + the host path. Each component that does not exist
// with its exact spelling is looked up without regard to the case of a-z (the
// first match in name order wins). Names inside are code page 437; they are
// converted to UTF-8 for the host when its locale is UTF-8. In another locale
// a name is tried as it stands, then in UTF-8 (names from outside are UTF-8
// in any locale); a missing one that is no UTF-8 is made in UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/short_text.h"

namespace gleanor::platform {

// The host path for a DOS-style name, each existing component resolved
// without regard to case; components that do not exist keep their spelling.
std::string hostPath(std::string_view name);
// The same host path in the program's text (code page 437), for a word handed
// to a program that the host boundary converts like every other word.
std::string hostPathText(std::string_view name);

// The program's spelling (code page 437) of a name the host gave.
std::string fromHostName(std::string_view hostName);

// The current directory as "C:" + host path (no trailing "/" except for the root).
PathText currentDirectory();
// Directory operations; each leaves its result (noteIoResult). A drive letter
// alone ("E:") is accepted and changes nothing.
void changeDirectory(std::string_view name);
void makeDirectory(std::string_view name);
void removeDirectory(std::string_view name);
// Deletes a file; a symbolic link is removed itself, never what it points to.
void deleteFile(std::string_view name);
// 0 when the name is an existing plain file (links followed); otherwise the
// code opening it would give: 2 or 3 when it is missing, 5 when it is a
// directory, device, FIFO or socket.
int plainFileResult(std::string_view name);

// Attribute bits of directory entries.
enum Attribute : std::uint8_t {
  attrReadOnly = 1,
  attrHidden = 2,
  attrSystem = 4,
  attrVolume = 8,
  attrDirectory = 16,
  attrArchive = 32,
};

// One match of a directory search. The name is returned whole (no 8.3 limit).
struct SearchEntry {
  std::uint8_t attribute = 0;
  std::uint32_t packedTime = 0;  // DOS packed date-time of the modification time (local)
  std::uint32_t size = 0;        // cut to 32 bits
  PathText name;
  // The search itself: the matches not yet handed out.
  std::string directory;
  std::string remaining;  // names separated by byte 00, in name order
  std::size_t nextIndex = 0;
  std::string pendingWalk;  // a plain name found without walking the directory: findNext walks it
  std::uint8_t pendingExcluded = 0;
};

// Starts a directory search; returns 0 when an entry was found, else 2, 3 or
// 18. DOS wildcards ("*.*" matches every name); plain files always match,
// directories only with attrDirectory in the mask, hidden (name begins with
// ".") and system (sockets, devices, FIFOs) entries only with their own bits.
// A symbolic link is reported as what it points to. Does not touch the
// pending result.
int findFirst(std::string_view pattern, std::uint8_t mask, SearchEntry& entry);
// Every kind of entry but the volume label: read-only, hidden, system,
// directory and plain file (1 + 2 + 4 + 16 + 32).
inline constexpr std::uint8_t kAnyEntryMask = 55;
// The next match; 18 when there is none. A failed search leaves the entry as it was.
int findNext(SearchEntry& entry);

// The first absolute directory of `directoryList` (host form, separated by
// ":") + "/" + name that is a plain file, written as "C:" + host path; empty
// when there is none. Never the current directory: neither the name alone
// nor an empty or relative entry is looked at, so a file that happens to lie
// where the run starts is never taken for a program.
PathText searchPath(std::string_view name, std::string_view directoryList);
// The current directory, a "\" unless it ends in one, then `name`.
PathText expandPath(std::string_view name);

}  // namespace gleanor::platform
