#pragma once
// The browser's one state record: the page texts filled by the start-up
// scan, the page and cursor numbers, and the selection read back from the
// screen. Every screen reads and writes it; it lives as long as the run.
// Beside it, what the screens meet on: the context each works on and the
// name of the screen that comes after it (app/browser.h runs them).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/map_order.h"
#include "console/screen.h"

namespace mb {

// The screens reach it only through the catalogue's commands
// (catalogue/commands.h).
class Dos;

struct BrowserState {
  // Entry n is page n; entry 0 is never used, so 50 pages fit.
  static constexpr int kPageTableEntries = 51;
  static constexpr int kLastPage = kPageTableEntries - 1;
  // Each page text is its slots back to back, this many of this width.
  static constexpr int kSlotsOnAPage = 105;
  static constexpr int kSlotWidth = 16;

  std::array<std::string, kPageTableEntries> pageText{};
  int currentPage = 0;
  // The page whose slots the screen shows (0 before the first is drawn):
  // the bar is painted only there (browser/cursor.h, moveBar).
  int pageShown = 0;
  int pageCount = 0;
  std::uint64_t mapCount = 0;
  int slotsFilled = 0;
  // Between keys 0-4 and 0-20; a move may leave them one step outside until
  // the bar's move wraps them.
  int cursorColumn = 0;
  int cursorRow = 0;
  int previousColumn = 0;
  int previousRow = 0;
  std::uint8_t highlight = 0;
  std::string selectedSlot;
  std::uint64_t selectedSize = 0;  // bytes
  std::string titleText;
  // The text of the last find kept with Enter, for finding it again.
  std::string lastFind;
  // A line for row 24 that the key loop shows once, until the next key (a
  // map asked for at the start that is not there).
  std::string pendingNote;
  // The map a game just played, recorded as the last one once the page is
  // back: its sync is not the page's wait.
  std::string mapToRemember;
  // The names of the maps past the last page, in listing order, each
  // padded to the slot width and back to back: one store, however many.
  std::string namesBeyondLastPage;
};

// The screens hand control on by naming the next one; one dispatch loop
// runs them, so nothing nests however many keys are pressed.
enum class Next { scanMaps, redrawPage, keyLoop, showHelp, launchMap, quitBrowser, end };

// What the command line asks of a run: where the bar starts (the first
// map of page 1, the map last played here, or the map of that name), and
// the order of the pages.
struct StartChoices {
  enum class Bar { firstMap, lastPlayed, named };
  Bar bar = Bar::firstMap;
  std::string name;  // for named: a DOS name or a real one, as typed
  MapOrder order = MapOrder::dosName;
};

// Everything a screen works on, passed by reference to each of them.
struct BrowserContext {
  Screen& screen;
  Dos& dos;
  BrowserState state{};
  StartChoices start{};
};

}  // namespace mb
