/*
 * Turns the command line into either an exit status or the settings for a run. handleArguments
 * gives exitStatusOf an outcome to fill: one pass moves the run options into RunOptions wherever
 * they stand, and what is left has to be nothing, a lone --help or --version, or one directory.
 * That directory is entered here, so the process's working directory has already changed when an
 * outcome without a status comes back. Text goes to the two streams passed in, so the caller
 * decides where it is written.
 */
#include "app/options.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "browser/page_keys.h"

#ifndef MB_VERSION
// Stands in when the build defines no version; versionText() appends it to a std::string, so a
// definition has to be something like a quoted literal.
#define MB_VERSION "unknown"
#endif

namespace mb {

std::string usageText() {
  return "Usage: mapbrowser [--no-mouse] [--last | --select NAME] [--order ORDER] [DIR]\n"
         "       mapbrowser --help | --version\n"
         "\n"
         "A full-screen browser for the game's level maps (*.map). Start it in\n"
         "the game's directory, or give that directory as DIR, in a terminal of\n"
         "at least 80x24, and pick a map to play.\n"
         "\n"
         "Options:\n"
         "  DIR                   the game's directory (default: the current one)\n"
         "  --no-mouse            leave the mouse to the terminal, for selecting text\n"
         "                        (most terminals also select with Shift held)\n"
         "  --last                start with the bar on the map last played in DIR\n"
         "  --select NAME         start with the bar on the map NAME (its DOS name\n"
         "                        or its real name, in any letter case)\n"
         "  --order ORDER         show the maps newest first (newest), largest first\n"
         "                        (largest) or by DOS name (name, the default)\n"
         "  --help                show this text\n"
         "  --version             show the version\n"
         "\n"
         "Keys:\n" +
         keysUsageText() +
         "\n"
         "Mouse, on terminals whose terminfo entry says they report it:\n"
         "  click a name          move the highlight bar there\n"
         "  click it again        play that map (within half a second)\n"
         "  wheel                 previous / next page\n"
         "  click [F1] for Help   key summary\n"
         "\n"
         "While it runs, newboard.map is hidden as newboard.vok and the list of\n"
         "maps is kept in dirlist.vok; on quit the list is deleted and\n"
         "newboard.map gets its name back. Playing a map writes psrunmap.bat,\n"
         "which swaps the map in as LEV1.map for the game and swaps the names\n"
         "back afterwards; the game starts only if LEV1.map is that map. The map\n"
         "last played in each directory is kept in $XDG_STATE_HOME/mapbrowser\n"
         "(~/.local/state/mapbrowser), never in the game's directory.\n"
         "See mapbrowser(6).\n";
}

std::string versionText() { return std::string("mapbrowser ") + MB_VERSION + "\n"; }

namespace {

// Everything after this is relative to the game's directory, as when the
// program is started there; PWD follows, for the game and DOSBox.
std::optional<int> enterDirectory(const std::string& directory, std::ostream& err) {
  // An empty DIR fails here too: chdir("") gives ENOENT, so it is refused with status 2 rather
  // than taken for the current directory.
  if (chdir(directory.c_str()) != 0) {
    err << "mapbrowser: cannot start in '" << directory << "': " << std::strerror(errno) << '\n';
    return kUsageErrorStatus;
  }
  // With a null buffer and size 0 getcwd allocates the result, hence the free; setenv has copied
  // it by then. If getcwd fails, PWD keeps its old value and the start goes on.
  if (char* here = getcwd(nullptr, 0)) {
    setenv("PWD", here, 1);
    std::free(here);
  }
  return std::nullopt;
}

// A usage error: the message, then where to read more.
int usageError(std::ostream& err, std::string_view message) {
  err << "mapbrowser: " << message << '\n' << "Try 'mapbrowser --help' for more information.\n";
  return kUsageErrorStatus;
}

// The value of an option that takes one: "--option=value", or the next
// argument (which i then passes).
std::optional<std::string_view> optionValue(std::string_view argument, std::string_view option, int& i,
                                            int argc, const char* const* argv) {
  // isOption has matched the argument already, so one longer than the option has '=' next, and the
  // + 1 steps over it. "--select=" thus gives an empty value, not a missing one.
  if (argument.size() > option.size()) return argument.substr(option.size() + 1);
  if (i + 1 >= argc || argv[i + 1] == nullptr) return std::nullopt;
  // The next argument is taken whatever it looks like: "--select --last" asks for a map named
  // --last. Advancing i keeps the caller's loop from reading the value again as an argument.
  return std::string_view(argv[++i]);
}

bool isOption(std::string_view argument, std::string_view option) {
  // The index is in range: an argument that starts with the option without being equal to it is at
  // least one character longer. "--selected" has 'e' there, so it is not taken for --select.
  return argument == option || (argument.starts_with(option) && argument[option.size()] == '=');
}

// The exit status the command line ends with, if it ends the program; the
// options it asks of a run go into run.
std::optional<int> exitStatusOf(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                                RunOptions& run) {
  // The run's options may stand anywhere; the rest is read as if they were
  // not there.
  std::vector<std::string_view> arguments;
  bool last = false;
  bool select = false;
  // A bad run option returns from inside this loop, before --help is looked at: "--help --order=x"
  // gives the --order message and status 2, not the usage.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i] != nullptr ? argv[i] : "";
    if (argument == "--no-mouse") {
      run.mouse = false;
    } else if (argument == "--last") {
      last = true;
    } else if (isOption(argument, "--select")) {
      const std::optional<std::string_view> name = optionValue(argument, "--select", i, argc, argv);
      if (!name || name->empty()) return usageError(err, "--select needs the name of a map");
      select = true;
      run.start.name = std::string(*name);
    } else if (isOption(argument, "--order")) {
      const std::optional<std::string_view> word = optionValue(argument, "--order", i, argc, argv);
      // A missing value and an unknown word both end up as no order; the message quotes the word
      // only if there was one.
      const std::optional<MapOrder> order = word ? mapOrderNamed(*word) : std::nullopt;
      if (!order) {
        return usageError(err, "--order takes newest, largest or name" +
                                   (word ? ", not '" + std::string(*word) + "'" : std::string()));
      }
      run.start.order = *order;
    } else {
      arguments.push_back(argument);
    }
  }
  // Tested after the loop, so it does not matter which of the two came first. Repeating --select
  // or --order is accepted, and the last value wins.
  if (last && select) return usageError(err, "--last and --select cannot be used together");
  if (last) run.start.bar = StartChoices::Bar::lastPlayed;
  if (select) run.start.bar = StartChoices::Bar::named;
  if (arguments.empty()) return std::nullopt;
  const std::string_view first = arguments.front();
  if (arguments.size() == 1 && first == "--help") {
    out << usageText();
    return 0;
  }
  if (arguments.size() == 1 && first == "--version") {
    out << versionText();
    return 0;
  }
  // Only reached when other arguments follow, as in "--help games"; the lone forms have returned
  // above.
  if (first == "--help" || first == "--version") {
    err << "mapbrowser: " << first << " takes no further arguments\n";
  } else if (!first.empty() && first.front() == '-') {
    err << "mapbrowser: unknown option '" << first << "'\n";
  } else if (arguments.size() == 1) {
    return enterDirectory(std::string(first), err);
  } else {
    // The count leaves out run options and their values, so "--no-mouse a b" reports 2. Only the
    // first argument is tested for a dash, so "games --foo" is also told this.
    err << "mapbrowser: takes one directory, not " << arguments.size() << " arguments\n";
    return kUsageErrorStatus;
  }
  err << "Try 'mapbrowser --help' for more information.\n";
  return kUsageErrorStatus;
}

}  // namespace

ArgumentsOutcome handleArguments(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  ArgumentsOutcome outcome;
  // On an error run may be partly filled, so it means something only while exitStatus is empty.
  outcome.exitStatus = exitStatusOf(argc, argv, out, err, outcome.run);
  return outcome;
}

}  // namespace mb
