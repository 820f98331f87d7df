#pragma once
// The highlight bar as a terminal emulator shows it, for the browser's
// pseudo-terminal tests.

#include "support/pty_session.h"

namespace mb::test {

// The ANSI colour numbers of the two bar backgrounds.
inline const TermColour kRed = TermColour::indexedColour(1);      // on a name
inline const TermColour kMagenta = TermColour::indexedColour(5);  // on an empty slot

// True when the 16 cells of the slot at (row, column) have the background.
inline bool barAt(const PtySession& s, int row, int column, const TermColour& colour) {
  for (int c = column; c < column + 16; ++c) {
    if (s.cell(row, c).background != colour) return false;
  }
  return true;
}

// The same in any colour form (the 16 ANSI colours, the 256-colour palette,
// 24 bits): the bar's cells are red, or magenta on an empty slot.
inline bool barLooksAt(const PtySession& s, int row, int column, bool onName) {
  for (int c = column; c < column + 16; ++c) {
    const auto rgb = s.rgbOf(s.cell(row, c).background);
    if (!rgb) return false;
    const unsigned red = (*rgb >> 16) & 0xFF, green = (*rgb >> 8) & 0xFF, blue = *rgb & 0xFF;
    if (red < 0x80 || green > 0x40 || (onName ? blue > 0x40 : blue < 0x80)) return false;
  }
  return true;
}

}  // namespace mb::test
