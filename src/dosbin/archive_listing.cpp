// SPDX-License-Identifier: MIT
// A small JSON reader for lsar's member list: only the "lsarContents" array
// and the scalar fields of its objects are kept, everything else is skipped.
#include "dosbin/archive_listing.h"

#include <cstdint>
#include <cstdlib>

namespace gleanor::dosbin {

namespace {

// Builds ListedMember records by two routes: recursive descent over lsar's JSON text, and
// fixed-offset reads of a ZIP central directory. The JSON readers share one Cursor that only moves
// forward, so a failure is passed straight up and nothing is retried. For a ZIP, findZipDirectory
// comes first, on the file's tail; its offset and size tell the caller which bytes to give
// parseZipDirectory. Both parsers clear the member list at the start, and after a false return it
// may still hold the members read before the failure.
constexpr int kMaxDepth = 64;

struct Cursor {
  std::string_view text;
  std::size_t at = 0;
};

void skipBlanks(Cursor& c) {
  while (c.at < c.text.size() && (c.text[c.at] == ' ' || c.text[c.at] == '\n' ||
                                  c.text[c.at] == '\r' || c.text[c.at] == '\t'))
    ++c.at;
}

bool take(Cursor& c, char wanted) {
  skipBlanks(c);
  if (c.at < c.text.size() && c.text[c.at] == wanted) {
    ++c.at;
    return true;
  }
  return false;
}

// At the end of the text this gives '\0', which matches no opening character, so callers fall
// through to readWord, and that fails on the empty word.
char peek(Cursor& c) {
  skipBlanks(c);
  return c.at < c.text.size() ? c.text[c.at] : '\0';
}

// The ranges decide the byte count: 0xE9 takes two bytes, 0xC0 | 3 and 0x80 | 0x29, giving C3 A9.
void appendUtf8(std::uint32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool readHex4(Cursor& c, std::uint32_t& value) {
  if (c.at + 4 > c.text.size()) return false;
  value = 0;
  for (int i = 0; i < 4; ++i) {
    char h = c.text[c.at++];
    value <<= 4;
    if (h >= '0' && h <= '9')
      value |= static_cast<std::uint32_t>(h - '0');
    else if (h >= 'a' && h <= 'f')
      value |= static_cast<std::uint32_t>(h - 'a' + 10);
    else if (h >= 'A' && h <= 'F')
      value |= static_cast<std::uint32_t>(h - 'A' + 10);
    else
      return false;
  }
  return true;
}

bool readString(Cursor& c, std::string& out) {
  out.clear();
  if (!take(c, '"')) return false;
  while (c.at < c.text.size()) {
    char ch = c.text[c.at++];
    if (ch == '"') return true;
    if (ch != '\\') {
      out += ch;
      continue;
    }
    if (c.at >= c.text.size()) return false;
    char escape = c.text[c.at++];
    switch (escape) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        std::uint32_t code;
        if (!readHex4(c, code)) return false;
        if (code >= 0xD800 && code <= 0xDBFF && c.at + 6 <= c.text.size() && c.text[c.at] == '\\' &&
            c.text[c.at + 1] == 'u') {
          c.at += 2;
          std::uint32_t low;
          if (!readHex4(c, low)) return false;
          if (low >= 0xDC00 && low <= 0xDFFF)
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(code, out);
        break;
      }
      default:
        out += escape;
        break;  // \" \\ \/
    }
  }
  return false;
}

// A number, true, false or null, as its raw text.
bool readWord(Cursor& c, std::string& out) {
  skipBlanks(c);
  std::size_t start = c.at;
  while (c.at < c.text.size()) {
    char ch = c.text[c.at];
    if (ch == ',' || ch == '}' || ch == ']' || ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t')
      break;
    ++c.at;
  }
  out.assign(c.text.substr(start, c.at - start));
  // An empty word means a separator or the end stood where a value belongs, so "[1,]" is refused
  // here.
  return !out.empty();
}

bool skipValue(Cursor& c, int depth) {
  // Bounds the recursion, so deeply nested input ends in a refusal instead of exhausting the
  // stack.
  if (depth > kMaxDepth) return false;
  std::string scratch;
  char first = peek(c);
  if (first == '"') return readString(c, scratch);
  if (first == '{' || first == '[') {
    char close = first == '{' ? '}' : ']';
    ++c.at;
    // The loop below demands at least one value, so an empty container has to be recognised first.
    if (take(c, close)) return true;
    do {
      if (first == '{' && (!readString(c, scratch) || !take(c, ':'))) return false;
      if (!skipValue(c, depth + 1)) return false;
    } while (take(c, ','));
    return take(c, close);
  }
  return readWord(c, scratch);
}

// Flags may be written as true or as a number: "1" counts as set, while "0", "false" and "null"
// all come out as 0.
bool isTrue(const std::string& word) {
  return word == "true" || (!word.empty() && std::atol(word.c_str()) != 0);
}

bool readMember(Cursor& c, ListedMember& member) {
  if (!take(c, '{')) return false;
  if (take(c, '}')) return true;
  std::string key, value;
  do {
    if (!readString(c, key) || !take(c, ':')) return false;
    char first = peek(c);
    if (first == '{' || first == '[') {
      if (!skipValue(c, 2)) return false;
      // In a do-while loop `continue` jumps to the condition, so the comma after the skipped value
      // is still consumed.
      continue;
    }
    bool isText = first == '"';
    if (isText ? !readString(c, value) : !readWord(c, value)) return false;
    // A value of the wrong kind, such as a quoted index, leaves the field at its default. The two
    // link keys are or-ed, so a false in one cannot undo a true in the other, whatever their
    // order.
    if (key == "XADIndex" && !isText)
      member.index = std::atol(value.c_str());
    else if (key == "XADFileName" && isText)
      member.name = value;
    else if (key == "XADLastModificationDate" && isText)
      member.modified = value;
    else if (key == "XADIsDirectory")
      member.directory = isTrue(value);
    else if (key == "XADIsLink" || key == "XADIsHardLink")
      member.link = member.link || isTrue(value);
    else if (key == "XADIsResourceFork")
      member.resourceFork = isTrue(value);
    else if (key == "XADIsEncrypted")
      member.encrypted = isTrue(value);
  } while (take(c, ','));
  return take(c, '}');
}

// Days since 1970-01-01. Years are counted from March, which puts the leap day last, and grouped
// into eras of 400 years or 146097 days. For 1970-01-01 the year becomes 1969, era 4, day of era
// 135080: 584388 + 135080 - 719468 = 0.
long long daysFromCivil(long long year, unsigned month, unsigned day) {
  year -= month <= 2;
  long long era = (year >= 0 ? year : year - 399) / 400;
  unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
  unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

bool digitsAt(std::string_view text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

bool parseArchiveListing(std::string_view json, std::vector<ListedMember>& members) {
  members.clear();
  Cursor c{json, 0};
  if (!take(c, '{')) return false;
  if (take(c, '}')) return true;
  std::string key;
  do {
    if (!readString(c, key) || !take(c, ':')) return false;
    if (key != "lsarContents") {
      if (!skipValue(c, 1)) return false;
      continue;
    }
    if (!take(c, '[')) return false;
    if (take(c, ']')) continue;
    do {
      // A fresh record for each object keeps fields of the previous member from leaking into one
      // that omits them.
      ListedMember member;
      if (!readMember(c, member)) return false;
      members.push_back(std::move(member));
    } while (take(c, ','));
    if (!take(c, ']')) return false;
  } while (take(c, ','));
  return take(c, '}');
}

namespace {

// The casts to unsigned char stop bytes from 0x80 up being sign-extended over the other byte.
// There is no bounds check: the caller must know that both bytes exist.
std::uint32_t read16(std::string_view bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

std::uint32_t read32(std::string_view bytes, std::size_t at) {
  return read16(bytes, at) | read16(bytes, at + 2) << 16;
}

}  // namespace

bool findZipDirectory(std::string_view tail, std::uint64_t& offset, std::uint64_t& size) {
  constexpr std::size_t kEndRecord = 22;
  if (tail.size() < kEndRecord) return false;
  // The last end record whose comment reaches exactly to the end of the file.
  for (std::size_t at = tail.size() - kEndRecord + 1; at-- > 0;) {
    if (read32(tail, at) != 0x06054B50) continue;
    // The signature can also occur by chance inside a comment, so the lengths must agree: in a
    // 100-byte tail, a record at 68 with a 10-byte comment fits, as 68 + 22 + 10 = 100.
    if (at + kEndRecord + read16(tail, at + 20) != tail.size()) continue;
    std::uint32_t entries = read16(tail, at + 10);
    size = read32(tail, at + 12);
    offset = read32(tail, at + 16);
    // All-ones fields mean that the real values are in ZIP64 records. The outputs are already set
    // by then, so they count only when the result is true.
    return entries != 0xFFFF && size != 0xFFFFFFFFu && offset != 0xFFFFFFFFu;
  }
  return false;
}

bool parseZipDirectory(std::string_view directory, std::vector<ListedMember>& members) {
  constexpr std::size_t kEntry = 46;
  constexpr std::uint32_t kUnixHost = 3;
  members.clear();
  std::size_t at = 0;
  while (at + kEntry <= directory.size()) {
    if (read32(directory, at) != 0x02014B50) return false;
    std::size_t nameLength = read16(directory, at + 28);
    std::size_t rest = nameLength + read16(directory, at + 30) + read16(directory, at + 32);
    // Must precede the reading of the name, since the lengths come from the archive and could
    // point past the buffer.
    if (at + kEntry + rest > directory.size()) return false;
    ListedMember member;
    member.index = static_cast<long>(members.size());
    member.name.assign(directory.substr(at + kEntry, nameLength));
    member.encrypted = (read16(directory, at + 8) & 1) != 0;
    // The upper half of the external attributes holds Unix mode bits only if the entry's host byte
    // says Unix; otherwise links go unrecognised and a directory shows only by its trailing slash.
    std::uint32_t mode = read32(directory, at + 38) >> 16;
    bool unixMode = (read16(directory, at + 4) >> 8) == kUnixHost;
    member.link = unixMode && (mode & 0170000) == 0120000;
    member.directory =
        (!member.name.empty() && (member.name.back() == '/' || member.name.back() == '\\')) ||
        (unixMode && (mode & 0170000) == 0040000);
    members.push_back(std::move(member));
    at += kEntry + rest;
  }
  // A remainder too short for another entry makes the listing fail; an empty directory succeeds
  // with no members.
  return at == directory.size();
}

bool parseListingDate(std::string_view text, std::time_t& when) {
  // "2026-03-05 09:05:07 +0100"
  int year, month, day, hour, minute, second, zoneHours, zoneMinutes;
  if (text.size() < 19 || !digitsAt(text, 0, 4, year) || text[4] != '-' ||
      !digitsAt(text, 5, 2, month) || text[7] != '-' || !digitsAt(text, 8, 2, day) ||
      text[10] != ' ' || !digitsAt(text, 11, 2, hour) || text[13] != ':' ||
      !digitsAt(text, 14, 2, minute) || text[16] != ':' || !digitsAt(text, 17, 2, second))
    return false;
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  // The zone is optional: if it is absent or malformed, the time is taken as UTC. "+0100" gives
  // 3600, which is subtracted below, so 09:05:07 becomes 08:05:07 UTC.
  long long offset = 0;
  if (text.size() >= 25 && (text[20] == '+' || text[20] == '-') &&
      digitsAt(text, 21, 2, zoneHours) && digitsAt(text, 23, 2, zoneMinutes)) {
    offset = (zoneHours * 60LL + zoneMinutes) * 60;
    if (text[20] == '-') offset = -offset;
  }
  long long seconds =
      daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
      hour * 3600LL + minute * 60LL + second - offset;
  when = static_cast<std::time_t>(seconds);
  return true;
}

// The result is a view into `name`, so the caller must keep that text alive. "..\A.TXT" gives
// "A.TXT", and "DIR/" gives an empty view.
std::string_view memberBaseName(std::string_view name) {
  std::size_t cut = name.find_last_of("/\\:");
  std::string_view base = cut == std::string_view::npos ? name : name.substr(cut + 1);
  if (base.empty() || base.front() == '.') return {};
  return base;
}

}  // namespace gleanor::dosbin
