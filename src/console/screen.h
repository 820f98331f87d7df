#pragma once
// The 80x25 colour text screen as the browser drives it: a 4000-byte cell
// buffer (character, attribute), an output cursor with a pending wrap, the
// current colours, and a keyboard polled one key at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/colours.h"
#include "console/host.h"

namespace mb {

// Whether two presses are in one place, so that they can be one click
// series: the same cell, unless a screen says otherwise (the page: the
// same slot).
using SamePlace = bool (*)(const MouseEvent& earlier, const MouseEvent& later);
bool onSameCell(const MouseEvent& earlier, const MouseEvent& later);

class Screen {
 public:
  static constexpr int kRows = kScreenRows;
  static constexpr int kColumns = kScreenColumns;
  static constexpr int kBufferBytes = kCellBufferBytes;

  explicit Screen(Host& host);

  // Every cell blank in the current attribute; cursor to (1, 1).
  void clear();
  // foreground 0-31 (16 and up set the blink bit), background 0-15.
  void setColours(int foreground, int background);
  void setColours(Colours colours) { setColours(colours.foreground, colours.background); }
  // row 1-25, column 1-80; drops a pending wrap.
  void moveTo(int row, int column);
  // One item each, with the fit check.
  void write(std::string_view text);
  void writeLine(std::string_view text);
  void writeNumber(long long number, bool endLine);
  // Pads with blanks up to the target column (no fit check).
  void tabTo(int column);
  std::uint8_t peekByte(int offset) const;
  void pokeByte(int offset, std::uint8_t byte);
  // Sends the frame, then sleeps until a key arrives (Hangup on SIGHUP or
  // SIGTERM). Every wait for input in the program goes through one of
  // these: a key only; a key, a mouse event or a paste; a key or a button
  // press, for the screens that go on at "any key" (a press counts only
  // when its click series began after the screen showed, so the late
  // clicks of a double or triple click never answer it; a paste never
  // does). Each press comes with the start of its click series: presses
  // of one button in one place, each within kDoublePressMs of the last.
  std::string waitKey();
  Input waitInput(SamePlace samePlace = onSameCell);
  void waitKeyOrPress();
  // Taken as a screen shows: a press counts there only when its click
  // series began after the mark.
  std::uint64_t pressMark() const { return presses_; }
  static bool beganAfter(const MouseEvent& press, std::uint64_t mark) {
    return press.seriesFirstPress > mark;
  }

  // Teletype output, as DOS standard output does it: bytes written one by
  // one without the fit check. What goes through DOS uses it: the command
  // interpreter's output, the error report, and the messages the start-up
  // scan and the launcher print before a key.
  void type(std::string_view text);
  void newline();

  // Sends the frame now (before a wait or a program run, and at the end).
  void present();

  // Where the hidden text cursor rests once a frame is shown: the bar's
  // first cell. clear() forgets it.
  void restCursorOn(int row, int column) {
    restRow_ = row;
    restColumn_ = column;
  }

  // Runs fn while the terminal belongs to another program.
  template <class F>
  void handOver(F&& fn) {
    present();
    host_.suspend(row_, column_);
    try {
      fn();
    } catch (...) {
      host_.resume();
      throw;
    }
    host_.resume();
  }

  int cursorRow() const { return row_; }
  int cursorColumn() const { return column_; }
  std::uint8_t attribute() const { return attribute_; }
  int foreground() const { return foreground_; }
  int background() const { return background_; }
  const CellBuffer& cells() const { return cells_; }
  Host& host() { return host_; }

  // Cell helpers for tests and diagnostics: row and column from 1.
  std::uint8_t charAt(int row, int column) const;
  std::uint8_t attrAt(int row, int column) const;
  // The characters of one row, columns 1-80.
  std::string rowText(int row) const;

 private:
  Input nextInput(SamePlace samePlace);
  void writeItem(std::string_view text);
  void putByte(std::uint8_t byte);
  void scrollUp();

  Host& host_;
  CellBuffer cells_{};
  int row_ = 1;
  int column_ = 1;  // 81 = pending wrap
  int foreground_ = 7;
  int background_ = 0;
  std::uint8_t attribute_ = 0x07;
  int restRow_ = 0;  // 0: where the frame leaves it
  int restColumn_ = 0;
  std::optional<MouseEvent> lastPress_;  // with the start of its series
  std::uint64_t presses_ = 0;            // button presses taken
};

// Number text of writeNumber: sign position, digits, one trailing blank.
std::string numberText(long long number);

}  // namespace mb
