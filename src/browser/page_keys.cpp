#include "browser/page_keys.h"

#include <algorithm>
#include <vector>

#include "browser/back_to_map.h"
#include "browser/cursor.h"
#include "browser/find.h"
#include "console/key_decoder.h"
#include "console/text.h"

namespace mb {

namespace {

// The arrows step the cursor fields; the bar's move wraps them across rows
// and pages. The page keys do not range-check either: redrawPage wraps the
// page round, and draws it even when it is the same one (Home on page 1).
Next stepBar(BrowserContext& context, int columns, int rows) {
  BarPlace place = barHere(context.state);
  place.column += columns;
  place.row += rows;
  return moveBar(context, place);
}
Next turnTo(BrowserContext& context, int page) {
  context.state.currentPage = page;
  return Next::redrawPage;
}

// The highlight of the bar showing now: P plays only a slot with a name,
// and on an empty one is as any other key.
Next playHighlighted(BrowserContext& context) {
  return context.state.highlight == kBarOnName ? Next::launchMap : stepBar(context, 0, 0);
}

constexpr KeyUsage kPageUpDown{1, "Page Up / Page Down", "previous / next page"};
constexpr KeyUsage kHomeEnd{2, "Home / End", "first / last page"};
constexpr KeyUsage kArrows{3, "arrow keys", "move the highlight bar"};

constexpr PageKey kPageKeys[] = {
    {.scanCode = scan::kPgUp,
     .act = [](BrowserContext& c) { return turnTo(c, c.state.currentPage - 1); },
     .usage = kPageUpDown},
    {.scanCode = scan::kPgDn,
     .act = [](BrowserContext& c) { return turnTo(c, c.state.currentPage + 1); },
     .usage = kPageUpDown},
    {.scanCode = scan::kHome, .act = [](BrowserContext& c) { return turnTo(c, 1); }, .usage = kHomeEnd},
    {.scanCode = scan::kEnd,
     .act = [](BrowserContext& c) { return turnTo(c, c.state.pageCount); },
     .usage = kHomeEnd},
    {.scanCode = scan::kF1,
     .act = [](BrowserContext&) { return Next::showHelp; },
     .usage = {7, "F1", "key summary"}},
    {.scanCode = scan::kDown, .act = [](BrowserContext& c) { return stepBar(c, 0, 1); }, .usage = kArrows},
    {.scanCode = scan::kUp, .act = [](BrowserContext& c) { return stepBar(c, 0, -1); }, .usage = kArrows},
    {.scanCode = scan::kLeft, .act = [](BrowserContext& c) { return stepBar(c, -1, 0); }, .usage = kArrows},
    {.scanCode = scan::kRight, .act = [](BrowserContext& c) { return stepBar(c, 1, 0); }, .usage = kArrows},
    {.character = '\x1b',
     .act = [](BrowserContext&) { return Next::quitBrowser; },
     .usage = {8, "Esc", "quit"}},
    {.character = 'p', .act = playHighlighted, .usage = {4, "P", "play the highlighted map"}},
    {.character = '/',
     .act = [](BrowserContext& c) { return findMap(c, ""); },
     .usage = {6, "/", "find a map by name (a paste finds it too)"}},
    {.character = 'l', .act = goToLastMap, .usage = {5, "L", "back to the map last played here"}},
};

}  // namespace

bool PageKey::matches(std::string_view key) const {
  if (scanCode != 0) return isExtendedKey(key, scanCode);
  return key.size() == 1 && lowerAscii(key[0]) == character;
}

std::span<const PageKey> pageKeys() { return kPageKeys; }

std::string keysUsageText() {
  std::vector<KeyUsage> lines;
  for (const PageKey& key : kPageKeys) {
    if (std::find(lines.begin(), lines.end(), key.usage) == lines.end()) lines.push_back(key.usage);
  }
  std::stable_sort(lines.begin(), lines.end(),
                   [](const KeyUsage& a, const KeyUsage& b) { return a.line < b.line; });
  constexpr std::size_t kDoesColumn = 24;  // from the line's start, 0-based
  std::string text;
  for (const KeyUsage& usage : lines) {
    std::string line = "  " + std::string(usage.name);
    line.resize(std::max(kDoesColumn, line.size() + 1), ' ');
    text += line + std::string(usage.does) + "\n";
  }
  return text;
}

}  // namespace mb
