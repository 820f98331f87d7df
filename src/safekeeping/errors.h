#pragma once
// The one way a step inside DOS fails: a DOS error, the host's error number
// with the text DOS shows for it. A step whose caller decides returns it as
// a value (nothing when the step was done); one that cannot go on raises it
// as the Failure, which carries its text to the message or the error report.

#include <optional>
#include <string>

namespace mb {

// What was being done when the error came: creating a file (ENOSPC then
// means the directory has no room), or any other step.
enum class FileStep { Open, Create, Write };

struct DosError {
  int code = 0;      // the errno it came from
  std::string text;  // "File not found", "Disk full", ...
  bool operator==(const DosError&) const = default;
};

// What a step that may fail gives its caller: nothing when it was done,
// else its error. It cannot be dropped unseen: a caller that ignores one
// is told so at compile time.
class [[nodiscard]] DosResult : public std::optional<DosError> {
 public:
  using std::optional<DosError>::optional;
};

// The DOS error for an errno value met at that step.
DosError dosError(int errorNumber, FileStep step);

// Raises the error as the Failure.
[[noreturn]] void raise(const DosError& error);
[[noreturn]] void throwDosError(int errorNumber, FileStep step);

}  // namespace mb
