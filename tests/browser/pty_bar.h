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

}  // namespace mb::test
