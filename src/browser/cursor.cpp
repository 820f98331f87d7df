#include "browser/cursor.h"

#include <optional>

#include "browser/rounding.h"
#include "catalogue/commands.h"
#include "console/cp437.h"

namespace mb {

namespace {
constexpr std::uint8_t kPlainSlot = kPlainColours.attribute();
}  // namespace

SizeFigure sizeFigure(std::uint64_t sizeBytes) {
  static constexpr std::string_view kUnits[] = {"KB   ", "MB   ", "GB   ", "TB   "};
  constexpr std::uint64_t kWidestFigure = 9'999'999;
  std::uint64_t unitBytes = 1024;
  for (std::string_view unit : kUnits) {
    const std::uint64_t figure = roundedQuotient(sizeBytes, unitBytes);
    if (figure <= kWidestFigure) return {static_cast<long long>(figure), unit};
    unitBytes *= 1024;
  }
  // 2^64 bytes is 16,384 PB, so petabytes always fit.
  return {static_cast<long long>(roundedQuotient(sizeBytes, unitBytes)), "PB   "};
}

std::string sizeFieldText(std::uint64_t sizeBytes) {
  const SizeFigure size = sizeFigure(sizeBytes);
  return "Size:" + numberText(size.figure) + std::string(size.unit);
}

void showLongName(Screen& screen, std::string_view name) {
  constexpr std::size_t kWidth = kLongNameLastColumn - kLongNameFirstColumn + 1;
  constexpr std::uint8_t kNameColours = kSizeFieldColours.attribute();
  constexpr std::uint8_t kBlueBar = kBlueBarColours.attribute();
  constexpr std::uint8_t kCutMark = 175;  // »
  for (std::size_t i = 0; i < kWidth; ++i) {
    const int offset = cellOffset(kLongNameRow, kLongNameFirstColumn + static_cast<int>(i));
    std::uint8_t byte = ' ';
    if (i < name.size()) byte = static_cast<std::uint8_t>(name[i]);
    if (i == kWidth - 1 && name.size() > kWidth) byte = kCutMark;
    screen.pokeByte(offset, byte);
    screen.pokeByte(offset + 1, i < name.size() ? kNameColours : kBlueBar);
  }
}

namespace {

// The attribute of every cell of a slot: the bar on it, or not.
void paintSlot(Screen& screen, int slotRow, int slotColumn, std::uint8_t attribute) {
  for (int i = 1; i <= 2 * kSlotWidth - 1; i += 2)
    screen.pokeByte(slotOffset(slotRow, slotColumn) + i, attribute);
}

// The bar onto the cursor's slot, which tools that follow the cursor find.
void paintBar(Screen& screen, BrowserState& state) {
  paintSlot(screen, state.cursorRow, state.cursorColumn, state.highlight);
  screen.restCursorOn(state.cursorRow + kFirstSlotRow, state.cursorColumn * kSlotWidth + 1);
  state.previousColumn = state.cursorColumn;
  state.previousRow = state.cursorRow;
}

// The selection is what the screen shows: the slot's first 12 characters.
// A slot with a name also gives its size and, when DOS shows it under
// another name, the real one, which row 24 shows.
void readSlot(BrowserContext& context) {
  Screen& screen = context.screen;
  BrowserState& state = context.state;
  std::string slot;
  for (int i = 0; i < 2 * kSlotNameLength; i += 2) {
    slot.push_back(static_cast<char>(screen.peekByte(slotOffset(state.cursorRow, state.cursorColumn) + i)));
  }
  std::optional<std::string> longName;
  if (slot.front() != ' ') {
    state.selectedSize = fileLengthBytes(context.dos, slot);
    longName = realNameOf(context.dos, slot);
  }
  state.selectedSlot = slot;
  // A real name to show takes the place of the order's note.
  showLongName(screen, longName ? utf8ToCp437(*longName) : std::string(orderNote(context.start.order)));
}

void drawSizeField(Screen& screen, const BrowserState& state) {
  screen.moveTo(kStatusRow, kSizeFieldColumn);
  screen.setColours(kSizeFieldColours);
  screen.writeLine(kNoSizeField);
  screen.moveTo(kStatusRow, kSizeFieldColumn);
  if (state.highlight == kBarOnName) screen.writeLine(sizeFieldText(state.selectedSize));
  screen.setColours(kPlainColours);
}

// Applies the pending move, wraps it, paints the bar and reads the slot
// back. True when the move left the page: currentPage has changed and the
// page must be drawn, which paints the bar afresh.
bool updateCursor(BrowserContext& context) {
  Screen& screen = context.screen;
  BrowserState& state = context.state;

  // The colour comes from the cell the move points at before wrapping: the
  // offset is linear, so one step past a row's end is the next row's first
  // slot, which is where the wrap below lands.
  state.highlight =
      screen.peekByte(slotOffset(state.cursorRow, state.cursorColumn)) != ' ' ? kBarOnName : kBarOnEmpty;
  paintSlot(screen, state.previousRow, state.previousColumn, kPlainSlot);

  const CursorPlace place = wrappedCursor(state.cursorColumn, state.cursorRow);
  state.cursorColumn = place.column;
  state.cursorRow = place.row;
  if (place.pageStep != 0) {
    state.currentPage += place.pageStep;
    return true;
  }

  paintBar(screen, state);
  readSlot(context);
  drawSizeField(screen, state);
  return false;
}

}  // namespace

Next moveBar(BrowserContext& context, BarPlace place) {
  BrowserState& state = context.state;
  if (place.page != state.pageShown) {
    const CursorPlace wrapped = wrappedCursor(place.column, place.row);
    state.currentPage = place.page + wrapped.pageStep;
    state.cursorColumn = wrapped.column;
    state.cursorRow = wrapped.row;
    return Next::redrawPage;
  }
  state.currentPage = place.page;
  state.cursorColumn = place.column;
  state.cursorRow = place.row;
  return updateCursor(context) ? Next::redrawPage : Next::keyLoop;
}

}  // namespace mb
