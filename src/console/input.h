#pragma once
// What a wait for input hands back: a key string, or what the mouse did.

#include <cstdint>
#include <optional>
#include <string>

namespace mb {

// A second press of a button this soon after the one before makes a double
// press; presses each this close to the one before make one click series.
inline constexpr std::int64_t kDoublePressMs = 500;

struct MouseEvent {
  // Releases and motion are reported too; the browser only uses presses
  // and the wheel.
  enum class Kind { press, release, motion, wheelUp, wheelDown };
  Kind kind = Kind::press;
  int button = 0;  // for a press: 0 left, 1 middle, 2 right, 3 and up the extra buttons
  // The cell, counting from 1: the terminal's own from the decoder, the
  // screen's once the terminal has placed it (0 when it lies off the screen).
  int row = 0;
  int column = 0;
  std::int64_t atMs = 0;  // when its report was read (for telling a double press)
  // For a press: the number of the first press of its click series, as the
  // screen's waits count the presses they take (0 until one has). A press
  // of a series begun before a screen showed is no answer to that screen.
  std::uint64_t seriesFirstPress = 0;

  bool operator==(const MouseEvent&) const = default;
  bool isButtonPress() const { return kind == Kind::press && button <= 2; }
};

// How a terminal reports the mouse, once asked to: not at all, in the older
// form (ESC [ M and three bytes), or in the SGR form (ESC [ < ... M).
enum class MouseReports { none, older, sgr };

struct Input {
  std::string key;  // the key string; empty for a mouse event or a paste
  std::optional<MouseEvent> mouse;
  // A bracketed paste: the first line of the pasted text in code page 437,
  // control bytes dropped (perhaps empty). Never keys.
  std::optional<std::string> paste;
  // A character key or a paste as the terminal sent it, in UTF-8, where that
  // is more than its code page 437 bytes say: a character outside ASCII. A
  // character the PC has no glyph for (or only a control glyph) comes with
  // no key at all, for the find field alone.
  std::string utf8;

  static Input ofKey(std::string key) { return Input{std::move(key), std::nullopt, std::nullopt, ""}; }
  static Input ofMouse(const MouseEvent& event) { return Input{"", event, std::nullopt, ""}; }
  static Input ofPaste(std::string text) { return Input{"", std::nullopt, std::move(text), ""}; }
  bool isKey() const { return !mouse && !paste && !key.empty(); }
  bool operator==(const Input&) const = default;
};

}  // namespace mb
