#include "console/cp437.h"

#include "console/case_fold.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace mb {
namespace {

TEST(Cp437, KnownGlyphs) {
  const std::pair<int, std::string> cases[] = {
      {0, " "},        {1, "\u263A"},   {3, "\u2665"},   {27, "\u2190"},  {32, " "},
      {65, "A"},       {127, "\u2302"}, {130, "\u00E9"}, {176, "\u2591"}, {196, "\u2500"},
      {220, "\u2584"}, {225, "\u00DF"}, {254, "\u25A0"}, {255, "\u00A0"},
  };
  for (const auto& [byte, utf8] : cases)
    EXPECT_EQ(cp437ToUtf8(static_cast<std::uint8_t>(byte)), utf8) << byte;
}

TEST(Cp437, EveryByteHasItsOwnGlyphAndMapsBack) {
  std::set<char32_t> seen;
  for (int byte = 1; byte < 256; ++byte) {
    const char32_t glyph = cp437ToUnicode(static_cast<std::uint8_t>(byte));
    EXPECT_TRUE(seen.insert(glyph).second) << "glyph of " << byte << " used twice";
    EXPECT_EQ(unicodeToCp437(glyph), byte) << byte;
  }
}

TEST(Cp437, UnicodeWithoutAGlyph) {
  for (char32_t codePoint : {U'\U0001F600', U'\u4E2D', U'\u0000', U'\u001B', U'\u0080', U'\u00C0'}) {
    EXPECT_EQ(unicodeToCp437(codePoint), -1) << static_cast<unsigned>(codePoint);
  }
  EXPECT_EQ(unicodeToCp437(U'\u03B2'), 225);  // beta looks like the PC's sharp s
}

TEST(Cp437, Utf8TextAsScreenBytes) {
  const struct {
    std::string utf8;
    std::string screen;
  } cases[] = {
      {"castle.map", "castle.map"},
      {"caf\u00E9 \u00FCber \u00DF",
       "caf\x82 \x81"
       "ber \xE1"},
      {"\u263A", "\x01"},                 // a glyph the PC shows for byte 1
      {"\x01\x1b\x7f", "???"},            // control characters have none
      {"\u20AC\u4E2D\U0001F600", "???"},  // no glyph in code page 437
      {"a\xFF"
       "b",
       "a?b"},                  // not UTF-8
      {"\xC3(", "?("},          // a lead byte without its continuation
      {"\xC0\xAF", "??"},       // an overlong form
      {"\xED\xA0\x80", "???"},  // a surrogate: the lead, then two stray bytes
      {"end\xE2\x82", "end?"},  // cut short at the end
  };
  for (const auto& c : cases) EXPECT_EQ(utf8ToCp437(c.utf8), c.screen) << c.utf8;
}

// Unicode's simple case folding: one code point for one, the same table on
// every machine.
TEST(CaseFold, FoldsOneCodePointForOne) {
  const std::pair<char32_t, char32_t> cases[] = {
      {U'A', U'a'},     {U'a', U'a'},     {0x00C2, 0x00E2},  // Â
      {0x0141, 0x0142}, {0x0179, 0x017A}, {0x1E9E, 0x00DF},  // Ł Ź ẞ
      {0x03A3, 0x03C3}, {0x03C2, 0x03C3}, {0x0130, 0x0130},  // Σ ς İ (no simple fold)
      {0x00DF, 0x00DF}, {0xAB70, 0x13A0}, {0x10400, 0x10428}, {0x4E2D, 0x4E2D},
  };
  for (const auto& [from, to] : cases) {
    EXPECT_EQ(static_cast<std::uint32_t>(simpleCaseFold(from)), static_cast<std::uint32_t>(to))
        << std::hex << static_cast<std::uint32_t>(from);
  }
  EXPECT_EQ(caseFoldedUtf8("CH\xc3\x82TEAU \xe5\x9f\x8e\xff"), "ch\xc3\xa2teau \xe5\x9f\x8e\xff");
}

}  // namespace
}  // namespace mb
