#include "launch/quit.h"

#include <string>

#include "catalogue/commands.h"
#include "catalogue/last_map.h"
#include "console/colours.h"

namespace mb {

void quitCleanUp(BrowserContext& context) {
  rememberLastMapLeft(context.dos, context.state.mapToRemember);
  Dos& dos = context.dos;
  runCommand(dos, "del dirlist.vok");
  runCommand(dos, "REN newboard.vok newboard.map");
}

Next quitBrowser(BrowserContext& context) {
  Screen& screen = context.screen;
  // Lower half blocks above and below the credit make one grey panel one
  // and a half rows high.
  const std::string halfBlocks(kScreenColumns, '\xdc');
  constexpr Colours kCreditColours{colour::kBlack, colour::kLightGrey};

  screen.clear();
  screen.writeLine(halfBlocks);
  screen.setColours(kCreditColours);
  screen.writeLine(kCreditLine);
  screen.writeLine(halfBlocks);
  screen.writeLine("");
  screen.setColours(kPlainColours);
  quitCleanUp(context);
  return Next::end;
}

}  // namespace mb
