#pragma once
// The 256-colour palette as xterm, VTE, tmux, kitty and the other common
// terminals show it. libvterm 0.1 (Debian 12) fills entries 16-255 with a
// cube of 0x33 steps that no common terminal uses, so the tests take the
// RGB of those entries from here, and libvterm's for the first 16.

#include <cstdint>

namespace mb::test {

// 0xRRGGBB of entry 16-255: a 6x6x6 cube, then 24 greys.
constexpr std::uint32_t xtermPaletteRgb(int index) {
  if (index >= 232) {
    const std::uint32_t grey = static_cast<std::uint32_t>(8 + 10 * (index - 232));
    return (grey << 16) | (grey << 8) | grey;
  }
  constexpr std::uint32_t kSteps[] = {0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};
  const int cube = index - 16;
  return (kSteps[cube / 36] << 16) | (kSteps[cube / 6 % 6] << 8) | kSteps[cube % 6];
}
static_assert(xtermPaletteRgb(130) == 0xAF5F00 && xtermPaletteRgb(244) == 0x808080);

}  // namespace mb::test
