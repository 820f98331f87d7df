#include "console/raw_mode.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "console/failure.h"
#include "console/retry.h"

namespace mb {

RawMode::RawMode(int fd) : fd_(fd) {
  haveSaved_ = tcgetattr(fd_, &saved_) == 0;
  enter();
}

// TCSANOW: draining could hang on a terminal that no longer reads. A
// failure here has nothing left to put right: the terminal is gone.
void RawMode::restore() {
  if (haveSaved_ && raw_) tcsetattr(fd_, TCSANOW, &saved_);
  raw_ = false;
}

void RawMode::enter() {
  if (!haveSaved_) return;
  termios raw = saved_;
  // Every key arrives as typed: no echo, no line editing, and Ctrl-C,
  // Ctrl-\, Ctrl-Z, Ctrl-S and Ctrl-Q are plain bytes.
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  // Reads follow a poll that said input is there; VMIN 1 then never blocks.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  const int result = retryOnInterrupt([&] { return tcsetattr(fd_, TCSANOW, &raw); });
  // A switch refused in part is undone: the terminal is as it was found.
  raw_ = true;
  int error = result != 0 ? errno : 0;
  // tcsetattr succeeds when any one change was made: read back the ones
  // the screen cannot do without.
  termios now{};
  if (error == 0 && tcgetattr(fd_, &now) != 0) error = errno;
  const tcflag_t needOff = ECHO | ICANON | ISIG;
  if (error == 0 && ((now.c_lflag & needOff) != 0 || (now.c_oflag & OPOST) != 0)) error = EINVAL;
  if (error != 0) {
    restore();
    throw Failure(std::string("cannot switch the terminal to raw mode: ") + std::strerror(error), error);
  }
}

}  // namespace mb
