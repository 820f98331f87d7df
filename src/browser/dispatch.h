#pragma once
// The one dispatch loop over the screens. The launcher and the quit live
// beside the browser, not below it, so the program hands them in.

#include "catalogue/browser_state.h"

namespace mb {

using ScreenRoutine = Next (*)(BrowserContext&);

struct LaunchScreens {
  ScreenRoutine launchMap;
  ScreenRoutine quitBrowser;
};

// Runs the screens from `first` until one names Next::end.
void dispatchScreens(BrowserContext& context, Next first, const LaunchScreens& launch);

}  // namespace mb
