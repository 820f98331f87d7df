#pragma once
// The command line. The browser itself takes no arguments; only --help and
// --version are understood, so that a player can ask what the program is
// without starting it (which would rename files in the current directory).

#include <optional>
#include <ostream>
#include <string>

namespace mb {

// Exit status for a command line the program does not understand.
inline constexpr int kUsageErrorStatus = 2;

std::string usageText();
std::string versionText();

// nullopt: no arguments, run the browser. Otherwise the exit status, after
// the usage or version on out, or a message on err. Touches no file.
std::optional<int> handleArguments(int argc, const char* const* argv, std::ostream& out,
                                   std::ostream& err);

inline std::optional<int> handleArguments(int argc, char** argv, std::ostream& out,
                                          std::ostream& err) {
  return handleArguments(argc, const_cast<const char* const*>(argv), out, err);
}

}  // namespace mb
