#include "console/terminal_kind.h"

#include <cstdlib>
#include <cstring>

#ifdef MB_HAVE_TINFO
#include <term.h>  // last: it defines macros with common names
#endif

namespace mb {

namespace {

// xterm and tmux have shown 256 colours for years, though their plain
// entries declare 8. GNU screen shows what the terminal it runs in has, and
// turns 256-colour brown into red on an 8-colour one: it gets what its
// entry says.
bool known256(std::string_view term) {
  if (term.ends_with("-256color")) return true;
  for (std::string_view family : {"xterm", "tmux"}) {
    if (term == family || term.starts_with(std::string(family) + "-")) return true;
  }
  return false;
}

bool isScreen(std::string_view term) { return term == "screen" || term.starts_with("screen."); }

}  // namespace

MouseReports mouseReportsFor(const char* keyMouse) {
  if (keyMouse == nullptr || *keyMouse == '\0') return MouseReports::none;
  return std::strncmp(keyMouse, "\x1b[<", 3) == 0 ? MouseReports::sgr : MouseReports::older;
}

TerminfoEntry lookUpTerminfo([[maybe_unused]] const std::string& term) {
  TerminfoEntry entry;
#ifdef MB_HAVE_TINFO
  if (term.empty()) return entry;
  int error = 0;
  // -1: no descriptor, so nothing is asked of the real terminal.
  if (setupterm(term.c_str(), -1, &error) != 0) return entry;
  entry.found = true;
  entry.colours = tigetnum("colors");
  if (entry.colours < 0) entry.colours = -1;
  const char* cup = tigetstr("cup");
  entry.movesCursor = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  const char* kmous = tigetstr("kmous");
  entry.mouse = mouseReportsFor(kmous == reinterpret_cast<char*>(-1) ? nullptr : kmous);
  const char* be = tigetstr("BE");
  entry.marksPastes = be != nullptr && be != reinterpret_cast<char*>(-1);
  entry.backColourErase = tigetflag("bce") > 0;
  del_curterm(cur_term);
#endif
  return entry;
}

TerminalKind terminalKindFor(const char* term, const char* colorterm, const TerminfoEntry& entry,
                             bool noColour) {
  TerminalKind kind;
  const std::string_view name = term != nullptr ? term : "";
  if (name == "dumb" || (entry.found && !entry.movesCursor)) {
    kind.refusal = Refusal{"the terminal (TERM=" + std::string(name) +
                           ") cannot move the cursor, so it cannot show the screen; start mapbrowser in "
                           "a terminal window or on the console, with TERM naming that terminal"};
    return kind;
  }
  kind.mouse = entry.found ? entry.mouse : MouseReports::none;
  // GNU screen erases to its default colours, whatever is set: the page's
  // blanks would show the terminal's own background between the names.
  if (entry.found && entry.backColourErase) {
    kind.erase = Erase::screen;
  } else if (isScreen(name)) {
    kind.erase = Erase::none;
  }
  // The Linux console reports the mouse (through gpm) but marks no pastes.
  kind.bracketedPaste =
      entry.found && (entry.marksPastes || (entry.mouse != MouseReports::none && name != "linux"));
  if (noColour) {
    kind.colourMode = ColourMode::monochrome;
    return kind;
  }
  if (colorterm != nullptr &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
    kind.colourMode = ColourMode::trueColour;
  } else if (name == "linux") {
    // The console's own 16 colours already are the VGA ones.
    kind.colourMode = ColourMode::ansi16;
  } else if (entry.colours >= 256) {
    kind.colourMode = ColourMode::palette256;
  } else if (known256(name) && (!entry.found || entry.colours >= 8)) {
    kind.colourMode = ColourMode::palette256;
  } else if (isScreen(name) && entry.found && entry.colours == 8) {
    kind.colourMode = ColourMode::ansi8;
  }
  return kind;
}

TerminalKind terminalKindFromEnvironment() {
  const char* term = std::getenv("TERM");
  const TerminfoEntry entry = term != nullptr ? lookUpTerminfo(term) : TerminfoEntry{};
  TerminalKind kind =
      terminalKindFor(term, std::getenv("COLORTERM"), entry, std::getenv("NO_COLOR") != nullptr);
  if (insideGnuScreen(std::getenv("STY"), std::getenv("TMUX"))) kind.mouse = MouseReports::none;
  return kind;
}

// GNU screen (it sets STY; tmux run inside it sets TMUX, and then tmux is
// the terminal) holds a lone ESC until the next byte while any mouse mode
// is on, whatever its maptimeout: Esc would not quit, nor close the find
// field, until another key came. There the mouse stays the terminal's.
bool insideGnuScreen(const char* sty, const char* tmux) {
  return sty != nullptr && *sty != '\0' && (tmux == nullptr || *tmux == '\0');
}

}  // namespace mb
