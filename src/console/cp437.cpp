/*
 * Translates between code page 437 bytes, Unicode code points and UTF-8, with one 256-entry table
 * as the source for both directions. A byte indexes the table directly; a code point is tried as
 * plain ASCII, then as an alias, then by binary search in a sorted copy of the table. Text
 * conversion decodes the character at the front, maps it and drops as many bytes as the decoder
 * counted, so a count of 0 has to be replaced before moving on.
 */
#include "console/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace mb {

namespace {

// Bytes 1-31 and 127 are the PC's graphic glyphs, not control codes: the
// text screen shows a face for 1, a heart for 3, a house for 127.
constexpr std::array<char32_t, 256> kGlyphs = {
    // 00-1F
    0x0020,
    0x263A,
    0x263B,
    0x2665,
    0x2666,
    0x2663,
    0x2660,
    0x2022,
    0x25D8,
    0x25CB,
    0x25D9,
    0x2642,
    0x2640,
    0x266A,
    0x266B,
    0x263C,
    0x25BA,
    0x25C4,
    0x2195,
    0x203C,
    0x00B6,
    0x00A7,
    0x25AC,
    0x21A8,
    0x2191,
    0x2193,
    0x2192,
    0x2190,
    0x221F,
    0x2194,
    0x25B2,
    0x25BC,
    // 20-7F
    0x20,
    0x21,
    0x22,
    0x23,
    0x24,
    0x25,
    0x26,
    0x27,
    0x28,
    0x29,
    0x2A,
    0x2B,
    0x2C,
    0x2D,
    0x2E,
    0x2F,
    0x30,
    0x31,
    0x32,
    0x33,
    0x34,
    0x35,
    0x36,
    0x37,
    0x38,
    0x39,
    0x3A,
    0x3B,
    0x3C,
    0x3D,
    0x3E,
    0x3F,
    0x40,
    0x41,
    0x42,
    0x43,
    0x44,
    0x45,
    0x46,
    0x47,
    0x48,
    0x49,
    0x4A,
    0x4B,
    0x4C,
    0x4D,
    0x4E,
    0x4F,
    0x50,
    0x51,
    0x52,
    0x53,
    0x54,
    0x55,
    0x56,
    0x57,
    0x58,
    0x59,
    0x5A,
    0x5B,
    0x5C,
    0x5D,
    0x5E,
    0x5F,
    0x60,
    0x61,
    0x62,
    0x63,
    0x64,
    0x65,
    0x66,
    0x67,
    0x68,
    0x69,
    0x6A,
    0x6B,
    0x6C,
    0x6D,
    0x6E,
    0x6F,
    0x70,
    0x71,
    0x72,
    0x73,
    0x74,
    0x75,
    0x76,
    0x77,
    0x78,
    0x79,
    0x7A,
    0x7B,
    0x7C,
    0x7D,
    0x7E,
    0x2302,
    // 80-BF
    0x00C7,
    0x00FC,
    0x00E9,
    0x00E2,
    0x00E4,
    0x00E0,
    0x00E5,
    0x00E7,
    0x00EA,
    0x00EB,
    0x00E8,
    0x00EF,
    0x00EE,
    0x00EC,
    0x00C4,
    0x00C5,
    0x00C9,
    0x00E6,
    0x00C6,
    0x00F4,
    0x00F6,
    0x00F2,
    0x00FB,
    0x00F9,
    0x00FF,
    0x00D6,
    0x00DC,
    0x00A2,
    0x00A3,
    0x00A5,
    0x20A7,
    0x0192,
    0x00E1,
    0x00ED,
    0x00F3,
    0x00FA,
    0x00F1,
    0x00D1,
    0x00AA,
    0x00BA,
    0x00BF,
    0x2310,
    0x00AC,
    0x00BD,
    0x00BC,
    0x00A1,
    0x00AB,
    0x00BB,
    0x2591,
    0x2592,
    0x2593,
    0x2502,
    0x2524,
    0x2561,
    0x2562,
    0x2556,
    0x2555,
    0x2563,
    0x2551,
    0x2557,
    0x255D,
    0x255C,
    0x255B,
    0x2510,
    // C0-FF
    0x2514,
    0x2534,
    0x252C,
    0x251C,
    0x2500,
    0x253C,
    0x255E,
    0x255F,
    0x255A,
    0x2554,
    0x2569,
    0x2566,
    0x2560,
    0x2550,
    0x256C,
    0x2567,
    0x2568,
    0x2564,
    0x2565,
    0x2559,
    0x2558,
    0x2552,
    0x2553,
    0x256B,
    0x256A,
    0x2518,
    0x250C,
    0x2588,
    0x2584,
    0x258C,
    0x2590,
    0x2580,
    0x03B1,
    0x00DF,
    0x0393,
    0x03C0,
    0x03A3,
    0x03C3,
    0x00B5,
    0x03C4,
    0x03A6,
    0x0398,
    0x03A9,
    0x03B4,
    0x221E,
    0x03C6,
    0x03B5,
    0x2229,
    0x2261,
    0x00B1,
    0x2265,
    0x2264,
    0x2320,
    0x2321,
    0x00F7,
    0x2248,
    0x00B0,
    0x2219,
    0x00B7,
    0x221A,
    0x207F,
    0x00B2,
    0x25A0,
    0x00A0,
};

// Look-alikes typed on keyboards that have them: Greek beta and mu are the
// glyphs the PC shares with sharp s and micro.
constexpr std::array<std::pair<char32_t, int>, 2> kAliases = {{{0x03B2, 0xE1}, {0x03BC, 0xE6}}};

struct ReverseTable {
  // Byte 0 is left out because it shares U+0020 with byte 32; the other 255 glyphs are distinct,
  // so a code point leads to one byte.
  std::array<std::pair<char32_t, int>, 255> entries{};
  ReverseTable() {
    for (int b = 1; b < 256; ++b) entries[b - 1] = {kGlyphs[b], b};
    // Pairs sort by code point first, the order the binary search in unicodeToCp437 depends on.
    std::sort(entries.begin(), entries.end());
  }
};

const ReverseTable& reverseTable() {
  static const ReverseTable table;
  return table;
}

}  // namespace

char32_t cp437ToUnicode(std::uint8_t byte) { return kGlyphs[byte]; }

std::string utf8Encode(char32_t codePoint) {
  std::string out;
  const auto cp = static_cast<std::uint32_t>(codePoint);
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // U+00E9 gives C3 A9: 0xE9 >> 6 is 3, and the low six bits are 0x29.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return out;
}

std::string cp437ToUtf8(std::uint8_t byte) { return utf8Encode(kGlyphs[byte]); }

Utf8Step decodeUtf8(std::string_view bytes) {
  const auto byteAt = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byteAt(0);
  if (lead < 0x80) return {1, lead};
  std::size_t length = 0;
  char32_t codePoint = 0;
  // C0 and C1 are left out, as they could only start overlong forms of ASCII; the masks keep just
  // the payload bits of the lead.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
  } else {
    return {1, std::nullopt};  // a stray continuation byte or a lead no encoding uses
  }
  for (std::size_t i = 1; i < length; ++i) {
    // Reached only while the bytes so far fit a character, so 0 means more are needed: E2 99 ends
    // here, while E2 28 is refused below although it is short too.
    if (i >= bytes.size()) return {0, std::nullopt};
    const std::uint8_t c = byteAt(i);
    // The second byte's range also rules out overlong forms, surrogates
    // and code points past U+10FFFF.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    // ED A0 would start the surrogate U+D800 and F4 90 would reach 0x110000, so both are refused
    // at the second byte.
    if (i == 1) {
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    // i is at least 1 here, so a caller that drops this many bytes moves forward; for E2 28 only
    // E2 goes, and 28 is read next as "(".
    if (c < low || c > high) return {i, std::nullopt};  // c starts afresh
    codePoint = (codePoint << 6) | (c & 0x3F);
  }
  return {length, codePoint};
}

std::string utf8ToCp437(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    Utf8Step step = decodeUtf8(text);
    // No more bytes will come, so the unfinished tail goes as a whole: A followed by E2 99 gives
    // "A?". Left at 0, the loop would never end.
    if (step.length == 0) step.length = text.size();  // cut short at the end
    const int byte = step.codePoint ? unicodeToCp437(*step.codePoint) : -1;
    // A line feed has no entry in the glyph table and becomes '?', while U+2665 gives byte 3,
    // which is kept.
    out.push_back(byte > 0 ? static_cast<char>(byte) : '?');
    text.remove_prefix(step.length);
  }
  return out;
}

int unicodeToCp437(char32_t codePoint) {
  // Stops at 0x7E because byte 127 is the house, U+2302, so U+007F finds no glyph and gives -1.
  if (codePoint >= 0x20 && codePoint <= 0x7E) return static_cast<int>(codePoint);
  for (const auto& [alias, byte] : kAliases) {
    if (alias == codePoint) return byte;
  }
  const auto& entries = reverseTable().entries;
  // Entries hold bytes from 1 up, so a pair with 0 sorts just before the one for the same code
  // point: {0x2665, 0} lands on {0x2665, 3}.
  const auto it = std::lower_bound(entries.begin(), entries.end(), std::pair<char32_t, int>{codePoint, 0});
  if (it != entries.end() && it->first == codePoint) return it->second;
  return -1;
}

}  // namespace mb
