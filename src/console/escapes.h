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
// Bracketed paste: a paste comes between ESC [ 200 ~ and ESC [ 201 ~.
inline constexpr std::string_view kPasteMarksOn = "\x1b[?2004h";
inline constexpr std::string_view kPasteMarksOff = "\x1b[?2004l";

// What another program may have left on and the screen relies on being
// off: the alternate screen, a scrolling region, origin mode, mouse
// reporting (every protocol), bracketed paste, application cursor keys and
// keypad, insert mode, a graphics character set; autowrap on, colours
// reset. The cursor lands at the top left; the repaint places everything.
inline constexpr std::string_view kTerminalState =
    "\x1b[?1049l\x1b[?47l\x1b[r\x1b[?6l"
    "\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1005l\x1b[?1006l\x1b[?1015l"
    "\x1b[?2004l\x1b[?1l\x1b>\x1b[4l\x1b(B\x0f\x1b[?7h\x1b[0m\x1b[H";
// Cursor to the top left, every cell erased (in the colours set, where the
// terminal has back colour erase).
inline constexpr std::string_view kEraseScreen = "\x1b[H\x1b[2J";
// The 80 columns from the cursor erased in the colours set (ECH).
inline constexpr std::string_view kEraseScreenColumns = "\x1b[80X";

// To row and column (from 1), in the shortest form.
std::string cursorTo(int row, int column);
// The cursor moved right by columns (1 or more).
std::string cursorForward(int columns);

}  // namespace mb::escapes
