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

struct sigaction actionOf(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  return action;
}

[[noreturn]] void failSignals(const char* what, int errorNumber) {
  throw Failure(std::string("cannot set up signal handling (") + what + "): " + std::strerror(errorNumber));
}

/*** what the handlers record ***/

std::atomic<int> gEndingSignal{0};
std::atomic<bool> gResized{false};
std::atomic<bool> gStopped{false};
std::atomic<bool> gContinued{false};
std::atomic<bool> gHandedOver{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
int gWakeRead = -1;
int gWakeWrite = -1;
pid_t gOwnPid = 0;
bool gInstalled = false;

// Default action: end the program. SIGINT and SIGQUIT come first, as they
// are the two not held during a command line.
constexpr int kEndingFixed[] = {
    SIGINT,    SIGQUIT, SIGHUP,    SIGTERM, SIGPIPE, SIGXFSZ, SIGUSR1,
    SIGUSR2,   SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
constexpr std::size_t kNotHeld = 2;
constexpr int kOtherCaught[] = {SIGWINCH, SIGTSTP, SIGCONT};

// The real-time range is only known at run time.
template <typename Visit>
void forEachEnding(std::size_t skip, Visit visit) {
  for (std::size_t i = skip; i < std::size(kEndingFixed); ++i) visit(kEndingFixed[i]);
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) visit(signalNumber);
}

template <typename Visit>
void forEachCaught(Visit visit) {
  forEachEnding(0, visit);
  for (const int signalNumber : kOtherCaught) visit(signalNumber);
}

struct sigaction gPrevious[NSIG];
bool gReplaced[NSIG];

// A SIGPIPE or SIGXFSZ the kernel sends for one of our own writes names us
// as the sender; that write fails with EPIPE or EFBIG, which says more.
bool provokedByOwnWrite(int signalNumber, const siginfo_t* info) {
  return (signalNumber == SIGPIPE || signalNumber == SIGXFSZ) && info != nullptr &&
         info->si_code == SI_USER && info->si_pid == gOwnPid;
}

extern "C" void onSignal(int signalNumber, siginfo_t* info, void*) {
  const int savedErrno = errno;
  if ((signalNumber == SIGINT || signalNumber == SIGQUIT) && gHandedOver.load()) return;
  if (provokedByOwnWrite(signalNumber, info)) return;
  if (signalNumber == SIGWINCH) {
    gResized.store(true);
  } else if (signalNumber == SIGTSTP) {
    gStopped.store(true);
  } else if (signalNumber == SIGCONT) {
    gContinued.store(true);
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

// Putting back what sigaction itself handed us cannot fail.
void restoreCaught() {
  for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
    if (gReplaced[signalNumber]) sigaction(signalNumber, &gPrevious[signalNumber], nullptr);
    gReplaced[signalNumber] = false;
  }
}

}  // namespace

/*** the record-only handlers ***/

CaughtSignals::CaughtSignals() {
  if (gInstalled) throw std::logic_error("only one CaughtSignals at a time");
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) failSignals("pipe", errno);
  gEndingSignal.store(0);
  gResized.store(false);
  gStopped.store(false);
  gContinued.store(false);
  gHandedOver.store(false);
  gWakeRead = fds[0];
  gWakeWrite = fds[1];
  gOwnPid = getpid();
  int error = 0;
  forEachCaught([&](int signalNumber) {
    if (error != 0) return;
    struct sigaction action {};
    action.sa_sigaction = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    if (sigaction(signalNumber, &action, &gPrevious[signalNumber]) != 0) {
      error = errno;
    } else {
      gReplaced[signalNumber] = true;
    }
  });
  if (error != 0) {
    restoreCaught();
    close(gWakeRead);
    close(gWakeWrite);
    gWakeRead = gWakeWrite = -1;
    failSignals("sigaction", error);
  }
  gInstalled = true;
}

CaughtSignals::~CaughtSignals() {
  restoreCaught();
  close(gWakeRead);
  close(gWakeWrite);
  gWakeRead = gWakeWrite = -1;
  gHandedOver.store(false);
  gInstalled = false;
}

int CaughtSignals::wakeFd() const { return gWakeRead; }

void CaughtSignals::drain() {
  char buffer[64];
  while (::read(gWakeRead, buffer, sizeof buffer) > 0) {
  }
}

int CaughtSignals::endingSignal() const { return gEndingSignal.load(); }

bool CaughtSignals::takeResize() { return gResized.exchange(false); }

bool CaughtSignals::takeStop() { return gStopped.exchange(false); }

bool CaughtSignals::takeContinued() { return gContinued.exchange(false); }

void CaughtSignals::setHandedOver(bool handedOver) { gHandedOver.store(handedOver); }

// Re-raised at its default, so that the shell sees a stopped job. In an
// orphaned process group the kernel drops it and we simply go on.
void CaughtSignals::stopAsByDefault() {
  const struct sigaction byDefault = actionOf(SIG_DFL);
  struct sigaction handler {};
  sigaction(SIGTSTP, &byDefault, &handler);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigset_t previous;
  pthread_sigmask(SIG_UNBLOCK, &stop, &previous);
  raise(SIGTSTP);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  sigaction(SIGTSTP, &handler, nullptr);
}

/*** held while a command line runs ***/

HeldSignals::HeldSignals() {
  sigset_t held;
  sigemptyset(&held);
  forEachEnding(kNotHeld, [&](int signalNumber) { sigaddset(&held, signalNumber); });
  if (const int error = pthread_sigmask(SIG_BLOCK, &held, &previous_); error != 0) {
    failSignals("pthread_sigmask", error);
  }
}

// Setting back a mask pthread_sigmask handed us cannot fail.
HeldSignals::~HeldSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

/*** left to the child while it runs ***/

namespace {

// Ignored (the keys are the child's), or at the default.
struct LeftToChild {
  int signalNumber;
  bool ignored;
};
constexpr LeftToChild kLeftToChild[] = {{SIGINT, true}, {SIGQUIT, true}, {SIGTSTP, false}, {SIGCHLD, false}};

}  // namespace

SignalsLeftToChild::SignalsLeftToChild() {
  static_assert(std::size(kLeftToChild) == std::size(decltype(previous_){}));
  for (std::size_t i = 0; i < std::size(kLeftToChild); ++i) {
    const struct sigaction action = actionOf(kLeftToChild[i].ignored ? SIG_IGN : SIG_DFL);
    if (sigaction(kLeftToChild[i].signalNumber, &action, &previous_[i]) != 0) {
      const int error = errno;
      while (i-- > 0) sigaction(kLeftToChild[i].signalNumber, &previous_[i], nullptr);
      failSignals("sigaction", error);
    }
  }
}

// Putting back what sigaction itself handed us cannot fail.
SignalsLeftToChild::~SignalsLeftToChild() {
  for (std::size_t i = std::size(kLeftToChild); i-- > 0;) {
    sigaction(kLeftToChild[i].signalNumber, &previous_[i], nullptr);
  }
}

void resetSignalsForChild() noexcept {
  const struct sigaction byDefault = actionOf(SIG_DFL);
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
