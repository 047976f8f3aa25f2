// SPDX-License-Identifier: MIT
// The netmail packet writer on real files in a temporary directory, and its
// packets read back by a real tosser (crashmail).
#include "fido/packet_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "common/records.h"
#include "diagnostics/debug_log.h"
#include "fido/fido_peers.h"
#include "platform/io_result.h"
#include "platform/system.h"
#include "support/run_gleanor.h"

namespace gleanor::fido {
namespace {

namespace fs = std::filesystem;
using namespace gleanor::testing;

// Drives the netmail packet writer through the global `settings` and `state` records and checks
// the files it leaves. A test fills the records, writes a body file, calls the writer and reads
// the packet back, either with the strict parser or through crashmail. The writer takes its input
// from the records and also changes them: addresses gain a point part, and a failure stays in the
// status. Tests that call it repeatedly therefore set the fields they depend on again and remove
// or rewrite the packet between cases. The fixture gives each test its own directory and puts the
// settings back afterwards.
bool looksLikeFidoDate(const std::string& date) {
  static const std::regex form(
      "[0-3][0-9] (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{2}  "
      "[0-2][0-9]:[0-5][0-9]:[0-5][0-9]");
  // The size is tested first, so the regex sees exactly the 19 characters before the closing 00.
  // Only the form is checked: a day 39 would pass.
  return date.size() == 20 && date.back() == '\0' && std::regex_match(date.substr(0, 19), form);
}

// ---- the writer on real files ----

class PacketWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests may change any setting; TearDown copies this back, so the next test does not inherit a
    // changed path or name.
    savedSettings = settings;
    platform::fetchIoResult();
    // A failure left in the status by an earlier test would make the writer refuse the netmail, so
    // the run starts as one without errors.
    state.status = kCarryOn;
    state.ioCode = 0;
    state.firstError = 0;
    settings.debug = false;
    settings.noError = true;
    // The path is given with its slash, and the packet name follows directly: the directory, "/"
    // and 00F00007.OUT.
    settings.pktPath = dir.path() + "/";
    settings.myName = "Point_Owner";
    state.myAddress = "2:240/5";
    state.userName = "Sysop_Team";
    // The recipient names the packet file: net 240 is 00F0 and node 7 is 0007 in hexadecimal,
    // hence the 00F00007.OUT of so many tests below.
    state.userAddress = "2:240/7";
    state.about = "Finds";
  }
  // The records are shared by the whole test program: leave them as found.
  void TearDown() override {
    settings = savedSettings;
    state.status = kCarryOn;
    state.ioCode = 0;
    state.firstError = 0;
    platform::fetchIoResult();
  }

  // Each call replaces the same file, so a path kept from an earlier call names the new content.
  std::string writeBody(const std::string& bytes) { return dir.write("BODY.TXT", bytes); }
  std::string packetFile(const std::string& name) { return dir.file(name); }

  // Runs the writer with the debug log open in the temporary directory and
  // returns the log.
  std::string writeWithLog(const std::string& bodyName) {
    fs::path before = fs::current_path();
    // The log is opened under a fixed name in the current directory, so the process moves there
    // for the call and back afterwards. A relative body name would be resolved there as well.
    fs::current_path(dir.path());
    settings.debug = true;
    state.overwrite = true;
    diag::openDebugLog();
    writeNetmailPacket(bodyName);
    // The log is closed before it is read back, and the debug flag is cleared so that later direct
    // calls of the writer run without a log.
    diag::closeDebugLog();
    settings.debug = false;
    state.overwrite = false;
    fs::current_path(before);
    return readFile(dir.file("GLEANOR2.DEB"));
  }

  ParsedPacket readPacket(const std::string& name) {
    ParsedPacket packet;
    // A parse failure is recorded but does not end the test, and the packet may come back half
    // filled. Callers assert the number of messages before they index them.
    EXPECT_TRUE(parsePacket(readFile(packetFile(name)), packet)) << name;
    return packet;
  }

  TempDir dir;
  Settings savedSettings;
};

TEST_F(PacketWriterTest, NewPacketIsHeaderMessageAndTwoZeroBytes) {
  std::string body = writeBody("Line one\r\nLine two\r\n");
  platform::DateValue today = platform::currentDate();
  std::string log = writeWithLog(body);
  EXPECT_EQ(state.status, kCarryOn);

  std::string bytes = readFile(packetFile("00F00007.OUT"));
  // The words are type 2, nodes 5 and 7, nets 240 and 240, attribute 0x1001 and a last 0. The
  // length 14 is given because the literal contains 00 bytes.
  std::string message = std::string("\x02\x00\x05\x00\x07\x00\xF0\x00\xF0\x00\x01\x10\x00\x00", 14);
  // The time of writing cannot be known beforehand, so the date is taken from the packet itself,
  // checked for its form and then put into the expected message. Everything else in the message is
  // compared byte for byte.
  std::string date = bytes.substr(58 + 14, 20);
  EXPECT_TRUE(looksLikeFidoDate(date)) << date;
  message += date;
  // Three strings with their closing 00: 11 + 12 + 6 = 29 bytes. The underscore turns into a blank
  // in the recipient's name but stays in the sender's.
  message += std::string("Sysop Team\0Point_Owner\0Finds\0", 29);
  message += std::string("Line one\r\nLine two\r\n\0", 21);
  ASSERT_EQ(bytes.size(), 58 + message.size() + 2);
  EXPECT_EQ(bytes.substr(58), message + std::string(2, '\0'));

  const std::pair<std::size_t, unsigned> headerWords[] = {
      {0, 5},  {2, 7},  {18, 2}, {20, 240}, {22, 240}, {34, 2}, {36, 2},
      {40, 1}, {44, 1}, {46, 2}, {48, 2},   {50, 0},   {52, 0}};
  for (const auto& [offset, value] : headerWords) EXPECT_EQ(wordAt(bytes, offset), value) << offset;
  EXPECT_EQ(wordAt(bytes, 4), static_cast<unsigned>(today.year - 1900));
  EXPECT_EQ(wordAt(bytes, 6), static_cast<unsigned>(today.month - 1));

  std::string expectedOrder[] = {
      std::string(" \xAE open mail input file ") + body,
      std::string(" \xAE open packet file ") + dir.path() + "/00F00007.OUT",
      " \xAF close packet file",
      " \xAF close mail input file",
  };
  std::size_t at = 0;
  for (const auto& text : expectedOrder) {
    // Each search starts at the previous hit, which proves the order: the body is opened before
    // the packet and closed after it. A missing line leaves the start where it was, so the
    // remaining lines are still looked for.
    std::size_t found = log.find(text + "\r\n", at);
    EXPECT_NE(found, std::string::npos) << "log line missing or out of order: " << text << "\n"
                                        << log;
    if (found != std::string::npos) at = found;
  }
}

TEST_F(PacketWriterTest, SecondRunAppendsAndKeepsTheHeader) {
  std::string body = writeBody("first body\r\n");
  writeNetmailPacket(body);
  std::string first = readFile(packetFile("00F00007.OUT"));

  // Set again so that the second message does not depend on what the first call left in the
  // record.
  state.userName = "Sysop_Team";
  state.about = "Second";
  writeBody("second\r\n");
  writeNetmailPacket(body);
  EXPECT_EQ(state.status, kCarryOn);
  std::string second = readFile(packetFile("00F00007.OUT"));

  // The second message: 14 + 20 + names + subject + text and its closing 00.
  std::size_t messageLength = 14 + 20 + 11 + 12 + 7 + 9;
  // The file grows by the message alone, 14 + 20 + 11 + 12 + 7 + 9 = 73 bytes: the new message
  // starts where the old two end bytes lay, and two end bytes follow it.
  EXPECT_EQ(second.size(), first.size() + messageLength);
  EXPECT_EQ(second.substr(0, first.size() - 2), first.substr(0, first.size() - 2));
  EXPECT_EQ(second.substr(0, 58), first.substr(0, 58));

  ParsedPacket packet = readPacket("00F00007.OUT");
  ASSERT_EQ(packet.messages.size(), 2u);
  EXPECT_EQ(packet.messages[0].subject, "Finds");
  EXPECT_EQ(packet.messages[0].text, "first body\r\n");
  EXPECT_EQ(packet.messages[1].subject, "Second");
  EXPECT_EQ(packet.messages[1].text, "second\r\n");
}

TEST_F(PacketWriterTest, ControlLinesFromTheAddressTexts) {
  struct Case {
    const char* from;
    const char* to;
    const char* packetName;
    std::string controlLines;
  };
  // INTL appears when the zones differ and names the recipient first, both without points. FMPT
  // and TOPT appear for a point other than 0 and keep its text, so .01 gives "FMPT 01". The
  // literals are split before FMPT because F is a hexadecimal digit and "\x01F" would be read as
  // one byte.
  const Case cases[] = {
      {"2:240/5.1", "1:100/200", "006400C8.OUT",
       "\x01INTL 1:100/200 2:240/5\r\x01"
       "FMPT 1\r"},
      {"2:240/5", "2:240/7", "00F00007.OUT", ""},
      {"2:240/5.0", "2:241/7.0", "00F10007.OUT", ""},
      {"2:240/5", "2:240/7.3", "00F00007.OUT", "\x01TOPT 3\r"},
      {"2:240/5.01", "2:240/7.3", "00F00007.OUT",
       "\x01"
       "FMPT 01\r\x01TOPT 3\r"},
      {"1:100/200.2", "2:240/5.4", "00F00005.OUT",
       "\x01INTL 2:240/5 1:100/200\r\x01"
       "FMPT 2\r\x01TOPT 4\r"},
      {"1:100/200", "2:240/5.", "00F00005.OUT", "\x01INTL 2:240/5 1:100/200\r"},
  };
  // With an empty body, the message text consists of the control lines alone.
  std::string body = writeBody("");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    // Several cases share a packet name; without the removal their messages would be appended and
    // the count of 1 would fail.
    fs::remove(packetFile(c.packetName));
    state.myAddress = c.from;
    state.userAddress = c.to;
    writeNetmailPacket(body);
    EXPECT_EQ(state.status, kCarryOn);
    ParsedPacket packet = readPacket(c.packetName);
    ASSERT_EQ(packet.messages.size(), 1u);
    EXPECT_EQ(packet.messages[0].text, c.controlLines);
    // Both addresses carry a point part afterwards.
    EXPECT_NE(state.myAddress.view().find('.'), std::string_view::npos);
    EXPECT_NE(state.userAddress.view().find('.'), std::string_view::npos);
  }
  // An address without a point gets ".0" in the record itself, so a test that needs the short form
  // must set it before each call.
  state.myAddress = "2:240/5";
  state.userAddress = "2:240/7";
  writeNetmailPacket(body);
  EXPECT_EQ(state.myAddress.view(), "2:240/5.0");
  EXPECT_EQ(state.userAddress.view(), "2:240/7.0");
}

TEST_F(PacketWriterTest, NamesAndSubjectAsTheyAreWritten) {
  std::string forty = "Abcdefghij Klmnopqrst Uvwxyzabcd Efghijk";
  ASSERT_EQ(forty.size(), 40u);
  struct Case {
    std::string userName, myName, about;
    std::string to, from, subject;
  };
  // Names are cut to 35 characters and the subject to 71; with the closing 00 they fit the 36- and
  // 72-byte fields that tossInbound reads. Underscores become blanks only for the recipient, and
  // bytes above 7F pass unchanged. An empty subject is allowed.
  const Case cases[] = {
      {"Sysop_Team", "Point_Owner", "Finds", "Sysop Team", "Point_Owner", "Finds"},
      {"A_B_", "x", std::string(80, 'S'), "A B ", "x", std::string(71, 'S')},
      {std::string(71, 'S'), "y", std::string(71, 'S'), std::string(35, 'S'), "y",
       std::string(71, 'S')},
      {forty, forty, "", forty.substr(0, 35), forty.substr(0, 35), ""},
      {"Gr\x81\xE1"
       "e",
       "\x8E"
       "rger",
       "\xAE"
       "x\xAF",
       "Gr\x81\xE1"
       "e",
       "\x8E"
       "rger",
       "\xAE"
       "x\xAF"},
  };
  std::string body = writeBody("x");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.userName);
    fs::remove(packetFile("00F00007.OUT"));
    // The three texts are set in every round, so no case sees what the writer made of the previous
    // one.
    state.userName = c.userName;
    settings.myName = c.myName;
    state.about = c.about;
    writeNetmailPacket(body);
    ParsedPacket packet = readPacket("00F00007.OUT");
    ASSERT_EQ(packet.messages.size(), 1u);
    EXPECT_EQ(packet.messages[0].to, c.to);
    EXPECT_EQ(packet.messages[0].from, c.from);
    EXPECT_EQ(packet.messages[0].subject, c.subject);
  }
}

TEST_F(PacketWriterTest, BodyCopiedInChunksWithoutItsFinalEndMark) {
  // The last index is 16383, so the 1A is at once the last byte of a full chunk and of the body,
  // and 16383 characters remain.
  std::string exactChunk(16384, 'a');
  exactChunk.back() = '\x1A';
  // 20000 bytes need a second chunk of 3616. The mark at index 100 is kept and only the one at the
  // very end goes.
  std::string twoChunks(20000, 'b');
  twoChunks[100] = '\x1A';
  twoChunks.back() = '\x1A';
  // A 1A that happens to end the first chunk is part of the text.
  std::string midChunkMark(20000, 'c');
  // The writer may drop a 1A at the end of a chunk only when it knows that no more bytes follow.
  // Here 3616 more do, so the text must come out unchanged.
  midChunkMark[16383] = '\x1A';
  struct Case {
    const char* name;
    std::string body, text;
  };
  const Case cases[] = {
      {"final 1A dropped", "abc\r\n\x1A", "abc\r\n"},
      {"1A inside kept",
       "a\x1A"
       "b\r\n",
       "a\x1A"
       "b\r\n"},
      {"empty body", "", ""},
      {"only 1A", "\x1A", ""},
      {"one full chunk ending in 1A", exactChunk, exactChunk.substr(0, 16383)},
      {"two chunks", twoChunks, twoChunks.substr(0, 19999)},
      {"1A at the end of a chunk inside the body kept", midChunkMark, midChunkMark},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(packetFile("00F00007.OUT"));
    std::string body = writeBody(c.body);
    writeNetmailPacket(body);
    EXPECT_EQ(state.status, kCarryOn);
    ParsedPacket packet = readPacket("00F00007.OUT");
    ASSERT_EQ(packet.messages.size(), 1u);
    EXPECT_EQ(packet.messages[0].text, c.text);
    EXPECT_EQ(readFile(body), c.body);  // the body file is only read
  }
}

TEST_F(PacketWriterTest, NothingHappensWithoutBodyNameOrPacketPath) {
  std::string body = writeBody("text");
  // The first call lacks only the body name and the second only the packet path, so each condition
  // is tested on its own.
  writeNetmailPacket("");
  settings.pktPath = "";
  writeNetmailPacket(body);
  EXPECT_EQ(state.status, kCarryOn);
  EXPECT_FALSE(dir.exists("00F00007.OUT"));
  // The underscore is still there, which shows that the writer returned before preparing the
  // recipient's name.
  EXPECT_EQ(state.userName.view(), "Sysop_Team");
}

TEST_F(PacketWriterTest, MissingBodyIsReportedAndThePacketLeftAlone) {
  std::string log = writeWithLog(dir.file("NOSUCH.TXT"));
  EXPECT_EQ(state.status, 2);
  EXPECT_NE(log.find("#ERROR: 2 open mail input file " + dir.file("NOSUCH.TXT") + "."),
            std::string::npos)
      << log;
  // The body is opened first, so a missing one ends the work before any packet is created or
  // touched.
  EXPECT_EQ(log.find("open packet file"), std::string::npos) << log;
  EXPECT_FALSE(dir.exists("00F00007.OUT"));
}

TEST_F(PacketWriterTest, MissingPacketDirectoryShowsAtTheClose) {
  std::string body = writeBody("text\r\n");
  settings.pktPath = dir.path() + "/NODIR/";
  std::string log = writeWithLog(body);
  // The failed opening of the packet gives no report of its own; the test expects code 103
  // together with the close.
  EXPECT_EQ(state.status, 103);
  std::string name = dir.path() + "/NODIR/00F00007.OUT";
  EXPECT_NE(log.find("#ERROR: 103 close packet file " + name + "."), std::string::npos) << log;
  // The error report also contains "close packet file", so the AF byte in front is needed to
  // single out the line of a successful close.
  EXPECT_EQ(log.find("\xAF close packet file"), std::string::npos) << log;
  // The body is still closed as usual.
  EXPECT_NE(log.find(" \xAF close mail input file\r\n"), std::string::npos) << log;
  EXPECT_FALSE(dir.exists("NODIR"));
}

TEST_F(PacketWriterTest, ExistingFileIsAppendedToOnlyWhenItEndsAsAPacket) {
  std::string body = writeBody("text\r\n");
  writeNetmailPacket(body);
  const std::string whole = readFile(packetFile("00F00007.OUT"));
  // The cases below are cut from this packet and rely on its ending: the 00 that closes the text
  // and then the two end bytes.
  ASSERT_EQ(whole.substr(whole.size() - 3), std::string(3, '\0'));
  const std::string name = packetFile("00F00007.OUT");
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t messagesAfter;  // 0: refused, the file is left as it was
  };
  // Without its last byte the packet still ends in two 00 bytes, the closing 00 of the text and
  // one end byte, so looking at the last two bytes alone would wrongly accept it. A header
  // followed directly by the end bytes, 60 bytes in all, is a valid packet without messages.
  const Case cases[] = {
      {"an empty file becomes a new packet", "", 1},
      {"a header and the end only", whole.substr(0, 58) + std::string(2, '\0'), 1},
      {"a whole packet", whole, 2},
      {"one byte", std::string(1, '\0'), 0},
      {"the end bytes without a header", std::string(2, '\0'), 0},
      {"a packet cut in its last message", whole.substr(0, whole.size() - 5), 0},
      {"a packet without its last byte", whole.substr(0, whole.size() - 1), 0},
      {"a text file", "not a packet\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A refused case leaves 239 in the status, and the next call would then be refused as part of
    // a failed run, whatever the packet looked like.
    state.status = kCarryOn;
    state.firstError = 0;
    dir.write("00F00007.OUT", c.bytes);
    std::string log = writeWithLog(body);
    if (c.messagesAfter == 0) {
      EXPECT_EQ(state.status, 239);
      EXPECT_NE(log.find("#ERROR: 239 no packet end in packet file " + name + ".\r\n"),
                std::string::npos)
          << log;
      EXPECT_EQ(readFile(name), c.bytes);
      // The body is still closed as usual.
      EXPECT_NE(log.find(" \xAF close mail input file\r\n"), std::string::npos) << log;
    } else {
      EXPECT_EQ(state.status, kCarryOn) << log;
      ParsedPacket packet = readPacket("00F00007.OUT");
      ASSERT_EQ(packet.messages.size(), c.messagesAfter);
      EXPECT_EQ(packet.messages.back().text, "text\r\n");
    }
  }
}

// A message that cannot be written whole is taken back: the packet keeps its
// old length and end bytes, and a packet the run made goes again.
TEST_F(PacketWriterTest, MessageThatFailsLeavesThePacketAsItWas) {
  // Reading the start of this process's memory file fails with an I/O error.
  if (!fs::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem";
  const std::string name = packetFile("00F00007.OUT");
  // The body opens but cannot be read, so the failure comes after work on the packet has begun.
  // The error is reported with the close of the packet.
  std::string log = writeWithLog("/proc/self/mem");
  EXPECT_EQ(state.status, 100);
  EXPECT_NE(log.find("#ERROR: 100 close packet file " + name + ".\r\n"), std::string::npos) << log;
  EXPECT_FALSE(dir.exists("00F00007.OUT"));

  // Cleared because the writer sends nothing while an error stands. The second half then repeats
  // the failure on a packet that already holds a message.
  state.status = kCarryOn;
  state.firstError = 0;
  writeNetmailPacket(writeBody("first\r\n"));
  ASSERT_EQ(state.status, kCarryOn);
  const std::string before = readFile(name);
  writeNetmailPacket("/proc/self/mem");
  EXPECT_EQ(state.status, 100);
  EXPECT_EQ(readFile(name), before);
}

// Found lines come from file lists that other systems publish: in the message
// text they stay text.
TEST_F(PacketWriterTest, BodyIsTextNeverControl) {
  // With the CR behind it this fills the first chunk of 16384 bytes, so the 01 is the first byte
  // of the next one. The writer has to remember across chunks that a line has just begun.
  const std::string chunkEnd(16383, 'a');
  // 16382 bytes of 00 and "AR" fill the first chunk, and "EA:X" begins the second. As the 00 bytes
  // are dropped, AREA: is still the first text and must be recognised although it is split.
  const std::string nulChunk(16382, '\0');
  struct Case {
    const char* name;
    std::string body, text;
  };
  // Three rules are tested: 00 is dropped, 01 at the start of a line becomes "@", and AREA: at the
  // start of the text gets a blank in front. A beginning that only resembles AREA:, such as "ARE"
  // at the end of the body, must still be written in full.
  const Case cases[] = {
      {"byte 00 is dropped", std::string("ZIP a\0b\r\n\0\0\r\n", 13), "ZIP ab\r\n\r\n"},
      {"byte 01 that begins the body", "\x01INTL 1:100/200 2:240/5\r\n",
       "@INTL 1:100/200 2:240/5\r\n"},
      {"byte 01 behind CR LF, CR and LF",
       "x\r\n\x01"
       "A\r\x01"
       "B\n\x01"
       "C",
       "x\r\n@A\r@B\n@C"},
      {"byte 01 inside a line stays",
       "a\x01"
       "b\r\n",
       "a\x01"
       "b\r\n"},
      {"a dropped 00 does not hide a line start",
       std::string("x\r\n\0\x01"
                   "A",
                   6),
       "x\r\n@A"},
      {"AREA: first", "AREA:OS2.ZIP x\r\nmore\r\n", " AREA:OS2.ZIP x\r\nmore\r\n"},
      {"AREA: behind 00 bytes", std::string("\0\0AREA:X", 8), " AREA:X"},
      {"AREA: on a later line stays", "x\r\nAREA:X\r\n", "x\r\nAREA:X\r\n"},
      {"area: in small letters stays", "area:x", "area:x"},
      {"the start of AREA: alone", "ARE", "ARE"},
      {"AREA without its colon", "AREA X", "AREA X"},
      {"byte 01 before AREA:",
       "\x01"
       "AREA:X",
       "@AREA:X"},
      {"AREA: across the end of a copy chunk", nulChunk + "AREA:X", " AREA:X"},
      {"byte 01 that begins a line of the next chunk",
       chunkEnd + "\r\x01"
                  "B",
       chunkEnd + "\r@B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(packetFile("00F00007.OUT"));
    writeNetmailPacket(writeBody(c.body));
    EXPECT_EQ(state.status, kCarryOn);
    ParsedPacket packet = readPacket("00F00007.OUT");
    ASSERT_EQ(packet.messages.size(), 1u);
    EXPECT_EQ(packet.messages[0].text, c.text);
  }
  // The program's own control lines stay control lines in front of the body.
  state.myAddress = "2:240/5.1";
  // Different zones and a sender's point make the writer add INTL and FMPT itself. The INTL in the
  // body follows them and must lose its 01, or the text would carry two conflicting zone lines.
  state.userAddress = "1:100/200";
  writeNetmailPacket(writeBody("\x01INTL 3:1/1 2:240/5\r\n"));
  ParsedPacket packet = readPacket("006400C8.OUT");
  ASSERT_EQ(packet.messages.size(), 1u);
  EXPECT_EQ(packet.messages[0].text,
            "\x01INTL 1:100/200 2:240/5\r\x01"
            "FMPT 1\r@INTL 3:1/1 2:240/5\r\n");
}

TEST_F(PacketWriterTest, AddressesThatNameNoNodeAreRefused) {
  struct Case {
    const char* me;
    const char* user;
    std::vector<std::string> reports;  // empty: the packet is written
  };
  // Net or node may be 0, but not both: 2:240/0 and 2:0/5 are accepted, 2:0/0.4 is not. The slash
  // counts as well: 2:240 is refused although parseAddress reads it as node 240. The zone may be
  // missing. When both addresses are bad, both are reported in one call.
  const Case cases[] = {
      {"2:240/5", "2:2426:1200", {"no net and node in recipient address 2:2426:1200"}},
      {"2:240", "2:240/7", {"no net and node in sender address 2:240"}},
      {"0:0/0",
       "",
       {"no net and node in sender address 0:0/0", "no net and node in recipient address "}},
      {"2:240/5", "2:0/0.4", {"no net and node in recipient address 2:0/0.4"}},
      {"2:240/5", "Sysop", {"no net and node in recipient address Sysop"}},
      {"2:240/5", "240/7", {}},
      {"2:240/5", "2:240/0", {}},
      {"2:0/5", "2:240/7.1", {}},
  };
  std::string body = writeBody("text\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.me) + " -> " + c.user);
    // Emptying the directory keeps packets of earlier cases out of the count below. The body file
    // goes too and is therefore written again.
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    body = writeBody("text\r\n");
    state.status = kCarryOn;
    state.firstError = 0;
    state.myAddress = c.me;
    state.userAddress = c.user;
    std::string log = writeWithLog(body);
    // Counts packets under any name, because the accepted recipients do not all lead to the same
    // file.
    std::size_t packets = 0;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().extension() == ".OUT") ++packets;
    if (c.reports.empty()) {
      EXPECT_EQ(state.status, kCarryOn) << log;
      EXPECT_EQ(packets, 1u);
      continue;
    }
    EXPECT_EQ(state.status, 250);
    EXPECT_EQ(packets, 0u);
    for (const std::string& report : c.reports)
      EXPECT_NE(log.find("#ERROR: 250 " + report + ".\r\n"), std::string::npos) << log;
    // The addresses are checked before the body is opened, so a refusal touches neither file.
    EXPECT_EQ(log.find("open mail input file"), std::string::npos) << log;
  }
}

TEST_F(PacketWriterTest, NoNetmailFromAFailedRun) {
  std::string body = writeBody("first\r\n");
  writeNetmailPacket(body);
  const std::string before = readFile(packetFile("00F00007.OUT"));
  struct Case {
    const char* name;
    StatusCode status;
    std::uint8_t firstError;
    int code;  // of the report, and so the exit code
  };
  // With status 1 the report takes its code from the first error, so 1 and 254 give 254. Another
  // status is reported itself: 2 with an earlier 5 gives 2.
  const Case cases[] = {
      {"the output failed", 101, 101, 101},
      {"an input file failed after an earlier report", 2, 5, 2},
      {"an archive member failed, the list went on to its end", 1, 100, 100},
      {"the run could not start", 1, 254, 254},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Different text from the first message, so an append by mistake would show in the packet.
    writeBody("cut output\r\n");
    // The underscore serves as a marker: it would become a blank if the writer began to prepare
    // the message.
    state.userName = "Sysop_Team";
    state.status = c.status;
    state.firstError = c.firstError;
    std::string log = writeWithLog(body);
    EXPECT_EQ(state.status, c.code);
    EXPECT_NE(log.find("#ERROR: " + std::to_string(c.code) + " no netmail of failed output " +
                       body + ".\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(readFile(packetFile("00F00007.OUT")), before);
    EXPECT_EQ(state.userName.view(), "Sysop_Team");  // nothing of the message was prepared
  }
}

// ---- the real peer ----

class PacketWriterPeerTest : public PacketWriterTest {
 protected:
  // The base SetUp comes first because it sets the default addresses that are replaced here. The
  // skip leaves this function at once and the test body is not run. The new addresses differ in
  // zone and have a sender's point, so the packets carry INTL and FMPT.
  void SetUp() override {
    PacketWriterTest::SetUp();
    crashmail = findCrashmail();
    if (crashmail.empty()) GTEST_SKIP() << "crashmail is not installed";
    state.myAddress = "2:240/5.1";
    state.userAddress = "1:100/200";
  }
  // The tosser runs under the recipient's own address, so the mail counts as its own and is not
  // routed on. The file name belongs to 1:100/200; a test with another recipient cannot use this
  // helper.
  TossResult toss() {
    return tossPacket(crashmail, readFile(packetFile("006400C8.OUT")), "1:100/200");
  }
  std::string crashmail;
};

TEST_F(PacketWriterPeerTest, NetmailAcrossZonesFromAPoint) {
  state.about = "Finds of today";
  writeNetmailPacket(writeBody("Line one\r\nLine two\r\n\x1A"));
  ASSERT_EQ(state.status, kCarryOn);

  TossResult r = toss();
  ASSERT_TRUE(tossedWhole(r, 1));
  const StoredMessage& m = r.netmail[0];
  EXPECT_EQ(m.to, "Sysop Team");
  EXPECT_EQ(m.from, "Point_Owner");
  EXPECT_EQ(m.subject, "Finds of today");
  // Only the two bits the writer sets are compared, which leaves the tosser free to set others in
  // the stored message.
  EXPECT_EQ(m.attribute & 0x1001u, 0x1001u);
  // rfind with position 0 asks whether the text starts this way, so lines the tosser may add at
  // the end do no harm. The line ends are bare CR because tossInbound removes the LFs.
  EXPECT_EQ(m.text.rfind("\x01INTL 1:100/200 2:240/5\r\x01"
                         "FMPT 1\rLine one\rLine two\r",
                         0),
            0u)
      << m.text;
  EXPECT_EQ(m.text.find('\x1A'), std::string::npos);
}

TEST_F(PacketWriterPeerTest, TwoMessagesAppendedAreBothRead) {
  std::string body = writeBody("First text\r\n");
  state.about = "One";
  writeNetmailPacket(body);
  writeBody("Second text\r\n");
  state.userName = "Other_Sysop";
  // The first call added point parts to the records; both addresses are set again so that the
  // second message starts from the same texts and goes to the same packet.
  state.myAddress = "2:240/5.1";
  state.userAddress = "1:100/200";
  state.about = "Two";
  writeNetmailPacket(body);
  ASSERT_EQ(state.status, kCarryOn);

  TossResult r = toss();
  ASSERT_TRUE(tossedWhole(r, 2));
  EXPECT_EQ(r.netmail[0].to, "Sysop Team");
  EXPECT_EQ(r.netmail[0].subject, "One");
  // Searched for and not compared whole, since the control lines stand in front of the body.
  EXPECT_NE(r.netmail[0].text.find("First text\r"), std::string::npos);
  EXPECT_EQ(r.netmail[1].to, "Other Sysop");
  EXPECT_EQ(r.netmail[1].subject, "Two");
  EXPECT_NE(r.netmail[1].text.find("Second text\r"), std::string::npos);
}

TEST_F(PacketWriterPeerTest, OverlongNameArrivesAsItsFirst35Characters) {
  std::string body = writeBody("Before\r\n");
  state.about = "Before";
  writeNetmailPacket(body);
  // A second message whose names are too long for the tosser: without the cut it
  // refuses the whole packet, the message before it included.
  state.userName = "Abcdefghij_Klmnopqrst_Uvwxyzabcd_Efgh";
  settings.myName = "A sender whose name has forty characters";
  // Guards the test itself: the setting must hold all 40 characters, or the cut to 35 would not be
  // the writer's work.
  ASSERT_EQ(settings.myName.size(), 40u);
  state.myAddress = "2:240/5.1";
  state.userAddress = "1:100/200";
  state.about = "Long";
  writeNetmailPacket(body);
  ASSERT_EQ(state.status, kCarryOn);

  TossResult r = toss();
  ASSERT_TRUE(tossedWhole(r, 2));
  EXPECT_EQ(r.netmail[0].subject, "Before");
  // The first 33 characters are three words of ten and their blanks, which leaves room for two
  // letters of the last word: 33 + 2 = 35.
  EXPECT_EQ(r.netmail[1].to, "Abcdefghij Klmnopqrst Uvwxyzabcd Ef");
  EXPECT_EQ(r.netmail[1].from, "A sender whose name has forty chara");
}

}  // namespace
}  // namespace gleanor::fido
