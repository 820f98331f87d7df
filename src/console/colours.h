#pragma once
// The sixteen text colours by their numbers on the screen, and a pair of
// them as setColours takes it and as a cell's attribute byte holds it.

#include <cstdint>

namespace mb {

namespace colour {
inline constexpr int kBlack = 0;
inline constexpr int kBlue = 1;
inline constexpr int kGreen = 2;
inline constexpr int kCyan = 3;
inline constexpr int kRed = 4;
inline constexpr int kMagenta = 5;
inline constexpr int kBrown = 6;
inline constexpr int kLightGrey = 7;
inline constexpr int kDarkGrey = 8;
inline constexpr int kLightBlue = 9;
inline constexpr int kLightGreen = 10;
inline constexpr int kLightCyan = 11;
inline constexpr int kLightRed = 12;
inline constexpr int kLightMagenta = 13;
inline constexpr int kYellow = 14;
inline constexpr int kWhite = 15;
}  // namespace colour

// Foreground 0-15 on background 0-7 (no blink).
struct Colours {
  int foreground = colour::kLightGrey;
  int background = colour::kBlack;

  // The attribute byte: background in the high half, foreground low.
  constexpr std::uint8_t attribute() const { return static_cast<std::uint8_t>(background * 16 + foreground); }
};

// What the screen starts with, and what every screen goes back to.
inline constexpr Colours kPlainColours{};

}  // namespace mb
