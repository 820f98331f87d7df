#include "browser/cursor.h"

#include <optional>

#include "browser/rounding.h"
#include "catalogue/commands.h"
#include "console/cp437.h"

namespace mb {

namespace {
constexpr std::uint8_t kPlainSlot = 7;  // grey on black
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
  constexpr std::uint8_t kNameColours = 0x17;  // light grey on blue
  constexpr std::uint8_t kBlueBar = 0x10;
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

bool updateCursor(BrowserContext& context) {
  Screen& screen = context.screen;
  BrowserState& state = context.state;
  int& x = state.cursorColumn;
  int& y = state.cursorRow;

  // The colour comes from the cell the move points at before wrapping: the
  // offset is linear, so one step past a row's end is the next row's first
  // slot, which is where the wrap below lands.
  state.highlight = kBarOnEmpty;
  if (screen.peekByte(slotOffset(y, x)) != 32) state.highlight = kBarOnName;

  for (int i = 1; i <= 31; i += 2) {
    screen.pokeByte(slotOffset(state.previousRow, state.previousColumn) + i, kPlainSlot);
  }

  const CursorPlace place = wrappedCursor(x, y);
  x = place.column;
  y = place.row;
  if (place.pageStep != 0) {
    state.currentPage += place.pageStep;
    return true;
  }

  for (int i = 1; i <= 31; i += 2) screen.pokeByte(slotOffset(y, x) + i, state.highlight);
  screen.restCursorOn(y + 2, x * kSlotWidth + 1);
  state.previousColumn = x;
  state.previousRow = y;

  // The selection is what the screen shows: the slot's first 12 characters.
  std::string slot;
  for (int i = 0; i <= 22; i += 2) {
    slot.push_back(static_cast<char>(screen.peekByte(slotOffset(y, x) + i)));
  }
  std::optional<std::string> longName;
  if (slot.front() != ' ') {
    state.selectedSize = fileLengthBytes(context.dos, slot);
    longName = realNameOf(context.dos, slot);
  }
  state.selectedSlot = slot;
  showLongName(screen, longName ? utf8ToCp437(*longName) : "");

  screen.moveTo(23, 62);
  screen.setColours(7, 1);
  screen.writeLine(kNoSizeField);
  screen.moveTo(23, 62);
  if (state.highlight == kBarOnName) screen.writeLine(sizeFieldText(state.selectedSize));
  screen.setColours(7, 0);
  return false;
}

}  // namespace mb
