#pragma once
// Taking one command line apart the way the DOS interpreter does. Pure.

#include <string>
#include <string_view>
#include <vector>

#include "dos/host_files.h"

namespace mb {

struct CommandLine {
  bool quiet = false;      // "@" in front: the line is not echoed
  std::string word;        // the command or program name as typed
  std::string tail;        // everything after the name, leading separator kept
  std::string outputFile;  // target of ">" or ">>", empty when none
  bool append = false;     // ">>"
};

CommandLine parseCommandLine(std::string_view text);

// What running a command line did, for a caller that must know whether the
// user was left something to read: a message with no program started after
// it would otherwise vanish under the next screen.
struct CommandOutcome {
  bool printed = false;         // the interpreter wrote on the screen
  bool programStarted = false;  // a program was started (and has ended)
  bool mustBeRead = false;      // what it wrote after the program is for the player
};

// The map a launch batch is to swap in under LEV1.map, as it was found
// when P was pressed: the game may start only on that very file.
struct MapSwap {
  std::string chosenDosName;
  FileIdentity chosen;
};

// Splits at blanks and tabs; empty pieces are dropped.
std::vector<std::string> splitWords(std::string_view text);

// Splits a batch file's bytes into lines: LF ends a line, a CR before it is
// dropped, a last line without an end still counts.
std::vector<std::string> batchLines(std::string_view bytes);

}  // namespace mb
