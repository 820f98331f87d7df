// Which colour form a terminal gets, and which terminals are refused.

#include "console/terminal_kind.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace mb {
namespace {

// What a case expects: a colour form, or a refusal.
enum class Want { ansi16, palette256, trueColour, monochrome, ansi8, refused };

Want wantOf(const TerminalKind& kind) {
  if (kind.refusal) return Want::refused;
  switch (kind.colourMode) {
    case ColourMode::ansi16:
      return Want::ansi16;
    case ColourMode::palette256:
      return Want::palette256;
    case ColourMode::trueColour:
      return Want::trueColour;
    case ColourMode::monochrome:
      return Want::monochrome;
    case ColourMode::ansi8:
      return Want::ansi8;
  }
  return Want::refused;
}

const char* nameOf(Want want) {
  switch (want) {
    case Want::ansi16:
      return "16 ANSI colours";
    case Want::palette256:
      return "256-colour palette";
    case Want::trueColour:
      return "24-bit colour";
    case Want::monochrome:
      return "no colour";
    case Want::ansi8:
      return "8 ANSI colours, bright in bold";
    case Want::refused:
      return "refused";
  }
  return "?";
}

constexpr TerminfoEntry kNoEntry{};
constexpr TerminfoEntry kColours8{true, 8, true};
constexpr TerminfoEntry kColours256{true, 256, true};
constexpr TerminfoEntry kMono{true, -1, true};
constexpr TerminfoEntry kNoCursor{true, -1, false};

TEST(TerminalKind, ColourFormFromTermColortermAndTerminfo) {
  const struct {
    const char* term;
    const char* colorterm;
    TerminfoEntry entry;
    Want want;
  } cases[] = {
      // COLORTERM declares 24-bit colour, whatever TERM says.
      {"xterm-256color", "truecolor", kColours256, Want::trueColour},
      {"xterm", "24bit", kColours8, Want::trueColour},
      {"linux", "truecolor", kColours8, Want::trueColour},
      {"xterm", "TRUECOLOR", kColours8, Want::palette256},
      {"xterm", "256color", kColours8, Want::palette256},
      // The terminfo colour count, then the names known to show 256.
      {"rxvt-unicode-256color", nullptr, kColours256, Want::palette256},
      {"foot", nullptr, kColours256, Want::palette256},
      {"xterm", nullptr, kColours8, Want::palette256},
      {"xterm", nullptr, kNoEntry, Want::palette256},
      {"tmux", nullptr, kColours8, Want::palette256},
      // GNU screen passes on only what the terminal it runs in has.
      {"screen", nullptr, kColours8, Want::ansi8},
      {"screen.xterm-256color", nullptr, kColours256, Want::palette256},
      {"screen.xterm-256color", nullptr, kNoEntry, Want::palette256},
      {"xterm-mono", nullptr, kMono, Want::ansi16},
      {"xtermish", nullptr, kColours8, Want::ansi16},
      // The Linux console's palette is the VGA one; others with fewer colours.
      {"linux", nullptr, kColours8, Want::ansi16},
      {"linux", nullptr, kNoEntry, Want::ansi16},
      {"vt100", nullptr, kMono, Want::ansi16},
      {"ansi", nullptr, kColours8, Want::ansi16},
      {"unknown-terminal", nullptr, kNoEntry, Want::ansi16},
      {nullptr, nullptr, kNoEntry, Want::ansi16},
      {"", nullptr, kNoEntry, Want::ansi16},
      // No cursor movement, no screen.
      {"dumb", nullptr, kNoCursor, Want::refused},
      {"dumb", nullptr, kNoEntry, Want::refused},
      {"dumb", "truecolor", kNoCursor, Want::refused},
      {"glass-tty", nullptr, kNoCursor, Want::refused},
  };
  for (const auto& c : cases) {
    const TerminalKind kind = terminalKindFor(c.term, c.colorterm, c.entry);
    EXPECT_EQ(wantOf(kind), c.want) << "TERM=" << (c.term ? c.term : "(unset)")
                                    << " COLORTERM=" << (c.colorterm ? c.colorterm : "(unset)") << ": "
                                    << nameOf(wantOf(kind));
  }
}

// NO_COLOR set: no colours, whatever the terminal could show.
TEST(TerminalKind, NoColorGivesTheMonochromeForm) {
  for (const char* colorterm : {static_cast<const char*>(nullptr), "truecolor"}) {
    EXPECT_EQ(wantOf(terminalKindFor("xterm-256color", colorterm, kColours256, true)), Want::monochrome);
    EXPECT_EQ(wantOf(terminalKindFor("linux", colorterm, kColours8, true)), Want::monochrome);
  }
  EXPECT_EQ(wantOf(terminalKindFor("dumb", nullptr, kNoCursor, true)), Want::refused);
}

// Paste marks where the entry has BE, or on the xterm-like terminals that
// report the mouse; never on the Linux console, nor without an entry.
TEST(TerminalKind, BracketedPasteFromTheEntry) {
  TerminfoEntry withBe{true, 256, true, MouseReports::sgr, true};
  TerminfoEntry mouseOnly{true, 88, true, MouseReports::older, false};
  TerminfoEntry neither{true, 8, true, MouseReports::none, false};
  EXPECT_TRUE(terminalKindFor("xterm", nullptr, withBe).bracketedPaste);
  EXPECT_TRUE(terminalKindFor("rxvt-unicode", nullptr, mouseOnly).bracketedPaste);
  EXPECT_FALSE(terminalKindFor("linux", nullptr, mouseOnly).bracketedPaste);
  EXPECT_FALSE(terminalKindFor("vt220", nullptr, neither).bracketedPaste);
  EXPECT_FALSE(terminalKindFor("xterm", nullptr, kNoEntry).bracketedPaste);
}

const char* nameOf(MouseReports mouse) {
  switch (mouse) {
    case MouseReports::none:
      return "no mouse";
    case MouseReports::older:
      return "mouse, older form";
    case MouseReports::sgr:
      return "mouse, SGR form";
  }
  return "?";
}

// key_mouse (kmous) is in an entry only when the terminal reports the mouse,
// and starts as its reports do.
TEST(TerminalKind, MouseFromTheEntrysMouseKey) {
  EXPECT_EQ(mouseReportsFor(nullptr), MouseReports::none);
  EXPECT_EQ(mouseReportsFor(""), MouseReports::none);
  EXPECT_EQ(mouseReportsFor("\x1b[M"), MouseReports::older);
  EXPECT_EQ(mouseReportsFor("\x1b[<"), MouseReports::sgr);
  TerminfoEntry sgr{true, 256, true, MouseReports::sgr};
  EXPECT_EQ(terminalKindFor("xterm", nullptr, sgr).mouse, MouseReports::sgr);
  EXPECT_EQ(terminalKindFor("xterm", nullptr, kNoEntry).mouse, MouseReports::none);
  EXPECT_EQ(terminalKindFor("xterm", "truecolor", sgr).mouse, MouseReports::sgr);
}

// The entries of the terminfo database itself, as a player's system has them.
TEST(TerminalKind, CommonTerminalsThroughTerminfo) {
  const struct {
    const char* term;
    Want want;
    MouseReports mouse;
    Erase erase;
  } cases[] = {
      {"xterm", Want::palette256, MouseReports::sgr, Erase::screen},
      {"xterm-256color", Want::palette256, MouseReports::sgr, Erase::screen},
      {"tmux-256color", Want::palette256, MouseReports::older, Erase::rows},
      {"screen", Want::ansi8, MouseReports::older, Erase::none},
      {"screen.xterm-256color", Want::palette256, MouseReports::older, Erase::none},
      {"linux", Want::ansi16, MouseReports::older, Erase::screen},
      {"vt100", Want::ansi16, MouseReports::none, Erase::rows},
      {"vt220", Want::ansi16, MouseReports::none, Erase::rows},
      {"dumb", Want::refused, MouseReports::none, Erase::rows},
  };
  for (const auto& c : cases) {
    const TerminfoEntry entry = lookUpTerminfo(c.term);
    EXPECT_TRUE(entry.found) << c.term << " has no terminfo entry";
    const TerminalKind kind = terminalKindFor(c.term, nullptr, entry);
    const Want got = wantOf(kind);
    EXPECT_EQ(got, c.want) << c.term << ": " << nameOf(got);
    if (got != Want::refused) {
      EXPECT_EQ(kind.mouse, c.mouse) << c.term << ": " << nameOf(kind.mouse);
      EXPECT_EQ(kind.erase, c.erase) << c.term;
    }
    std::printf("TERM=%-15s colours %4d, cursor %s: %s, %s\n", c.term, entry.colours,
                entry.movesCursor ? "moves" : "fixed", nameOf(got), nameOf(kind.mouse));
  }
  EXPECT_FALSE(lookUpTerminfo("no-such-terminal-type").found);
  EXPECT_TRUE(lookUpTerminfo("dumb").found && !lookUpTerminfo("dumb").movesCursor);
}

}  // namespace
}  // namespace mb
