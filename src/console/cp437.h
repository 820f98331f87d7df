#pragma once
// Code page 437, the character set of the PC text screen, to and from
// Unicode: every byte 0-255 has a glyph the terminal can show.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// The UTF-8 character at the start of bytes (which must not be empty).
// length 0: the bytes end inside a character that may still be valid.
// Otherwise codePoint is the character, or nullopt for length bytes that
// are no valid UTF-8 (overlong forms and surrogates included), to be
// dropped as one.
struct Utf8Step {
  std::size_t length = 0;
  std::optional<char32_t> codePoint;
};
Utf8Step decodeUtf8(std::string_view bytes);

// UTF-8 text as screen bytes: a character with a glyph in code page 437
// becomes that byte, any other character, a control character or bytes
// that are no valid UTF-8 become '?'.
std::string utf8ToCp437(std::string_view text);

}  // namespace mb
