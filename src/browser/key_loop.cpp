#include "browser/key_loop.h"

#include <string>

#include "browser/cursor.h"
#include "console/key_decoder.h"
#include "console/text.h"

namespace mb {

Next keyLoop(BrowserContext& context) {
  BrowserState& state = context.state;
  for (;;) {
    const std::string key = context.screen.waitKey();

    // Page keys do not range-check: redrawPage wraps the page round.
    if (isExtendedKey(key, scan::kPgUp)) {
      --state.currentPage;
      return Next::redrawPage;
    }
    if (isExtendedKey(key, scan::kPgDn)) {
      ++state.currentPage;
      return Next::redrawPage;
    }
    if (isExtendedKey(key, scan::kHome)) {
      state.currentPage = 1;
      return Next::redrawPage;
    }
    if (isExtendedKey(key, scan::kEnd)) {
      state.currentPage = state.pageCount;
      return Next::redrawPage;
    }
    if (isExtendedKey(key, scan::kF1)) return Next::showHelp;
    // Arrows only move the cursor fields; updateCursor wraps them.
    if (isExtendedKey(key, scan::kDown)) ++state.cursorRow;
    if (isExtendedKey(key, scan::kUp)) --state.cursorRow;
    if (isExtendedKey(key, scan::kLeft)) --state.cursorColumn;
    if (isExtendedKey(key, scan::kRight)) ++state.cursorColumn;
    if (key == "\x1b") return Next::quitBrowser;
    // The highlight of the bar showing now: P plays only a slot with a name.
    if (lowerAscii(key) == "p" && state.highlight == kBarOnName) return Next::launchMap;

    if (updateCursor(context)) return Next::redrawPage;
  }
}

}  // namespace mb
