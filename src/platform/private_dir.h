// SPDX-License-Identifier: MIT
// The run's private temporary directory: made fresh by this run (exclusive,
// mode 0700, owned by the user) inside the directory that -tmpdrive or the
// current directory gives, and used only through its descriptor, so that
// nothing another user renames or links there is ever followed. Only what lies
// below it is ever deleted, and it is removed when the run ends or is stopped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text_file.h"

namespace gleanor::platform {

// Makes `prefix` + "." + six random characters (A-Z, 0-9) inside `location` (a
// DOS-style directory path, empty for the current directory) and holds a lock
// on it for the run. Directories of that form that belong to the user and whose
// run has ended (nobody holds their lock) are removed first. Returns 0 or the
// result code of the failure; does nothing while one exists.
int makePrivateDirectory(std::string_view location, std::string_view prefix);
bool havePrivateDirectory();
// Its name inside the location (empty when there is none).
std::string privateDirectoryName();
// Its descriptor, for a child that is to work inside it (-1 when there is none).
int privateDirectoryDescriptor();

// Staging areas: directories made beside it in the same way (locked, removed
// with it, also when the run is stopped), where archives are unpacked ahead
// by worker threads. Area 0 is the private directory itself. Areas are made
// and removed on the main thread only.
inline constexpr int kStagingAreas = 4;
// A new staging area's number (1..kStagingAreas), or 0 when none can be made.
int makeStagingArea();
void removeStagingArea(int area);
// Moves the files at the top of a staging area into the private directory
// (which is empty); 0 or the result code of the failure.
int adoptStagingArea(int area);

// Deletes everything below it (or below a staging area); links are removed,
// never followed.
void emptyPrivateDirectory(int area = 0);
// Empties and removes it; nothing happens when there is none.
void removePrivateDirectory();

// What lies below it: the bytes of everything in it and the number of entries
// that are no directories. Exec and set-id bits of its files are cleared on the
// way. Counting stops once a limit is passed.
struct DirectoryUsage {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
};
DirectoryUsage measurePrivateDirectory(std::uint64_t byteLimit, std::uint64_t fileLimit,
                                       int area = 0);
// True when the file system it is on has no room left for the user.
bool privateDirectoryIsFull();

// The plain files at its top, in name order: host names, each followed by byte
// 00. Links, devices, FIFOs, directories, hidden names (".X") and files with
// more than one link are left out.
std::string listPrivateFiles();
// Opens one of them for reading by its exact host name, never through a link,
// and gives its modification time as a DOS packed date-time. A failure is noted
// as the pending result.
void openPrivateFile(TextFile& file, std::string_view hostName, std::uint32_t& packedTime);

// A plain file that the program itself writes at its top (an archive unpacked
// in-process): made afresh with mode 0600, replacing a file of that name,
// never through a link, at the top of `area`. Each call returns 0 or the
// result code of its failure. These calls may be made on a worker thread.
struct PrivateFileOut {
  int fd = -1;
};
int createPrivateFile(PrivateFileOut& file, std::string_view hostName, int area = 0);
int writePrivateFile(PrivateFileOut& file, const void* data, std::size_t size);
// Dates the file (seconds since 1970) and closes it.
int finishPrivateFile(PrivateFileOut& file, std::int64_t modified);
// Closes a file that is not finished (after another failure).
void abandonPrivateFile(PrivateFileOut& file);

}  // namespace gleanor::platform
