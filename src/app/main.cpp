// The program: the command line, the directory lock, then a terminal, the
// screen over it, DOS over the current directory, and the browser.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "app/browser.h"
#include "app/options.h"
#include "console/error_report.h"
#include "console/failure.h"
#include "console/terminal.h"
#include "console/terminal_kind.h"
#include "dos/dos.h"
#include "safekeeping/directory_lock.h"
#include "safekeeping/journal.h"
#include "safekeeping/processes.h"

namespace {

std::optional<mb::Refusal> needsTerminals() {
  if (mb::bothAreTerminals(STDIN_FILENO, STDOUT_FILENO)) return std::nullopt;
  return mb::Refusal{"needs a terminal"};
}

// The game is watched, and a later start checks it, through /proc: one
// that numbers processes otherwise would have another process taken for it.
std::optional<mb::Refusal> ownProc() {
  if (mb::procIsThisNamespaces()) return std::nullopt;
  return mb::Refusal{
      "/proc is missing here or shows another PID namespace's processes (a namespace made without a /proc "
      "of its own), so the game could not be watched; start mapbrowser where /proc is mounted for its "
      "namespace (unshare --mount-proc)"};
}

// The start's refusals, in order, each told the same way before the screen
// is taken; on the way it learns the terminal's kind and takes the lock. A
// journal the next steps could not act on safely, or a game an earlier
// browser left running (perhaps seen through another mount, where the lock
// is not shared), stops it after the lock.
std::optional<mb::Refusal> firstRefusal(mb::TerminalKind& kind, std::optional<mb::DirectoryLock>& lock) {
  const std::function<std::optional<mb::Refusal>()> startChecks[] = {
      needsTerminals,
      [&] {
        kind = mb::terminalKindFromEnvironment();
        return kind.refusal;
      },
      ownProc,
      [&] {
        lock.emplace(".");
        return lock->refusal();
      },
      [] { return mb::journalRefusal("."); },
  };
  for (const auto& check : startChecks) {
    if (std::optional<mb::Refusal> refusal = check()) return refusal;
  }
  return std::nullopt;
}

// The terminal, the screen over it, DOS over the current directory, and
// the browser; whatever escapes them ends here with the terminal restored.
int browse(const mb::TerminalKind& kind, const mb::RunOptions& run) {
  try {
    mb::TerminalOptions options;
    options.colourMode = kind.colourMode;
    options.erase = kind.erase;
    if (run.mouse) options.mouse = kind.mouse;
    options.bracketedPaste = kind.bracketedPaste;
    mb::Terminal terminal(STDIN_FILENO, STDOUT_FILENO, options);
    mb::Screen screen(terminal);
    try {
      mb::Dos dos(screen, ".");
      return mb::runBrowser(screen, dos, run.start);
    } catch (const mb::Failure& failure) {
      mb::reportError(screen, failure);
      return 0;
    }
  } catch (const std::exception& error) {
    // Raised before the screen existed or outside any screen: the terminal
    // has been restored by now, so a plain message is read.
    std::fprintf(stderr, "mapbrowser: %s\n", error.what());
    return 1;
  } catch (...) {
    // Anything else that got this far: catching it here still unwinds the
    // terminal's destructor, so the shell gets its terminal back rather
    // than a raw one left by an abort.
    std::fputs("mapbrowser: stopped by an unexpected error; the terminal has been restored\n", stderr);
    return 1;
  }
}

// The command line's answer, written to the standard descriptors once it is
// known. Without arguments there is nothing to answer and no stream is made:
// the runtime's std::cout would set up all its standard streams and the
// locale at start, a cost the first page of a small directory would wait on.
mb::ArgumentsOutcome readArguments(int argc, char** argv) {
  if (argc <= 1) return {};
  std::ostringstream out;
  std::ostringstream err;
  mb::ArgumentsOutcome outcome = mb::handleArguments(argc, argv, out, err);
  const std::string outText = out.str();
  const std::string errText = err.str();
  std::fwrite(outText.data(), 1, outText.size(), stdout);
  std::fflush(stdout);
  std::fwrite(errText.data(), 1, errText.size(), stderr);
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  const mb::ArgumentsOutcome arguments = readArguments(argc, argv);
  if (arguments.exitStatus) return *arguments.exitStatus;
  mb::TerminalKind kind;
  // Held until the program ends, and by the game while it runs.
  std::optional<mb::DirectoryLock> lock;
  if (const std::optional<mb::Refusal> refusal = firstRefusal(kind, lock)) {
    std::fprintf(stderr, "mapbrowser: %s\n", refusal->text.c_str());
    return 1;
  }
  return browse(kind, arguments.run);
}
