#pragma once
// The keys of the page, in one table: what each does in the key loop, and
// the line --help gives it. The help screen (F1) keeps the summary the
// browser has always shown, written out in browser/help.cpp.

#include <span>
#include <string>
#include <string_view>

#include "catalogue/browser_state.h"

namespace mb {

// How --help names a key, and where in its list of keys: keys that share a
// line (Page Up and Page Down) share the whole value.
struct KeyUsage {
  int line = 0;  // 1 is the first line of the list
  std::string_view name;
  std::string_view does;
  bool operator==(const KeyUsage&) const = default;
};

struct PageKey {
  // An extended key's scan code (console/key_decoder.h), or 0 for a
  // character key.
  char scanCode = 0;
  // A character key's character; a letter matches in either case.
  char character = 0;
  // What the key does: the screen to go to, or Next::keyLoop to stay and
  // wait for the next key.
  Next (*act)(BrowserContext&) = nullptr;
  KeyUsage usage;

  bool matches(std::string_view key) const;
};

// Every key of the page, in the order the key loop tests them; a key that
// matches none only brings the bar back where it is.
std::span<const PageKey> pageKeys();

// The list of keys --help shows: each usage once, in the order of its line,
// "  name" then what it does from column 25.
std::string keysUsageText();

}  // namespace mb
