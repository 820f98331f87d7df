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
// Mouse button reports (1000), and those in the SGR form (1006).
inline constexpr std::string_view kMouseOn = "\x1b[?1000h";
inline constexpr std::string_view kMouseOff = "\x1b[?1000l";
inline constexpr std::string_view kSgrMouseOn = "\x1b[?1000h\x1b[?1006h";
inline constexpr std::string_view kSgrMouseOff = "\x1b[?1006l\x1b[?1000l";

// To row and column (from 1), in the shortest form.
std::string cursorTo(int row, int column);
// The cursor moved right by columns (1 or more).
std::string cursorForward(int columns);

}  // namespace mb::escapes
