#include "console/renderer.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "console/cp437.h"
#include "console/escapes.h"

namespace mb {

namespace {

using escapes::cursorForward;
using escapes::cursorTo;

// PC colour numbers run blue-green-red; ANSI ones red-green-blue.
constexpr std::array<int, 8> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};

struct Rgb {
  int red, green, blue;
};
// The VGA text palette: brown is AA5500, not the dark yellow AAAA00.
constexpr std::array<Rgb, 16> kVgaPalette = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

// The 256-colour palette's fixed part: a 6x6x6 cube (16-231) and 24 greys
// (232-255). Entries 0-15 are left out: they are the very colours each
// terminal sets its own way.
constexpr Rgb palette256Entry(int index) {
  if (index >= 232) {
    const int grey = 8 + 10 * (index - 232);
    return {grey, grey, grey};
  }
  constexpr int kLevels[] = {0, 95, 135, 175, 215, 255};
  const int cube = index - 16;
  return {kLevels[cube / 36], kLevels[cube / 6 % 6], kLevels[cube % 6]};
}

constexpr int distanceSquared(const Rgb& a, const Rgb& b) {
  return (a.red - b.red) * (a.red - b.red) + (a.green - b.green) * (a.green - b.green) +
         (a.blue - b.blue) * (a.blue - b.blue);
}

// Brown AA5500 becomes 130 (AF5F00), not the yellowish ANSI colour 3.
constexpr std::array<int, 16> kPalette256OfPc = [] {
  std::array<int, 16> table{};
  for (int pc = 0; pc < 16; ++pc) {
    int best = 16;
    for (int index = 17; index < 256; ++index) {
      if (distanceSquared(palette256Entry(index), kVgaPalette[pc]) <
          distanceSquared(palette256Entry(best), kVgaPalette[pc])) {
        best = index;
      }
    }
    table[pc] = best;
  }
  return table;
}();
static_assert(kPalette256OfPc[6] == 130);

int foregroundOf(std::uint8_t attribute) { return attribute & 0x0F; }
int backgroundOf(std::uint8_t attribute) { return (attribute >> 4) & 0x07; }
bool blinks(std::uint8_t attribute) { return (attribute & 0x80) != 0; }

void appendRgb(std::string& out, int selector, int colour) {
  const Rgb& rgb = kVgaPalette[colour];
  out += std::to_string(selector);
  out += ";2;";
  out += std::to_string(rgb.red);
  out += ';';
  out += std::to_string(rgb.green);
  out += ';';
  out += std::to_string(rgb.blue);
}

void appendIndexed(std::string& out, int selector, int colour) {
  out += std::to_string(selector);
  out += ";5;";
  out += std::to_string(kPalette256OfPc[colour]);
}

// Which colour an SGR parameter sets: its extended-colour selector; the
// 16-colour forms are 10 below it (30-37, 40-47) and their bright ones 60
// above those (90-97; a background is never bright).
enum class Layer { foreground = 38, background = 48 };

void appendColour(std::string& out, Layer layer, int colour, ColourMode mode) {
  const int selector = static_cast<int>(layer);
  if (mode == ColourMode::trueColour) {
    appendRgb(out, selector, colour);
  } else if (mode == ColourMode::palette256) {
    appendIndexed(out, selector, colour);
  } else if (mode == ColourMode::ansi8) {
    out += std::to_string(selector - 8 + kAnsiOfPc[colour & 7]);
  } else {
    out += std::to_string(selector - 8 + (colour >= 8 ? 60 : 0) + kAnsiOfPc[colour & 7]);
  }
}

// In the 8 colours a bright foreground is bold, so bold goes with it.
bool boldForBright(ColourMode mode, std::uint8_t attribute) {
  return mode == ColourMode::ansi8 && (attribute & 0x08) != 0;
}

// The monochrome form of an attribute: bold for a bright foreground,
// reverse video on a coloured background, blink kept.
bool bold(std::uint8_t attribute) { return foregroundOf(attribute) >= 8; }
bool reverse(std::uint8_t attribute) { return backgroundOf(attribute) != 0; }
std::string monochromeSgr(std::uint8_t attribute) {
  std::string out = "\x1b[0";
  if (bold(attribute)) out += ";1";
  if (reverse(attribute)) out += ";7";
  if (blinks(attribute)) out += ";5";
  out += 'm';
  return out;
}

// Only the parts that differ from what the terminal already has.
std::string attributeChange(std::uint8_t from, std::uint8_t to, ColourMode mode) {
  if (mode == ColourMode::monochrome) {
    const bool same = bold(from) == bold(to) && reverse(from) == reverse(to) && blinks(from) == blinks(to);
    return same ? "" : monochromeSgr(to);
  }
  std::string params;
  auto separate = [&] {
    if (!params.empty()) params += ';';
  };
  if (boldForBright(mode, from) != boldForBright(mode, to)) {
    separate();
    params += boldForBright(mode, to) ? "1" : "22";
  }
  if (foregroundOf(from) != foregroundOf(to)) {
    separate();
    appendColour(params, Layer::foreground, foregroundOf(to), mode);
  }
  if (backgroundOf(from) != backgroundOf(to)) {
    separate();
    appendColour(params, Layer::background, backgroundOf(to), mode);
  }
  if (blinks(from) != blinks(to)) {
    separate();
    params += blinks(to) ? "5" : "25";
  }
  return "\x1b[" + params + "m";
}

// The UTF-8 glyphs of all 256 bytes, made once.
const std::array<std::string, 256>& glyphs() {
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> t;
    for (int b = 0; b < 256; ++b) t[b] = cp437ToUtf8(static_cast<std::uint8_t>(b));
    return t;
  }();
  return table;
}

}  // namespace

std::string attributeSgr(std::uint8_t attribute, ColourMode mode) {
  if (mode == ColourMode::monochrome) return monochromeSgr(attribute);
  std::string out = boldForBright(mode, attribute) ? "\x1b[0;1;" : "\x1b[0;";
  appendColour(out, Layer::foreground, foregroundOf(attribute), mode);
  out += ';';
  appendColour(out, Layer::background, backgroundOf(attribute), mode);
  if (blinks(attribute)) out += ";5";
  out += 'm';
  return out;
}

namespace {

// The screen rows the terminal shows, first to last.
int firstShownRow(ShownRows shown) { return std::max(1, shown.first); }
int lastShownRow(ShownRows shown) { return std::min(kScreenRows, shown.first + shown.count - 1); }

// The terminal's cursor going along a row: screen row, the terminal's row
// it shows on, and from which column (0: not on this row) to which.
struct RowStep {
  int row = 0;
  int terminalRow = 0;
  int from = 0;
  int to = 0;
};

// The bytes that take the cursor there: the shorter move, or the unchanged
// cells between sent again when they are in the colours already set
// (sentAttribute; none known: never) and that costs less than a jump.
std::string cursorStep(const CellBuffer& back, RowStep step, std::optional<std::uint8_t> sentAttribute) {
  const auto& glyph = glyphs();
  const std::string jump =
      step.from == 0 ? cursorTo(step.terminalRow, step.to) : cursorForward(step.to - step.from);
  const std::string direct = cursorTo(step.terminalRow, step.to);
  const std::string& move = direct.size() <= jump.size() ? direct : jump;
  std::string gap;
  bool gapUsable = step.from != 0;
  for (int c = step.from; gapUsable && c < step.to; ++c) {
    const int gapOffset = cellOffset(step.row, c);
    if (!sentAttribute || back[gapOffset + 1] != *sentAttribute) {
      gapUsable = false;
    } else {
      gap += glyph[back[gapOffset]];
    }
    if (gap.size() >= move.size()) gapUsable = false;
  }
  return gapUsable ? gap : move;
}

// The cells of back that differ from front (every cell when full), from
// colours known to be sentAttribute or, unless attributeKnown, unknown.
// Returns how many cells it drew. Long as the frame's one diff loop is:
// the cursor and the colours sent run along every cell of it.
int renderCells(const CellBuffer& front, const CellBuffer& back, ColourMode mode, bool full, ShownRows shown,
                std::string& out, bool attributeKnown, std::uint8_t sentAttribute) {
  const auto& glyph = glyphs();
  int drawn = 0;

  auto changed = [&](int offset) {
    return full || front[offset] != back[offset] || front[offset + 1] != back[offset + 1];
  };

  for (int row = firstShownRow(shown); row <= lastShownRow(shown); ++row) {
    const int terminalRow = row - shown.first + 1;
    // Where the terminal's cursor stands on this row; 0 = not on this row
    // (after column 80 a terminal may or may not have wrapped).
    int cursorColumn = 0;
    for (int column = 1; column <= kScreenColumns; ++column) {
      const int offset = cellOffset(row, column);
      if (!changed(offset)) continue;
      ++drawn;

      if (cursorColumn != column) {
        out += cursorStep(back, {.row = row, .terminalRow = terminalRow, .from = cursorColumn, .to = column},
                          attributeKnown ? std::optional<std::uint8_t>(sentAttribute) : std::nullopt);
      }

      const std::uint8_t attribute = back[offset + 1];
      if (!attributeKnown) {
        out += attributeSgr(attribute, mode);
      } else if (attribute != sentAttribute) {
        out += attributeChange(sentAttribute, attribute, mode);
      }
      attributeKnown = true;
      sentAttribute = attribute;

      out += glyph[back[offset]];
      cursorColumn = column == kScreenColumns ? 0 : column + 1;
    }
  }
  return drawn;
}

// A frame that changes this many cells may cost less as an erase.
constexpr int kManyCells = 1000;

// The attribute most blank cells of the picture have (never blinking, as
// an erase cannot blink), and how many have it.
std::pair<std::uint8_t, int> commonestBlank(const CellBuffer& back) {
  std::array<int, 128> count{};
  for (std::size_t offset = 0; offset < back.size(); offset += 2) {
    if (back[offset] == ' ' && !blinks(back[offset + 1])) ++count[back[offset + 1]];
  }
  const auto best = std::max_element(count.begin(), count.end());
  return {static_cast<std::uint8_t>(best - count.begin()), *best};
}

}  // namespace

std::string renderFrame(const CellBuffer& front, const CellBuffer& back, ColourMode mode, bool full,
                        ShownRows shown, Erase erase) {
  std::string out;
  if (renderCells(front, back, mode, full, shown, out, false, 0) < kManyCells || erase == Erase::none)
    return out;
  // Mostly one colour (the waiting screen, a cleared screen): the terminal
  // erases in the colours set, the whole screen at once where it has back
  // colour erase, else the 80 columns of each row (ECH; the rest of a wider
  // terminal is left alone), and only the rest is drawn over that.
  const auto [blank, blanks] = commonestBlank(back);
  // One erase of the whole screen costs a few bytes, so it may pay for far
  // fewer blanks than erasing each row does; the shorter form is sent.
  if (blanks < kManyCells && erase != Erase::screen) return out;
  // An erase fills with the background colour, never with reverse video.
  if (mode == ColourMode::monochrome && reverse(blank)) return out;
  CellBuffer erased{};
  for (std::size_t offset = 0; offset < erased.size(); offset += 2) {
    erased[offset] = ' ';
    erased[offset + 1] = blank;
  }
  std::string viaErase = attributeSgr(blank, mode);
  if (erase == Erase::screen) {
    viaErase += escapes::kEraseScreen;
  } else {
    for (int row = firstShownRow(shown); row <= lastShownRow(shown); ++row) {
      viaErase += row == firstShownRow(shown) ? cursorTo(1, 1) : std::string("\r\n");
      viaErase += escapes::kEraseScreenColumns;
    }
  }
  renderCells(erased, back, mode, false, shown, viaErase, true, blank);
  return viaErase.size() < out.size() ? viaErase : out;
}

bool startsWithWholeErase(std::string_view bytes) {
  if (!bytes.starts_with("\x1b[0")) return false;
  const std::size_t sgrEnd = bytes.find('m');
  return sgrEnd != std::string_view::npos && bytes.substr(sgrEnd + 1).starts_with(escapes::kEraseScreen);
}

}  // namespace mb
