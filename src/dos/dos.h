#pragma once
// The stand-in for DOS on this host: the game directory seen through 8.3
// names, the built-in command interpreter, and the file services the
// browser uses. One Dos for the whole run. It joins the parts that do the
// work, files (the files by DOS name), interpreter (command lines and batch
// files) and programs (finding and starting programs), and answers for
// them what the catalogue asks.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"
#include "dos/command_line.h"

namespace mb {

class Dos {
 public:
  // directory: the game directory (the program passes "."). What commands
  // print goes through the screen at its output position.
  Dos(Screen& screen, std::string directory);
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  // Runs one command line (REN, DEL, DIR /B, ECHO, a program or a batch
  // file) and returns when it has ended; failures only print messages.
  CommandOutcome run(std::string_view commandLine);
  // Runs the launch batch for the swap (see Interpreter::run).
  CommandOutcome runLaunch(std::string_view commandLine, const MapSwap& swap);

  // Looks the DOS names up in the directory itself, whatever its times
  // say (see DosFiles::lookAgain).
  void lookAgain(const std::vector<std::string>& dosNames);
  // The file the DOS name holds now; nullopt when none (or a bad name).
  std::optional<FileIdentity> identityOf(std::string_view dosName);

  // Gets ready now for the programs to come, so that starting the first
  // costs no more than starting any other (see DirectoryView::watchForPrograms).
  void watchForPrograms();

  // The host name of whatever holds the DOS name now (the directory is
  // read), in any letter case; nothing when the name is free.
  std::optional<std::string> holderOf(std::string_view dosName);

  // At start, before anything else touches the directory (and only with
  // the directory lock held): undoes the renames a run cut short left,
  // and returns the message on those it left as they were (none when it
  // left none). A Failure naming the journal when it cannot be read.
  std::vector<std::string> undoJournalledRenames();

  // The browser's own file services, by DOS name. Each raises a Failure
  // with the DOS error text ("File not found", "Bad file name", ...).
  std::string readFile(std::string_view dosName);
  std::uint64_t fileLengthBytes(std::string_view dosName);
  // Writes the file afresh through a new file renamed over the name, so
  // that a link of that name is replaced and never followed.
  void writeFile(std::string_view dosName, std::string_view bytes);

  // Whether the DOS name's file is a symbolic link to the game's first
  // level, under its own name or the one the swap gives it (LEV1.map,
  // LEV1.vok): swapping it in would make LEV1.map a link to itself.
  bool linksToTheFirstLevel(std::string_view dosName);

  // The file's own name on the host when DOS shows it under another one
  // (an alias, or a name that differs in more than letter case); nullopt
  // for a name of its own, a bad name or no such file.
  std::optional<std::string> realNameOf(std::string_view dosName);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace mb
