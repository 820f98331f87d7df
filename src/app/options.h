#pragma once
// The command line: --help and --version, so that a player can ask what the
// program is without starting it (which would rename files in the current
// directory), the game's directory, for menu entries and aliases, and
// --no-mouse.

#include <optional>
#include <ostream>
#include <string>

#include "catalogue/browser_state.h"

namespace mb {

// Exit status for a command line the program does not understand.
inline constexpr int kUsageErrorStatus = 2;

std::string usageText();
std::string versionText();

// What the command line asks of a run of the browser.
struct RunOptions {
  bool mouse = true;  // --no-mouse: the terminal keeps the mouse for its own selection
  // --last, --select NAME, --order newest|largest|name
  StartChoices start{};
};

// What the command line comes to: no exit status means run the browser, in
// the directory given, which is the current directory by then, with the
// options asked. Otherwise the exit status, after the usage or version on
// out, or a message on err. Touches no file.
struct ArgumentsOutcome {
  std::optional<int> exitStatus;
  RunOptions run;
};

ArgumentsOutcome handleArguments(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

inline ArgumentsOutcome handleArguments(int argc, char** argv, std::ostream& out, std::ostream& err) {
  return handleArguments(argc, const_cast<const char* const*>(argv), out, err);
}

}  // namespace mb
