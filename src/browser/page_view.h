#pragma once
// The browser screen of one page: title bar, the page's slots, status bar.

#include <string_view>

#include "browser/layout.h"
#include "catalogue/browser_state.h"

namespace mb {

// 45 characters, so that it stands centred in columns 18 to 62.
inline constexpr std::string_view kTitleText = "MIRVALDOTH MAP BROWSER 1.0 by map team, 1995 ";
static_assert(kTitleText.size() == 45);

// Clears the screen and paints the title bar and the blue status bar.
void drawTitleBar(BrowserContext& context);

// Draws currentPage (wrapped round into 1..pageCount) and the cursor.
Next redrawPage(BrowserContext& context);

}  // namespace mb
