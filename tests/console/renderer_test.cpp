/*
 * Tests the renderer by feeding its bytes to an emulated terminal, libvterm, and reading back what
 * that terminal shows. Cells drawn through a Screen or filled at random become escape sequences,
 * the emulator takes them in, and a comparison reports the first cell that differs, or an empty
 * string. In the run of random changes the front buffer must describe what the terminal already
 * shows, so it is replaced only once the frame has been fed and compared. The last test pins the
 * exact colour sequences, which a comparison of the displayed result leaves open.
 */
#include "console/renderer.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <array>
#include <random>
#include <string>

#include "console/cp437.h"
#include "console/screen.h"
#include "console/terminal_frame.h"
#include "support/scripted_host.h"
#include "support/xterm_palette.h"

namespace mb {
namespace {

// A terminal larger than the screen, so that a stray write outside the
// top-left 80x25 shows up.
constexpr int kTermRows = 27;
constexpr int kTermColumns = 90;

// The PC keeps blue in bit 0 and red in bit 2, ANSI the other way round, so the table swaps those
// two bits: PC 1 becomes 4, PC 6 becomes 3, while 0, 2, 5 and 7 stay.
constexpr std::array<int, 8> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};
// Indexed by the PC colour number, as 0xRRGGBB. Entry 6 is brown, with half the green that
// doubling entry 14's pattern would suggest, so the values cannot be computed from the colour bits
// alone.
constexpr std::array<std::uint32_t, 16> kVga = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                                0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                                0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// Owns one emulated terminal for the life of the object. Rows and columns are counted from 1 here,
// as on the Screen.
class Terminal {
 public:
  Terminal() : vt_(vterm_new(kTermRows, kTermColumns)) {
    // The glyphs arrive as UTF-8; without this the emulator would take each byte of a sequence as
    // a character of its own.
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    // A hard reset, needed before the first input so that the emulator starts from defined modes
    // and empty cells.
    vterm_screen_reset(screen_, 1);
  }
  // The screen belongs to the VTerm and goes with it, so only the VTerm is freed.
  ~Terminal() { vterm_free(vt_); }
  // A copy would hold the same pointer and free it a second time.
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  // The colour as a terminal shows it: the emulator's 16 colours, xterm's
  // palette above them.
  std::uint32_t rgbOf(VTermColor colour) const {
    if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx >= 16) {
      return test::xtermPaletteRgb(colour.indexed.idx);
    }
    // Converts in place, which is why the colour is taken by value: the caller's cell keeps its
    // indexed form for later checks.
    vterm_screen_convert_color_to_rgb(screen_, &colour);
    return (std::uint32_t{colour.rgb.red} << 16) | (std::uint32_t{colour.rgb.green} << 8) | colour.rgb.blue;
  }

  VTermScreenCell cell(int row, int column) const {
    VTermScreenCell c{};
    // The emulator counts from 0, so row 1, column 1 is asked for as 0, 0.
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
    return c;
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

// Compares red, green and blue separately, each with a tolerance of 12, because the 256-colour
// palette has no exact VGA entries. Brown 0xAA5500 is 170, 85, 0 and palette entry 130 is 175, 95,
// 0: gaps of 5, 10 and 0, so they match.
bool closeTo(std::uint32_t a, std::uint32_t b) {
  for (int shift : {16, 8, 0}) {
    const int gap = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (gap < -12 || gap > 12) return false;
  }
  return true;
}

// 256-colour form: one of the fixed entries (16-255), close to the VGA colour.
bool colourIs(const Terminal& terminal, const VTermColor& colour, int pc, bool foreground, ColourMode mode) {
  if (mode == ColourMode::palette256) {
    return VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx >= 16 &&
           closeTo(terminal.rgbOf(colour), kVga[pc]);
  }
  if (mode == ColourMode::trueColour) {
    const std::uint32_t rgb = kVga[pc];
    return VTERM_COLOR_IS_RGB(&colour) && colour.rgb.red == (rgb >> 16) &&
           colour.rgb.green == ((rgb >> 8) & 0xFF) && colour.rgb.blue == (rgb & 0xFF);
  }
  // In 8 colours a bright foreground is the colour in bold.
  const int index = (foreground && pc >= 8 && mode != ColourMode::ansi8 ? 8 : 0) + kAnsiOfPc[pc & 7];
  // For attribute 0x6E the foreground 14 gives 8 + 3 = 11 in 16 colours and 3 in 8 colours; the
  // background 6 gives 3 in both.
  return VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx == index;
}

// Empty string when the terminal shows exactly the cells, else the first
// difference.
std::string compare(const Terminal& terminal, const CellBuffer& cells, ColourMode mode,
                    bool outsideBlank = true) {
  for (int row = 1; row <= kTermRows; ++row) {
    for (int column = 1; column <= kTermColumns; ++column) {
      const VTermScreenCell c = terminal.cell(row, column);
      const std::string where = "row " + std::to_string(row) + " column " + std::to_string(column);
      if (row > 25 || column > 80) {
        if (outsideBlank && c.chars[0] != 0) return where + ": written outside the screen";
        continue;
      }
      // Two bytes a cell, character then attribute, and 160 bytes a row: row 2, column 3 is at 164
      // with its attribute at 165.
      const int offset = (row - 1) * 160 + (column - 1) * 2;
      const char32_t expected = cp437ToUnicode(cells[offset]);
      // An erased cell holds no character and counts as a space, so the renderer may erase instead
      // of writing blanks. A second character in the cell would be a combining one, which no glyph
      // here uses.
      const char32_t shown = c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]);
      if (shown != expected || c.chars[1] != 0) {
        return where + ": shows U+" + std::to_string(shown) + " for byte " + std::to_string(cells[offset]);
      }
      const std::uint8_t attribute = cells[offset + 1];
      if (mode == ColourMode::monochrome) {
        // No colour: bold for a bright foreground, reverse on a background.
        if (!VTERM_COLOR_IS_DEFAULT_FG(&c.fg) || !VTERM_COLOR_IS_DEFAULT_BG(&c.bg))
          return where + ": a colour";
        // Attribute 0x1F must show bold and reversed, 0x70 reversed but not bold, and 0x07
        // neither.
        if (c.attrs.bold != ((attribute & 0x0F) >= 8 ? 1u : 0u)) return where + ": bold";
        if (c.attrs.reverse != ((attribute & 0x70) != 0 ? 1u : 0u)) return where + ": reverse";
        if (c.attrs.blink != ((attribute & 0x80) ? 1u : 0u)) return where + ": blink";
        if (c.attrs.underline || c.attrs.italic) return where + ": stray attribute";
        continue;
      }
      if (!colourIs(terminal, c.fg, attribute & 0x0F, true, mode)) return where + ": foreground";
      if (!colourIs(terminal, c.bg, (attribute >> 4) & 0x07, false, mode)) return where + ": background";
      if (c.attrs.blink != ((attribute & 0x80) ? 1u : 0u)) return where + ": blink";
      // Bold is expected in the 8-colour form alone; elsewhere the bright colour has its own
      // number or value, and bold on top of it is an error.
      const bool boldForBright = mode == ColourMode::ansi8 && (attribute & 0x08) != 0;
      if (c.attrs.bold != (boldForBright ? 1u : 0u)) return where + ": bold";
      if (c.attrs.underline || c.attrs.reverse || c.attrs.italic) return where + ": stray attribute";
    }
  }
  return "";
}

// Leaves the terminal in a state the renderer must not rely on: cursor
// anywhere, odd attributes set.
std::string disturbance(std::mt19937& random) {
  // Moves the cursor, possibly outside the 80x25 area, and sets attributes, but writes no
  // character. The cells therefore still match the front buffer the next frame is built from.
  return "\x1b[" + std::to_string(random() % kTermRows + 1) + ";" +
         std::to_string(random() % kTermColumns + 1) + "H\x1b[1;4;7;3;38;5;" +
         std::to_string(random() % 256) + "m";
}

// Makes 1 to 12 changes. Clearing is rare, one change in forty on average, so that frames mostly
// build on earlier content; recolouring and pokes take three in ten. Everything is drawn from the
// seeded generator, so a failing seed can be run again.
void randomChanges(Screen& screen, std::mt19937& random) {
  const int count = static_cast<int>(random() % 12) + 1;
  for (int i = 0; i < count; ++i) {
    switch (random() % 10) {
      case 0:
        if (random() % 4 == 0) screen.clear();
        break;
      case 1:
      case 2:
        // The ranges go beyond the 16 foregrounds and 8 backgrounds that the attribute's colour
        // bits can hold.
        screen.setColours(static_cast<int>(random() % 32), static_cast<int>(random() % 16));
        break;
      case 3:
        screen.moveTo(static_cast<int>(random() % 25) + 1, static_cast<int>(random() % 80) + 1);
        break;
      case 4:
      case 5: {
        // From empty to 99 characters, so some texts are longer than a row, and of any byte value,
        // control codes and zero included.
        std::string text(random() % 100, ' ');
        for (auto& b : text) b = static_cast<char>(random() % 256);
        if (random() % 2)
          screen.write(text);
        else
          screen.writeLine(text);
        break;
      }
      case 6:
        screen.writeNumber(static_cast<long long>(random() % 20000) - 10000, random() % 2 == 0);
        break;
      default: {
        // Highlight-bar style recolouring and single-byte pokes.
        const int start = static_cast<int>(random() % 2000) * 2;
        const int cells = static_cast<int>(random() % 16) + 1;
        const auto value = static_cast<std::uint8_t>(random() % 256);
        const bool attributes = random() % 2 == 0;
        // Steps by two, so one run changes either characters or attributes, never both. The bound
        // stops it at the end of the 4000 bytes: from 3990 at most five cells are touched, the
        // last at 3998 or 3999.
        for (int c = 0; c < cells && start + c * 2 < 4000; ++c) {
          screen.pokeByte(start + c * 2 + (attributes ? 1 : 0), value);
        }
      }
    }
  }
}

// The first SGR parameter in bytes that an 8-colour entry does not allow
// (it has the colours 30-37 and 40-47, bold and blink), or "".
std::string sgrBeyondEightColours(const std::string& bytes) {
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
    const std::size_t end = bytes.find_first_not_of("0123456789;", at + 2);
    // Sequences with another final byte, such as a cursor move ending in H, are no colour setting
    // and are skipped.
    if (end == std::string::npos || bytes[end] != 'm') continue;
    std::size_t from = at + 2;
    while (from < end) {
      std::size_t stop = bytes.find(';', from);
      // The next semicolon may belong to a later sequence, so the parameter ends at this one's
      // final byte at the latest.
      if (stop == std::string::npos || stop > end) stop = end;
      // An empty parameter means 0, the reset, as terminals read it.
      const int value = stop > from ? std::stoi(bytes.substr(from, stop - from)) : 0;
      const bool allowed = value == 0 || value == 1 || value == 22 || value == 5 || value == 25 ||
                           (value >= 30 && value <= 37) || (value >= 40 && value <= 47);
      // Returns the whole sequence for the failure message. For 38;5;n the 38 is refused first, so
      // the numbers after it are never taken for parameters of their own.
      if (!allowed) return bytes.substr(at, end + 1 - at);
      from = stop + 1;
    }
  }
  return "";
}

// Each colour form, and each way of erasing (libvterm erases in the colours
// set, as a terminal with bce does).
const ColourMode kModes[] = {ColourMode::ansi16, ColourMode::palette256, ColourMode::trueColour,
                             ColourMode::monochrome, ColourMode::ansi8};
const Erase kErases[] = {Erase::rows, Erase::screen, Erase::none};

TEST(Renderer, TerminalShowsTheCellsAfterRandomChanges) {
  for (ColourMode mode : kModes) {
    for (Erase erase : kErases) {
      for (unsigned seed = 1; seed <= 12; ++seed) {
        std::mt19937 random(seed);
        test::ScriptedHost host;
        Screen screen(host);
        Terminal terminal;
        terminal.feed("junk left by the shell\r\n\x1b[31mmore");

        // These zeros do not describe the junk just fed, so the first frame must be a full one.
        CellBuffer front{};
        bool full = true;
        for (int frame = 0; frame < 40; ++frame) {
          randomChanges(screen, random);
          const CellBuffer& back = screen.cells();
          terminal.feed(disturbance(random));
          const std::string bytes = renderFrame(front, back, mode, full, {}, erase);
          terminal.feed(bytes);
          const std::string difference = compare(terminal, back, mode);
          ASSERT_EQ(difference, "") << "mode " << static_cast<int>(mode) << " erase "
                                    << static_cast<int>(erase) << " seed " << seed << " frame " << frame;
          // Equal buffers without the full flag must give no output at all.
          ASSERT_EQ(renderFrame(back, back, mode, false, {}, erase), "")
              << "a frame without changes sends bytes";
          if (mode == ColourMode::ansi8) {
            ASSERT_EQ(sgrBeyondEightColours(bytes), "") << "seed " << seed;
          }
          if (erase == Erase::none) {
            ASSERT_EQ(bytes.find("\x1b[80X"), std::string::npos)
                << "an erase where it fills in other colours";
            ASSERT_EQ(bytes.find("\x1b[2J"), std::string::npos) << "an erase where it fills in other colours";
          }
          // A copy, so it keeps the cells just shown while the next round changes the screen.
          front = back;
          full = false;
        }
      }
    }
  }
}

// The waiting screen and then a page, as a terminal is sent them from
// nothing known: each erase shows the same cells, and one erase of the
// screen costs fewer bytes than one erase a row.
TEST(Renderer, FirstPageShowsTheSameCellsWhateverTheErase) {
  test::ScriptedHost host;
  Screen screen(host);
  screen.setColours(14, 4);
  screen.clear();
  screen.moveTo(12, 28);
  screen.writeLine("Searching for map files...");
  const CellBuffer waiting = screen.cells();
  screen.setColours(7, 0);
  screen.clear();
  screen.setColours(14, 6);
  screen.writeLine(std::string(80, ' '));
  screen.setColours(7, 0);
  // Each name with its padding is 16 characters, five to a row, so 105 names fill 21 rows.
  for (int n = 1; n <= 105; ++n) screen.write("LEVEL" + std::to_string(100 + n) + ".MAP    ");
  const CellBuffer page = screen.cells();
  for (ColourMode mode : kModes) {
    // Indexed by the value of Erase, which must therefore stay within 0 to 2.
    std::size_t bytesOf[3] = {};
    for (Erase erase : kErases) {
      Terminal terminal;
      terminal.feed("\x1b[44;1mjunk from before\r\n");
      TerminalFrame frame;
      for (const CellBuffer& cells : {waiting, page}) {
        frame.want(cells);
        const std::string bytes = frame.update(mode, kScreenRows, 1, erase);
        bytesOf[static_cast<int>(erase)] += bytes.size();
        terminal.feed(bytes);
        ASSERT_EQ(compare(terminal, cells, mode), "")
            << "mode " << static_cast<int>(mode) << " erase " << static_cast<int>(erase);
      }
    }
    if (mode != ColourMode::monochrome) {
      EXPECT_LT(bytesOf[static_cast<int>(Erase::screen)], bytesOf[static_cast<int>(Erase::rows)])
          << "mode " << static_cast<int>(mode);
    }
  }
}

TEST(Renderer, FullFrameRepaintsEverythingWhateverTheTerminalShowed) {
  for (ColourMode mode : kModes) {
    std::mt19937 random(99);
    CellBuffer cells{};
    for (auto& b : cells) b = static_cast<std::uint8_t>(random() % 256);
    Terminal terminal;
    std::string junk;
    // Printable characters without spaces, and more than the terminal's 27 x 90 = 2430 cells, so
    // the text scrolls and leaves no blank in the 80x25 area that could pass for a repainted one.
    for (int i = 0; i < 3000; ++i) junk += static_cast<char>('!' + random() % 90);
    terminal.feed("\x1b[44;1m" + junk);
    // front equal to back: only the full flag forces the repaint.
    terminal.feed(renderFrame(cells, cells, mode, true));
    // The junk outside 80x25 stays; only the screen area matters here.
    EXPECT_EQ(compare(terminal, cells, mode, false), "");
  }
}

// Each expected sequence starts with 0, which clears whatever was set before. In 0x93 the top bit
// is blink, the background is 1 and the foreground 3, hence 36, 44 and then 5.
TEST(Renderer, AttributeSgrUsesPcColourOrder) {
  struct Case {
    std::uint8_t attribute;
    ColourMode mode;
    std::string sgr;
  };
  const Case cases[] = {
      {0x07, ColourMode::ansi16, "\x1b[0;37;40m"},
      {0x4F, ColourMode::ansi16, "\x1b[0;97;41m"},
      {0x6E, ColourMode::ansi16, "\x1b[0;93;43m"},
      {0x1B, ColourMode::ansi16, "\x1b[0;96;44m"},
      {0x93, ColourMode::ansi16, "\x1b[0;36;44;5m"},
      {0x6E, ColourMode::palette256, "\x1b[0;38;5;227;48;5;130m"},
      {0x17, ColourMode::palette256, "\x1b[0;38;5;248;48;5;19m"},
      {0x6E, ColourMode::trueColour, "\x1b[0;38;2;255;255;85;48;2;170;85;0m"},
      {0x08, ColourMode::trueColour, "\x1b[0;38;2;85;85;85;48;2;0;0;0m"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(attributeSgr(c.attribute, c.mode), c.sgr) << static_cast<int>(c.attribute);
  }
}

}  // namespace
}  // namespace mb
