#include "app/browser.h"

#include <new>

#include "browser/help.h"
#include "browser/key_loop.h"
#include "browser/page_view.h"
#include "catalogue/commands.h"
#include "catalogue/scan.h"
#include "console/error_report.h"
#include "console/failure.h"
#include "launch/launcher.h"
#include "launch/quit.h"

namespace mb {

namespace {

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
      return launchMap(context);
    case Next::quitBrowser:
      return quitBrowser(context);
    case Next::end:
      break;
  }
  return Next::end;
}

void finishTerminal(Screen& screen) { screen.host().finish(screen.cursorRow(), screen.cursorColumn()); }

// The report finishes the host itself, and an error run exits with 0.
int report(Screen& screen, const Failure& failure) {
  reportError(screen, failure);
  return 0;
}

int hangUp(BrowserContext& context, const Hangup& hangup) {
  // Nobody is left to read an error report, and the exit status already
  // says the run did not end normally.
  try {
    quitCleanUp(context.dos);
  } catch (const Failure&) {
  } catch (const Hangup&) {
  }
  finishTerminal(context.screen);
  return 128 + hangup.signalNumber;
}

}  // namespace

void runScreens(BrowserContext& context, Next first) {
  bool prepared = false;
  for (Next next = first; next != Next::end;) {
    // Once the first page is on the screen, before the player's first key:
    // the work that would otherwise delay the first game is done while the
    // player reads.
    if (next == Next::keyLoop && !prepared) {
      context.screen.present();
      watchForPrograms(context.dos);
      prepared = true;
    }
    next = runScreen(context, next);
  }
}

int runBrowser(BrowserContext& context, Next first) {
  try {
    runScreens(context, first);
  } catch (const Hangup& hangup) {
    return hangUp(context, hangup);
  } catch (const Failure& failure) {
    return report(context.screen, failure);
  } catch (const std::bad_alloc&) {
    return report(context.screen, Failure("Out of memory"));
  }
  context.screen.present();
  finishTerminal(context.screen);
  return 0;
}

int runBrowser(Screen& screen, Dos& dos) {
  BrowserContext context{screen, dos};
  return runBrowser(context, Next::scanMaps);
}

}  // namespace mb
