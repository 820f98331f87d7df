#pragma once
// The slot cursor: the highlight bar, the selection read back from the
// screen, and the size field of the status bar.

#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue/browser_state.h"
#include "console/host.h"

namespace mb {

// The highlight bar's attribute: it tells a slot with a name from an empty
// one, and only the first can be played.
inline constexpr std::uint8_t kBarOnName = 79;   // bright white on red
inline constexpr std::uint8_t kBarOnEmpty = 80;  // black on magenta

// Slots are 16 columns wide, 5 a row, on screen rows 2-22.
inline constexpr int kSlotWidth = 16;

// Offset of the first character of slot (slotRow 0-20, slotColumn 0-4);
// a slot column one past either end lands on the neighbouring row's slot.
constexpr int slotOffset(int slotRow, int slotColumn) {
  return cellOffset(slotRow + 2, slotColumn * kSlotWidth + 1);
}

// The size field's figure: the size in KB, halves to even, while that stays
// within 9,999,999 (the widest number the field holds); above it, the first
// larger unit whose figure fits, so rows 23 and 24 keep their layout.
struct SizeFigure {
  long long figure = 0;
  std::string_view unit;  // "KB   ", "MB   ", ...
};
SizeFigure sizeFigure(std::uint64_t sizeBytes);

// Row 24, columns 32-79: the real name of the highlighted map when DOS shows
// it under another name (DOS had nothing there). Blank on the blue bar
// otherwise, so a directory of 8.3 names shows the screen as DOS did.
inline constexpr int kLongNameRow = 24;
inline constexpr int kLongNameFirstColumn = 32;
inline constexpr int kLongNameLastColumn = 79;
// Shows name (code page 437 bytes; empty: blanks the field). A longer name
// is cut, with » (byte 175) in the last column.
void showLongName(Screen& screen, std::string_view name);

// Applies the pending move, wraps it, paints the bar and reads the slot
// back. Returns true when the move left the page: currentPage has changed
// and the caller must go to redrawPage, which draws the bar afresh.
bool updateCursor(BrowserContext& context);

}  // namespace mb
