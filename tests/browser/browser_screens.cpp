// The browser's screens as the program's dispatch loop runs them, short of
// the launcher and the quit: a test whose script reaches those belongs with
// the program's tests.
#include <stdexcept>
#include <string>

#include "browser/help.h"
#include "browser/key_loop.h"
#include "browser/page_view.h"
#include "browser_support.h"
#include "catalogue/commands.h"
#include "catalogue/scan.h"

namespace mb::test {

namespace {

[[noreturn]] void leavesTheBrowser(const std::string& screen) {
  throw std::logic_error("the script leads on to " + screen +
                         ", which the browser's tests do not link: test it with the program's");
}

Next runScreen(BrowserContext& context, Next screen) {
  switch (screen) {
    case Next::scanMaps:
      return scanMaps(context);
    case Next::redrawPage:
      return redrawPage(context);
    case Next::keyLoop:
      return keyLoop(context);
    case Next::showHelp:
      return showHelp(context);
    case Next::launchMap:
      leavesTheBrowser("the launcher");
    case Next::quitBrowser:
      leavesTheBrowser("the quit");
    case Next::end:
      break;
  }
  return Next::end;
}

}  // namespace

void runScreensUnderTest(BrowserContext& context, Next first) {
  bool prepared = false;
  for (Next next = first; next != Next::end;) {
    // As the program does once the first page is up: the page presented,
    // DOS made ready for the programs the player may start.
    if (next == Next::keyLoop && !prepared) {
      context.screen.present();
      watchForPrograms(context.dos);
      prepared = true;
    }
    next = runScreen(context, next);
  }
}

}  // namespace mb::test
