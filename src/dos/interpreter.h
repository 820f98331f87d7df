#pragma once
// The built-in command interpreter: one command line or batch file at a
// time, with REN, DEL, DIR /B and ECHO built in and everything else a
// program of the game directory.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "console/failure.h"
#include "console/screen.h"
#include "dos/command_line.h"
#include "dos/files.h"
#include "dos/programs.h"

namespace mb {

class Interpreter {
 public:
  Interpreter(Screen& screen, DosFiles& files, Programs& programs)
      : screen_(screen), files_(files), programs_(programs) {}

  // Runs one command line and returns when it, and any batch it starts,
  // has ended; failures only print messages, except that a directory that
  // cannot be read whole or output that cannot be written raises the
  // Failure. SIGHUP and SIGTERM wait meanwhile. Its renames are journalled
  // while it runs. With a swap, the line is the launch batch: no program
  // starts unless LEV1.map is the chosen map (else its renames are put
  // back and the batch ends), and afterwards every rename must be undone.
  CommandOutcome runCommand(std::string_view commandLine);
  CommandOutcome runLaunchBatch(std::string_view commandLine, const MapSwap& swap);

  // The bytes the last command line's redirected output put in its file,
  // when it wrote the file afresh with them alone (">", not ">>"); handed
  // over once. A caller about to read that file back has them without the
  // read.
  std::optional<std::string> takeWrittenOutput() { return std::exchange(written_, std::nullopt); }

 private:
  // What one command line carries from its start to its end, batch files
  // and all; a new one for each line.
  struct LineRun {
    const MapSwap* swap = nullptr;  // the launch batch's map, when it is one
    bool echoOn = true;
    bool printed = false;     // something was written on the screen
    bool stopped = false;     // the batch ends before its next line
    bool mustBeRead = false;  // what it wrote after the program is for the player
  };
  // What a line leaves for the end: the pattern of a DIR's listing, and
  // the text of its redirected output (written when the command got that
  // far).
  struct LineOutput {
    std::optional<std::string> listPattern;
    std::string text;
    bool write = false;
  };

  CommandOutcome run(std::string_view commandLine, const MapSwap* swap);
  void say(LineRun& run, std::string_view text);
  bool swapInPlace(LineRun& run);
  void stopWithNamesBack(LineRun& run, std::string_view why);
  void startNotRecorded(LineRun& run, const CommandLine& line, const Failure& reason);
  void checkSwappedBack(LineRun& run);
  void runBatch(LineRun& run, const std::string& dosName, int depth);
  std::optional<std::string> executeLine(LineRun& run, const CommandLine& line, bool ownLine);
  std::optional<std::string> dispatch(LineRun& run, const CommandLine& line, LineOutput& output);
  // The directory read of a DIR and the write of redirected output.
  void finishOutput(LineRun& run, const CommandLine& line, LineOutput& output);
  void emit(LineRun& run, const CommandLine& line, LineOutput& output, std::string_view text);
  void rename(LineRun& run, std::string_view tail);
  void erase(LineRun& run, std::string_view tail);
  // A DIR's pattern, normalised; nothing when it is refused for a bad
  // switch or too many parameters (with nothing written anywhere).
  std::optional<std::string> listingPattern(LineRun& run, std::string_view tail);
  // Lists the matching files (perhaps none, with "File not found" on the
  // screen).
  void list(LineRun& run, const std::string& pattern, const CommandLine& line, LineOutput& output);
  void echo(LineRun& run, const CommandLine& line, LineOutput& output);

  Screen& screen_;
  DosFiles& files_;
  Programs& programs_;
  std::optional<std::string> written_;
};

}  // namespace mb
