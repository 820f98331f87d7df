#pragma once
// A test's body run in a child process with a pseudo-terminal as its
// controlling terminal, as a player's shell has it: a session of its own
// (setsid) that took the terminal (TIOCSCTTY). The kernel lets a process
// type bytes back into its own terminal's input (TIOCSTI) and no other,
// unless it is privileged; in-process the test's terminal is never its own.
//
//   runOnControllingTerminal(pty.slave, [&] { ... EXPECT_EQ(...); ... });
//
// What the body's EXPECTs, ASSERTs and GTEST_SKIPs record is reported in the
// calling test, at the body's lines. The body may type on the other end of
// the pair and start threads; it must not fork.

#include <functional>

namespace mb::test {

struct ChildTerminal {
  // false: the child runs in the test's session, so the terminal is not
  // its own.
  bool controlling = true;
  // The child gives up CAP_SYS_ADMIN, so that typing into a terminal not
  // its own is refused for root too.
  bool unprivileged = false;
};

void runOnControllingTerminal(int terminal, const std::function<void()>& body, ChildTerminal how = {});

// Whether the kernel lets this process type into the terminal (which the
// bytes are then taken back from): false where TIOCSTI is refused, as on
// Linux with dev.tty.legacy_tiocsti=0 for a process without CAP_SYS_ADMIN.
bool mayTypeInto(int terminal);

}  // namespace mb::test
