#pragma once
// The real display and keyboard: a Linux terminal in raw mode that shows the
// 80x25 cell buffer in its top-left corner (24 of its rows on a terminal of
// 24 rows) and turns what it sends into key strings. Works over descriptors handed in, so tests can drive it
// on a pseudo-terminal.

#include <termios.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/host.h"
#include "console/key_decoder.h"
#include "console/raw_mode.h"
#include "console/renderer.h"
#include "console/signals.h"
#include "console/terminal_frame.h"

namespace mb {

struct TerminalOptions {
  ColourMode colourMode = ColourMode::ansi16;
  Erase erase = Erase::rows;
  // Whether, and in which form, the terminal is asked to report the mouse
  // while it shows the screen.
  MouseReports mouse = MouseReports::none;
  // Whether the terminal is asked to mark pastes (bracketed paste) while it
  // shows the screen, so that a paste is never read as keys.
  bool bracketedPaste = false;
  // Catch signals as console/signals.h says (only one Terminal at a time
  // may do so). Tests that drive a Terminal in-process may turn it off.
  bool handleSignals = true;
};

bool bothAreTerminals(int inFd, int outFd);

// The smallest terminal the screen is shown on. One row short of the screen
// is enough: row 25 is blank on every page, and when it is not, the 24 rows
// that end with the output position are shown.
inline constexpr int kMinimumTerminalRows = kScreenRows - 1;
inline constexpr int kMinimumTerminalColumns = kScreenColumns;

// The notice shown instead of the screen on a terminal that is too small.
inline constexpr const char* kTooSmallNotice =
    "mapbrowser needs a terminal of at least 80 columns and 24 rows";
// Its last sentence: under the notice only Esc gets through, and it does
// what it does on the screen behind the notice.
std::string tooSmallWayOut(std::string_view escapeDoes);

class Terminal : public Host {
 public:
  static constexpr int kRows = kScreenRows;
  static constexpr int kColumns = kScreenColumns;

  // Puts the terminal into raw mode, clears it and hides the text cursor.
  // Raises a Failure when raw mode cannot be had.
  Terminal(int inFd, int outFd, TerminalOptions options = {});
  ~Terminal() override;  // finish() at the last output position
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void present(const CellBuffer& cells, int row, int column) override;
  Input waitInput() override;
  void discardTypeAhead() override;
  void pause(int milliseconds) override;
  bool interactive() const override { return interactive_; }
  void suspend(int row, int column) override;
  void resume() override;
  void endMouse() override;
  void finish(int row, int column) override;
  std::int64_t nowMs() const override;
  void restCursorOn(int row, int column) override;
  void escapeDoes(std::string_view action) override;

 private:
  // Whose the terminal is: ours in raw mode, another program's or the
  // shell's for a while, or nobody's once finished.
  enum class Mode { raw, handedOver, finished };
  // What the terminal is asked to report of the mouse: nothing now, button
  // events, or nothing for the rest of the run (endMouse()).
  enum class MouseMode { off, reporting, ended };
  enum class PasteMarks { off, on };
  // Bytes read are keys; or also held, while a hand-over waits for the
  // mouse to be quiet, so that keys among them can be given back to the
  // terminal for the game; or the input hung up: every wait is a Hangup.
  enum class InputState { reading, holding, hungUp };
  // Once a write fails the terminal is gone; the program still runs its
  // clean-up, with nothing more sent.
  enum class OutputState { open, gone };
  // Below 80x24 a notice shows in place of the screen.
  enum class Fit { fits, tooSmall };

  void send(const std::string& bytes);
  void sendFrame(std::string bytes);
  void checkPending();
  void readInput(int timeoutMs);
  void takeBytes(std::int64_t waitedMs);
  void takeInputs(std::vector<Input> inputs);
  bool placeOnScreen(MouseEvent& event) const;
  void reportMouse(bool on);
  void markPastes(bool on);
  void inputModes(bool on);
  void waitForQuietMouse();
  void checkSize();
  void repaint();
  void takeBack();
  void takeBackAndRepaint();
  void stopForShell();
  void showCursorAt(int row, int column);

  int inFd_;
  int outFd_;
  TerminalOptions options_;
  const bool interactive_;
  Mode mode_ = Mode::raw;
  MouseMode mouse_ = MouseMode::off;
  PasteMarks pasteMarks_ = PasteMarks::off;
  InputState input_ = InputState::reading;
  OutputState output_ = OutputState::open;
  Fit fit_ = Fit::fits;
  std::optional<CaughtSignals> signals_;  // set when options_.handleSignals
  // Made after the signals are caught; put back as the terminal is left.
  std::optional<RawMode> rawMode_;

  KeyDecoder decoder_;
  std::deque<Input> inputs_;
  bool buttonDown_ = false;  // a button press reported, its release not yet
  // The last mouse report read (used or not).
  std::optional<std::int64_t> lastReportMs_;
  std::string heldBytes_;  // while InputState::holding
  // Since when the terminal has been waited on with nothing read (unset
  // while the program is busy between waits).
  std::optional<std::int64_t> quietSinceMs_;
  // Where the hidden cursor rests after a frame (row 0: nowhere chosen).
  int restRow_ = 0;
  int restColumn_ = 0;
  std::string escapeDoes_ = "quit";  // for the notice: what Esc does now

  // The last picture the program asked for, kept to repaint after a
  // resize, and what the terminal shows of it.
  TerminalFrame frame_;
  int lastRow_ = 1;
  int lastColumn_ = 1;
  Erase eraseHere() const;

  int terminalRows_ = kRows;  // the last size seen
  int terminalColumns_ = kColumns;
};

}  // namespace mb
