#pragma once
// A signal's disposition set for one scope, the one before put back on every
// way out (an ASSERT that returns early included).

#include <signal.h>

namespace mb::test {

class ScopedSignal {
 public:
  // handler: a function, SIG_IGN or SIG_DFL; nothing blocked while it runs.
  ScopedSignal(int signalNumber, void (*handler)(int)) : signalNumber_(signalNumber) {
    struct sigaction now {};
    now.sa_handler = handler;
    sigemptyset(&now.sa_mask);
    sigaction(signalNumber_, &now, &previous_);
  }
  ~ScopedSignal() { sigaction(signalNumber_, &previous_, nullptr); }
  ScopedSignal(const ScopedSignal&) = delete;
  ScopedSignal& operator=(const ScopedSignal&) = delete;

 private:
  int signalNumber_;
  struct sigaction previous_ {};
};

}  // namespace mb::test
