// SPDX-License-Identifier: MIT
// The console: output on standard error, input from standard input. Output is
// code page 437, converted to UTF-8 when the locale is UTF-8. Console writes are
// text writes: they do nothing while a file result is pending.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/short_text.h"
#include "platform/text_file.h"

namespace gleanor::platform {

// The console as a text file (for "CON" as output name and the debug log's fallback).
TextFile& consoleFile();

void consoleWrite(std::string_view text);
void consoleWriteByte(char byte);
void consoleLineEnd();  // CR LF
void consoleFlush();
// Column 1 of the current row (escape sequence on a terminal, CR otherwise).
void consoleToColumnOne();

// Waits for one key and returns its byte. On a terminal it reads in raw mode
// without echo; an extended key (an arrow) gives 00 and leaves its scan code
// waiting for the next call. When standard input is no terminal it reads
// nothing and returns 0 at once: no one is there to press a key, and the
// caller's input stays intact.
int readKey();
// True when a key is waiting (never when standard input is no terminal).
bool keyWaiting();

// The key pause: writes "    [Taste]", waits for a key and writes `erase`
// over the prompt; the caller ends the line or flushes as its screen needs.
inline constexpr std::string_view kKeyPrompt = "    [Taste]";
inline constexpr std::string_view kKeyPromptErase = "\b\b\b\b\b\b\b       ";
void waitForKey(std::string_view erase = kKeyPromptErase);

// A line read at the console; `answered` is false when the input ended (or
// is closed) before any byte of the line, which an empty line typed is not.
struct ConsoleLine {
  std::string_view text;
  bool answered = false;
};
// Reads one line typed at the console, at most `maxLength` bytes kept (up to
// kPathLength + 1). On a terminal: echo, backspace removes the last character,
// Enter ends without moving the cursor, other control characters are ignored.
// Otherwise one line ended by LF or CR LF, read byte by byte and not echoed.
// Converted from UTF-8 to code page 437 where possible, in any locale. The
// text stays valid until the next call.
ConsoleLine readConsoleLine(std::size_t maxLength);
// True when the console (standard error) is a terminal.
bool consoleIsTerminal();

// True when the program's standard output is the given kind of device.
bool standardOutputIsTerminal();
bool localeIsUtf8();
// Test support: pretend the locale is (or is not) UTF-8.
void setLocaleUtf8ForTesting(bool utf8);

// Code page 437 <-> UTF-8 at the boundary.
std::string cp437ToUtf8(std::string_view text);
// The CP437 bytes when `text` is valid UTF-8 and every character has a CP437
// byte; otherwise the bytes unchanged. Text from outside (command-line words,
// the environment, configuration lines, typed answers) passes through this in
// any locale.
std::string utf8ToCp437(std::string_view text);

}  // namespace gleanor::platform
