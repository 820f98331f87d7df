#include "browser/key_loop.h"

#include <string>

#include "browser/cursor.h"

namespace mb {

namespace {
constexpr int kPageUp = 73;
constexpr int kPageDown = 81;
constexpr int kHome = 71;
constexpr int kEnd = 79;
constexpr int kF1 = 59;
constexpr int kDown = 80;
constexpr int kUp = 72;
constexpr int kLeft = 75;
constexpr int kRight = 77;

std::string lowerCased(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}
}  // namespace

bool isExtendedKey(std::string_view key, int scanCode) {
  return key.size() == 2 && key[0] == '\0' && static_cast<unsigned char>(key[1]) == scanCode;
}

Next keyLoop(BrowserContext& context) {
  BrowserState& state = context.state;
  for (;;) {
    const std::string key = context.screen.waitKey();

    // Page keys do not range-check: redrawPage wraps the page round.
    if (isExtendedKey(key, kPageUp)) {
      --state.currentPage;
      return Next::redrawPage;
    }
    if (isExtendedKey(key, kPageDown)) {
      ++state.currentPage;
      return Next::redrawPage;
    }
    if (isExtendedKey(key, kHome)) {
      state.currentPage = 1;
      return Next::redrawPage;
    }
    if (isExtendedKey(key, kEnd)) {
      state.currentPage = state.pageCount;
      return Next::redrawPage;
    }
    if (isExtendedKey(key, kF1)) return Next::showHelp;
    // Arrows only move the cursor fields; updateCursor wraps them.
    if (isExtendedKey(key, kDown)) ++state.cursorRow;
    if (isExtendedKey(key, kUp)) --state.cursorRow;
    if (isExtendedKey(key, kLeft)) --state.cursorColumn;
    if (isExtendedKey(key, kRight)) ++state.cursorColumn;
    if (key == "\x1b") return Next::quitBrowser;
    // The highlight of the bar showing now: P plays only a slot with a name.
    if (lowerCased(key) == "p" && state.highlight == 79) return Next::launchMap;

    if (updateCursor(context)) return Next::redrawPage;
  }
}

}  // namespace mb
