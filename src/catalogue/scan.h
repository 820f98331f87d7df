#pragma once
// The start-up scan: the waiting screen, the scratch map moved aside, the
// listing made and packed into page texts.

#include <string>
#include <string_view>

#include "catalogue/browser_state.h"

namespace mb {

// One listed name as its slot text: padded to 16 columns, but with no more
// than 12 blanks. A name over 16 characters is "Illegal function call".
std::string slotText(std::string_view name);

// Fills the state's page texts, page count and map count from the listing.
Next scanMaps(BrowserContext& context);

}  // namespace mb
