#pragma once
// Plays the selected map: the game always starts from LEV1.map, so a batch
// file swaps the map in under that name for one run and back afterwards.

#include <string>
#include <string_view>
#include <vector>

#include "catalogue/browser_state.h"

namespace mb {

// The batch file's six lines for the map's DOS name (the slot's text
// without its trailing blanks).
std::vector<std::string> launcherLines(std::string_view dosName);

Next launchMap(BrowserContext& context);

}  // namespace mb
