#pragma once
// The main loop: one key at a time, tested in a fixed order.

#include "catalogue/browser_state.h"

namespace mb {

// Waits for keys and moves the cursor until a key names another screen.
Next keyLoop(BrowserContext& context);

}  // namespace mb
