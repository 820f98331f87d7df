/*
 * Paints a whole page screen from the shared browser state and hands control to the cursor code.
 * redrawPage settles the page number first, then has drawTitleBar clear the screen and lay the two
 * bars, and writes the slots and status fields over them. Its result is whatever moveBar returns.
 */
#include "browser/page_view.h"

#include "browser/cursor.h"
#include "browser/rounding.h"

namespace mb {

void drawTitleBar(BrowserContext& context) {
  Screen& screen = context.screen;
  BrowserState& state = context.state;

  screen.clear();
  screen.setColours(kTitleColours);
  state.titleText = std::string(kTitleText);
  for (int i = 0; i < 8; ++i) screen.write("          ");
  screen.moveTo(kTitleRow, 1);
  // 40 - length / 2, rounded: 17.5 gives column 18.
  const auto titleColumn = static_cast<int>(roundedQuotient(kScreenColumns - state.titleText.size(), 2));
  screen.tabTo(titleColumn);
  screen.writeLine(state.titleText);
  screen.setColours(kPlainColours);
  // Rows 23 and 24 straight into the text buffer: blanks, black on blue.
  for (int offset = cellOffset(kStatusRow, 1); offset <= cellOffset(kHintRow, kScreenColumns); offset += 2) {
    // Each screen cell is two bytes, the character and then its colours, hence the step of 2.
    screen.pokeByte(offset, ' ');
    screen.pokeByte(offset + 1, kBlueBarColours.attribute());
  }
}

Next redrawPage(BrowserContext& context) {
  Screen& screen = context.screen;
  BrowserState& state = context.state;

  // Paging past the last page lands on page 1, and paging back from page 1 lands on the last: with
  // 7 pages, 8 becomes 1 and 0 becomes 7.
  if (state.currentPage > state.pageCount) state.currentPage = 1;
  if (state.currentPage < 1) state.currentPage = state.pageCount;

  drawTitleBar(context);
  // Slots are kSlotWidth columns wide, so the wrap at the last column lays
  // out 5 a row.
  screen.writeLine(state.pageText[state.currentPage]);

  screen.setColours(kPageFieldColours);
  screen.moveTo(kStatusRow, kPageFieldColumn);
  screen.write("  Page:");
  screen.writeNumber(state.currentPage, false);
  screen.write("/");
  screen.writeNumber(state.pageCount, true);

  screen.setColours(kMapCountColours);
  screen.moveTo(kStatusRow, kMapCountColumn);
  screen.write("Maps found:");
  screen.writeNumber(static_cast<long long>(state.mapCount), true);

  screen.setColours(kHintColours);
  screen.write("  Press [F1] for Help");
  screen.setColours(kPlainColours);

  // Must be set before moveBar, which paints the bar only on the page recorded here as shown.
  state.pageShown = state.currentPage;
  return moveBar(context, barHere(state));
}

}  // namespace mb
