#include "catalogue/scan.h"

#include <algorithm>
#include <vector>

#include "catalogue/commands.h"
#include "catalogue/map_order.h"
#include "console/colours.h"
#include "console/failure.h"
#include "dos/dos.h"

namespace mb {

namespace {
constexpr auto kSlotWidth = static_cast<std::size_t>(BrowserState::kSlotWidth);
constexpr std::size_t kMostBlanks = 12;

// The waiting screen: its message in the middle, and below it the renames
// a run cut short left alone.
inline constexpr Colours kWaitingColours{colour::kYellow, colour::kRed};
inline constexpr int kWaitingRow = 12;
inline constexpr int kWaitingColumn = 28;
inline constexpr Colours kLeftAloneColours{colour::kWhite, colour::kRed};
inline constexpr int kLeftAloneRow = 14;
inline constexpr int kLeftAloneColumn = 1;

// On the waiting screen, and read before the page replaces it.
void showRenamesLeftAlone(Screen& screen, const std::vector<std::string>& lines) {
  screen.setColours(kLeftAloneColours);
  screen.moveTo(kLeftAloneRow, kLeftAloneColumn);
  for (const std::string& line : lines) {
    screen.type(line);
    screen.newline();
  }
  screen.type("Press any key to go on.");
  screen.newline();
  screen.setColours(kPlainColours);
  screen.waitKeyOrPress();
}

}  // namespace

std::string slotText(std::string_view name) {
  if (name.size() > kSlotWidth) throw Failure("Illegal function call");
  // Short names get at most 12 blanks, so their slot is narrower and the
  // rest of the page shifts left; the screen shows exactly that.
  const std::size_t blanks = std::min(kSlotWidth - name.size(), kMostBlanks);
  std::string text(name);
  text.append(blanks, ' ');
  return text;
}

namespace {

// Shown while the listing is made, which takes a while on a slow disk.
void showWaitingScreen(Screen& screen) {
  screen.setColours(kWaitingColours);
  screen.clear();
  screen.moveTo(kWaitingRow, kWaitingColumn);
  screen.writeLine("Searching for map files...");
  screen.setColours(kPlainColours);
  screen.present();
}

// Each listed name as a slot, from the current page on, a page at a time.
void placeMap(BrowserState& state, std::string_view name) {
  ++state.mapCount;
  const std::string slot = slotText(name);
  // The page table ends at page 50: later names are counted but not shown,
  // and kept only for the find to say where they are.
  if (state.currentPage <= BrowserState::kLastPage) {
    state.pageText[state.currentPage] += slot;
  } else {
    state.namesBeyondLastPage.push_back(slot);
  }
  ++state.slotsFilled;
  if (state.slotsFilled > BrowserState::kSlotsOnAPage - 1) {
    state.slotsFilled = 0;
    ++state.currentPage;
  }
}

void fillPages(BrowserState& state, FieldReader& listing) {
  while (!listing.atEnd()) placeMap(state, listing.readField());
}

// The order the player asked for: every name is read before the first is
// placed. The listing itself keeps the order of DOS names.
void fillPagesInOrder(BrowserContext& context, FieldReader& listing) {
  std::vector<std::string> names;
  // A line of the listing is a DOS name of at least five characters and
  // its line end: sized once, a million names are never copied to grow.
  constexpr std::size_t kShortestLine = 7;
  names.reserve(listing.bytesLeft() / kShortestLine);
  while (!listing.atEnd()) names.push_back(listing.readField());
  constexpr auto kShown = static_cast<std::size_t>(BrowserState::kLastPage) * BrowserState::kSlotsOnAPage;
  for (const std::string_view name : inMapOrder(context.dos, names, context.start.order, kShown))
    placeMap(context.state, name);
}

}  // namespace

Next scanMaps(BrowserContext& context) {
  BrowserState& state = context.state;
  showWaitingScreen(context.screen);

  // A run cut short (killed during a game) may have left names swapped:
  // they go back before anything is listed.
  const std::vector<std::string> leftAlone = context.dos.undoJournalledRenames();
  if (!leftAlone.empty()) showRenamesLeftAlone(context.screen, leftAlone);

  state.currentPage = 1;
  // Their outcomes are not wanted: the scratch map is seldom there, and what
  // REN says of it is not for the player, as the page replaces the waiting
  // screen; a listing that cannot be made whole is a Failure, not an outcome.
  static_cast<void>(runCommand(context.dos, "REN newboard.map newboard.vok"));
  static_cast<void>(runCommand(context.dos, "dir /b *.map>dirlist.vok"));

  FieldReader listing = openForReading(context.dos, "dirlist.vok");
  if (context.start.order == MapOrder::dosName) {
    fillPages(state, listing);
  } else {
    fillPagesInOrder(context, listing);
  }
  state.pageCount = std::min(state.currentPage, BrowserState::kLastPage);
  state.currentPage = 1;
  return Next::redrawPage;
}

}  // namespace mb
