#include "browser/help.h"

#include <string>

#include "browser/cursor.h"
#include "browser/layout.h"

namespace mb {

Next showHelp(BrowserContext& context) {
  Screen& screen = context.screen;

  screen.moveTo(kFirstSlotRow, 1);
  screen.setColours(kHelpColours);
  const std::string blankRow(kScreenColumns, ' ');
  for (int i = 0; i < kSlotRows; ++i) screen.write(blankRow);

  screen.moveTo(kFirstSlotRow + 1, 1);
  screen.writeLine("");
  screen.writeLine("  [PAGE DN/UP] = go to next/prev page");
  screen.writeLine("    [HOME/END] = go to first/last page");
  screen.writeLine("        [CRSR] = move around screen");
  screen.writeLine("");
  screen.writeLine("           [P] = play map");
  screen.writeLine("         [ESC] = quit");
  screen.writeLine("");

  // The help row is the status bar as DOS had it: no map name beside it.
  showLongName(screen, "");
  // Columns 1-8 of row 24 still read "  Press " from the status bar.
  screen.setColours(kHintColours);
  screen.moveTo(kHintRow, kHelpHintFirstColumn);
  screen.write("any key to continue...");

  // An extended key comes as one key string, so nothing is left behind; a
  // press of a mouse button counts as a key.
  screen.waitKeyOrPress();
  screen.setColours(kPlainColours);
  return Next::redrawPage;
}

}  // namespace mb
