#pragma once
// Turns cell buffers into terminal output. Pure: the terminal code writes
// the bytes out and keeps the copy of what the terminal shows.

#include <cstdint>
#include <string>

#include "console/host.h"

namespace mb {

enum class ColourMode { ansi16, trueColour };

// Bytes that turn a terminal showing `front` into showing `back` (top-left
// 80x25 of the terminal). full = front is unknown: repaint every cell.
// Cursor visibility and its final position are left to the caller.
std::string renderFrame(const CellBuffer& front, const CellBuffer& back, ColourMode mode, bool full);

// SGR text for one attribute byte, starting from a reset ("ESC [ 0 ; ... m").
std::string attributeSgr(std::uint8_t attribute, ColourMode mode);

}  // namespace mb
