#pragma once
// The slot cursor: the highlight bar, the selection read back from the
// screen, and the size field of the status bar.

#include <cstdint>
#include <string>
#include <string_view>

#include "browser/layout.h"
#include "catalogue/browser_state.h"
#include "console/host.h"

namespace mb {

// The highlight bar's attribute: it tells a slot with a name from an empty
// one, and only the first can be played.
inline constexpr std::uint8_t kBarOnName = Colours{colour::kWhite, colour::kRed}.attribute();
inline constexpr std::uint8_t kBarOnEmpty = Colours{colour::kBlack, colour::kMagenta}.attribute();
static_assert(kBarOnName == 79 && kBarOnEmpty == 80);

// Offset of the first character of slot (slotRow 0-20, slotColumn 0-4);
// a slot column one past either end lands on the neighbouring row's slot.
constexpr int slotOffset(int slotRow, int slotColumn) {
  return cellOffset(slotRow + kFirstSlotRow, slotColumn * kSlotWidth + 1);
}

// The size field's figure: the size in KB, halves to even, while that stays
// within 9,999,999 (the widest number the field holds); above it, the first
// larger unit whose figure fits, so rows 23 and 24 keep their layout.
struct SizeFigure {
  long long figure = 0;
  std::string_view unit;  // "KB   ", "MB   ", ...
};
SizeFigure sizeFigure(std::uint64_t sizeBytes);

// Row 23 from column 62: the size field of an empty slot, and the text
// written over it for a slot with a name ("Size:", the figure as
// writeNumber writes it, the unit); at most 19 columns, so it ends by
// column 80.
inline constexpr std::string_view kNoSizeField = "Size: -----       ";
std::string sizeFieldText(std::uint64_t sizeBytes);

// Where a move of the cursor lands. A column one past either end of a row
// goes to the other end of the neighbouring row; a row one past either end
// of the page to the other end of the neighbouring page (pageStep -1 or 1,
// 0 when the move stays on the page).
struct CursorPlace {
  int column = 0;
  int row = 0;
  int pageStep = 0;
  bool operator==(const CursorPlace&) const = default;
};
constexpr CursorPlace wrappedCursor(int column, int row) {
  CursorPlace place{column, row, 0};
  if (place.column > kSlotsPerRow - 1) {
    place.column = 0;
    ++place.row;
  }
  if (place.column < 0) {
    place.column = kSlotsPerRow - 1;
    --place.row;
  }
  if (place.row > kSlotRows - 1) {
    place.row = 0;
    place.pageStep = 1;
  }
  if (place.row < 0) {
    place.row = kSlotRows - 1;
    place.pageStep = -1;
  }
  return place;
}

// Row 24, columns 32-79: the real name of the highlighted map when DOS shows
// it under another name (DOS had nothing there). Blank on the blue bar
// otherwise, so a directory of 8.3 names shows the screen as DOS did.
inline constexpr int kLongNameRow = kHintRow;
inline constexpr int kLongNameFirstColumn = 32;
inline constexpr int kLongNameLastColumn = 79;
// Shows name (code page 437 bytes; empty: blanks the field). A longer name
// is cut, with » (byte 175) in the last column.
void showLongName(Screen& screen, std::string_view name);

// Where the bar goes: a page, and a slot's column (0-4) and row (0-20)
// there; a column or row one step past either end wraps as the arrows do.
struct BarPlace {
  int page = 0;
  int column = 0;
  int row = 0;
  bool operator==(const BarPlace&) const = default;
};
// Slot 0-104 of a page, row by row.
constexpr BarPlace barPlaceOf(int page, int slot) {
  return BarPlace{page, slot % kSlotsPerRow, slot / kSlotsPerRow};
}
// Where the cursor fields put the bar now, on the page they name.
constexpr BarPlace barHere(const BrowserState& state) {
  return BarPlace{state.currentPage, state.cursorColumn, state.cursorRow};
}

// The one way to move the bar. On the page the screen shows, it paints the
// bar there, reads the slot back and draws the size field: Next::keyLoop.
// Anywhere else (another page, or a step that wraps off this one) it only
// sets the page and the cursor fields: Next::redrawPage, which the caller
// must go to, as the bar can be painted only once that page is drawn.
[[nodiscard]] Next moveBar(BrowserContext& context, BarPlace place);

}  // namespace mb
