#pragma once
// Every signal rule of the program, in one place.
//
//   signal     browser on its screens        during a command line    while a child program runs
//   ---------  ----------------------------  -----------------------  ---------------------------
//   SIGHUP     recorded; the next key wait   held until the line,     held here; the child has
//   SIGTERM    ends the run (quit clean-up   batch and all, has run   its own default
//   SIGUSR1/2  runs, terminal restored,
//   SIGALRM    exit status 128+sig)
//   SIGVTALRM
//   SIGPROF
//   SIGXCPU
//   SIGIO
//   SIGPWR
//   SIGSTKFLT
//   SIGRTMIN..
//   SIGRTMAX
//   SIGPIPE    as SIGTERM when sent by       as SIGHUP                as SIGHUP
//   SIGXFSZ    another process; when one of
//              our own writes provokes it
//              (dead pipe, file too big) it
//              is dropped and the write's
//              error says what went wrong
//   SIGINT     as SIGTERM; in raw mode       as on the left (not      ignored here: Ctrl-C and
//   SIGQUIT    Ctrl-C is a key, not a        held)                    Ctrl-backslash are the
//              signal                                                 child's
//   SIGTSTP    recorded; the next key wait   as on the left           default: we stop with the
//              restores the terminal, then                            child, the terminal as
//              stops as by default                                    suspend() left it for it
//   SIGCONT    recorded; the next key wait   as on the left           recorded; resume() takes
//              takes raw mode again and                               the terminal back anyway
//              repaints the whole screen
//   SIGWINCH   recorded; the next frame or   as on the left           recorded; repaint on return
//              key wait repaints
//   SIGCHLD    left alone                    left alone               default, so the child can
//                                                                     be waited for
//   SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS: left at their default. They
//   come from a fault in this process, and nothing is cleaned up from a crashed state.
//   SIGTTIN, SIGTTOU, SIGURG: left at their default (stop, stop, nothing).
//
// The handlers only record (atomics and a byte on a self-pipe); the key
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

  // What the handlers record is the process's, not the object's: the calls
  // that take from it or change it are not const.

  // Readable after a signal was recorded; drain() empties it.
  int wakeFd() const;
  void drain();

  // The first signal recorded that ends the run (see the table), or 0.
  int endingSignal() const;
  // Whether SIGWINCH, SIGTSTP or SIGCONT arrived since the last call.
  bool takeResize();
  bool takeStop();
  bool takeContinued();

  // While another program has the terminal, a Ctrl-C or Ctrl-\ typed there
  // reaches us too; it is meant for that program and is not recorded.
  void setHandedOver(bool handedOver);

  // Stops the program as SIGTSTP's default would, and returns once it is
  // continued, the handler back in place. Call with the terminal restored.
  void stopAsByDefault();
};

// Every signal that ends the run except SIGINT and SIGQUIT waits while the
// object lives (a whole command line, batch and all, so that a game's
// renames are always undone); they arrive when it ends. Raises a Failure
// when the mask cannot be changed.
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
// child's), SIGTSTP at its default so that we stop with the child and the
// shell gets the terminal back, SIGCHLD at its default so the child can be
// waited for. The previous dispositions come back on every way out. Raises a
// Failure when they cannot be set.
class SignalsLeftToChild {
 public:
  SignalsLeftToChild();
  ~SignalsLeftToChild();
  SignalsLeftToChild(const SignalsLeftToChild&) = delete;
  SignalsLeftToChild& operator=(const SignalsLeftToChild&) = delete;

 private:
  // SIGINT, SIGQUIT, SIGTSTP, SIGCHLD, as they were.
  struct sigaction previous_[4]{};
};

// In a child before it runs the program: every signal at its default and none
// blocked. Async-signal-safe.
void resetSignalsForChild() noexcept;

}  // namespace mb
