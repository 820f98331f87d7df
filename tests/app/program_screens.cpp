// For the program's tests, the screens run through its own dispatch loop.
#include "app/browser.h"
#include "browser/browser_support.h"

namespace mb::test {

void runScreensUnderTest(BrowserContext& context, Next first) { runScreens(context, first); }

}  // namespace mb::test
