#pragma once
// The key summary, painted over the page area until any key is pressed.

#include "app/next.h"

namespace mb {

Next showHelp(BrowserContext& context);

}  // namespace mb
