#pragma once
// Turns cell buffers into terminal output. Pure: the terminal code writes
// the bytes out and keeps the copy of what the terminal shows.

#include <cstdint>
#include <string>
#include <string_view>

#include "console/host.h"

namespace mb {

// The terminal's 16 ANSI colours (SGR 30-37, 90-97, 40-47); the fixed entries
// 16-255 of the 256-colour palette nearest to the VGA colours (SGR 38;5;n);
// or the VGA colours themselves in 24 bits (SGR 38;2;r;g;b). Monochrome
// (NO_COLOR) uses no colour at all: a cell on a coloured background is in
// reverse video, a bright foreground is bold, the rest plain.
// ansi8 is for a terminal whose entry allows 8 colours and no more (GNU
// screen's): a bright foreground is its colour in bold.
enum class ColourMode { ansi16, palette256, trueColour, monochrome, ansi8 };

// What an erase fills cells with, so that a frame of mostly one colour may
// be sent as an erase and the rest: on a terminal with back colour erase
// (bce) the colours set, so one erase of the screen (ED) does; on one
// without, the terminal's own default colours, which no screen colour is,
// so coloured blanks are written out (GNU screen). rows is the erase of
// each row's 80 columns (ECH) in the colours set, for terminals whose entry
// says no bce but that fill in the colours set all the same (tmux).
enum class Erase { rows, screen, none };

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
// With Erase::screen the bytes may begin with a whole erase (of every row
// and column of the terminal), in which case front does not matter.
std::string renderFrame(const CellBuffer& front, const CellBuffer& back, ColourMode mode, bool full,
                        ShownRows shown = {}, Erase erase = Erase::rows);

// Whether bytes renderFrame gave erase the whole terminal first.
bool startsWithWholeErase(std::string_view bytes);

// SGR text for one attribute byte, starting from a reset ("ESC [ 0 ; ... m").
std::string attributeSgr(std::uint8_t attribute, ColourMode mode);

}  // namespace mb
