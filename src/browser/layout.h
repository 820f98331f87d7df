#pragma once
// Where each part of the browser's screen stands, and in which colours: the
// title on row 1, the slots on rows 2-22, the status bar on rows 23 and 24.

#include <cstdint>

#include "catalogue/browser_state.h"
#include "console/colours.h"

namespace mb {

inline constexpr int kTitleRow = 1;

// Slots are 16 columns wide, 5 a row, on screen rows 2-22.
inline constexpr int kFirstSlotRow = 2;
inline constexpr int kLastSlotRow = 22;
inline constexpr int kSlotRows = kLastSlotRow - kFirstSlotRow + 1;
inline constexpr int kSlotWidth = BrowserState::kSlotWidth;
inline constexpr int kSlotsPerRow = 5;
inline constexpr int kSlotsOnAPage = kSlotsPerRow * kSlotRows;
static_assert(kSlotsOnAPage == BrowserState::kSlotsOnAPage);
// What the bar selects and the find field matches: a slot's first 12
// characters, as many as a DOS name has.
inline constexpr int kSlotNameLength = 12;

// Row 23: the page, the count of maps and the size of the highlighted one.
inline constexpr int kStatusRow = 23;
inline constexpr int kPageFieldColumn = 1;
inline constexpr int kMapCountColumn = 32;
inline constexpr int kSizeFieldColumn = 62;

// Row 24: the hint ("  Press [F1] for Help"), where the help screen, the
// long name and the find field also write.
inline constexpr int kHintRow = 24;
// Where the hint shows "[F1] for Help": a press there opens the help screen.
inline constexpr int kHelpHintRow = kHintRow;
inline constexpr int kHelpHintFirstColumn = 9;
inline constexpr int kHelpHintLastColumn = 21;

inline constexpr Colours kTitleColours{colour::kYellow, colour::kBrown};
inline constexpr Colours kBlueBarColours{colour::kBlack, colour::kBlue};  // the status bar's blanks
inline constexpr Colours kPageFieldColours{colour::kYellow, colour::kBlue};
inline constexpr Colours kMapCountColours{colour::kLightCyan, colour::kBlue};
inline constexpr Colours kHintColours{colour::kLightRed, colour::kBlue};
inline constexpr Colours kSizeFieldColours{colour::kLightGrey, colour::kBlue};
inline constexpr Colours kHelpColours{colour::kBlue, colour::kLightGrey};

}  // namespace mb
