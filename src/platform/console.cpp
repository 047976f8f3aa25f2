// SPDX-License-Identifier: MIT
// The console: output through a text file on standard error, keys and typed
// lines from standard input (raw mode on a terminal).
#include "platform/console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "platform/host_internal.h"
#include "platform/io_result.h"

namespace gleanor::platform {

namespace {

TextFile console;

// One buffer of standard input shared by key reads and line reads, so that
// no byte read ahead is lost between them.
char input[256];
std::size_t inputStart = 0;
std::size_t inputEnd = 0;
bool inputEnded = false;
int queuedScanCode = -1;  // the second half of an extended key

bool stdinIsTerminal() {
  return ::isatty(0) == 1;
}

// Makes input bytes available; waits at most `timeoutMs` (-1: as long as it
// takes). False at the end of the input, on an error, or when time ran out.
bool fillInput(int timeoutMs) {
  if (inputStart < inputEnd) return true;
  if (inputEnded) return false;
  if (timeoutMs >= 0) {
    struct pollfd watch {
      0, POLLIN, 0
    };
    int ready;
    do {
      ready = ::poll(&watch, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
  }
  ssize_t got;
  do {
    got = ::read(0, input, sizeof input);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    inputEnded = true;
    return false;
  }
  inputStart = 0;
  inputEnd = static_cast<std::size_t>(got);
  return true;
}

unsigned char takeInput() {
  return static_cast<unsigned char>(input[inputStart++]);
}

// -1 when no byte comes within `timeoutMs`.
int peekInput(int timeoutMs) {
  if (!fillInput(timeoutMs)) return -1;
  return static_cast<unsigned char>(input[inputStart]);
}

struct RawMode {
  struct termios saved;
  bool active = false;
};

// The terminal's mode before raw mode, for the fatal-signal handler: a TERM,
// HUP or QUIT during a key wait must leave the terminal as it found it.
struct termios savedForSignal;
volatile std::sig_atomic_t rawForSignal = 0;

void enterRawMode(RawMode& mode) {
  if (::tcgetattr(0, &mode.saved) != 0) return;
  struct termios raw = mode.saved;
  // Signal keys arrive as bytes, so that the terminal is put back before an
  // interrupt ends the program (see interruptIfAsked).
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
  raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  savedForSignal = mode.saved;
  rawForSignal = 1;
  mode.active = ::tcsetattr(0, TCSANOW, &raw) == 0;
  if (!mode.active) rawForSignal = 0;
}

void leaveRawMode(RawMode& mode) {
  if (mode.active) ::tcsetattr(0, TCSANOW, &mode.saved);
  mode.active = false;
  rawForSignal = 0;
}

// Ctrl-C typed in raw mode: the terminal is put back first, then the
// interrupt takes its ordinary course (the program ends unless it is ignored).
void interruptIfAsked(int byte, RawMode& mode) {
  if (byte != 0x03 || !mode.active) return;
  leaveRawMode(mode);
  std::raise(SIGINT);
  enterRawMode(mode);
}

// The rest of an escape sequence after ESC: the DOS scan code of its key, 0
// for a sequence of a key without one, -1 when no sequence follows (a lone ESC).
int readEscapeSequence() {
  constexpr int kSequenceWaitMs = 50;
  int introducer = peekInput(kSequenceWaitMs);
  if (introducer != '[' && introducer != 'O') return -1;
  takeInput();
  int number = 0;
  bool firstNumberDone = false;
  int final = -1;
  for (;;) {
    int c = peekInput(kSequenceWaitMs);
    if (c < 0) break;
    takeInput();
    if (c >= 0x40 && c <= 0x7E) {
      final = c;
      break;
    }
    if (c >= '0' && c <= '9' && !firstNumberDone) number = number * 10 + (c - '0');
    if (c == ';') firstNumberDone = true;
    if (number > 1000) number = 1000;
  }
  switch (final) {
    case 'A':
      return 0x48;
    case 'B':
      return 0x50;
    case 'C':
      return 0x4D;
    case 'D':
      return 0x4B;
    case 'H':
      return 0x47;
    case 'F':
      return 0x4F;
    case 'P':
      return 0x3B;
    case 'Q':
      return 0x3C;
    case 'R':
      return 0x3D;
    case 'S':
      return 0x3E;
    case '~':
      switch (number) {
        case 1:
        case 7:
          return 0x47;
        case 2:
          return 0x52;
        case 3:
          return 0x53;
        case 4:
        case 8:
          return 0x4F;
        case 5:
          return 0x49;
        case 6:
          return 0x51;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
          return 0x3B + (number - 11);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
          return 0x40 + (number - 17);
        case 23:
          return 0x85;
        case 24:
          return 0x86;
        default:
          return 0;
      }
    default:
      return 0;
  }
}

// One typed character: `typed` gets the bytes as they came, `kept` the code
// page 437 bytes that stand for them. A UTF-8 sequence is converted in any
// locale; what does not convert is dropped in a UTF-8 locale and kept byte by
// byte in another one.
void typedCharacter(unsigned char lead, std::string& typed, std::string& kept) {
  typed.assign(1, static_cast<char>(lead));
  kept.clear();
  if (lead < 0x80) {
    kept = typed;
    return;
  }
  std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  while (typed.size() < need) {
    int next = peekInput(100);
    if (next < 0 || (next & 0xC0) != 0x80) break;
    typed += static_cast<char>(takeInput());
  }
  std::size_t used = 0;
  int byte = typed.size() == need ? host::utf8CharToCp437(typed, used) : -1;
  if (byte >= 0)
    kept.assign(1, static_cast<char>(byte));
  else if (!localeIsUtf8())
    kept = typed;
}

// A typed answer holds a path of the host's longest length and one byte more,
// so that a longer one can be told from it; its UTF-8 form may be three times as long.
char lineBuffer[kPathLength + 2];
char rawLineBuffer[3 * sizeof lineBuffer];

// One line of a standard input that is no terminal, read byte by byte so that
// nothing behind it is taken from the caller's input.
ConsoleLine readPlainLine(std::size_t maxLength) {
  std::size_t rawLength = 0;
  bool any = false;
  bool ended = false;
  for (;;) {
    char c = 0;
    ssize_t got = ::read(0, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    any = true;
    if (c == '\n') {
      ended = true;
      break;
    }
    if (rawLength < sizeof rawLineBuffer) rawLineBuffer[rawLength++] = c;
  }
  if (ended && rawLength > 0 && rawLength < sizeof rawLineBuffer &&
      rawLineBuffer[rawLength - 1] == '\r')
    --rawLength;
  std::string text = utf8ToCp437(std::string_view(rawLineBuffer, rawLength));
  std::size_t kept = std::min(text.size(), maxLength);
  std::copy_n(text.data(), kept, lineBuffer);
  return ConsoleLine{std::string_view(lineBuffer, kept), any};
}

}  // namespace

TextFile& consoleFile() {
  if (console.mode == TextMode::closed) createText(console, "CON");
  console.toUtf8 = localeIsUtf8();
  return console;
}

namespace {

// Console text that cannot be written is dropped: its failure must not be
// taken for that of the next file operation (a full disk of the output).
template <typename Write>
void dropFailure(Write write) {
  bool pendingBefore = ioResultPending();
  write();
  if (!pendingBefore && ioResultPending()) fetchIoResult();
}

}  // namespace

void consoleWrite(std::string_view text) {
  dropFailure([&] { writeText(consoleFile(), text); });
}
void consoleWriteByte(char byte) {
  dropFailure([&] { writeTextByte(consoleFile(), byte); });
}
void consoleLineEnd() {
  dropFailure([] { writeLineEnd(consoleFile()); });
}
void consoleFlush() {
  dropFailure([] { flushText(consoleFile()); });
}
void consoleToColumnOne() {
  consoleWrite("\r");
}

namespace host {
void flushConsoleOutput() {
  if (console.mode == TextMode::output) flushText(console);
}

void restoreTerminalNow() {
  if (rawForSignal) ::tcsetattr(0, TCSANOW, &savedForSignal);
}
}  // namespace host

int readKey() {
  host::flushConsoleOutput();
  if (queuedScanCode >= 0) {
    int code = queuedScanCode;
    queuedScanCode = -1;
    return code;
  }
  // No one is there to press a key, and the caller's input must stay intact.
  if (!stdinIsTerminal()) return 0;
  RawMode mode;
  enterRawMode(mode);
  int key = 0;
  for (;;) {
    if (!fillInput(-1)) break;
    int c = takeInput();
    interruptIfAsked(c, mode);
    if (c != 27) {
      key = c;
      break;
    }
    int scanCode = readEscapeSequence();
    if (scanCode < 0) {
      key = 27;
      break;
    }
    if (scanCode > 0) {
      queuedScanCode = scanCode;
      break;
    }
    // A sequence of a key the program does not know: wait for the next key.
  }
  leaveRawMode(mode);
  return key;
}

void waitForKey(std::string_view erase) {
  consoleWrite(kKeyPrompt);
  consoleFlush();
  readKey();
  consoleWrite(erase);
}

bool keyWaiting() {
  if (queuedScanCode >= 0 || inputStart < inputEnd) return true;
  if (inputEnded || !stdinIsTerminal()) return false;
  RawMode mode;
  enterRawMode(mode);
  bool waiting = fillInput(0);
  leaveRawMode(mode);
  return waiting;
}

ConsoleLine readConsoleLine(std::size_t maxLength) {
  maxLength = std::min(maxLength, sizeof lineBuffer - 1);
  host::flushConsoleOutput();
  if (!stdinIsTerminal()) return readPlainLine(maxLength);

  RawMode mode;
  enterRawMode(mode);
  std::size_t kept = 0;
  bool answered = false;
  std::string typed, keep;
  while (fillInput(-1)) {
    unsigned char c = takeInput();
    interruptIfAsked(c, mode);
    if (c == '\r' || c == '\n') {
      // CR LF typed or pasted together is one Enter. Enter is not echoed: the
      // cursor stays behind the answer, and the caller ends the line.
      if (c == '\r' && inputStart < inputEnd && input[inputStart] == '\n') takeInput();
      answered = true;
      break;
    }
    if (c == 0x08 || c == 0x7F) {
      if (kept > 0) {
        --kept;
        consoleWrite("\b \b");
      }
      continue;
    }
    if (c == 27) {
      readEscapeSequence();  // arrows and the like do nothing in a typed line
      continue;
    }
    if (c < 0x20) continue;
    typedCharacter(c, typed, keep);
    if (keep.empty() || kept + keep.size() > maxLength) continue;
    std::copy(keep.begin(), keep.end(), lineBuffer + kept);
    kept += keep.size();
    // Shown as typed: outside a UTF-8 locale the terminal gets the bytes it sent.
    if (localeIsUtf8())
      consoleWrite(keep);
    else
      consoleWrite(typed);
  }
  leaveRawMode(mode);
  return ConsoleLine{std::string_view(lineBuffer, kept), answered};
}

bool consoleIsTerminal() {
  static const bool terminal = ::isatty(2) == 1;
  return terminal;
}

bool standardOutputIsTerminal() {
  static const bool terminal = ::isatty(1) == 1;
  return terminal;
}

}  // namespace gleanor::platform
