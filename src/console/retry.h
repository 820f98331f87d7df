#pragma once
// A system call interrupted by a signal before it did anything is simply
// made again: the handlers only record the signal, and the loops that look
// at what they recorded run after the call.

#include <cerrno>
#include <utility>

namespace mb {

// Calls f until it returns anything but a failure (a negative result) with
// errno EINTR, and returns that result; errno is the call's own then.
template <class F>
auto retryOnInterrupt(F&& f) {
  for (;;) {
    auto result = f();
    if (!(result < 0 && errno == EINTR)) return result;
  }
}

}  // namespace mb
