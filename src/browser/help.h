#pragma once
// The key summary, painted over the page area until any key is pressed.

#include "catalogue/browser_state.h"

namespace mb {

Next showHelp(BrowserContext& context);

}  // namespace mb
