#include "console/screen.h"

#include <cstdlib>

#include "console/failure.h"

namespace mb {

namespace {
constexpr std::uint8_t kBlank = 32;
// Rows 1-24 scroll; row 25 is outside the scrolling region.
constexpr int kLastScrollRow = 24;
}  // namespace

Screen::Screen(Host& host) : host_(host) {
  for (int i = 0; i < kBufferBytes; i += 2) {
    cells_[i] = kBlank;
    cells_[i + 1] = attribute_;
  }
}

void Screen::clear() {
  for (int i = 0; i < kBufferBytes; i += 2) {
    cells_[i] = kBlank;
    cells_[i + 1] = attribute_;
  }
  row_ = 1;
  column_ = 1;
  restRow_ = 0;
  restColumn_ = 0;
}

void Screen::setColours(int foreground, int background) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15) {
    throw Failure("Illegal function call");
  }
  foreground_ = foreground;
  background_ = background;
  attribute_ =
      static_cast<std::uint8_t>((foreground >= 16 ? 128 : 0) + (background % 8) * 16 + foreground % 16);
}

void Screen::moveTo(int row, int column) {
  if (row < 1 || row > kRows || column < 1 || column > kColumns) {
    throw Failure("Illegal function call");
  }
  row_ = row;
  column_ = column;
}

void Screen::write(std::string_view text) { writeItem(text); }

void Screen::writeLine(std::string_view text) {
  writeItem(text);
  newline();
}

void Screen::writeNumber(long long number, bool endLine) {
  writeItem(numberText(number));
  if (endLine) newline();
}

void Screen::tabTo(int column) {
  int target = column - 1;
  if (target < 0) target = 0;
  target %= kColumns;
  const int current = column_ - 1;
  int blanks = target - current;
  if (target < current) {
    newline();
    blanks = target;
  }
  for (int i = 0; i < blanks; ++i) putByte(kBlank);
}

std::uint8_t Screen::peekByte(int offset) const {
  if (offset < 0 || offset >= kBufferBytes) throw Failure("Illegal function call");
  return cells_[offset];
}

void Screen::pokeByte(int offset, std::uint8_t byte) {
  if (offset < 0 || offset >= kBufferBytes) throw Failure("Illegal function call");
  cells_[offset] = byte;
}

bool onSameCell(const MouseEvent& earlier, const MouseEvent& later) {
  return earlier.row == later.row && earlier.column == later.column;
}

// Every input passes here, whichever wait takes it, so that a series goes
// on from one screen to the next.
Input Screen::nextInput(SamePlace samePlace) {
  Input input = host_.waitInput();
  if (input.mouse && input.mouse->isButtonPress()) {
    MouseEvent& press = *input.mouse;
    const bool sameSeries = lastPress_ && lastPress_->button == press.button &&
                            samePlace(*lastPress_, press) && press.atMs - lastPress_->atMs <= kDoublePressMs;
    ++presses_;
    press.seriesFirstPress = sameSeries ? lastPress_->seriesFirstPress : presses_;
    lastPress_ = press;
  }
  return input;
}

std::string Screen::waitKey() {
  present();
  for (;;) {
    Input input = nextInput(onSameCell);
    if (input.isKey()) return std::move(input.key);
  }
}

Input Screen::waitInput(SamePlace samePlace) {
  present();
  return nextInput(samePlace);
}

// A press on the screen is an answer the player gave on purpose; the
// wheel, a release or a move of the mouse is not, and nor is a press beyond
// the screen (row 0) or of a click series begun before the screen showed
// (the second press of the double click that opened it). Under a notice in
// place of the screen, Esc goes on as any key does.
void Screen::waitKeyOrPress() {
  present();
  host_.escapeDoes("go on to the map list");
  const std::uint64_t shown = pressMark();
  for (;;) {
    const Input input = nextInput(onSameCell);
    if (input.isKey()) return;
    if (input.mouse && input.mouse->isButtonPress() && input.mouse->row > 0 &&
        beganAfter(*input.mouse, shown))
      return;
  }
}

void Screen::type(std::string_view text) {
  for (char c : text) putByte(static_cast<std::uint8_t>(c));
}

void Screen::present() {
  host_.restCursorOn(restRow_, restColumn_);
  host_.present(cells_, row_, column_);
}

std::uint8_t Screen::charAt(int row, int column) const { return cells_[cellOffset(row, column)]; }

std::uint8_t Screen::attrAt(int row, int column) const { return cells_[cellOffset(row, column) + 1]; }

std::string Screen::rowText(int row) const {
  std::string text;
  for (int c = 1; c <= kColumns; ++c) text.push_back(static_cast<char>(charAt(row, c)));
  return text;
}

// An item that does not fit in the rest of the line starts on the next one,
// unless it starts in column 1; then it is written from there and wraps.
void Screen::writeItem(std::string_view text) {
  const std::size_t used = static_cast<std::size_t>(column_ - 1);
  const std::size_t length = text.size();
  if (length > 0 && used != 0 && (length >= 256 || length > kColumns - used)) newline();
  for (char c : text) putByte(static_cast<std::uint8_t>(c));
}

void Screen::putByte(std::uint8_t byte) {
  if (column_ > kColumns) newline();
  const int offset = cellOffset(row_, column_);
  cells_[offset] = byte;
  cells_[offset + 1] = attribute_;
  ++column_;
}

// A cursor on row 25 counts as being on row 24, so a newline there scrolls
// the upper 24 rows and leaves row 25 alone.
void Screen::newline() {
  column_ = 1;
  if (row_ == kRows) row_ = kLastScrollRow;
  if (row_ == kLastScrollRow) {
    scrollUp();
  } else {
    ++row_;
  }
}

void Screen::scrollUp() {
  for (int i = 0; i < (kLastScrollRow - 1) * kRowBytes; ++i) cells_[i] = cells_[i + kRowBytes];
  for (int i = (kLastScrollRow - 1) * kRowBytes; i < kLastScrollRow * kRowBytes; i += 2) {
    cells_[i] = kBlank;
    cells_[i + 1] = attribute_;
  }
}

std::string numberText(long long number) {
  std::string text(1, number < 0 ? '-' : ' ');
  const unsigned long long magnitude =
      number < 0 ? 0ULL - static_cast<unsigned long long>(number) : static_cast<unsigned long long>(number);
  text += std::to_string(magnitude);
  text += ' ';
  return text;
}

}  // namespace mb
