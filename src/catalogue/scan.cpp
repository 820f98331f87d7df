#include "catalogue/scan.h"

#include <algorithm>
#include <optional>
#include <string>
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

constexpr std::size_t kSlotsOnAPage = static_cast<std::size_t>(BrowserState::kSlotsOnAPage);

// One listed name into its slot: on its page, or past the last page (kept
// for find, counted but not shown).
void placeSlot(BrowserState& state, std::string_view name) {
  ++state.mapCount;
  if (name.size() > kSlotWidth) throw Failure("Illegal function call");
  const std::size_t blanks = std::min(kSlotWidth - name.size(), kMostBlanks);
  if (state.currentPage <= BrowserState::kLastPage) {
    std::string& page = state.pageText[state.currentPage];
    page.append(name);
    page.append(blanks, ' ');
  } else {
    // Each padded to the whole width, so find can step through them.
    state.namesBeyondLastPage.append(name);
    state.namesBeyondLastPage.append(kSlotWidth - name.size(), ' ');
  }
  ++state.slotsFilled;
  if (state.slotsFilled > BrowserState::kSlotsOnAPage - 1) {
    state.slotsFilled = 0;
    ++state.currentPage;
  }
}

void fillPages(BrowserState& state, FieldReader& fields) {
  while (!fields.atEnd()) placeSlot(state, fields.readField());
}

// The bytes a field of the listing cannot hold as it is: a blank, a comma,
// a quote, a control byte (Ctrl-Z, CR and LF among them). A DOS name holds
// none of them.
bool specialToFields(char c) { return static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '"'; }

// Each name of the listing as a slot, from page 1 on: the one place where
// the listed names become pages. The listing is DIR's, a DOS name and CR
// LF a line, taken as it is; one with a byte a field treats specially is
// read field by field, as any file would be.
void fillPages(BrowserState& state, std::string listing) {
  const std::size_t lines = static_cast<std::size_t>(std::count(listing.begin(), listing.end(), '\n'));
  const std::size_t onPages = kSlotsOnAPage * static_cast<std::size_t>(BrowserState::kLastPage);
  for (int page = 1;
       page <= BrowserState::kLastPage && static_cast<std::size_t>(page - 1) * kSlotsOnAPage < lines;
       ++page) {
    state.pageText[page].reserve(kSlotsOnAPage * kSlotWidth);
  }
  if (lines > onPages) state.namesBeyondLastPage.reserve((lines - onPages) * kSlotWidth);

  const BrowserState before = state;
  const std::string_view text = listing;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    const std::string_view name =
        text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (name.empty() || end == std::string_view::npos ||
        std::any_of(name.begin(), name.end(), specialToFields)) {
      state = before;
      FieldReader fields(std::move(listing));
      fillPages(state, fields);
      return;
    }
    placeSlot(state, name);
    at = end + 2;
  }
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
    placeSlot(context.state, name);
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
  // The listing's bytes as written, so the file need not be read back.
  std::optional<std::string> listing = runCommandForOutput(context.dos, "dir /b *.map>dirlist.vok");
  if (context.start.order != MapOrder::dosName) {
    FieldReader fields =
        listing ? FieldReader(std::move(*listing)) : openForReading(context.dos, "dirlist.vok");
    fillPagesInOrder(context, fields);
  } else if (listing) {
    fillPages(state, std::move(*listing));
  } else {
    FieldReader fields = openForReading(context.dos, "dirlist.vok");
    fillPages(state, fields);
  }
  state.pageCount = std::min(state.currentPage, BrowserState::kLastPage);
  state.currentPage = 1;
  return Next::redrawPage;
}

}  // namespace mb
