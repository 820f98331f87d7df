#pragma once
// The one error type of the program: any failing operation that cannot go
// on raises it with the error's text ("File not found", "Illegal function
// call", ...; inside DOS the text of its DosError, safekeeping/errors.h), and the
// top level turns it into the error report, or the interpreter into its
// message.

#include <stdexcept>
#include <string>

namespace mb {

class Failure : public std::runtime_error {
 public:
  // code: the host's error number behind it (a DOS error, raw mode), 0 for
  // the others.
  explicit Failure(const std::string& text, int code = 0) : std::runtime_error(text), code_(code) {}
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

// Raised out of a key wait once SIGHUP or SIGTERM has arrived: the top level
// runs the quit clean-up and leaves. Not a Failure: it must not be reported.
struct Hangup {
  int signalNumber = 0;
};

}  // namespace mb
