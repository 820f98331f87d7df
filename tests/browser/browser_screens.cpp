// The browser's screens through the program's one dispatch loop, short of
// the launcher and the quit: a test whose script reaches those belongs with
// the program's tests.
#include <stdexcept>
#include <string>

#include "browser/dispatch.h"
#include "browser_support.h"

namespace mb::test {

namespace {

[[noreturn]] void leavesTheBrowser(const std::string& screen) {
  throw std::logic_error("the script leads on to " + screen +
                         ", which the browser's tests do not link: test it with the program's");
}

Next theLauncher(BrowserContext&) { leavesTheBrowser("the launcher"); }
Next theQuit(BrowserContext&) { leavesTheBrowser("the quit"); }

}  // namespace

void runScreensUnderTest(BrowserContext& context, Next first) {
  dispatchScreens(context, first, {.launchMap = theLauncher, .quitBrowser = theQuit});
}

}  // namespace mb::test
