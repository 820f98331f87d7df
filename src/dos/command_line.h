#pragma once
// Taking one command line apart the way the DOS interpreter does. Pure.

#include <string>
#include <string_view>
#include <vector>

#include "values/shared_values.h"

namespace mb {

struct CommandLine {
  bool quiet = false;      // "@" in front: the line is not echoed
  std::string word;        // the command or program name as typed
  std::string tail;        // everything after the name, leading separator kept
  std::string outputFile;  // target of ">" or ">>", empty when none
  bool append = false;     // ">>"
};

CommandLine parseCommandLine(std::string_view text);

// Splits at blanks and tabs; empty pieces are dropped.
std::vector<std::string> splitWords(std::string_view text);

// Splits a batch file's bytes into lines: LF ends a line, a CR before it is
// dropped, a last line without an end still counts.
std::vector<std::string> batchLines(std::string_view bytes);

}  // namespace mb
