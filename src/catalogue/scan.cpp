#include "catalogue/scan.h"

#include <algorithm>
#include <vector>

#include "catalogue/commands.h"
#include "console/failure.h"
#include "dos/dos.h"

namespace mb {

namespace {
constexpr int kSlotsPerPage = 105;
constexpr std::size_t kSlotColumns = 16;
constexpr std::size_t kMostBlanks = 12;

// On the waiting screen, and read before the page replaces it.
void showRenamesLeftAlone(Screen& screen, const std::vector<std::string>& lines) {
  screen.setColours(15, 4);
  screen.moveTo(14, 1);
  for (const std::string& line : lines) {
    screen.type(line);
    screen.newline();
  }
  screen.type("Press any key to go on.");
  screen.newline();
  screen.setColours(7, 0);
  screen.waitKeyOrPress();
}

}  // namespace

std::string slotText(std::string_view name) {
  if (name.size() > kSlotColumns) throw Failure("Illegal function call");
  // Short names get at most 12 blanks, so their slot is narrower and the
  // rest of the page shifts left; the screen shows exactly that.
  const std::size_t blanks = std::min(kSlotColumns - name.size(), kMostBlanks);
  std::string text(name);
  text.append(blanks, ' ');
  return text;
}

Next scanMaps(BrowserContext& context) {
  Screen& screen = context.screen;
  BrowserState& state = context.state;

  screen.setColours(14, 4);
  screen.clear();
  screen.moveTo(12, 28);
  screen.writeLine("Searching for map files...");
  screen.setColours(7, 0);
  // Shown while the listing is made, which takes a while on a slow disk.
  screen.present();

  // A run cut short (killed during a game) may have left names swapped:
  // they go back before anything is listed.
  const std::vector<std::string> leftAlone = context.dos.undoJournalledRenames();
  if (!leftAlone.empty()) showRenamesLeftAlone(screen, leftAlone);

  state.currentPage = 1;
  runCommand(context.dos, "REN newboard.map newboard.vok");
  runCommand(context.dos, "dir /b *.map>dirlist.vok");

  FieldReader listing = openForReading(context.dos, "dirlist.vok");
  while (!listing.atEnd()) {
    const std::string name = listing.readField();
    ++state.mapCount;
    const std::string slot = slotText(name);
    // The page table ends at page 50: later names are counted but not shown.
    if (state.currentPage <= BrowserState::kLastPage) state.pageText[state.currentPage] += slot;
    ++state.slotsFilled;
    if (state.slotsFilled > kSlotsPerPage - 1) {
      state.slotsFilled = 0;
      ++state.currentPage;
    }
  }

  state.pageCount = std::min(state.currentPage, BrowserState::kLastPage);
  state.currentPage = 1;
  return Next::redrawPage;
}

}  // namespace mb
