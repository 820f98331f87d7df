#pragma once
// What the screen needs from the outside world: somewhere to show its cells,
// a keyboard and, where the terminal reports it, the mouse. The real
// terminal is one Host; tests use a scripted one.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/input.h"

namespace mb {

// The screen is 80 columns by 25 rows; each cell is two bytes in the
// buffer, its character then its attribute, row after row.
inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;
inline constexpr int kRowBytes = kScreenColumns * 2;
inline constexpr int kCellBufferBytes = kScreenRows * kRowBytes;

using CellBuffer = std::array<std::uint8_t, kCellBufferBytes>;

// Offset of a cell's character byte (its attribute follows); row and column
// from 1. No range check: the formula is linear, so column 81 of a row is
// column 1 of the next, and callers that step past a row's end rely on it.
constexpr int cellOffset(int row, int column) { return (row - 1) * kRowBytes + (column - 1) * 2; }

class Host {
 public:
  virtual ~Host() = default;

  // Shows the cell buffer; row and column (1-based, column up to 81) are
  // the output position, where the text cursor goes when it is shown.
  virtual void present(const CellBuffer& cells, int row, int column) = 0;

  // Blocks without using CPU until a key or a mouse event arrives and
  // returns it, mouse cells counted as the screen counts them (an event off
  // the screen never comes). Throws Hangup once a hang-up or termination
  // signal has been received.
  virtual Input waitInput() = 0;

  // As waitInput, for a key only: mouse events and pastes meanwhile are
  // dropped.
  std::string waitKey() {
    for (;;) {
      Input input = waitInput();
      if (input.isKey()) return std::move(input.key);
    }
  }

  // Milliseconds on the clock that stamps mouse events (MouseEvent::atMs).
  virtual std::int64_t nowMs() const = 0;

  // Where the (hidden) text cursor rests once a frame is shown, for tools
  // that follow it (screen readers, braille displays): the highlight bar's
  // first cell. Row 0 lets the cursor stay wherever the frame left it.
  virtual void restCursorOn(int row, int column) = 0;

  // What Esc does on the screen waiting now ("quit", "close the find
  // field"), for a terminal that shows a notice in place of the screen.
  virtual void escapeDoes(std::string_view) {}

  // Drops keys typed ahead (the error report does this before its wait).
  virtual void discardTypeAhead() = 0;

  // Waits a while with the screen as it is, so that a user can read it
  // before a key may end it (the error report does this). Only a real
  // terminal needs to spend the time.
  virtual void pause(int milliseconds) = 0;

  // True when a user sits at a real terminal (stdin and stdout both ttys).
  virtual bool interactive() const = 0;

  // Hands the display to another program: stop reporting the mouse (once
  // a button still down is released, or a short while), leave raw mode and
  // show the text cursor at the output position. resume()
  // takes it back: raw mode, keys typed meanwhile dropped, cursor hidden,
  // the mouse reported again, and the whole screen repainted by the next
  // present().
  virtual void suspend(int row, int column) = 0;
  virtual void resume() = 0;

  // The rest of the run takes keys only (the error report): the terminal
  // stops reporting the mouse, and does not start again after a stop.
  virtual void endMouse() = 0;

  // The program is ending normally or after an error report: show the text
  // cursor at the output position, reset colours, restore the terminal
  // (the mouse no longer reported).
  virtual void finish(int row, int column) = 0;
};

}  // namespace mb
