// SPDX-License-Identifier: MIT
#include "fido/fido_peers.h"

#include <algorithm>
#include <filesystem>

#include "support/run_gleanor.h"

namespace gleanor::testing {

namespace fs = std::filesystem;

// Reads netmail packets back in two independent ways. One walks the raw bytes from header to end
// mark and collects the messages; the other writes a configuration for crashmail, lets it toss an
// inbound directory and gathers the log, the signs of refusal and the stored messages. The
// single-packet form only puts the bytes into a fresh inbound and hands on to the directory form.
// The final check turns the gathered result into a test assertion, so callers should make it
// before they index the netmail list.
unsigned wordAt(const std::string& bytes, std::size_t offset) {
  // The casts matter where char is signed: byte F0 would otherwise widen to a negative number and
  // spoil the high bits instead of giving 240.
  return static_cast<unsigned char>(bytes[offset]) |
         (static_cast<unsigned char>(bytes[offset + 1]) << 8);
}

namespace {

// Takes the text up to the next 00 and moves `pos` behind that 00, so an empty string still uses
// one byte. Without a 00 ahead, `pos` and `out` stay as they were.
bool takeString(const std::string& bytes, std::size_t& pos, std::string& out) {
  std::size_t end = bytes.find('\0', pos);
  if (end == std::string::npos) return false;
  out = bytes.substr(pos, end - pos);
  pos = end + 1;
  return true;
}

// A field filled to its full width has no 00 and is returned whole. `offset` must lie within
// `bytes`, or substr throws.
std::string fieldText(const std::string& bytes, std::size_t offset, std::size_t width) {
  std::string field = bytes.substr(offset, width);
  return field.substr(0, field.find('\0'));
}

// A directory that does not exist gives an empty list instead of an exception, since an area
// without mail may have no directory. The extension includes its dot, and the order of the names
// is unspecified.
std::vector<std::string> filesWithExtension(const std::string& dir, const std::string& extension) {
  std::vector<std::string> names;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return names;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == extension) names.push_back(entry.path().string());
  return names;
}

}  // namespace

bool parsePacket(const std::string& bytes, ParsedPacket& packet) {
  // 58 header bytes and 2 end bytes are the least a packet can have; with exactly 60 the loop is
  // skipped and the packet holds no message.
  if (bytes.size() < 60) return false;
  packet.header = bytes.substr(0, 58);
  std::size_t pos = 58;
  // Only a position exactly two bytes before the end stops the walk. If a message runs into those
  // two bytes, the 34-byte test in the next pass fails. On false, `packet` may already hold the
  // messages read so far.
  while (pos + 2 != bytes.size()) {
    if (pos + 34 > bytes.size() || wordAt(bytes, pos) != 2) return false;
    PackedMessage m;
    m.header = bytes.substr(pos, 14);
    m.date = bytes.substr(pos + 14, 20);
    pos += 34;
    if (!takeString(bytes, pos, m.to) || !takeString(bytes, pos, m.from) ||
        !takeString(bytes, pos, m.subject) || !takeString(bytes, pos, m.text))
      return false;
    packet.messages.push_back(m);
  }
  return bytes.compare(pos, 2, std::string(2, '\0')) == 0;
}

std::string findCrashmail() {
  for (const char* dirName : {"/usr/bin", "/usr/local/bin", "/usr/sbin"}) {
    std::string candidate = std::string(dirName) + "/crashmail";
    if (fs::exists(candidate)) return candidate;
  }
  return "";
}

TossResult tossInbound(const std::string& crashmail, const std::string& inbound,
                       const std::string& aka) {
  TempDir t;
  const std::string& T = t.path();
  for (const char* sub : {"outbound", "temp"}) fs::create_directories(T + "/" + sub);
  std::string zone = aka.substr(0, aka.find(':'));
  // Apart from the inbound, the paths lie under the temporary directory. The names NM, BAD,
  // outbound and crashmail.log are read back below, so a change here must be made there too.
  t.write("crashmail.prefs",
          "SYSOP \"Peer Sysop\"\n"
          "LOGFILE \"" +
              T +
              "/crashmail.log\"\n"
              "LOGLEVEL 4\n"
              "DUPEFILE \"" +
              T +
              "/dupes\" 200\n"
              "DUPEMODE IGNORE\n"
              "LOOPMODE IGNORE\n"
              "DEFAULTZONE " +
              zone +
              "\n"
              "INBOUND \"" +
              inbound +
              "\"\n"
              "OUTBOUND \"" +
              T +
              "/outbound\"\n"
              "TEMPDIR \"" +
              T +
              "/temp\"\n"
              "CREATEPKTDIR \"" +
              T +
              "/temp\"\n"
              "PACKETDIR \"" +
              T +
              "/outbound\"\n"
              "STATSFILE \"" +
              T +
              "/stats\"\n"
              "IMPORTEMPTYNETMAIL\n"
              "AKA " +
              aka +
              ".0\n"
              "DOMAIN \"FidoNet\"\n"
              "NETMAIL \"NM\" " +
              aka + ".0 MSG \"" + T +
              "/NM\"\n"
              "AREA \"BAD\" " +
              aka + ".0 MSG \"" + T + "/BAD\"\n");
  RunOptions run;
  run.program = crashmail;
  run.args = {"SETTINGS", T + "/crashmail.prefs", "TOSS"};
  run.cwd = T;
  runProgram(run);

  TossResult result;
  result.log = readFile(T + "/crashmail.log");
  result.badPacket = !filesWithExtension(inbound, ".bad").empty();
  result.badArea = !filesWithExtension(T + "/BAD", ".msg").empty();
  // The outbound was created before the run because is_empty throws on a missing path.
  result.routed = !fs::is_empty(T + "/outbound");

  std::vector<std::pair<int, std::string>> files;
  // The directory gives no order, and sorting names as text would put 10.msg before 2.msg; the
  // number as an int keeps the order of storing.
  for (const std::string& path : filesWithExtension(T + "/NM", ".msg"))
    files.emplace_back(std::stoi(fs::path(path).stem().string()), path);
  std::sort(files.begin(), files.end());
  for (const auto& [number, path] : files) {
    std::string bytes = readFile(path);
    // The text begins at byte 190. A shorter file is left out, which lowers the count that
    // tossedWhole compares.
    if (bytes.size() < 190) continue;
    StoredMessage m;
    m.from = fieldText(bytes, 0, 36);
    m.to = fieldText(bytes, 36, 36);
    m.subject = fieldText(bytes, 72, 72);
    m.attribute = wordAt(bytes, 186);
    m.text = bytes.substr(190);
    m.text = m.text.substr(0, m.text.find('\0'));
    // The tosser may store CR LF as CR; compare texts with their LFs taken out.
    m.text.erase(std::remove(m.text.begin(), m.text.end(), '\n'), m.text.end());
    // It may also end the text with a CR of its own behind the last line end.
    if (m.text.size() >= 2 && m.text.compare(m.text.size() - 2, 2, "\r\r") == 0) m.text.pop_back();
    result.netmail.push_back(m);
  }
  return result;
}

TossResult tossPacket(const std::string& crashmail, const std::string& packetBytes,
                      const std::string& aka) {
  // Must live until tossInbound returns, as the tosser works in this directory.
  TempDir inbound;
  // crashmail tosses only names of the form xxxxxxxx.pkt.
  inbound.write("0000f00d.pkt", packetBytes);
  return tossInbound(crashmail, inbound.path(), aka);
}

::testing::AssertionResult tossedWhole(const TossResult& toss, std::size_t count) {
  const std::string& log = toss.log;
  // A complaint is "! " at the start of a line. The first line has no line feed before it, so
  // rfind with position 0 tests the very start of the log.
  bool complaint = log.find("\n! ") != std::string::npos || log.rfind("! ", 0) == 0;
  if (!complaint && !toss.badPacket && !toss.badArea && !toss.routed &&
      toss.netmail.size() == count)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << (toss.badPacket ? "a .bad packet, " : "") << (toss.badArea ? "mail in BAD, " : "")
         << (toss.routed ? "mail routed, " : "") << toss.netmail.size() << " netmails stored of "
         << count << "; the tosser's log:\n"
         << log;
}

}  // namespace gleanor::testing
