#pragma once
// What every screen of the program shares: the context it works on and the
// name of the screen that comes after it. The dispatch loop (app/browser.h)
// runs them; each screen returns a Next.

#include "catalogue/browser_state.h"
#include "console/screen.h"
#include "dos/dos.h"

namespace mb {

// The screens hand control on by naming the next one; one dispatch loop
// runs them, so nothing nests however many keys are pressed.
enum class Next { scanMaps, redrawPage, keyLoop, showHelp, launchMap, quitBrowser, end };

// Everything a screen works on, passed by reference to each of them.
struct BrowserContext {
  Screen& screen;
  Dos& dos;
  BrowserState state{};
};

}  // namespace mb
