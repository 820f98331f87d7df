#include "console/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "console/cp437.h"
#include "console/escapes.h"
#include "console/failure.h"
#include "console/retry.h"
#include "console/signals.h"

namespace mb {

namespace {

// A hand-over after the mouse was used waits until no report has come for
// this long: longer than a click series can last between two presses, so
// that its release and the late presses of a slow triple click are read
// here, with some room for a link that delays reports unevenly. It waits
// no longer than the second figure in all.
constexpr std::int64_t kMouseQuietMs = kDoublePressMs + 100;
constexpr std::int64_t kQuietWaitMs = 1500;

std::int64_t clockMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

using escapes::cursorForward;
using escapes::cursorTo;
using escapes::kClear;
using escapes::kHideCursor;
using escapes::kResetColours;
using escapes::kShowCursor;
using escapes::kTerminalState;

// The notice for a terminal below 80x24, broken at blanks to fit its width.
std::string noticeBytes(int rows, int columns, std::string_view escapeDoes) {
  const std::string text = std::string(kTooSmallNotice) + " (this one has " + std::to_string(columns) +
                           " columns and " + std::to_string(rows) + " rows). " + tooSmallWayOut(escapeDoes);
  const std::size_t width = columns > 0 ? static_cast<std::size_t>(columns) : 80;
  std::string out(kClear);
  std::size_t lineLength = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::size_t wordLength = end - start;
    if (lineLength > 0 && lineLength + 1 + wordLength > width) {
      out += "\r\n";
      lineLength = 0;
    } else if (lineLength > 0) {
      out += ' ';
      ++lineLength;
    }
    out.append(text, start, wordLength);
    lineLength += wordLength;
    start = end + 1;
  }
  return out;
}

// The screen's rows from..to as plain text cut to the terminal's width, for
// a terminal too small for the picture: the last output stays readable. The
// terminal's cursor ends on the last row.
std::string plainRows(const CellBuffer& cells, int fromRow, int toRow, int columns) {
  std::string out;
  for (int row = fromRow; row <= toRow; ++row) {
    if (row > fromRow) out += "\r\n";
    int last = std::min(columns, kScreenColumns);
    while (last > 0 && cells[static_cast<std::size_t>(cellOffset(row, last))] == ' ') --last;
    for (int column = 1; column <= last; ++column) {
      out += cp437ToUtf8(cells[static_cast<std::size_t>(cellOffset(row, column))]);
    }
  }
  return out;
}

}  // namespace

std::string tooSmallWayOut(std::string_view escapeDoes) {
  return "Make it larger to go on, or press Esc to " + std::string(escapeDoes) + ".";
}

/*** whether there is a terminal ***/

bool bothAreTerminals(int inFd, int outFd) { return isatty(inFd) == 1 && isatty(outFd) == 1; }

/*** set-up and teardown ***/

Terminal::Terminal(int inFd, int outFd, TerminalOptions options)
    : inFd_(inFd), outFd_(outFd), options_(options), interactive_(bothAreTerminals(inFd, outFd)) {
  if (options_.handleSignals) signals_.emplace();
  rawMode_.emplace(inFd_);
  send(std::string(kClear) + std::string(kHideCursor));
  inputModes(true);
  checkSize();
}

Terminal::~Terminal() { finish(lastRow_, lastColumn_); }

void Terminal::send(const std::string& bytes) {
  std::size_t done = 0;
  while (output_ == OutputState::open && done < bytes.size()) {
    const ssize_t n =
        retryOnInterrupt([&] { return ::write(outFd_, bytes.data() + done, bytes.size() - done); });
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{outFd_, POLLOUT, 0};
      ::poll(&p, 1, 1000);
    } else {
      // The terminal is gone; the program still runs its clean-up.
      output_ = OutputState::gone;
    }
  }
}

// The cursor where the program's next output would go; a pending wrap
// (column 81) puts it at the start of the next row.
void Terminal::showCursorAt(int row, int column) {
  std::string bytes;
  const bool wrapPending = column > kColumns;
  if (fit_ == Fit::tooSmall) {
    // In place of the notice, the rows up to the output position that fit,
    // and the cursor at that position (a pending wrap needs one more row).
    const int lastRow = std::clamp(row, 1, kRows);
    const int shownRows = std::max(1, terminalRows_ - (wrapPending ? 1 : 0));
    const int firstRow = std::max(1, lastRow - shownRows + 1);
    bytes = kClear;
    if (frame_.haveWanted()) bytes += plainRows(frame_.wanted(), firstRow, lastRow, terminalColumns_);
    if (wrapPending) {
      bytes += "\r\n";
    } else {
      bytes += '\r';
      const int toColumn = std::clamp(column, 1, terminalColumns_);
      if (toColumn > 1) bytes += cursorForward(toColumn - 1);
    }
  } else {
    const ShownRows shown = frame_.shown();
    const int terminalRow = std::max(1, row - shown.first + 1) + (wrapPending ? 1 : 0);
    const int toColumn = wrapPending ? 1 : std::max(column, 1);
    if (terminalRow > shown.count) {
      // Below the terminal's last row (row 25 on 24 rows, or a wrap off the
      // bottom): the terminal scrolls up into blank rows, as the screen would.
      bytes = std::string(kResetColours) + cursorTo(shown.count, 1);
      for (int n = shown.count; n < terminalRow; ++n) bytes += "\r\n";
      if (toColumn > 1) bytes += cursorForward(toColumn - 1);
      frame_.forget();
    } else {
      bytes = cursorTo(terminalRow, toColumn);
    }
  }
  send(bytes + std::string(kResetColours) + std::string(kShowCursor));
}

// The one place the terminal's mouse mode changes: button events (1000),
// in the SGR form (1006) where the terminal's entry says it sends that. It
// is on only while the terminal shows our screen.
void Terminal::reportMouse(bool on) {
  if (mouse_ == MouseMode::ended) return;
  const bool wanted = on && options_.mouse != MouseReports::none;
  if (wanted == (mouse_ == MouseMode::reporting)) return;
  const bool sgr = options_.mouse == MouseReports::sgr;
  if (wanted) {
    send(std::string(sgr ? escapes::kSgrMouseOn : escapes::kMouseOn));
  } else {
    send(std::string(sgr ? escapes::kSgrMouseOff : escapes::kMouseOff));
  }
  mouse_ = wanted ? MouseMode::reporting : MouseMode::off;
  buttonDown_ = false;  // a release to come is no longer reported
}

// Bracketed paste (2004): a paste comes marked, and is never keys.
void Terminal::markPastes(bool on) {
  const bool wanted = on && options_.bracketedPaste;
  if (wanted == (pasteMarks_ == PasteMarks::on)) return;
  send(std::string(wanted ? escapes::kPasteMarksOn : escapes::kPasteMarksOff));
  pasteMarks_ = wanted ? PasteMarks::on : PasteMarks::off;
}

// Both modes are on exactly while the terminal shows our screen.
void Terminal::inputModes(bool on) {
  reportMouse(on);
  markPastes(on);
}

std::int64_t Terminal::nowMs() const { return clockMs(); }

void Terminal::restCursorOn(int row, int column) {
  restRow_ = row;
  restColumn_ = column;
}

void Terminal::endMouse() {
  reportMouse(false);
  mouse_ = MouseMode::ended;
}

void Terminal::finish(int row, int column) {
  if (mode_ == Mode::finished) return;
  if (mode_ == Mode::raw) {
    inputModes(false);
    showCursorAt(row, column);
    rawMode_->restore();
  }
  mode_ = Mode::finished;
}

void Terminal::suspend(int row, int column) {
  if (mode_ != Mode::raw) return;
  lastRow_ = row;
  lastColumn_ = column;
  waitForQuietMouse();
  const bool stillDown = mouse_ == MouseMode::reporting && buttonDown_;
  inputModes(false);
  if (stillDown) tcflush(inFd_, TCIFLUSH);
  showCursorAt(row, column);
  rawMode_->restore();
  mode_ = Mode::handedOver;
  if (signals_) signals_->setHandedOver(true);
}

// The release of the press that ends the page (the double click that plays)
// and the late presses of a triple click would be keys to the other
// program: after a mouse report they are waited for, with the mode still
// on, until the mouse has been quiet a while, and dropped. Keys read
// meanwhile are handed back to the terminal's input for the game (where
// the system allows it); keys not read yet stay where they are.
void Terminal::waitForQuietMouse() {
  if (mouse_ != MouseMode::reporting || !lastReportMs_ || clockMs() - *lastReportMs_ >= kMouseQuietMs) return;
  input_ = InputState::holding;
  heldBytes_.clear();
  for (const std::int64_t untilMs = clockMs() + kQuietWaitMs; input_ != InputState::hungUp;) {
    const std::int64_t now = clockMs();
    const std::int64_t quietLeftMs = *lastReportMs_ + kMouseQuietMs - now;
    if ((quietLeftMs <= 0 && !buttonDown_) || now >= untilMs) break;
    readInput(static_cast<int>(std::clamp<std::int64_t>(quietLeftMs, 1, untilMs - now)));
  }
  if (input_ == InputState::holding) input_ = InputState::reading;
  std::string keys;
  for (std::string_view rest = heldBytes_; !rest.empty();) {
    const KeyMatch match = matchKey(rest);
    std::size_t length = match.needMore ? rest.size() : match.lengthBytes;
    if (match.pasteStart) {
      // A paste is no keys for the game either (its marks would be Esc):
      // dropped up to its end mark, or whole when that has not come.
      const std::size_t end = rest.find(kPasteEnd, length);
      length = end == std::string_view::npos ? rest.size() : end + kPasteEnd.size();
    } else if (!match.mouseReport) {
      keys.append(rest.substr(0, length));
    }
    rest.remove_prefix(length);
  }
  heldBytes_.clear();
  inputs_.clear();
  decoder_ = KeyDecoder{};
  // Refused on a terminal that is not ours, and on every one where
  // dev.tty.legacy_tiocsti=0 (without CAP_SYS_ADMIN): then the keys are
  // dropped, as the manual says, and the hand-over goes on.
  for (char c : keys) {
    if (ioctl(inFd_, TIOCSTI, &c) != 0) break;
  }
}

void Terminal::resume() {
  if (mode_ != Mode::handedOver) return;
  if (signals_) {
    signals_->setHandedOver(false);
    // A stop taken together with the other program needs nothing more.
    signals_->takeContinued();
  }
  takeBack();
}

// Raw mode again after another program or the shell had the terminal.
void Terminal::takeBack() {
  try {
    rawMode_->enter();
  } catch (const Failure& failure) {
    // The screen cannot be shown on a terminal left in line mode. Say so
    // there and end the run as when the terminal goes away, so that the
    // quit clean-up still runs.
    send(std::string("\r\nmapbrowser: cannot switch the terminal back to raw mode: ") +
         std::strerror(failure.code()) + "\r\n");
    mode_ = Mode::finished;
    input_ = InputState::hungUp;
    return;
  }
  mode_ = Mode::raw;
  // Keys typed while the other program ran were meant for it, not for the
  // screen coming back.
  discardTypeAhead();
  send(std::string(kTerminalState) + std::string(kHideCursor));
  // The state sent has switched every mouse mode and paste marks off.
  if (mouse_ == MouseMode::reporting) mouse_ = MouseMode::off;
  pasteMarks_ = PasteMarks::off;
  inputModes(true);
  // The other program drew over the terminal and may have resized it.
  frame_.forget();
  checkSize();
}

// SIGTSTP: the shell gets the terminal as it was before we started, the
// cursor where our output stands; once continued, the whole screen again.
void Terminal::stopForShell() {
  const bool wasRaw = mode_ == Mode::raw;
  if (wasRaw) {
    inputModes(false);
    showCursorAt(lastRow_, lastColumn_);
    rawMode_->restore();
  }
  signals_->stopAsByDefault();
  signals_->takeContinued();
  if (wasRaw) takeBackAndRepaint();
}

// SIGCONT without our own stop (SIGSTOP from outside): the shell may have
// put its own modes on the terminal and drawn over it.
void Terminal::takeBackAndRepaint() {
  takeBack();
  if (mode_ == Mode::raw) repaint();
}

/*** size ***/

void Terminal::checkSize() {
  winsize size{};
  bool small = false;
  terminalRows_ = kRows;
  terminalColumns_ = kColumns;
  if (ioctl(outFd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    terminalRows_ = size.ws_row;
    terminalColumns_ = size.ws_col;
    small = size.ws_col < kMinimumTerminalColumns || size.ws_row < kMinimumTerminalRows;
  }
  frame_.placeOn(terminalRows_, lastRow_);
  if (small) {
    send(noticeBytes(size.ws_row, size.ws_col, escapeDoes_));
    frame_.forget();
    // Keys not taken yet would act on a screen the user no longer sees.
    if (fit_ == Fit::fits) inputs_.clear();
  }
  fit_ = small ? Fit::tooSmall : Fit::fits;
}

// Everything again: after a resize the terminal may have moved or dropped
// cells.
void Terminal::repaint() {
  frame_.forget();
  if (fit_ == Fit::tooSmall || !frame_.haveWanted()) return;
  sendFrame(frame_.update(options_.colourMode, terminalRows_, lastRow_, eraseHere()));
}

/*** frames ***/

// One erase of the whole terminal would colour what lies beyond the 80x25
// cells of a larger window too; there each row's 80 columns are erased.
Erase Terminal::eraseHere() const {
  if (options_.erase == Erase::screen && (terminalColumns_ > kColumns || terminalRows_ > kRows))
    return Erase::rows;
  return options_.erase;
}

void Terminal::present(const CellBuffer& cells, int row, int column) {
  frame_.want(cells);
  lastRow_ = row;
  lastColumn_ = column;
  if (mode_ != Mode::raw) return;
  if (signals_ && signals_->takeResize()) {
    checkSize();
    repaint();
    return;
  }
  if (fit_ == Fit::tooSmall) return;
  sendFrame(frame_.update(options_.colourMode, terminalRows_, row, eraseHere()));
}

// Tools that follow the cursor find the bar where the frame changed it.
void Terminal::sendFrame(std::string bytes) {
  const ShownRows shown = frame_.shown();
  if (!bytes.empty() && restRow_ >= shown.first && restRow_ < shown.first + shown.count) {
    bytes += escapes::cursorTo(restRow_ - shown.first + 1, restColumn_);
  }
  send(bytes);
}

/*** keys ***/

// Throws once a signal that ends the run is recorded; stops for the shell
// on SIGTSTP; repaints after a resize or a continue.
void Terminal::checkPending() {
  if (signals_) {
    const int signalNumber = signals_->endingSignal();
    if (signalNumber != 0) throw Hangup{signalNumber};
    if (signals_->takeStop()) stopForShell();
    if (signals_->takeContinued() && mode_ == Mode::raw) takeBackAndRepaint();
    if (signals_->takeResize() && mode_ == Mode::raw) {
      checkSize();
      repaint();
    }
  }
  if (input_ == InputState::hungUp) throw Hangup{SIGHUP};
}

// waitedMs: how long the wait that found the bytes had lasted (0 when they
// were there already), which tells an unmarked paste from keys typed ahead.
void Terminal::takeBytes(std::int64_t waitedMs) {
  char buffer[4096];
  const ssize_t n = ::read(inFd_, buffer, sizeof buffer);
  if (n > 0 && input_ == InputState::holding) heldBytes_.append(buffer, static_cast<std::size_t>(n));
  if (n > 0) {
    quietSinceMs_.reset();
    takeInputs(decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(n)), clockMs(), waitedMs));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    // End of input or EIO: the terminal went away.
    input_ = InputState::hungUp;
  }
}

// One poll (timeoutMs -1 = until something happens), then whatever it found.
void Terminal::readInput(int timeoutMs) {
  pollfd fds[2] = {{inFd_, POLLIN, 0}, {signals_ ? signals_->wakeFd() : -1, POLLIN, 0}};
  const nfds_t count = signals_ ? 2 : 1;
  // A signal that wakes the poll (a resize, screen's own commands) does not
  // end the quiet: it lasts from the first poll with nothing to read.
  if (!quietSinceMs_) quietSinceMs_ = clockMs();
  const int ready = ::poll(fds, count, timeoutMs);
  if (ready < 0 && errno != EINTR) input_ = InputState::hungUp;
  if (ready > 0) {
    if (count == 2 && (fds[1].revents & POLLIN) != 0) signals_->drain();
    if ((fds[0].revents & POLLIN) != 0) {
      takeBytes(clockMs() - *quietSinceMs_);
    } else if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      input_ = InputState::hungUp;
    }
  }
  takeInputs(decoder_.tick(clockMs()));
}

// Keys typed while the notice shows are typed blind: a P would start a game.
// Esc alone gets through, so that the notice is not a trap: it quits the
// page, and wherever else it counts it only goes back. The mouse would
// point at a screen that is not shown: all of it is dropped. So is a report
// the terminal sends when we did not ask for one (one under way as the mode
// went off, or a mode another program left on).
void Terminal::takeInputs(std::vector<Input> inputs) {
  for (auto& input : inputs) {
    if (input.mouse) {
      MouseEvent& event = *input.mouse;
      lastReportMs_ = event.atMs;
      if (event.isButtonPress()) buttonDown_ = true;
      if (event.kind == MouseEvent::Kind::release) buttonDown_ = false;
      if (mouse_ != MouseMode::reporting || fit_ == Fit::tooSmall) continue;
      if (!placeOnScreen(event)) {
        // The wheel pages wherever it turns in a window larger than the
        // screen; a press off the screen points at nothing, but is a press
        // between two others (at row 0, as no cell is).
        if (event.kind != MouseEvent::Kind::wheelUp && event.kind != MouseEvent::Kind::wheelDown &&
            event.kind != MouseEvent::Kind::press)
          continue;
        event.row = 0;
        event.column = 0;
      }
    } else if (fit_ == Fit::tooSmall && input.key != "\x1b") {
      continue;
    }
    inputs_.push_back(std::move(input));
  }
}

// From the terminal's cell to the screen's: on a terminal one row short the
// rows shown may start at screen row 2. False for a cell off the screen.
bool Terminal::placeOnScreen(MouseEvent& event) const {
  const ShownRows shown = frame_.shown();
  if (event.row < 1 || event.row > shown.count || event.column < 1 || event.column > kColumns) return false;
  event.row += shown.first - 1;
  return true;
}

Input Terminal::waitInput() {
  for (;;) {
    checkPending();
    if (!inputs_.empty()) {
      Input input = std::move(inputs_.front());
      inputs_.pop_front();
      // What the caller does with it is a busy step: bytes that come
      // meanwhile are typed ahead.
      quietSinceMs_.reset();
      return input;
    }
    // Sleeps until input or a signal; a pending lone ESC sets a timeout.
    readInput(decoder_.msUntilDecision(clockMs()));
  }
}

void Terminal::discardTypeAhead() {
  tcflush(inFd_, TCIFLUSH);
  inputs_.clear();
  decoder_ = KeyDecoder{};
}

void Terminal::pause(int milliseconds) { ::poll(nullptr, 0, milliseconds); }

void Terminal::escapeDoes(std::string_view action) {
  if (action == escapeDoes_) return;
  escapeDoes_ = action;
  // The notice showing says it at once.
  if (fit_ == Fit::tooSmall && mode_ == Mode::raw) checkSize();
}

}  // namespace mb
