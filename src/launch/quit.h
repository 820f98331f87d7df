#pragma once
// Leaving the browser: the credit panel, then the scratch files put right.

#include <string_view>

#include "catalogue/browser_state.h"

namespace mb {

// Two blanks, credit and year, five blanks, channel, five blanks, e-mail,
// two blanks: one full row.
inline constexpr std::string_view kCreditLine =
    "  the map team, 1995     channel.example.org/mapteam     team@maps.example.com  ";
static_assert(kCreditLine.size() == 80);

// Records the map a game just played if the page never came back to do it,
// removes the listing and gives the map editor's scratch map its name back.
// Also run when the terminal hangs up, so the scratch map is never left
// hidden.
void quitCleanUp(BrowserContext& context);

Next quitBrowser(BrowserContext& context);

}  // namespace mb
