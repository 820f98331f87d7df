#pragma once
// The DOS error texts for host errors.

#include <string>

namespace mb {

// What was being done when the error came: creating a file (ENOSPC then
// means the directory has no room), or any other step.
enum class FileStep { Open, Create, Write };

// The DOS error text for an errno value.
std::string dosErrorText(int errorNumber, FileStep step);

// Raises the Failure for an errno value.
[[noreturn]] void throwDosError(int errorNumber, FileStep step);

}  // namespace mb
