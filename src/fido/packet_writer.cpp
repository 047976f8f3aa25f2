// SPDX-License-Identifier: MIT
// Appends the finished output file as one netmail to the outbound packet of the
// recipient's net and node, creating the packet when there is none yet.
#include "fido/packet_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/records.h"
#include "diagnostics/debug_log.h"
#include "fido/fido_headers.h"
#include "output/output_file.h"
#include "platform/byte_file.h"
#include "platform/io_result.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace gleanor::fido {

namespace {

constexpr std::size_t copyBufferSize = 16384;
// Longer names make a tosser refuse the whole packet, earlier messages included.
constexpr std::size_t maxNameLength = 35;
constexpr std::size_t maxSubjectLength = 71;
constexpr char controlStart = '\x01';
constexpr char controlEnd = '\x0D';
constexpr unsigned char endOfFile = 0x1A;
// The codes of the netmail's own reports (the README's exit-status table).
constexpr int noPacketEndCode = 239;
constexpr int noNodeCode = 250;

// One fixed buffer, so a body of any size is copied without further memory.
std::array<unsigned char, copyBufferSize> copyBuffer;

void logLine(std::string_view text) {
  if (settings.debug) diag::debugLog(text);
}

template <std::size_t N>
void reportFailure(int code, std::string_view text, const ShortText<N>& name) {
  ShortText<255> message(text);
  message += name.view();
  diag::reportError(static_cast<std::uint8_t>(code), message);
}

int fetchResult() {
  int code = platform::fetchIoResult();
  state.ioCode = static_cast<std::uint16_t>(code);
  return code;
}

std::string_view beforeDot(std::string_view address) {
  return address.substr(0, address.find('.'));
}

std::string_view afterDot(std::string_view address) {
  std::size_t dot = address.find('.');
  return dot == std::string_view::npos ? std::string_view() : address.substr(dot + 1);
}

void appendPointIfMissing(ShortText<255>& address) {
  if (address.view().find('.') == std::string_view::npos) address += ".0";
}

// INTL, FMPT and TOPT from the address texts as the user gave them.
ShortText<255> controlLines(const FidoAddress& origin, const FidoAddress& destination) {
  ShortText<255> kludgeText;
  if (origin.zone != destination.zone) {
    kludgeText += controlStart;
    kludgeText += "INTL ";
    kludgeText += beforeDot(state.userAddress.view());
    kludgeText += ' ';
    kludgeText += beforeDot(state.myAddress.view());
    kludgeText += controlEnd;
  }
  if (origin.point != 0) {
    kludgeText += controlStart;
    kludgeText += "FMPT ";
    kludgeText += afterDot(state.myAddress.view());
    kludgeText += controlEnd;
  }
  if (destination.point != 0) {
    kludgeText += controlStart;
    kludgeText += "TOPT ";
    kludgeText += afterDot(state.userAddress.view());
    kludgeText += controlEnd;
  }
  return kludgeText;
}

void writeText(platform::ByteFile& file, std::string_view text) {
  platform::writeBytes(file, text.data(), text.size());
}

void writeName(platform::ByteFile& packet, std::string_view name) {
  writeText(packet, name.substr(0, maxNameLength));
  platform::writeBytes(packet, zeroBytes.data(), 1);
}

// Whether the file ends as a packet does: a header and the end 00 00, and
// when it holds messages, the 00 that ends the text of the last one before it.
// A file of less is no packet, or one that another program cut.
bool endsAsPacket(platform::ByteFile& packet, std::int64_t size) {
  constexpr auto emptyPacket = static_cast<std::int64_t>(packetHeaderSize) + 2;
  if (size < emptyPacket) return false;
  std::size_t zeros = size == emptyPacket ? 2 : 3;
  std::array<unsigned char, 3> end{1, 1, 1};
  platform::seekByte(packet, size - static_cast<std::int64_t>(zeros));
  if (platform::readBytes(packet, end.data(), zeros) != zeros) return false;
  return std::all_of(end.begin(), end.begin() + static_cast<std::ptrdiff_t>(zeros),
                     [](unsigned char c) { return c == 0; });
}

void writeHeader(platform::ByteFile& packet, const FidoAddress& origin,
                 const FidoAddress& destination) {
  // The date is read before the time, in two readings of their own.
  platform::DateValue date = platform::currentDate();
  platform::TimeValue time = platform::currentTime();
  PacketHeader header = buildPacketHeader(origin, destination, date, time);
  platform::writeBytes(packet, header.bytes.data(), header.bytes.size());
}

// Where the new message goes, and what to return the file to when it cannot be
// written whole.
struct PacketPlace {
  bool usable = true;    // false: an existing file that does not end as a packet
  bool created = false;  // the run made the file: it goes again on failure
  int lookCode = 0;      // the failure of looking at an existing file
  std::int64_t oldSize = 0;
};

// Opens the existing packet at its two end bytes, or starts a new one. Over a
// file that does not end as a packet nothing is written: it may be someone's
// data, or a packet cut by another program.
PacketPlace openPacket(platform::ByteFile& packet, std::string_view packetName,
                       const FidoAddress& origin, const FidoAddress& destination) {
  PacketPlace place;
  platform::openByteUpdate(packet, packetName);
  if (fetchResult() == 0) {
    place.oldSize = platform::byteFileSize(packet);
    bool ends = place.oldSize == 0 || endsAsPacket(packet, place.oldSize);
    place.lookCode = fetchResult();
    place.usable = ends && place.lookCode == 0;
    if (!place.usable) return place;
    if (place.oldSize == 0)
      // An empty file holds nothing to keep: it becomes a new packet.
      writeHeader(packet, origin, destination);
    else
      platform::seekByte(packet, place.oldSize - 2);
    return place;
  }
  platform::createByte(packet, packetName);
  place.created = packet.fd >= 0;
  writeHeader(packet, origin, destination);
  return place;
}

// Returns the packet to its old length with its end bytes, so that it and
// every message in it before this run stay valid.
void restorePacket(platform::ByteFile& packet, const PacketPlace& place) {
  if (packet.fd < 0) return;
  if (place.oldSize >= 2) {
    // The end bytes go back first, over bytes the file has already, so that a
    // full disk cannot refuse them.
    platform::seekByte(packet, place.oldSize - 2);
    platform::writeBytes(packet, zeroBytes.data(), 2);
  }
  platform::truncateByte(packet, place.oldSize);
}

// The body is text, never control: byte 00 would end the message text inside
// the packet, a line that begins with byte 01 would be obeyed as a control
// line, and a text that begins with "AREA:" would be taken for echomail. Only
// the program's own INTL, FMPT and TOPT lines are control lines.
struct BodyFilter {
  bool lineStart = true;
  bool firstLineOpen = true;  // still to see whether the body begins with "AREA:"
  std::size_t areaMatched = 0;
};

constexpr std::string_view areaTag = "AREA:";
// One chunk of body text gives at most one more byte, and the held part of
// "AREA:" from the chunk before it.
std::array<unsigned char, copyBufferSize + 8> filteredBuffer;

// Puts the bytes of "AREA:" matched so far; the first line is decided then.
std::size_t putHeldArea(BodyFilter& filter, unsigned char* out) {
  std::size_t held = filter.areaMatched;
  for (std::size_t i = 0; i < held; ++i) out[i] = static_cast<unsigned char>(areaTag[i]);
  if (held > 0) filter.lineStart = false;
  filter.firstLineOpen = false;
  filter.areaMatched = 0;
  return held;
}

std::size_t filterBody(BodyFilter& filter, const unsigned char* in, std::size_t size,
                       unsigned char* out) {
  std::size_t put = 0;
  for (std::size_t i = 0; i < size; ++i) {
    unsigned char c = in[i];
    if (c == 0) continue;
    if (filter.firstLineOpen) {
      if (c == static_cast<unsigned char>(areaTag[filter.areaMatched])) {
        if (++filter.areaMatched < areaTag.size()) continue;
        // A blank in front, as an editor would quote it: the line stays readable.
        out[put++] = ' ';
        put += putHeldArea(filter, out + put);
        continue;
      }
      put += putHeldArea(filter, out + put);
    }
    // "@" in place of byte 01, as FidoNet editors show a control line quoted.
    if (c == controlStart && filter.lineStart) c = '@';
    out[put++] = c;
    filter.lineStart = c == '\r' || c == '\n';
  }
  return put;
}

// Chunks of the body; a 1A that ends the body is the end-of-file mark of the
// output file and is left out. A 1A that merely ends a chunk in the middle of
// the body is text and is copied.
void copyBody(platform::ByteFile& body, platform::ByteFile& packet) {
  BodyFilter filter;
  for (;;) {
    std::size_t got = platform::readBytes(body, copyBuffer.data(), copyBuffer.size());
    std::size_t take = got;
    if (take > 0 && copyBuffer[take - 1] == endOfFile && platform::atEndByte(body)) --take;
    std::size_t put = filterBody(filter, copyBuffer.data(), take, filteredBuffer.data());
    platform::writeBytes(packet, filteredBuffer.data(), put);
    // Nothing read means the end, or a read error that would repeat for ever.
    if (got == 0 || platform::atEndByte(body)) break;
  }
  // A body that is only the start of "AREA:" keeps it.
  std::size_t held = putHeldArea(filter, filteredBuffer.data());
  platform::writeBytes(packet, filteredBuffer.data(), held);
}

// One packed message over the old packet end, and the new packet end.
void writeMessage(platform::ByteFile& packet, platform::ByteFile& body, const FidoAddress& origin,
                  const FidoAddress& destination, const ShortText<255>& kludgeText) {
  MessageHeader header = buildMessageHeader(origin, destination);
  platform::writeBytes(packet, header.bytes.data(), header.bytes.size());
  platform::DateValue today = platform::currentDate();
  platform::TimeValue now = platform::currentTime();
  ShortText<255> dateText = fidoDateText(today, now);
  writeText(packet, dateText.view());
  writeName(packet, state.userName.view());
  writeName(packet, settings.myName.view());
  writeText(packet, state.about.view());
  platform::writeBytes(packet, zeroBytes.data(), 1);
  writeText(packet, kludgeText.view());
  copyBody(body, packet);
  platform::writeBytes(packet, zeroBytes.data(), 3);
}

}  // namespace

void writeNetmailPacket(std::string_view bodyName) {
  if (bodyName.empty() || settings.pktPath.empty()) return;
  PathText bodyText(bodyName);

  // An output that an error cut short, or that misses the finds of a file,
  // would reach the recipient as if it were the whole result.
  if (state.firstError != 0) {
    int code = state.status > 1 ? state.status : state.firstError;
    reportFailure(code, "no netmail of failed output ", bodyText);
    return;
  }
  bool senderNamed = namesNode(state.myAddress.view());
  if (!senderNamed)
    reportFailure(noNodeCode, "no net and node in sender address ", state.myAddress);
  bool recipientNamed = namesNode(state.userAddress.view());
  if (!recipientNamed)
    reportFailure(noNodeCode, "no net and node in recipient address ", state.userAddress);
  if (!senderNamed || !recipientNamed) return;

  platform::ByteFile body;
  platform::openByteRead(body, bodyText.view());
  if (int code = fetchResult(); code != 0) {
    reportFailure(code, "open mail input file ", bodyText);
    return;
  }
  {
    ShortText<255> line = diag::logText({" ", diag::kLogOpened, " open mail input file "});
    line += bodyText.view();
    logLine(line);
  }

  for (std::size_t i = 0; i < state.userName.size(); ++i)
    if (state.userName[i] == '_') state.userName[i] = ' ';
  state.about.truncate(maxSubjectLength);
  appendPointIfMissing(state.myAddress);
  appendPointIfMissing(state.userAddress);
  FidoAddress origAddr = parseAddress(state.myAddress.view());
  FidoAddress destAddr = parseAddress(state.userAddress.view());
  ShortText<255> kludgeText = controlLines(origAddr, destAddr);

  // Room for the whole directory and the twelve characters of the name.
  PathText packetName(settings.pktPath.view());
  packetName += hexWord(destAddr.net);
  packetName += hexWord(destAddr.node);
  packetName += ".OUT";
  // A packet that is a file the run reads would be written into while it is
  // read (the output), or spoil it (a list, header or configuration file).
  if (output::ReadFile same = output::sameAsReadFile(packetName.view(), true); !same.kind.empty()) {
    diag::ReportText text("packet is the ");
    text += same.kind;
    text += " file ";
    text += same.name;
    diag::reportError(kSameFile, text.view());
    platform::closeByte(body);
    fetchResult();
    return;
  }
  {
    ShortText<255> line = diag::logText({" ", diag::kLogOpened, " open packet file "});
    line += packetName.view();
    logLine(line);
  }

  platform::ByteFile packet;
  PacketPlace place = openPacket(packet, packetName.view(), origAddr, destAddr);
  if (!place.usable) {
    platform::closeByte(packet);
    fetchResult();
    if (place.lookCode != 0)
      reportFailure(place.lookCode, "read packet file ", packetName);
    else
      reportFailure(noPacketEndCode, "no packet end in packet file ", packetName);
  } else {
    writeMessage(packet, body, origAddr, destAddr, kludgeText);
    // The first result fetched since the packet was opened: a failure of any
    // step of the message, the body's reading included, shows here.
    int code = fetchResult();
    int restoreCode = 0;
    if (code != 0) {
      restorePacket(packet, place);
      restoreCode = fetchResult();
    }
    platform::closeByte(packet);
    int closeCode = fetchResult();
    if (code == 0) code = closeCode;
    if (code != 0) {
      reportFailure(code, "close packet file ", packetName);
      if (restoreCode != 0) reportFailure(restoreCode, "restore packet file ", packetName);
      // A packet this run made holds nothing else: it goes rather than stay cut.
      if (place.created) {
        platform::deleteFile(packetName.view());
        fetchResult();
      }
    } else {
      logLine(diag::logText({" ", diag::kLogClosed, " close packet file"}).view());
    }
  }

  platform::closeByte(body);
  if (int code = fetchResult(); code != 0)
    reportFailure(code, "close mail input file ", bodyText);
  else
    logLine(diag::logText({" ", diag::kLogClosed, " close mail input file"}).view());
}

}  // namespace gleanor::fido
