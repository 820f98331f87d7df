// The program: the command line, the directory lock, then a terminal, the
// screen over it, DOS over the current directory, and the browser.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>

#include "app/browser.h"
#include "app/options.h"
#include "console/error_report.h"
#include "console/failure.h"
#include "console/terminal.h"
#include "console/terminal_kind.h"
#include "dos/directory_lock.h"
#include "dos/dos.h"
#include "dos/journal.h"
#include "dos/processes.h"

int main(int argc, char** argv) {
  mb::RunOptions run;
  if (const auto status = mb::handleArguments(argc, argv, std::cout, std::cerr, &run)) return *status;

  if (!mb::bothAreTerminals(STDIN_FILENO, STDOUT_FILENO)) {
    std::fputs("mapbrowser: needs a terminal\n", stderr);
    return 1;
  }

  const mb::TerminalKind kind = mb::terminalKindFromEnvironment();
  if (!kind.refusal.empty()) {
    std::fprintf(stderr, "mapbrowser: %s\n", kind.refusal.c_str());
    return 1;
  }

  // The game is watched, and a later start checks it, through /proc: one
  // that numbers processes otherwise would have another process taken for it.
  if (!mb::procIsThisNamespaces()) {
    std::fputs(
        "mapbrowser: /proc is missing here or shows another PID namespace's processes (a namespace made "
        "without a /proc of its own), so the game could not be watched; start mapbrowser where /proc is "
        "mounted for its namespace (unshare --mount-proc)\n",
        stderr);
    return 1;
  }

  // Held until the program ends, and by the game while it runs.
  const mb::DirectoryLock lock(".");
  if (lock.refused()) {
    std::fprintf(stderr, "mapbrowser: %s\n", lock.refusal().c_str());
    return 1;
  }
  // A journal the next steps could not act on safely, or a game an earlier
  // browser left running (perhaps seen through another mount, where the
  // lock is not shared), stops the start before the screen is taken.
  if (const std::optional<std::string> refusal = mb::journalRefusal(".")) {
    std::fprintf(stderr, "mapbrowser: %s\n", refusal->c_str());
    return 1;
  }

  try {
    mb::TerminalOptions options;
    options.colourMode = kind.colourMode;
    if (run.mouse) options.mouse = kind.mouse;
    options.bracketedPaste = kind.bracketedPaste;
    mb::Terminal terminal(STDIN_FILENO, STDOUT_FILENO, options);
    mb::Screen screen(terminal);
    try {
      mb::Dos dos(screen, ".");
      return mb::runBrowser(screen, dos);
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
