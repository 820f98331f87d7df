#include "app/browser.h"

#include <new>

#include "browser/dispatch.h"
#include "console/error_report.h"
#include "console/failure.h"
#include "launch/launcher.h"
#include "launch/quit.h"

namespace mb {

namespace {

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
    quitCleanUp(context);
  } catch (const EndOfRun&) {
    // A Failure or a second Hangup: the run is ending either way.
  }
  finishTerminal(context.screen);
  return 128 + hangup.signalNumber;
}

}  // namespace

void runScreens(BrowserContext& context, Next first) {
  dispatchScreens(context, first, {.launchMap = launchMap, .quitBrowser = quitBrowser});
}

int runBrowser(BrowserContext& context, Next first) {
  try {
    runScreens(context, first);
  } catch (const Hangup& hangup) {
    // First: a Hangup is of the family but never reported.
    return hangUp(context, hangup);
  } catch (const Failure& failure) {
    return report(context.screen, failure);
  } catch (const std::bad_alloc&) {
    return report(context.screen, Failure("Out of memory"));
  }
  // Must precede finishTerminal, which gives up the host.
  context.screen.present();
  finishTerminal(context.screen);
  return 0;
}

int runBrowser(Screen& screen, Dos& dos, const StartChoices& start) {
  BrowserContext context{screen, dos};
  context.start = start;
  return runBrowser(context, Next::scanMaps);
}

}  // namespace mb
