#pragma once
// Finding a map by name: a one-line field on row 24, in place of the help
// hint, that moves the bar to the first map whose DOS name or real name
// holds the text typed, as it is typed.

#include <optional>
#include <string>
#include <string_view>

#include "browser/layout.h"
#include "catalogue/browser_state.h"

namespace mb {

// Row 24: "  Find: ", the text from column 9 (at most kFindTextLength
// characters, a "_" behind it), and from column 60 what came of it.
inline constexpr int kFindRow = kHintRow;
inline constexpr int kFindTextColumn = 9;
inline constexpr int kFindTextLength = 48;
inline constexpr int kFindNoteColumn = 60;
inline constexpr std::string_view kFindPrompt = "  Find: ";
inline constexpr std::string_view kNoMatchNote = "no map has that";
// Said, with the map's name, when only a map past the last page matches.
inline constexpr std::string_view kBeyondNote = "beyond page 50: ";

// Opens the field with a paste in it (UTF-8, may be empty; the blanks
// around it left out, as around every paste into the field) and runs it:
// Enter keeps the bar where the find put it, Esc puts it back. Enter on an
// empty field finds the last text again from the map after the bar (and,
// when nothing has it, shows that text and why). Returns to the key loop,
// or to a redraw when Esc goes back to another page.
Next findMap(BrowserContext& context, std::string_view pasted);

// Where a map stands: its page, and its slot there (0-104, row by row).
struct MapPlace {
  int page = 0;
  int slot = 0;
  bool operator==(const MapPlace&) const = default;
};

// Each slot of the pages that holds a name, in page order: visit(place, the
// slot's first 12 characters, what the bar would select) until it answers
// true.
template <class Visit>
void forEachMapShown(const BrowserState& state, const Visit& visit) {
  for (int page = 1; page <= state.pageCount; ++page) {
    const std::string_view text = state.pageText[static_cast<std::size_t>(page)];
    for (int slot = 0; slot < kSlotsOnAPage; ++slot) {
      const std::size_t at = static_cast<std::size_t>(slot) * kSlotWidth;
      if (at >= text.size() || text[at] == ' ') continue;
      if (visit(MapPlace{page, slot}, text.substr(at, kSlotNameLength))) return;
    }
  }
}

// The first map in page order whose whole DOS name or whole real name is
// name (UTF-8, as a command line gives it), folded as the find field folds.
std::optional<MapPlace> firstMapNamed(BrowserContext& context, std::string_view name);

// What a key or a paste gave as text, in UTF-8: what the terminal sent, or
// the glyphs of its code page 437 bytes.
std::string typedText(const Input& input);

}  // namespace mb
