#pragma once
// Unicode's simple case folding, from a fixed table: the same on every
// machine, whatever locale the start leaves (it sets up none).

#include <string>
#include <string_view>

namespace mb {

// The code point a caseless match compares in its place (one code point for
// one: 'A' gives 'a', U+00C2 gives U+00E2, U+1E9E gives U+00DF).
char32_t simpleCaseFold(char32_t codePoint);

// UTF-8 text with each character folded; bytes that are no valid UTF-8 are
// kept as they are, so they still match themselves.
std::string caseFoldedUtf8(std::string_view text);

}  // namespace mb
