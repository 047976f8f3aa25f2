// SPDX-License-Identifier: MIT
// Helpers shared by the host files of this folder only; the rest of the
// program uses the public headers beside this one.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace gleanor::platform {
struct TextFile;
}

namespace gleanor::platform::host {

// The result code of a failed path operation: ENOENT is "file not found" when
// the directory part exists and "path not found" when it does not.
int resultForPath(int err, const std::string& hostName);

// Takes the result of open() on `hostName`: returns the descriptor when it names
// a file, else notes the failure (a directory opens for reading on the host but
// is no file: access denied) and returns -1.
// `info`, when given, receives what fstat told of the file taken.
int acceptOpened(int fd, const std::string& hostName, struct stat* info = nullptr);
// The same for a file to be read: only a plain file is accepted; a FIFO,
// device or socket is closed again and noted as access denied.
int acceptReadable(int fd, const std::string& hostName, struct stat* info = nullptr);
// True when the open descriptor is a plain file.
bool isPlainDescriptor(int fd);
// Takes O_NONBLOCK off a descriptor opened with it.
void clearNonBlocking(int fd);
// The same without asking: `openFlags` are the flags the descriptor was opened
// with (the status flags among them are all it can have).
void clearNonBlocking(int fd, int openFlags);

// Program text (code page 437) to the host's spelling and back; converted
// only when the locale is UTF-8.
std::string toHostText(std::string_view text);
std::string fromHostText(std::string_view text);

// One code page 437 byte as UTF-8 into `out` (room for 3); returns the length.
std::size_t cp437ByteToUtf8(unsigned char byte, char* out);
// The code page 437 byte of the UTF-8 character at the start of `text`, -1 when
// it has none or is invalid; `used` is its length (0 when invalid or cut short).
int utf8CharToCp437(std::string_view text, std::size_t& used);
// True when `text` is valid UTF-8 (plain ASCII included).
bool isUtf8(std::string_view text);

// The name without a leading drive letter and ":".
std::string_view withoutDrive(std::string_view name);
// The host name of `name` as hostPath gives it when every part of the path
// exists in the very spelling given (drive dropped, "\\" as "/"); empty for a
// name that is not plain printable ASCII. One host call on this name tells
// what hostPath would learn with one call for each part of the path.
std::string spelledAsGiven(std::string_view name);

// True when `name` exists on the host and is a regular file (links followed).
bool isPlainFile(const std::string& hostName);

// The entries of a PATH-style list (separated by ":") that are absolute, in
// order: the current directory, named by an empty or relative entry, is never
// searched for a program.
std::vector<std::string_view> absolutePathEntries(std::string_view directoryList);

// Flushes the console's buffered output (before a child runs or the program ends).
void flushConsoleOutput();

// The DOS packed date-time of a host time (local time; outside 1980-2107 its
// first or last moment).
std::uint32_t packTime(time_t seconds);

// The signals that end the run by default and that the run catches to clean up.
inline constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Holds the fatal signals back for its life, so that their handler never sees
// the run's state half changed; `saved` is the mask from before.
struct FatalSignalsHeld {
  sigset_t saved;
  FatalSignalsHeld();
  ~FatalSignalsHeld();
  FatalSignalsHeld(const FatalSignalsHeld&) = delete;
  FatalSignalsHeld& operator=(const FatalSignalsHeld&) = delete;
};

// One child process. Streams are descriptors already open in the parent (-1:
// inherited). The child dies when its parent does (PR_SET_PDEATHSIG).
struct SpawnRequest {
  const char* program = nullptr;  // host path
  char* const* argv = nullptr;
  int stdinFd = -1;
  int stdoutFd = -1;
  int stderrFd = -1;
  int workingDirectoryFd = -1;                       // -1: the current one
  const char* workingDirectory = nullptr;            // nullptr: the current one
  bool ownProcessGroup = false;                      // the child leads a new process group
  bool privateFiles = false;                         // file mask 077 for what it creates
  unsigned long long fileSizeLimit = 0;              // RLIMIT_FSIZE in bytes; 0: unchanged
  volatile std::sig_atomic_t* startedPid = nullptr;  // receives the pid (0 after a failed exec)
};
// The child's pid, or -1 with `error` set (errno of fork, or of a step in the
// child such as exec).
pid_t spawnProcess(const SpawnRequest& request, int& error);
// Waits for the child to end (through interrupting signals) and returns its wait status.
int waitForExit(pid_t pid);
// The exit code of a wait status; 128 + the signal when a signal ended it.
int exitCodeOf(int status);

// True when the file system of the open directory has no room left for the
// user (a write error there is a full disk).
bool noRoomLeft(int directory);

// Makes `file` a reader of the open descriptor `fd` (which it then owns).
void adoptTextInput(TextFile& file, int fd);

// For the fatal-signal handler: async-signal-safe steps of the run's cleanup.
void restoreTerminalNow();         // puts a terminal left in raw mode back
void stopPackerGroupNow();         // kills the running packer's process group
void removePrivateDirectoryNow();  // removes the run's private directory

}  // namespace gleanor::platform::host
