// SPDX-License-Identifier: MIT
// Host services for the stand-ins of the command interpreter and the packers
// (src/dosbin). Names taken as "host paths" here are used as they are;
// "DOS-style" names go through hostPath first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace gleanor::platform {

// A packer stand-in's exit code when a member of the archive could not be
// unpacked (encrypted, or passed over by the tool); other failures give 1.
inline constexpr int kMemberSkippedExit = 3;
// ... and when the disk filled while the archive was unpacked.
inline constexpr int kDiskFullExit = 4;
// ... and when a tool failed on the file size limit the run sets by its cap.
inline constexpr int kCapPassedExit = 5;

// One child process: the program (host path) with its argument words; each
// standard stream inherited when its path is empty, otherwise opened there.
struct ChildSpec {
  std::string program;
  std::vector<std::string> args;  // argv[1..]
  std::string stdinPath;
  std::string stdoutPath;
  bool stdoutAppend = false;
  std::string stderrPath;
  std::string workingDirectory;  // empty: the current one
  int timeLimitMs = 0;           // 0: wait as long as it takes
};
struct ChildResult {
  bool started = false;
  int startError = 0;  // errno when it could not be started (or a stream not opened)
  int exitCode = -1;   // the exit code, 128 + signal when it was killed
  bool timedOut = false;
};
// The child dies when this process does, so a stand-in that is stopped leaves
// no tool running.
ChildResult runChild(const ChildSpec& request);
// Becomes the program (exec) with the streams of the request; returns the errno
// when that fails. The process keeps its group and its exit with the parent,
// and the program's exit code is this process's.
int becomeProgram(const ChildSpec& request);
// The same, with standard output captured into `output` (at most `maxBytes`
// kept; the rest is read and dropped).
ChildResult runChildCapture(const ChildSpec& request, std::string& output, std::size_t maxBytes);

// The host path of an executable plain file `name` on the absolute entries of
// PATH: a name spelt exactly first, then, with `anyCase`, one that differs only
// in the case of a-z. Empty when there is none.
std::string findOnPath(std::string_view name, bool anyCase);
// True when the host path is an executable plain file (links followed).
bool isExecutableFile(const std::string& hostName);
// True when the host path is a plain file (links followed).
bool isRegularFile(const std::string& hostName);
// True when the file system of the directory (host path) has no room left.
bool directoryIsFull(const std::string& hostName);
// The host path made absolute against the current directory.
std::string absoluteHostPath(const std::string& hostName);

// A fresh private directory (mode 700) in the current directory whose name
// begins with "."; empty when it cannot be made.
std::string makeStagingDirectory();
// The plain files below `directory` (relative paths, sorted), found without
// following any symbolic link; links, devices, and files with more than one
// hard link are left out.
std::vector<std::string> plainFilesBelow(const std::string& directory);
// The bytes of those files together.
std::uint64_t plainFileBytesBelow(const std::string& directory);
// Renames `from` to `to`, replacing a plain file or link of that name; the
// file arrives without exec or set-id bits.
bool moveFileReplacing(const std::string& from, const std::string& to);
// Removes the directory and all below it without following symbolic links.
void removeTree(const std::string& directory);
// Sets the modification (and access) time of a host path.
void setModificationTime(const std::string& hostName, std::time_t when);

// Writes the line and a line end to standard error at once.
void writeErrorLine(std::string_view line);

}  // namespace gleanor::platform
