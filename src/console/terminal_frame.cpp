/*
 * Chooses which screen rows fit the terminal, then renders the wanted picture against the cells
 * last sent, falling back to a whole frame when that comparison no longer holds.
 */
#include "console/terminal_frame.h"

#include <algorithm>

#include "console/escapes.h"

namespace mb {

namespace {

// Blank as the eye sees it: nothing but spaces on black.
bool rowIsBlank(const CellBuffer& cells, int row) {
  for (int column = 1; column <= kScreenColumns; ++column) {
    const int offset = cellOffset(row, column);
    const std::uint8_t character = cells[static_cast<std::size_t>(offset)];
    const std::uint8_t attribute = cells[static_cast<std::size_t>(offset + 1)];
    // Codes 0 and 0xFF count as blanks too; the mask tests only background bits, so attribute 0x07
    // passes and 0x17 does not.
    if ((character != ' ' && character != 0 && character != 0xFF) || (attribute & 0x70) != 0) return false;
  }
  return true;
}

}  // namespace

ShownRows shownRowsFor(const CellBuffer& cells, int outputRow, int terminalRows) {
  if (terminalRows >= kScreenRows) return {};
  const int count = std::max(1, terminalRows);
  if (rowIsBlank(cells, kScreenRows)) return {1, count};
  // With 24 rows, output on row 25 gives first row 2; output on row 10 gives -13, clamped to 1.
  return {std::clamp(outputRow - count + 1, 1, kScreenRows - count + 1), count};
}

void TerminalFrame::placeOn(int terminalRows, int outputRow) {
  shown_ = shownRowsFor(wanted_, outputRow, terminalRows);
}

std::string TerminalFrame::update(ColourMode mode, int terminalRows, int outputRow, Erase erase) {
  const ShownRows shown = shownRowsFor(wanted_, outputRow, terminalRows);
  // Once the first row moves, front_ no longer matches the terminal line by line, so a cell
  // difference would leave stale text.
  const bool whole = !known_ || shown.first != shown_.first;
  if (whole) shown_ = shown;
  std::string bytes = renderFrame(front_, wanted_, mode, whole, shown_, erase);
  // A frame that erases the whole terminal itself needs no clear first.
  if (whole && !startsWithWholeErase(bytes)) bytes.insert(0, escapes::kClear);
  // Only after rendering, which needs the old front_ to find the changed cells.
  front_ = wanted_;
  known_ = true;
  return bytes;
}

}  // namespace mb
