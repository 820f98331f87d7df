#include "console/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>

#include "console/failure.h"

namespace mb {

namespace {

[[noreturn]] void failSignals(const char* what, int errorNumber) {
  throw Failure(std::string("cannot set up signal handling (") + what + "): " + std::strerror(errorNumber));
}

/*** what the handlers record ***/

std::atomic<int> gEndingSignal{0};
std::atomic<bool> gResized{false};
std::atomic<bool> gHandedOver{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
int gWakeRead = -1;
int gWakeWrite = -1;
bool gInstalled = false;

constexpr int kCaught[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGWINCH, SIGPIPE};
struct sigaction gPrevious[std::size(kCaught)];

extern "C" void onSignal(int signalNumber) {
  const int savedErrno = errno;
  if ((signalNumber == SIGINT || signalNumber == SIGQUIT) && gHandedOver.load()) return;
  if (signalNumber == SIGWINCH) {
    gResized.store(true);
  } else {
    int none = 0;
    gEndingSignal.compare_exchange_strong(none, signalNumber);
  }
  if (gWakeWrite >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(gWakeWrite, &byte, 1);
  }
  errno = savedErrno;
}

// A handler rather than SIG_IGN: writes to a dead terminal fail with EPIPE
// instead of killing us, and programs we start get the default back on exec.
extern "C" void onBrokenPipe(int) {}

void restoreCaught(std::size_t count) {
  // Putting back what sigaction itself handed us cannot fail.
  for (std::size_t i = 0; i < count; ++i) sigaction(kCaught[i], &gPrevious[i], nullptr);
}

}  // namespace

/*** the record-only handlers ***/

CaughtSignals::CaughtSignals() {
  if (gInstalled) throw std::logic_error("only one CaughtSignals at a time");
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) failSignals("pipe", errno);
  gEndingSignal.store(0);
  gResized.store(false);
  gHandedOver.store(false);
  gWakeRead = fds[0];
  gWakeWrite = fds[1];
  for (std::size_t i = 0; i < std::size(kCaught); ++i) {
    struct sigaction action {};
    action.sa_handler = kCaught[i] == SIGPIPE ? onBrokenPipe : onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(kCaught[i], &action, &gPrevious[i]) != 0) {
      const int error = errno;
      restoreCaught(i);
      close(gWakeRead);
      close(gWakeWrite);
      gWakeRead = gWakeWrite = -1;
      failSignals("sigaction", error);
    }
  }
  gInstalled = true;
}

CaughtSignals::~CaughtSignals() {
  restoreCaught(std::size(kCaught));
  close(gWakeRead);
  close(gWakeWrite);
  gWakeRead = gWakeWrite = -1;
  gHandedOver.store(false);
  gInstalled = false;
}

int CaughtSignals::wakeFd() const { return gWakeRead; }

void CaughtSignals::drain() const {
  char buffer[64];
  while (::read(gWakeRead, buffer, sizeof buffer) > 0) {
  }
}

int CaughtSignals::endingSignal() const { return gEndingSignal.load(); }

bool CaughtSignals::takeResize() const { return gResized.exchange(false); }

void CaughtSignals::setHandedOver(bool handedOver) const { gHandedOver.store(handedOver); }

/*** held while a command line runs ***/

HeldSignals::HeldSignals() {
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGHUP);
  sigaddset(&held, SIGTERM);
  if (const int error = pthread_sigmask(SIG_BLOCK, &held, &previous_); error != 0) {
    failSignals("pthread_sigmask", error);
  }
}

// Setting back a mask pthread_sigmask handed us cannot fail.
HeldSignals::~HeldSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

/*** left to the child while it runs ***/

SignalsLeftToChild::SignalsLeftToChild() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  if (sigaction(SIGINT, &ignore, &oldInterrupt_) != 0) failSignals("sigaction", errno);
  if (sigaction(SIGQUIT, &ignore, &oldQuit_) != 0) {
    const int error = errno;
    sigaction(SIGINT, &oldInterrupt_, nullptr);
    failSignals("sigaction", error);
  }
  if (sigaction(SIGCHLD, &byDefault, &oldChild_) != 0) {
    const int error = errno;
    sigaction(SIGQUIT, &oldQuit_, nullptr);
    sigaction(SIGINT, &oldInterrupt_, nullptr);
    failSignals("sigaction", error);
  }
}

// Putting back what sigaction itself handed us cannot fail.
SignalsLeftToChild::~SignalsLeftToChild() {
  sigaction(SIGCHLD, &oldChild_, nullptr);
  sigaction(SIGQUIT, &oldQuit_, nullptr);
  sigaction(SIGINT, &oldInterrupt_, nullptr);
}

void resetSignalsForChild() noexcept {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  // The few numbers the C library keeps for itself refuse; they need nothing.
  for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
    if (signalNumber == SIGKILL || signalNumber == SIGSTOP) continue;
    sigaction(signalNumber, &byDefault, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace mb
