#pragma once
// Every signal rule of the program, in one place.
//
//   signal    browser on its screens       during a command line     while a child program runs
//   --------  ---------------------------  -----------------------  ----------------------------
//   SIGHUP    recorded; the next key wait  held until the line,     held here; the child has its
//   SIGTERM   ends the run (quit clean-up  batch and all, has run   own default
//             runs, exit status 128+sig)
//   SIGINT    recorded, as SIGHUP; in raw  as on the left           ignored here: Ctrl-C and
//   SIGQUIT   mode Ctrl-C is a key, not a                           Ctrl-backslash are the child's
//             signal
//   SIGWINCH  recorded; the next frame or  as on the left           recorded; repaint on return
//             key wait repaints
//   SIGPIPE   a handler that does nothing: as on the left           as on the left
//             writes to a dead terminal
//             fail instead of killing us
//   SIGCHLD   left alone                   left alone               default, so the child can be
//                                                                   waited for
//
// The handlers only record (an atomic and a byte on a self-pipe); the key
// wait polls the pipe and does the work. A child starts with every signal at
// its default and nothing blocked.

#include <signal.h>

namespace mb {

// The record-only handlers and the self-pipe, installed for the object's
// life; only one at a time. Raises a Failure when they cannot be installed.
class CaughtSignals {
 public:
  CaughtSignals();
  ~CaughtSignals();  // the previous dispositions back, the pipe closed
  CaughtSignals(const CaughtSignals&) = delete;
  CaughtSignals& operator=(const CaughtSignals&) = delete;

  // Readable after a signal was recorded; drain() empties it.
  int wakeFd() const;
  void drain() const;

  // The first SIGHUP, SIGTERM, SIGINT or SIGQUIT recorded, or 0.
  int endingSignal() const;
  // Whether SIGWINCH arrived since the last call.
  bool takeResize() const;

  // While another program has the terminal, a Ctrl-C or Ctrl-\ typed there
  // reaches us too; it is meant for that program and is not recorded.
  void setHandedOver(bool handedOver) const;
};

// SIGHUP and SIGTERM wait while the object lives (a whole command line,
// batch and all, so that a game's renames are always undone); they arrive
// when it ends. Raises a Failure when the mask cannot be changed.
class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t previous_{};
};

// While a child program runs: SIGINT and SIGQUIT ignored here (they are the
// child's), SIGCHLD at its default so the child can be waited for. The
// previous dispositions come back on every way out. Raises a Failure when
// they cannot be set.
class SignalsLeftToChild {
 public:
  SignalsLeftToChild();
  ~SignalsLeftToChild();
  SignalsLeftToChild(const SignalsLeftToChild&) = delete;
  SignalsLeftToChild& operator=(const SignalsLeftToChild&) = delete;

 private:
  struct sigaction oldInterrupt_ {};
  struct sigaction oldQuit_ {};
  struct sigaction oldChild_ {};
};

// In a forked child before exec: every signal at its default and none
// blocked. Async-signal-safe.
void resetSignalsForChild() noexcept;

}  // namespace mb
