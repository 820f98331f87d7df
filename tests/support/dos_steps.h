#pragma once
// The DOS layer's own steps as the catalogue's commands name them, for the
// DOS tests, which link nothing above dos.

#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"
#include "dos/files.h"
#include "dos/interpreter.h"

namespace mb::test {

inline CommandOutcome runCommand(Dos& dos, std::string_view text) {
  return dos.interpreter().runCommand(text);
}

// Each line followed by CR LF, as a batch file is written.
inline void writeLines(Dos& dos, std::string_view name, const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  dos.files().writeFile(name, bytes, WriteMode::replace);
}

}  // namespace mb::test
