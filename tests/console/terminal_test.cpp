// The terminal driven in-process over a pseudo-terminal pair: key waits,
// hang-ups and signals.

#include "console/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "console/failure.h"
#include "console/raw_mode.h"
#include "support/controlling_terminal.h"

namespace mb {
namespace {

using test::ChildTerminal;
using test::mayTypeInto;
using test::runOnControllingTerminal;

constexpr const char* kTypingBackRefused =
    "the kernel refuses to type keys back into the process's own terminal (TIOCSTI; "
    "dev.tty.legacy_tiocsti=0?), so the keys of a hand-over cannot reach the other program";

// Both ends of a pseudo-terminal; the test types on the master side.
struct PtyPair {
  int master = -1;
  int slave = -1;
  PtyPair() {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) ADD_FAILURE() << "openpty failed";
  }
  ~PtyPair() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  // As a window resize does it; the pseudo-terminal is nobody's controlling
  // terminal, so the signal is sent here.
  void resize(int rows, int columns) const {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
    raise(SIGWINCH);
  }
  // Modes without line editing, so that the program's side can see
  // unread bytes once the modes are back.
  void makeRaw() const {
    termios modes{};
    ASSERT_EQ(tcgetattr(slave, &modes), 0);
    cfmakeraw(&modes);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &modes), 0);
  }
  void type(const std::string& bytes) const {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Everything the terminal wrote so far.
  std::string output() const {
    std::string text;
    char buffer[8192];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 0) > 0) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }
};

TerminalOptions withoutSignals() {
  TerminalOptions options;
  options.handleSignals = false;
  return options;
}

TEST(Terminal, BothAreTerminals) {
  PtyPair pty;
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  EXPECT_TRUE(bothAreTerminals(pty.slave, pty.slave));
  EXPECT_FALSE(bothAreTerminals(pipeFds[0], pty.slave));
  EXPECT_FALSE(bothAreTerminals(pty.slave, pipeFds[1]));
  close(pipeFds[0]);
  close(pipeFds[1]);
}

// A key typed last ("z") comes next when nothing else is waiting.
TEST(Terminal, KeysComeInOrder) {
  PtyPair pty;
  Terminal terminal(pty.slave, pty.slave, withoutSignals());
  EXPECT_TRUE(terminal.interactive());
  pty.type("P\x1b[6~");
  EXPECT_EQ(terminal.waitKey(), "P");
  EXPECT_EQ(terminal.waitKey(), std::string("\0\x51", 2));
  pty.type("z");
  EXPECT_EQ(terminal.waitKey(), "z");
  // A sequence split across two reads is one key.
  pty.type("\x1b[");
  pty.type("B");
  EXPECT_EQ(terminal.waitKey(), std::string("\0\x50", 2));
}

TEST(Terminal, MouseEventsComeOnlyWhileAskedForAndOnTheScreensCells) {
  PtyPair pty;
  TerminalOptions options = withoutSignals();
  options.mouse = MouseReports::sgr;
  Terminal terminal(pty.slave, pty.slave, options);
  EXPECT_NE(pty.output().find("\x1b[?1000h\x1b[?1006h"), std::string::npos);

  pty.type("\x1b[<0;40;5M");
  const Input press = terminal.waitInput();
  ASSERT_TRUE(press.mouse.has_value());
  EXPECT_EQ(press.mouse->kind, MouseEvent::Kind::press);
  EXPECT_EQ(std::make_pair(press.mouse->row, press.mouse->column), std::make_pair(5, 40));
  // Off the screen's 80 columns a press points at no cell (row 0), a
  // release is dropped. waitKey skips the mouse.
  pty.type("\x1b[<0;81;5M\x1b[<0;81;5mx\x1b[<0;1;1My");
  const Input beyond = terminal.waitInput();
  ASSERT_TRUE(beyond.mouse.has_value());
  EXPECT_EQ(beyond.mouse->kind, MouseEvent::Kind::press);
  EXPECT_EQ(std::make_pair(beyond.mouse->row, beyond.mouse->column), std::make_pair(0, 0));
  EXPECT_EQ(terminal.waitInput(), Input::ofKey("x"));
  EXPECT_EQ(terminal.waitKey(), "y");

  // On 24 rows with row 25 in use the terminal shows screen rows 2-25.
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 80;
  ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &size), 0);
  CellBuffer cells{};
  for (int column = 1; column <= kScreenColumns; ++column) cells[cellOffset(25, column)] = 'Z';
  terminal.suspend(25, 1);
  terminal.resume();  // takes the new size
  terminal.present(cells, 25, 1);
  pty.output();
  pty.type("\x1b[<0;3;1M\x1b[<0;3;25Mz");
  const Input shifted = terminal.waitInput();
  ASSERT_TRUE(shifted.mouse.has_value());
  EXPECT_EQ(shifted.mouse->row, 2);
  const Input below = terminal.waitInput();
  ASSERT_TRUE(below.mouse.has_value());
  EXPECT_EQ(below.mouse->row, 0);
  EXPECT_EQ(terminal.waitInput(), Input::ofKey("z"));

  // Under the too-small notice the mouse is dropped as keys are; Esc still gets through.
  size.ws_row = 20;
  ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &size), 0);
  terminal.suspend(25, 1);
  terminal.resume();
  pty.type("\x1b[<0;3;3Mq\x1b");
  EXPECT_EQ(terminal.waitInput(), Input::ofKey("\x1b"));
  size.ws_row = 25;
  ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &size), 0);
  terminal.suspend(25, 1);
  terminal.resume();

  // The error report takes keys only: the mode goes off, late reports are dropped.
  terminal.endMouse();
  EXPECT_NE(pty.output().find("\x1b[?1006l\x1b[?1000l"), std::string::npos);
  pty.type("\x1b[<0;40;5Mk");
  EXPECT_EQ(terminal.waitInput(), Input::ofKey("k"));
  terminal.suspend(1, 1);
  terminal.resume();
  EXPECT_EQ(pty.output().find("\x1b[?1000h"), std::string::npos) << "on again after endMouse";
}

// However the guard goes (a normal end, an exception unwinding past it), the
// terminal gets the modes it had back; handed back meanwhile, it is raw again
// once taken.
TEST(RawMode, TheGuardPutsTheModesItFoundBack) {
  PtyPair pty;
  auto echoOn = [&] {
    termios modes{};
    EXPECT_EQ(tcgetattr(pty.slave, &modes), 0);
    return (modes.c_lflag & ECHO) != 0;
  };
  ASSERT_TRUE(echoOn());
  {
    RawMode raw(pty.slave);
    EXPECT_FALSE(echoOn());
    raw.restore();
    EXPECT_TRUE(echoOn());
    EXPECT_NO_THROW(raw.enter());
    EXPECT_FALSE(echoOn());
  }
  EXPECT_TRUE(echoOn());
  try {
    RawMode raw(pty.slave);
    throw std::runtime_error("unwound");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(echoOn());
}

TEST(Terminal, DiscardTypeAheadDropsQueuedAndUnreadKeys) {
  PtyPair pty;
  Terminal terminal(pty.slave, pty.slave, withoutSignals());
  pty.type("abc");
  EXPECT_EQ(terminal.waitKey(), "a");  // b and c are now queued
  pty.type("def");
  terminal.discardTypeAhead();
  pty.type("g");
  EXPECT_EQ(terminal.waitKey(), "g");
}

// Keys read before the terminal became too small were typed at a screen the
// user no longer sees: a Right then a P would move the bar and start a game
// when it grows back. They go with the keys typed under the notice.
TEST(Terminal, KeysQueuedWhenTheTerminalBecomesTooSmallAreDropped) {
  PtyPair pty;
  Terminal terminal(pty.slave, pty.slave);
  pty.type("a\x1b[Cp");
  EXPECT_EQ(terminal.waitKey(), "a");  // Right and P are now queued
  pty.output();
  pty.resize(20, 60);
  // Under the notice only Esc gets through: the q is dropped, and so are
  // the Right and the P that were waiting before it.
  pty.type("q\x1b");
  EXPECT_EQ(terminal.waitKey(), "\x1b");
  EXPECT_NE(pty.output().find("needs a terminal"), std::string::npos);
  pty.resize(25, 80);
  pty.type("z");
  EXPECT_EQ(terminal.waitKey(), "z");
}

// The release of a press (the double click that plays) sent before the
// mouse mode went off and not read yet would be keys to the program that
// gets the terminal. With no button down, keys typed ahead stay for it as
// they always did. The terminal is the program's own, as a player's is:
// only there may keys read meanwhile be typed back.
TEST(Terminal, HandOverLeavesTheProgramNoReleaseButTheKeysTypedAhead) {
  struct Case {
    MouseReports mouse;
    const char* read;    // typed and taken by the terminal first, up to the key "a"
    const char* unread;  // typed after it, not read before the hand-over
    bool stays;
  };
  for (const Case& c :
       {Case{.mouse = MouseReports::sgr, .read = "\x1b[<0;40;5Ma", .unread = "\x1b[<0;40;5m", .stays = false},
        Case{.mouse = MouseReports::older, .read = "\x1b[M 5%a", .unread = "\x1b[M#5%", .stays = false},
        Case{.mouse = MouseReports::sgr, .read = "\x1b[<0;40;5M\x1b[<0;40;5ma", .unread = "k", .stays = true},
        Case{.mouse = MouseReports::none, .read = "a", .unread = "k", .stays = true}}) {
    PtyPair pty;
    ASSERT_NO_FATAL_FAILURE(pty.makeRaw());
    runOnControllingTerminal(pty.slave, [&] {
      if (!mayTypeInto(pty.slave)) GTEST_SKIP() << kTypingBackRefused;
      TerminalOptions options = withoutSignals();
      options.mouse = c.mouse;
      Terminal terminal(pty.slave, pty.slave, options);
      pty.type(c.read);
      while (terminal.waitInput().key != "a") {
      }
      pty.type(c.unread);
      pollfd unread{pty.slave, POLLIN, 0};
      ASSERT_EQ(poll(&unread, 1, 5000), 1) << "the bytes typed arrive";
      terminal.suspend(1, 1);
      EXPECT_EQ(poll(&unread, 1, 0), c.stays ? 1 : 0) << c.unread;
      terminal.resume();
    });
    if (IsSkipped()) return;
  }
}

// On a slow link the release can still be on its way when the mode goes
// off: it is waited for, a while, so that it is read here.
TEST(Terminal, HandOverWaitsForTheReleaseOnItsWay) {
  PtyPair pty;
  ASSERT_NO_FATAL_FAILURE(pty.makeRaw());
  TerminalOptions options = withoutSignals();
  options.mouse = MouseReports::sgr;
  Terminal terminal(pty.slave, pty.slave, options);
  pty.type("\x1b[<0;40;5Ma");
  while (terminal.waitInput().key != "a") {
  }
  std::thread late([&] {
    poll(nullptr, 0, 100);
    pty.type("\x1b[<0;40;5m");
  });
  terminal.suspend(1, 1);
  late.join();
  pollfd unread{pty.slave, POLLIN, 0};
  EXPECT_EQ(poll(&unread, 1, 200), 0) << "the release is left to the other program";
  terminal.resume();
}

// Keys typed while the hand-over waits for the mouse to be quiet go on to
// the other program; a paste in that time is no keys, for it or for us.
TEST(Terminal, HandOverGivesTheProgramTheKeysTypedMeanwhileButNoPaste) {
  PtyPair pty;
  ASSERT_NO_FATAL_FAILURE(pty.makeRaw());
  runOnControllingTerminal(pty.slave, [&] {
    if (!mayTypeInto(pty.slave)) GTEST_SKIP() << kTypingBackRefused;
    TerminalOptions options = withoutSignals();
    options.mouse = MouseReports::sgr;
    options.bracketedPaste = true;
    Terminal terminal(pty.slave, pty.slave, options);
    pty.type("\x1b[<0;40;5M\x1b[<0;40;5ma");
    while (terminal.waitInput().key != "a") {
    }
    std::thread late([&] {
      poll(nullptr, 0, 50);
      pty.type("k\x1b[200~Pasted\r\nP\x1b[201~j");
    });
    terminal.suspend(1, 1);
    late.join();
    std::string left;
    char buffer[256];
    for (pollfd unread{pty.slave, POLLIN, 0}; poll(&unread, 1, 100) == 1;) {
      const ssize_t n = read(pty.slave, buffer, sizeof buffer);
      if (n <= 0) break;
      left.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(left, "kj");
    terminal.resume();
  });
}

// Where the kernel will not have keys typed back (a terminal not the
// process's own here; dev.tty.legacy_tiocsti=0 for a player), the keys read
// while the mouse settles are dropped: none is half handed over, none is
// left for the page, and the hand-over goes on. The button stays down until
// the keys are in, so the wait is sure to read them.
TEST(Terminal, HandOverWhereKeysCannotBeTypedBackDropsThemAndGoesOn) {
  PtyPair pty;
  ASSERT_NO_FATAL_FAILURE(pty.makeRaw());
  runOnControllingTerminal(
      pty.slave,
      [&] {
        if (mayTypeInto(pty.slave))
          GTEST_SKIP() << "typing into a terminal not the process's own is allowed here";
        TerminalOptions options = withoutSignals();
        options.mouse = MouseReports::sgr;
        Terminal terminal(pty.slave, pty.slave, options);
        pty.type("\x1b[<0;40;5Ma");
        while (terminal.waitInput().key != "a") {
        }
        pty.type("kP\x1b[<0;40;5m");
        terminal.suspend(1, 1);
        pollfd unread{pty.slave, POLLIN, 0};
        EXPECT_EQ(poll(&unread, 1, 100), 0) << "keys handed over after all, or left unread";
        terminal.resume();
        pty.type("z");
        EXPECT_EQ(terminal.waitKey(), "z");
      },
      ChildTerminal{.controlling = false, .unprivileged = true});
}

TEST(Terminal, ClosedTerminalIsAHangupEveryTime) {
  PtyPair pty;
  Terminal terminal(pty.slave, pty.slave, withoutSignals());
  close(pty.master);
  pty.master = -1;
  for (int i = 0; i < 2; ++i) {
    try {
      terminal.waitKey();
      ADD_FAILURE() << "no hang-up";
    } catch (const Hangup& hangup) {
      EXPECT_EQ(hangup.signalNumber, SIGHUP);
    }
  }
  EXPECT_THROW(terminal.waitKey(), Hangup);
  // Output to the dead terminal is ignored; the clean-up still runs.
  CellBuffer cells{};
  terminal.present(cells, 1, 1);
  terminal.finish(1, 1);
}

TEST(Terminal, TerminationSignalIsHeldWhileHandedOver) {
  PtyPair pty;
  Terminal terminal(pty.slave, pty.slave);
  terminal.suspend(1, 1);
  raise(SIGTERM);  // only recorded: the other program's run goes on
  terminal.resume();
  try {
    terminal.waitKey();
    ADD_FAILURE() << "no hang-up";
  } catch (const Hangup& hangup) {
    EXPECT_EQ(hangup.signalNumber, SIGTERM);
  }
  EXPECT_THROW(terminal.waitKey(), Hangup);
}

// Ctrl-C or Ctrl-\ typed while another program has the terminal is that
// program's; once the terminal is back, SIGINT ends the wait again.
TEST(Terminal, KeyboardInterruptWhileHandedOverIsIgnored) {
  PtyPair pty;
  Terminal terminal(pty.slave, pty.slave);
  terminal.suspend(1, 1);
  raise(SIGINT);
  raise(SIGQUIT);
  terminal.resume();
  pty.type("k");
  EXPECT_EQ(terminal.waitKey(), "k");
  raise(SIGINT);
  try {
    terminal.waitKey();
    ADD_FAILURE() << "no hang-up";
  } catch (const Hangup& hangup) {
    EXPECT_EQ(hangup.signalNumber, SIGINT);
  }
}

TEST(Terminal, FrameOnlyWhenSomethingChanged) {
  PtyPair pty;
  Terminal terminal(pty.slave, pty.slave, withoutSignals());
  CellBuffer cells{};
  for (std::size_t i = 0; i < cells.size(); i += 2) {
    cells[i] = ' ';
    cells[i + 1] = 0x07;
  }
  pty.output();
  terminal.present(cells, 1, 1);
  EXPECT_FALSE(pty.output().empty()) << "first frame paints everything";
  terminal.present(cells, 3, 4);
  EXPECT_EQ(pty.output(), "");
  cells[0] = 'A';
  terminal.present(cells, 1, 2);
  const std::string frame = pty.output();
  EXPECT_NE(frame.find('A'), std::string::npos);
  EXPECT_LT(frame.size(), 40u);
}

}  // namespace
}  // namespace mb
