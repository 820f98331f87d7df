// A terminal that takes the raw-mode switch only in part: the start fails,
// and the terminal is left as it was. A program of its own, as it replaces
// tcgetattr for everything linked into it.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "console/failure.h"
#include "console/terminal.h"

namespace {
// From the second call on, echo reads back as still on, as from a terminal
// that ignored that part of the switch.
int gCalls = 0;
}  // namespace

extern "C" int tcgetattr(int fd, termios* modes) {
  using Real = int (*)(int, termios*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "tcgetattr"));
  const int result = real(fd, modes);
  if (result == 0 && ++gCalls > 1) modes->c_lflag |= ECHO;
  return result;
}

namespace mb {
namespace {

TEST(RawModeRefused, StartFailsAndTheModesAreBack) {
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  TerminalOptions options;
  options.handleSignals = false;
  EXPECT_THROW(Terminal(slave, slave, options), Failure);
  termios now{};
  gCalls = -1000;  // the real modes, unchanged
  ASSERT_EQ(tcgetattr(slave, &now), 0);
  EXPECT_NE(now.c_lflag & ICANON, 0u);
  EXPECT_NE(now.c_oflag & OPOST, 0u);
  close(master);
  close(slave);
}

}  // namespace
}  // namespace mb
