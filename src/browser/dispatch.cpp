#include "browser/dispatch.h"

#include "browser/back_to_map.h"
#include "browser/help.h"
#include "browser/key_loop.h"
#include "browser/page_view.h"
#include "catalogue/commands.h"
#include "catalogue/scan.h"

namespace mb {

namespace {

Next runScreen(BrowserContext& context, Next screen, const LaunchScreens& launch) {
  switch (screen) {
    case Next::scanMaps:
      if (const Next next = scanMaps(context); next != Next::redrawPage) return next;
      return placeBarAtStart(context);
    case Next::redrawPage:
      return redrawPage(context);
    case Next::keyLoop:
      return keyLoop(context);
    case Next::showHelp:
      return showHelp(context);
    case Next::launchMap:
      return launch.launchMap(context);
    case Next::quitBrowser:
      return launch.quitBrowser(context);
    case Next::end:
      break;
  }
  return Next::end;
}

}  // namespace

void dispatchScreens(BrowserContext& context, Next first, const LaunchScreens& launch) {
  bool prepared = false;
  for (Next next = first; next != Next::end;) {
    // Once the first page is on the screen, before the player's first key:
    // the work that would otherwise delay the first game is done while the
    // player reads.
    if (next == Next::keyLoop && !prepared) {
      // A note the start left is on the first page the player sees.
      showPendingNote(context);
      context.screen.present();
      watchForPrograms(context.dos);
      prepared = true;
    }
    next = runScreen(context, next, launch);
  }
}

}  // namespace mb
