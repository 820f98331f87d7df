#pragma once
// Going back to a map: L moves the bar to the map last played here, and
// the command line may start the bar on it (--last) or on a map named
// (--select). Where there is no such map, row 24 says so until the next
// key, as the find field says it found nothing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/find.h"
#include "catalogue/browser_state.h"

namespace mb {

// Row 24, columns 32-79, where the real name of an alias shows: the note,
// in the hint's colours, cut with » where it is longer.
inline constexpr int kNoteFirstColumn = 32;
inline constexpr std::string_view kNoLastMapNote = "No map has been played here yet";
inline constexpr std::string_view kLastMapGoneNote = "The map last played here is gone";
inline constexpr std::string_view kLastMapNotShownNote = "The map last played here is past page 50";
inline constexpr std::string_view kNoMapNamedNote = "No map is named ";
void showNote(Screen& screen, std::string_view note);

// The DOS names the pages show, in page order.
std::vector<std::string> dosNamesShown(const BrowserState& state);
// Where the pages show the DOS name.
std::optional<MapPlace> placeOfDosName(const BrowserState& state, std::string_view dosName);

// L: the bar to the map last played here, on its page (the bar's move's
// step); or the note why not, and back to the key loop.
Next goToLastMap(BrowserContext& context);

// Once the pages are filled, before the first is drawn: the bar where the
// command line asked (or the first map), and the note why not where it
// could not be. The step is the redraw of the bar's page.
Next placeBarAtStart(BrowserContext& context);

// The note the start or a key left for the key loop, shown once.
void showPendingNote(BrowserContext& context);

}  // namespace mb
