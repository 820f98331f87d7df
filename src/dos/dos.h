#pragma once
// The stand-in for DOS on this host: the game directory seen through 8.3
// names, the built-in command interpreter, and the file services the
// browser uses. One Dos for the whole run. It joins the parts that do the
// work, files (the files by DOS name), interpreter (command lines and batch
// files) and programs (finding and starting programs), and answers what
// needs more than one of them. The screens never see it:
// they go through catalogue/commands.h.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"

namespace mb {

class DosFiles;
class Interpreter;

class Dos {
 public:
  // directory: the game directory (the program passes "."). What commands
  // print goes through the screen at its output position.
  Dos(Screen& screen, std::string directory);
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  // The parts, for the catalogue's commands, which are the one way the
  // screens reach them.
  DosFiles& files();
  Interpreter& interpreter();

  // At start, before anything else touches the directory (and only with
  // the directory lock held; the start-up scan asks it here): undoes the renames a run cut short left,
  // and returns the message on those it left as they were (none when it
  // left none). A Failure naming the journal when it cannot be read.
  std::vector<std::string> undoJournalledRenames();

  // What the catalogue's functions of the same names answer
  // (catalogue/commands.h), for the screens.
  bool linksToTheFirstLevel(std::string_view dosName);
  std::optional<std::string> realNameOf(std::string_view dosName);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace mb
