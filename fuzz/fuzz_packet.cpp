// SPDX-License-Identifier: MIT
// The packet writer with any names, addresses, subject and body, into a new
// packet, into an empty file, over a stub of 1 byte, behind an earlier message,
// or into a directory that does not exist. The bytes of the message are
// compared with a model built from the rules: header, date, names and subject
// cut and ended by 00, the INTL/FMPT/TOPT lines, the body without a final 1A
// and as text (no 00, "@" for a 01 that begins a line, a blank in front of a
// first "AREA:"), 00 00 00. An address that names no node, and a file that
// does not end as a packet, get no message at all.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/records.h"
#include "fido/fido_headers.h"
#include "fido/packet_writer.h"
#include "fuzz_support.h"
#include "platform/io_result.h"

namespace {

using gleanor::fuzz::ByteSource;
using gleanor::fuzz::check;
using gleanor::fuzz::checkEqual;
namespace fido = gleanor::fido;

std::string cut(std::string text, std::size_t length) {
  if (text.size() > length) text.resize(length);
  return text;
}

// Addresses drawn mostly from their own characters.
std::string address(ByteSource& in, bool plain) {
  std::string text = in.text(24);
  if (plain) return text;
  static constexpr std::string_view kChars = "0123456789012345:/.:/. $Fx-+";
  for (char& c : text) c = kChars[static_cast<unsigned char>(c) % kChars.size()];
  return text;
}

std::string withPoint(std::string address) {
  if (address.find('.') == std::string::npos) address += ".0";
  return cut(address, 255);
}

std::string beforeDot(const std::string& text) {
  return text.substr(0, text.find('.'));
}
std::string afterDot(const std::string& text) {
  std::size_t dot = text.find('.');
  return dot == std::string::npos ? std::string() : text.substr(dot + 1);
}

// The body as message text: never a control line, never an echomail area.
std::string bodyText(std::string body) {
  if (!body.empty() && body.back() == '\x1A') body.pop_back();
  std::erase(body, '\0');
  if (body.rfind("AREA:", 0) == 0) body.insert(0, 1, ' ');
  for (std::size_t i = 0; i < body.size(); ++i)
    if (body[i] == '\x01' && (i == 0 || body[i - 1] == '\r' || body[i - 1] == '\n')) body[i] = '@';
  return body;
}

struct Message {
  std::string userName, myName, about, myAddress, userAddress, body;
};

// The message as it must stand in the packet; the 20 bytes of the date are
// taken from `dateText`, since the clock moves.
std::string modelMessage(const Message& m, std::string_view dateText) {
  std::string myAddress = withPoint(m.myAddress), userAddress = withPoint(m.userAddress);
  fido::FidoAddress orig = fido::parseAddress(myAddress), dest = fido::parseAddress(userAddress);
  fido::MessageHeader header = fido::buildMessageHeader(orig, dest);
  std::string out(reinterpret_cast<const char*>(header.bytes.data()), header.bytes.size());
  out += dateText;
  std::string user = m.userName;
  for (char& c : user)
    if (c == '_') c = ' ';
  out += cut(user, 35) + '\0' + cut(m.myName, 35) + '\0' + cut(m.about, 71) + '\0';
  std::string kludges;
  if (orig.zone != dest.zone)
    kludges += "\x01INTL " + beforeDot(userAddress) + " " + beforeDot(myAddress) + "\r";
  if (orig.point != 0)
    kludges +=
        "\x01"
        "FMPT " +
        afterDot(myAddress) + "\r";
  if (dest.point != 0) kludges += "\x01TOPT " + afterDot(userAddress) + "\r";
  out += cut(kludges, 255);
  out += bodyText(m.body);
  out += std::string(3, '\0');
  return out;
}

std::string packetName(const Message& m) {
  fido::FidoAddress dest = fido::parseAddress(withPoint(m.userAddress));
  char name[16];
  std::snprintf(name, sizeof name, "%04X%04X.OUT", dest.net, dest.node);
  return gleanor::fuzz::inPrivate(std::string("PKT/") + name);
}

void setUp(const Message& m, const std::string& pktPath) {
  gleanor::fuzz::resetRun();
  gleanor::Settings& s = gleanor::settings;
  gleanor::state.userName = m.userName;
  s.myName = m.myName;
  gleanor::state.about = m.about;
  gleanor::state.myAddress = m.myAddress;
  gleanor::state.userAddress = m.userAddress;
  s.pktPath = pktPath;
}

void write(const Message& m, const std::string& pktPath) {
  static const std::string bodyName = gleanor::fuzz::inPrivate("BODY.TXT");
  setUp(m, pktPath);
  gleanor::fuzz::quietly([] { fido::writeNetmailPacket(bodyName); });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gleanor::fuzz::makePrivateDirectory();
  std::filesystem::create_directory(gleanor::fuzz::inPrivate("PKT"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using gleanor::state;
  ByteSource in{data, size};
  std::uint8_t flags = in.byte();
  Message m;
  m.userName = in.text(60);
  m.myName = in.text(60);
  m.about = in.text(120);
  m.myAddress = cut(address(in, flags & 0x40), 255);
  m.userAddress = cut(address(in, flags & 0x40), 255);
  std::string_view rest = in.rest();
  for (int k = 0; k <= ((flags >> 3) & 7); ++k) m.body += rest;
  gleanor::fuzz::writeFile(gleanor::fuzz::inPrivate("BODY.TXT"), m.body);
  const std::string pktPath = gleanor::fuzz::inPrivate("PKT\\");
  const std::string packet = packetName(m);

  if (!fido::namesNode(m.myAddress) || !fido::namesNode(m.userAddress)) {
    gleanor::fuzz::writeFile(packet, "");
    write(m, pktPath);
    check(state.status == 250, "an address without net and node is not reported as 250");
    check(gleanor::fuzz::readFile(packet).empty(),
          "a packet was written for an address without net and node");
    gleanor::fuzz::removeFile(packet);
    return 0;
  }

  if (flags & 4) {
    // No such directory: every write fails and the close reports it.
    write(m, gleanor::fuzz::inPrivate("NODIR\\"));
    check(state.status == gleanor::platform::rcFileNotOpen,
          "a missing packet directory is not reported as 103");
    check(!gleanor::fuzz::fileExists(gleanor::fuzz::inPrivate("NODIR")),
          "the missing directory was made");
    return 0;
  }

  std::string before;
  switch (flags & 3) {
    case 1:
      gleanor::fuzz::writeFile(packet, "");
      break;
    case 2:
      // One byte is no packet: it is reported and left as it is.
      gleanor::fuzz::writeFile(packet, "\x02");
      write(m, pktPath);
      check(state.status == 239, "a file that does not end as a packet is not reported as 239");
      checkEqual(std::string("\x02"), gleanor::fuzz::readFile(packet),
                 "a file that is no packet was changed");
      gleanor::fuzz::removeFile(packet);
      return 0;
    case 3:
      write(m, pktPath);
      check(state.status == gleanor::kCarryOn, "the first message was not written");
      before = gleanor::fuzz::readFile(packet);
      break;
    default:
      break;
  }
  write(m, pktPath);
  check(state.status == gleanor::kCarryOn, "writing the packet reported a failure");
  std::string after = gleanor::fuzz::readFile(packet);
  gleanor::fuzz::removeFile(packet);

  // A packet of its own: 58 bytes of header, then the message and the end.
  std::size_t start = before.empty() ? 58 : before.size() - 2;
  check(after.size() >= start + 14 + 20, "the packet is too short");
  if (!before.empty()) {
    checkEqual(before.substr(0, start), std::string_view(after).substr(0, start),
               "the earlier packet was changed");
  }
  std::string_view dateText = std::string_view(after).substr(start + 14, 20);
  check(dateText.back() == '\0', "the date text does not end in 00");
  std::string expected = modelMessage(m, dateText);
  checkEqual(expected, std::string_view(after).substr(start), "the message differs from the model");
  return 0;
}
