#pragma once
// The browser as a whole: one dispatch loop over the screens, and the ends
// of a run (normal end, error report, hang-up).

#include "catalogue/browser_state.h"

namespace mb {

// Runs the screens from `first` until one names Next::end.
void runScreens(BrowserContext& context, Next first);

// Runs the browser from the start-up scan and handles every way out:
//  - normal end (Esc): the terminal is handed back with the screen as left;
//  - a Failure: the error report, nothing undone;
//  - a hang-up or termination signal: the quit clean-up, then the terminal
//    restored.
// Returns the exit status: 0, or 128 + the signal number after a hang-up.
// start: what the command line asked of the start (none: a plain start).
int runBrowser(Screen& screen, Dos& dos, const StartChoices& start = {});
int runBrowser(BrowserContext& context, Next first);

}  // namespace mb
