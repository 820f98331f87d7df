#pragma once
// The main loop: one key at a time, tested in a fixed order.

#include <string_view>

#include "app/next.h"

namespace mb {

// True for the two-byte key of an extended key with that BIOS scan code.
bool isExtendedKey(std::string_view key, int scanCode);

// Waits for keys and moves the cursor until a key names another screen.
Next keyLoop(BrowserContext& context);

}  // namespace mb
