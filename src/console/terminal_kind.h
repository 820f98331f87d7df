#pragma once
// What the terminal named by TERM can show: whether it can show the screen
// at all, which colour form gets the DOS colours there best, and whether it
// reports the mouse.

#include <optional>
#include <string>
#include <string_view>

#include "console/failure.h"
#include "console/input.h"
#include "console/renderer.h"

namespace mb {

// What the terminfo database says about a terminal type.
struct TerminfoEntry {
  bool found = false;
  int colours = -1;  // -1: no colour count given
  bool movesCursor = false;
  MouseReports mouse = MouseReports::none;  // from its key_mouse (kmous)
  bool marksPastes = false;                 // it has the extended capability BE (bracketed paste)
  bool backColourErase = false;             // bce: an erase fills in the colours set
};

// How a terminal whose entry gives this key_mouse string (null: none) reports
// the mouse: an entry has the string only when the terminal reports it, and
// the string starts as its reports do.
MouseReports mouseReportsFor(const char* keyMouse);

// The entry for this TERM (through tinfo; not found when the program was
// built without it).
TerminfoEntry lookUpTerminfo(const std::string& term);

struct TerminalKind {
  ColourMode colourMode = ColourMode::ansi16;
  Erase erase = Erase::rows;
  MouseReports mouse = MouseReports::none;
  // Bracketed paste: where the entry says so, and on the xterm-like
  // terminals that report the mouse (rxvt, screen), whose entries do not;
  // not on the Linux console.
  bool bracketedPaste = false;
  std::optional<Refusal> refusal;  // the screen cannot be shown there, and why
};

// term and colorterm may be null (unset); entry is lookUpTerminfo(term).
// noColour: NO_COLOR is set (to any value), and the screens are shown in
// the monochrome form.
TerminalKind terminalKindFor(const char* term, const char* colorterm, const TerminfoEntry& entry,
                             bool noColour = false);
// For the terminal the program was started on.
TerminalKind terminalKindFromEnvironment();
// Whether the program runs in a GNU screen window (STY and TMUX as the
// environment has them; null: unset), where it does not take the mouse.
bool insideGnuScreen(const char* sty, const char* tmux);

}  // namespace mb
