#include "launch/quit.h"

#include <string>

#include "catalogue/commands.h"

namespace mb {

void quitCleanUp(Dos& dos) {
  runCommand(dos, "del dirlist.vok");
  runCommand(dos, "REN newboard.vok newboard.map");
}

Next quitBrowser(BrowserContext& context) {
  Screen& screen = context.screen;
  // Lower half blocks above and below the credit make one grey panel one
  // and a half rows high.
  const std::string halfBlocks(80, '\xdc');

  screen.clear();
  screen.writeLine(halfBlocks);
  screen.setColours(0, 7);
  screen.writeLine(kCreditLine);
  screen.writeLine(halfBlocks);
  screen.writeLine("");
  screen.setColours(7, 0);
  quitCleanUp(context.dos);
  return Next::end;
}

}  // namespace mb
