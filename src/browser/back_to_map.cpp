/*
 * Finds the map the bar should go to, by last play or by name, and moves the bar there through
 * moveBar, whose step the caller must follow. When there is no such map the reason is left in
 * state.pendingNote instead of being drawn at once: painting the bar makes cursor.cpp write the
 * real name into the same cells of row 24, which would wipe out a note drawn earlier.
 */
#include "browser/back_to_map.h"

#include "browser/cursor.h"
#include "browser/find.h"
#include "browser/layout.h"
#include "catalogue/last_map.h"
#include "console/cp437.h"
#include "console/text.h"

namespace mb {

void showNote(Screen& screen, std::string_view note) {
  constexpr std::size_t kWidth = kScreenColumns - kNoteFirstColumn;  // to column 79
  constexpr std::uint8_t kNoteColours = kHintColours.attribute();
  constexpr std::uint8_t kBlueBar = kBlueBarColours.attribute();
  constexpr std::uint8_t kCutMark = 175;  // »
  for (std::size_t i = 0; i < kWidth; ++i) {
    const int offset = cellOffset(kHintRow, kNoteFirstColumn + static_cast<int>(i));
    std::uint8_t byte = i < note.size() ? static_cast<std::uint8_t>(note[i]) : ' ';
    // A note that fits exactly keeps its last character; one byte more and the last column becomes
    // the mark. With 48 columns, a 49-byte note shows 47 bytes and ».
    if (i == kWidth - 1 && note.size() > kWidth) byte = kCutMark;
    screen.pokeByte(offset, byte);
    screen.pokeByte(offset + 1, i < note.size() ? kNoteColours : kBlueBar);
  }
}

namespace {

// Each map shown, by its DOS name without the slot's trailing blanks.
template <class Visit>
void forEachShown(const BrowserState& state, const Visit& visit) {
  // The visitor's result goes back to forEachMapShown: true ends the walk, false asks for the next
  // map.
  forEachMapShown(state, [&](MapPlace place, std::string_view slotName) {
    return visit(place, withoutTrailingBlanks(slotName));
  });
}

// Where the map last played here stands, or the note why it cannot be shown.
struct LastMapPlace {
  // Either place is set and note is empty, or place is empty and note says why.
  std::optional<MapPlace> place;
  std::string_view note;
};

LastMapPlace lastMapPlace(BrowserContext& context) {
  const LastMap last = lastMapPlayed(context.dos, dosNamesShown(context.state));
  if (last.found == LastMap::Found::none) return {std::nullopt, kNoLastMapNote};
  if (last.found == LastMap::Found::gone) return {std::nullopt, kLastMapGoneNote};
  if (const std::optional<MapPlace> place = placeOfDosName(context.state, last.dosName)) return {place, ""};
  return {std::nullopt, kLastMapNotShownNote};
}

}  // namespace

std::vector<std::string> dosNamesShown(const BrowserState& state) {
  std::vector<std::string> names;
  forEachShown(state, [&](MapPlace, std::string_view dosName) {
    names.emplace_back(dosName);
    return false;
  });
  return names;
}

std::optional<MapPlace> placeOfDosName(const BrowserState& state, std::string_view dosName) {
  std::optional<MapPlace> found;
  forEachShown(state, [&](MapPlace place, std::string_view shown) {
    // An exact comparison against the trimmed name, so a dosName with trailing blanks or in
    // another letter case is not found.
    if (shown == dosName) found = place;
    return found.has_value();
  });
  return found;
}

Next goToLastMap(BrowserContext& context) {
  const LastMapPlace last = lastMapPlace(context);
  if (last.place) return moveBar(context, barPlaceOf(last.place->page, last.place->slot));
  context.state.pendingNote = last.note;
  return Next::keyLoop;
}

Next placeBarAtStart(BrowserContext& context) {
  BrowserState& state = context.state;
  std::optional<MapPlace> place;
  if (context.start.bar == StartChoices::Bar::lastPlayed) {
    const LastMapPlace last = lastMapPlace(context);
    place = last.place;
    state.pendingNote = last.note;
  } else if (context.start.bar == StartChoices::Bar::named) {
    place = firstMapNamed(context, context.start.name);
    // showNote writes bytes straight into cells, so the name typed has to be in code page 437
    // first. The prefix takes 16 of the 48 columns, leaving 32 for the name before it is cut.
    if (!place) state.pendingNote = std::string(kNoMapNamedNote) + utf8ToCp437(context.start.name);
  }
  // No page is shown yet, so the step is always the redraw of the bar's.
  const MapPlace at = place.value_or(MapPlace{1, 0});
  // Pages count from 1 and slots from 0; with five slots a row, slot 7 is column 2 of row 1.
  return moveBar(context, barPlaceOf(at.page, at.slot));
}

void showPendingNote(BrowserContext& context) {
  // Without this return an empty note would blank the field, and with it the real name or order
  // note shown there.
  if (context.state.pendingNote.empty()) return;
  showNote(context.screen, context.state.pendingNote);
  context.state.pendingNote.clear();
}

}  // namespace mb
