#pragma once
// The slot cursor: the highlight bar, the selection read back from the
// screen, and the size field of the status bar.

#include <cstdint>
#include <string>
#include <string_view>

#include "app/next.h"

namespace mb {

// The size field's figure: the size in KB, halves to even, while that stays
// within 9,999,999 (the widest number the field holds); above it, the first
// larger unit whose figure fits, so rows 23 and 24 keep their layout.
struct SizeFigure {
  long long figure = 0;
  std::string_view unit;  // "KB   ", "MB   ", ...
};
SizeFigure sizeFigure(std::uint64_t sizeBytes);

// Applies the pending move, wraps it, paints the bar and reads the slot
// back. Returns true when the move left the page: currentPage has changed
// and the caller must go to redrawPage, which draws the bar afresh.
bool updateCursor(BrowserContext& context);

}  // namespace mb
