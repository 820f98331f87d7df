#pragma once
// How failures travel, but for DOS's own errors (DosResult, safekeeping/errors.h):
// the one exception family, for what ends the run; the refusal to start;
// and the result of a call to the host.
//
// Failure is the one error type: any failing operation that cannot go on
// raises it with the error's text ("File not found", "Illegal function
// call", ...; inside DOS the text of its DosError), and the top level turns
// it into the error report, or the interpreter into its message.

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace mb {

// What ends the run, raised: a Failure, reported, or a Hangup, not. The
// one exception family, so that nothing else is thrown to stop the program.
class EndOfRun : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Failure : public EndOfRun {
 public:
  // code: the host's error number behind it (a DOS error, raw mode), 0 for
  // the others.
  explicit Failure(const std::string& text, int code = 0) : EndOfRun(text), code_(code) {}
  std::string text() const { return what(); }
  int code() const { return code_; }

 private:
  int code_;
};

// Why the program will not start here (the terminal, the directory, the
// journal): told on standard error before the screen is taken. A start-up
// check answers std::optional<Refusal>, empty when the start may go on.
struct Refusal {
  std::string text;
};

// Raised out of a key wait once SIGHUP or SIGTERM has arrived, or the
// terminal is gone: the top level runs the quit clean-up and leaves. Not a
// Failure: nobody is left to read a report, so it must not be one.
class Hangup : public EndOfRun {
 public:
  explicit Hangup(int signal) : EndOfRun("the terminal hung up"), signalNumber(signal) {}
  int signalNumber = 0;
};

// The errno a host call failed with, to build a failed HostResult from.
struct HostError {
  int code = 0;
};

// What a call to the host (a file, a directory, /proc) gives its caller:
// the value, or the errno that stopped it (ENOENT for a name that is not
// there). The opposite sense of DosResult, which is empty when the step was
// done: here ok() is the success, and the reason travels with the result
// rather than in errno.
template <typename T>
class [[nodiscard]] HostResult {
 public:
  HostResult(T value) : value_(std::move(value)) {}
  HostResult(HostError error) : error_(error.code) {}

  bool ok() const { return value_.has_value(); }
  // The value; only when ok() (std::bad_optional_access otherwise).
  const T& value() const& { return value_.value(); }
  T& value() & { return value_.value(); }
  T&& value() && { return std::move(value_).value(); }
  T valueOr(T fallback) const& { return value_.value_or(std::move(fallback)); }
  // The errno when it failed, 0 when ok().
  int error() const { return error_; }
  // The value, or nothing, for code that keeps what it saw beside the
  // chance that nothing was there (a record, a comparison); the errno is no
  // longer asked then.
  const std::optional<T>& asOptional() const& { return value_; }

 private:
  std::optional<T> value_;
  int error_ = 0;
};

}  // namespace mb
