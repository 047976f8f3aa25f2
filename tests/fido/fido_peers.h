// SPDX-License-Identifier: MIT
// The real FidoNet peers of the netmail tests: a reader of our packets that
// checks their frame byte for byte, and Debian's crashmail, which tosses them
// into *.MSG areas whose messages are read back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gleanor::testing {

// ---- reading a packet back ----

struct PackedMessage {
  std::string header;  // the 14 bytes
  std::string date;    // the 20 bytes, byte 00 included
  std::string to, from, subject, text;
};

struct ParsedPacket {
  std::string header;  // the 58 bytes
  std::vector<PackedMessage> messages;
};

unsigned wordAt(const std::string& bytes, std::size_t offset);
// Walks header, messages and the two end bytes; false when anything is out of place.
bool parsePacket(const std::string& bytes, ParsedPacket& packet);

// ---- crashmail ----

// The crashmail program, or empty when it is not installed.
std::string findCrashmail();

struct StoredMessage {
  std::string from, to, subject, text;  // text with its LFs and the tosser's own last CR taken out
  unsigned attribute = 0;
};

struct TossResult {
  std::string log;
  bool badPacket = false;              // a *.bad file left in the inbound
  bool badArea = false;                // anything stored in the BAD area
  bool routed = false;                 // anything the tosser put out for another node
  std::vector<StoredMessage> netmail;  // in the order they were stored
};

// Tosses every *.pkt of `inbound` with crashmail in a throw-away setup whose
// own address is `aka` (zone:net/node) and reads back the netmail it stored.
TossResult tossInbound(const std::string& crashmail, const std::string& inbound,
                       const std::string& aka);
// The same for the bytes of one packet.
TossResult tossPacket(const std::string& crashmail, const std::string& packetBytes,
                      const std::string& aka);

// Whether the tosser took the packet whole: no complaint in its log ("!"
// lines), no *.bad packet, nothing in BAD, nothing routed elsewhere, and
// `count` netmails stored. The tosser's log is the message otherwise.
::testing::AssertionResult tossedWhole(const TossResult& toss, std::size_t count);

}  // namespace gleanor::testing
