#include "browser/help.h"

#include <string>

#include "browser/cursor.h"

namespace mb {

Next showHelp(BrowserContext& context) {
  Screen& screen = context.screen;

  screen.moveTo(2, 1);
  screen.setColours(1, 7);
  const std::string blankRow(80, ' ');
  for (int i = 0; i < 21; ++i) screen.write(blankRow);

  screen.moveTo(3, 1);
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
  screen.setColours(12, 1);
  screen.moveTo(24, 9);
  screen.write("any key to continue...");

  // An extended key comes as one key string, so nothing is left behind; a
  // press of a mouse button counts as a key.
  screen.waitKeyOrPress();
  screen.setColours(7, 0);
  return Next::redrawPage;
}

}  // namespace mb
