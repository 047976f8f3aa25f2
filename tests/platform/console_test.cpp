// SPDX-License-Identifier: MIT
#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/io_result.h"
#include "platform_test_support.h"

namespace gleanor::platform {
namespace {

using testing::runInChild;

// The code page as the user sees it, bytes 80 to FF in order.
const char* const kHighHalf =
    "Ç ü é â ä à å ç ê ë è ï î ì Ä Å É æ Æ ô ö ò û ù ÿ Ö Ü ¢ £ ¥ ₧ ƒ á í ó ú ñ Ñ ª º ¿ ⌐ ¬ ½ ¼ ¡ « "
    "» "
    "░ ▒ ▓ │ ┤ ╡ ╢ ╖ ╕ ╣ ║ ╗ ╝ ╜ ╛ ┐ └ ┴ ┬ ├ ─ ┼ ╞ ╟ ╚ ╔ ╩ ╦ ╠ ═ ╬ ╧ ╨ ╤ ╥ ╙ ╘ ╒ ╓ ╫ ╪ ┘ ┌ █ ▄ ▌ ▐ "
    "▀ "
    "α ß Γ π Σ σ µ τ Φ Θ Ω δ ∞ φ ε ∩ ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈ ° ∙ · √ ⁿ ² ■ \u00A0";

TEST(CodePageTest, EveryByteConvertsBothWays) {
  std::vector<std::string> characters;
  std::istringstream words(kHighHalf);
  for (std::string word; words >> word;) characters.push_back(word);
  ASSERT_EQ(characters.size(), 128u);
  for (int byte = 0; byte < 256; ++byte) {
    std::string single(1, static_cast<char>(byte));
    std::string expected = byte < 0x80 ? single : characters[static_cast<std::size_t>(byte - 0x80)];
    EXPECT_EQ(cp437ToUtf8(single), expected) << byte;
    EXPECT_EQ(utf8ToCp437(expected), single) << byte;
  }
}

TEST(CodePageTest, TextWithoutACodePageFormStaysAsItIs) {
  struct Case {
    std::string utf8;
    std::string cp437;
  } cases[] = {
      {"Gr\xC3\xBC\xC3\x9F"
       "e",
       "Gr\x81\xE1"
       "e"},
      {"", ""},
      {"\xC3", "\xC3"},                    // cut short
      {"\xC0\xAF", "\xC0\xAF"},            // overlong
      {"\xED\xA0\x80", "\xED\xA0\x80"},    // a surrogate
      {"a\xE2\x82\xAC", "a\xE2\x82\xAC"},  // the euro sign has no byte
      {"\x84 plain", "\x84 plain"},        // already code page bytes
  };
  for (const Case& c : cases) EXPECT_EQ(utf8ToCp437(c.utf8), c.cp437) << c.utf8;
  EXPECT_EQ(cp437ToUtf8("Gr\x81\xE1"
                        "e \xC9\xCD\xBB"),
            "Grüße ╔═╗");
}

TEST(ConsoleOutputTest, GoesToStandardErrorConvertedOnlyInAUtf8Locale) {
  for (bool utf8 : {true, false}) {
    testing::ChildOutput result = runInChild([utf8] {
      setLocaleUtf8ForTesting(utf8);
      consoleWrite("\x84\x07\x08");
      consoleWriteByte('\xDB');
      consoleLineEnd();
      consoleToColumnOne();
      noteIoResult(rcFileNotFound);  // while a result is pending the console is quiet
      consoleWrite("hidden");
      consoleLineEnd();
      return fetchIoResult();
    });
    EXPECT_EQ(result.status, rcFileNotFound);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, utf8 ? "\xC3\xA4\x07\x08\xE2\x96\x88\r\n\r" : "\x84\x07\x08\xDB\r\n\r");
  }
}

// A console that cannot be written (standard error on a full device) loses
// its text, but its failure is not taken for that of the next file operation.
TEST(ConsoleOutputTest, AFailedConsoleWriteLeavesNoPendingResult) {
  testing::ChildOutput result = runInChild([] {
    int full = open("/dev/full", O_WRONLY);
    if (full < 0 || dup2(full, 2) < 0) return 99;
    consoleWrite("lost");
    consoleLineEnd();
    consoleFlush();
    return fetchIoResult();
  });
  EXPECT_EQ(result.status, 0);
}

TEST(ConsoleInputTest, WithoutATerminalAKeyWaitEndsAtOnceAtTheEndOfInput) {
  auto start = std::chrono::steady_clock::now();
  testing::ChildOutput result = runInChild([] {
    bool waiting = keyWaiting();
    int first = readKey();
    int second = readKey();
    return waiting ? 99 : first + second;
  });
  EXPECT_EQ(result.status, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// Without a terminal no one presses a key, and the caller's input (a job
// list of a `while read` loop) must stay intact: a key wait reads nothing, a
// prompt reads its one line and no byte behind it.
TEST(ConsoleInputTest, WithoutATerminalALinePromptReadsItsLineAndNothingMore) {
  testing::ChildOutput result = runInChild(
      [] {
        std::string seen;
        seen += keyWaiting() ? "waiting" : "none";
        seen += "|" + std::to_string(readKey());
        for (std::size_t length : {20, 3, 20, 20, 20}) {
          ConsoleLine line = readConsoleLine(length);
          seen += "|" + std::string(line.text) + (line.answered ? "" : "<end>");
        }
        char rest[64];
        ssize_t got = read(0, rest, sizeof rest);
        seen += "|rest=" + std::string(rest, got > 0 ? static_cast<std::size_t>(got) : 0);
        ConsoleLine atEnd = readConsoleLine(20);
        seen += "|" + std::string(atEnd.text) + (atEnd.answered ? "" : "<end>");
        (void)!write(1, seen.data(), seen.size());
        return 0;
      },
      "yname\r\ntoolong\nx\r\rmid\n\n\xC3\xA4\xC3\xA9\nnext job\nlast");
  // The child runs in the C locale: UTF-8 is converted all the same.
  EXPECT_EQ(result.out, "none|0|yname|too|x\r\rmid||\x84\x82|rest=next job\nlast|<end>");
  EXPECT_EQ(result.err, "") << "no echo without a terminal";
}

TEST(ConsoleInputTest, AnUnfinishedLastLineIsAnAnswerAndAClosedInputIsNone) {
  testing::ChildOutput result = runInChild(
      [] {
        ConsoleLine last = readConsoleLine(20);
        std::string seen = std::string(last.text) + (last.answered ? "|answered" : "|end");
        close(0);
        ConsoleLine closed = readConsoleLine(20);
        seen += closed.answered ? "|answered" : "|end";
        (void)!write(1, seen.data(), seen.size());
        return 0;
      },
      "last");
  EXPECT_EQ(result.out, "last|answered|end");
}

// A child on a real pseudo-terminal: `body` runs there and returns its answer
// text; `keys` are typed once the child has put the terminal in raw mode.
struct TerminalRun {
  std::string answer;
  std::string screen;      // what the child wrote to the terminal
  int signal = 0;          // the signal that ended the child, 0 when it exited
  bool canonical = false;  // the terminal's line mode after the child ended
};

bool waitForRawMode(int master) {
  for (int i = 0; i < 500; ++i) {
    struct termios mode;
    if (tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

template <typename Body>
TerminalRun runOnTerminal(Body body, const std::string& keys) {
  TerminalRun run;
  int answer[2];
  if (pipe(answer) != 0) return run;
  int master = -1;
  pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  if (child < 0) return run;
  if (child == 0) {
    close(answer[0]);
    std::string text = body();
    (void)!write(answer[1], text.data(), text.size());
    _exit(0);
  }
  close(answer[1]);
  EXPECT_TRUE(waitForRawMode(master));
  (void)!write(master, keys.data(), keys.size());
  struct pollfd watch[2] = {{master, POLLIN, 0}, {answer[0], POLLIN, 0}};
  std::string* into[2] = {&run.screen, &run.answer};
  int open = 2;
  while (open > 0 && poll(watch, 2, 5000) > 0) {
    for (int k = 0; k < 2; ++k) {
      if (watch[k].fd < 0 || watch[k].revents == 0) continue;
      char buffer[1024];
      ssize_t got = read(watch[k].fd, buffer, sizeof buffer);
      if (got > 0) {
        into[k]->append(buffer, static_cast<std::size_t>(got));
      } else {
        watch[k].fd = -1;  // the end (a terminal whose child has gone reports EIO)
        --open;
      }
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  struct termios mode;
  run.canonical = tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON) != 0;
  close(master);
  close(answer[0]);
  return run;
}

TEST(TerminalTest, ALinePromptEchoesHonoursBackspaceAndLeavesTheCursorAtEnter) {
  TerminalRun run = runOnTerminal([] { return std::string(readConsoleLine(20).text); },
                                  "ab\x7f"
                                  "c\r");
  EXPECT_EQ(run.answer, "ac");
  // Nothing after the echo: Enter does not move the cursor (the terminal's own
  // echo is off, or "abc" and a line end would show).
  EXPECT_EQ(run.screen, "ab\b \bc");
}

TEST(TerminalTest, ALinePromptKeepsPrintableCharactersUpToItsLength) {
  struct Case {
    const char* name;
    std::string keys;
    std::size_t maxLength;
    bool utf8;
    std::string answer;
    std::string echo;
  } cases[] = {
      {"backspace 08 at the start does nothing", "\bx\by\r", 20, false, "y", "x\b \by"},
      {"too long: neither kept nor shown", "abcdef\r", 3, false, "abc", "abc"},
      {"control characters and arrows ignored", "a\x01\tb\x1b[Dc\n", 20, false, "abc", "abc"},
      {"UTF-8 typed, converted, echoed", "\xC3\xA4\xE2\x82\xAC!\r", 20, true, "\x84!", "\xC3\xA4!"},
      {"UTF-8 typed in another locale: converted, echoed as typed", "\xC3\xA4!\r", 20, false,
       "\x84!", "\xC3\xA4!"},
      {"no code page byte in another locale: kept byte by byte", "\xE2\x82\xAC\r", 20, false,
       "\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"raw high bytes in another locale", "\x84\r", 20, false, "\x84", "\x84"},
  };
  for (const Case& c : cases) {
    TerminalRun run = runOnTerminal(
        [&c] {
          setLocaleUtf8ForTesting(c.utf8);
          return std::string(readConsoleLine(c.maxLength).text);
        },
        c.keys);
    EXPECT_EQ(run.answer, c.answer) << c.name;
    EXPECT_EQ(run.screen.substr(0, c.echo.size()), c.echo) << c.name;
  }
}

TEST(TerminalTest, AnExtendedKeyGivesZeroThenItsScanCode) {
  struct Case {
    std::string keys;
    std::string answer;
  } cases[] = {
      {"\x1b[A", "0,72"},  {"\x1b[B", "0,80"},  {"\x1b[C", "0,77"},  {"\x1b[D", "0,75"},
      {"\x1b[H", "0,71"},  {"\x1bOF", "0,79"},  {"\x1b[5~", "0,73"}, {"\x1b[6~", "0,81"},
      {"\x1b[2~", "0,82"}, {"\x1b[3~", "0,83"}, {"\x1b", "27"},      {"\r", "13"},
      {"q", "113"},
  };
  for (const Case& c : cases) {
    TerminalRun run = runOnTerminal(
        [] {
          int key = readKey();
          std::string answer = std::to_string(key);
          if (key == 0) answer += "," + std::to_string(readKey());
          return answer;
        },
        c.keys);
    EXPECT_EQ(run.answer, c.answer) << c.keys.substr(1);
    EXPECT_EQ(run.screen, "") << "no echo of keys";
  }
}

TEST(TerminalTest, CtrlCPutsTheTerminalBackBeforeTheInterrupt) {
  TerminalRun killed = runOnTerminal([] { return std::to_string(readKey()); }, "\x03");
  EXPECT_EQ(killed.signal, SIGINT);
  EXPECT_EQ(killed.answer, "");
  EXPECT_TRUE(killed.canonical);

  killed = runOnTerminal([] { return std::string(readConsoleLine(20).text); }, "ab\x03");
  EXPECT_EQ(killed.signal, SIGINT);
  EXPECT_TRUE(killed.canonical);

  // Where the interrupt is ignored the key is just byte 03.
  TerminalRun ignored = runOnTerminal(
      [] {
        signal(SIGINT, SIG_IGN);
        return std::to_string(readKey());
      },
      "\x03");
  EXPECT_EQ(ignored.signal, 0);
  EXPECT_EQ(ignored.answer, "3");
  EXPECT_TRUE(ignored.canonical);
}

TEST(TerminalTest, BytesTypedAheadOfALinePromptAreKept) {
  TerminalRun run = runOnTerminal(
      [] {
        std::string answer(1, static_cast<char>(readKey()));
        answer += "|" + std::string(readConsoleLine(20).text);
        return answer;
      },
      "xhello\r");
  EXPECT_EQ(run.answer, "x|hello");
}

}  // namespace
}  // namespace gleanor::platform
