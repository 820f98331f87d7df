#pragma once
// Code page 437, the character set of the PC text screen, to and from
// Unicode: every byte 0-255 has a glyph the terminal can show.

#include <cstdint>
#include <string>

namespace mb {

// The glyph of one screen byte as UTF-8. Byte 0 shows as a blank.
std::string cp437ToUtf8(std::uint8_t byte);

// The glyph's Unicode code point (byte 0 gives U+0020).
char32_t cp437ToUnicode(std::uint8_t byte);

// The byte whose glyph is codePoint, or -1 when code page 437 has none.
// ASCII 32-126 map to themselves.
int unicodeToCp437(char32_t codePoint);

// One code point as UTF-8 (no check that it is a valid scalar value).
std::string utf8Encode(char32_t codePoint);

}  // namespace mb
