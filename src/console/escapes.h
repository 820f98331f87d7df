#pragma once
// The control sequences the console sends to the terminal, each written
// once: the renderer's frames and the terminal's set-up and teardown use
// these.

#include <string>
#include <string_view>

namespace mb::escapes {

inline constexpr std::string_view kResetColours = "\x1b[0m";
// Colours reset, cursor to the top left, every cell erased.
inline constexpr std::string_view kClear = "\x1b[0m\x1b[H\x1b[2J";
inline constexpr std::string_view kHideCursor = "\x1b[?25l";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";

// To row and column (from 1), in the shortest form.
std::string cursorTo(int row, int column);
// The cursor moved right by columns (1 or more).
std::string cursorForward(int columns);

}  // namespace mb::escapes
