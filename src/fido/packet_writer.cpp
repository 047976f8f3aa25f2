// Appends the finished output file as one netmail to the outbound packet of the
// recipient's net and node, creating the packet when there is none yet.
#include "fido/packet_writer.h"

#include <array>
#include <cstdint>

#include "diagnostics/debug_log.h"
#include "fido/fido_headers.h"
#include "output/output_file.h"
#include "platform/byte_file.h"
#include "platform/io_result.h"
#include "platform/system.h"
#include "settings/records.h"

namespace gleanor::fido {

namespace {

constexpr std::size_t copyBufferSize = 16384;
// Longer names make a tosser refuse the whole packet, earlier messages included.
constexpr std::size_t maxNameLength = 35;
constexpr std::size_t maxSubjectLength = 71;
constexpr char controlStart = '\x01';
constexpr char controlEnd = '\x0D';
constexpr unsigned char endOfFile = 0x1A;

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
    kludgeText += beforeDot(settings.userAddress.view());
    kludgeText += ' ';
    kludgeText += beforeDot(settings.myAddress.view());
    kludgeText += controlEnd;
  }
  if (origin.point != 0) {
    kludgeText += controlStart;
    kludgeText += "FMPT ";
    kludgeText += afterDot(settings.myAddress.view());
    kludgeText += controlEnd;
  }
  if (destination.point != 0) {
    kludgeText += controlStart;
    kludgeText += "TOPT ";
    kludgeText += afterDot(settings.userAddress.view());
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

// Opens the existing packet at its two end bytes, or starts a new one.
void openPacket(platform::ByteFile& packet, std::string_view packetName,
                const FidoAddress& origin, const FidoAddress& destination) {
  platform::openByteUpdate(packet, packetName);
  if (fetchResult() == 0) {
    std::int64_t size = platform::byteFileSize(packet);
    if (size >= 2) {
      platform::seekByte(packet, size - 2);
      return;
    }
    // A stub of 0 or 1 bytes is no packet: a new header replaces it from the start
    // rather than the message landing at the start of the file without one.
    platform::seekByte(packet, 0);
  } else {
    platform::createByte(packet, packetName);
  }
  // The date is read before the time, in two readings of their own.
  platform::DateValue date = platform::currentDate();
  platform::TimeValue time = platform::currentTime();
  PacketHeader header = buildPacketHeader(origin, destination, date, time);
  platform::writeBytes(packet, header.bytes.data(), header.bytes.size());
}

// Chunks of the body; a 1A that ends the body is the end-of-file mark of the
// output file and is left out. A 1A that merely ends a chunk in the middle of
// the body is text and is copied.
void copyBody(platform::ByteFile& body, platform::ByteFile& packet) {
  for (;;) {
    std::size_t got = platform::readBytes(body, copyBuffer.data(), copyBuffer.size());
    std::size_t take = got;
    if (take > 0 && copyBuffer[take - 1] == endOfFile && platform::atEndByte(body)) --take;
    platform::writeBytes(packet, copyBuffer.data(), take);
    // Nothing read means the end, or a read error that would repeat for ever.
    if (got == 0 || platform::atEndByte(body)) break;
  }
}

}  // namespace

void writeNetmailPacket(std::string_view bodyName) {
  if (bodyName.empty() || settings.pktPath.empty()) return;
  PathText bodyText(bodyName);

  platform::ByteFile body;
  platform::openByteRead(body, bodyText.view());
  if (int code = fetchResult(); code != 0) {
    reportFailure(code, "open mail input file ", bodyText);
    return;
  }
  {
    ShortText<255> line(" \xAE open mail input file ");
    line += bodyText.view();
    logLine(line);
  }

  for (std::size_t i = 0; i < settings.userName.size(); ++i)
    if (settings.userName[i] == '_') settings.userName[i] = ' ';
  settings.about.truncate(maxSubjectLength);
  appendPointIfMissing(settings.myAddress);
  appendPointIfMissing(settings.userAddress);
  FidoAddress origAddr = parseAddress(settings.myAddress.view());
  FidoAddress destAddr = parseAddress(settings.userAddress.view());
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
    ShortText<255> line(" \xAE open packet file ");
    line += packetName.view();
    logLine(line);
  }

  platform::ByteFile packet;
  openPacket(packet, packetName.view(), origAddr, destAddr);

  MessageHeader header = buildMessageHeader(origAddr, destAddr);
  platform::writeBytes(packet, header.bytes.data(), header.bytes.size());
  platform::DateValue today = platform::currentDate();
  platform::TimeValue now = platform::currentTime();
  ShortText<255> dateText = fidoDateText(today, now);
  writeText(packet, dateText.view());
  writeName(packet, settings.userName.view());
  writeName(packet, settings.myName.view());
  writeText(packet, settings.about.view());
  platform::writeBytes(packet, zeroBytes.data(), 1);
  writeText(packet, kludgeText.view());
  copyBody(body, packet);
  platform::writeBytes(packet, zeroBytes.data(), 3);

  platform::closeByte(packet);
  if (int code = fetchResult(); code != 0)
    reportFailure(code, "close packet file ", packetName);
  else
    logLine(" \xAF close packet file");

  platform::closeByte(body);
  if (int code = fetchResult(); code != 0)
    reportFailure(code, "close mail input file ", bodyText);
  else
    logLine(" \xAF close mail input file");
}

}  // namespace gleanor::fido
