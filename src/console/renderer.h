#pragma once
// Turns cell buffers into terminal output. Pure: the terminal code writes
// the bytes out and keeps the copy of what the terminal shows.

#include <cstdint>
#include <string>

#include "console/host.h"

namespace mb {

// The terminal's 16 ANSI colours (SGR 30-37, 90-97, 40-47); the fixed entries
// 16-255 of the 256-colour palette nearest to the VGA colours (SGR 38;5;n);
// or the VGA colours themselves in 24 bits (SGR 38;2;r;g;b). Monochrome
// (NO_COLOR) uses no colour at all: a cell on a coloured background is in
// reverse video, a bright foreground is bold, the rest plain.
enum class ColourMode { ansi16, palette256, trueColour, monochrome };

// Which screen rows the terminal shows from its first row: all 25, or on a
// terminal one row short the 24 that start at row 1 or row 2.
struct ShownRows {
  int first = 1;
  int count = kScreenRows;
};

// Bytes that turn a terminal showing `front` into showing `back` (top-left
// 80 columns of the terminal, the screen rows `shown`). full = front is
// unknown: repaint every cell. Cursor visibility and its final position are
// left to the caller.
std::string renderFrame(const CellBuffer& front, const CellBuffer& back, ColourMode mode, bool full,
                        ShownRows shown = {});

// SGR text for one attribute byte, starting from a reset ("ESC [ 0 ; ... m").
std::string attributeSgr(std::uint8_t attribute, ColourMode mode);

}  // namespace mb
