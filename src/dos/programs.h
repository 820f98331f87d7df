#pragma once
// Finding the program a command names in the game directory and starting
// it: natively when it is a Linux program, else in DOSBox.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/screen.h"
#include "dos/command_line.h"
#include "dos/files.h"

namespace mb {

// The argument vector that has DOSBox (at dosBox) play dosName with the
// command tail, headless of any configuration: the game directory mounted
// as C:, the program started by its DOS name, DOSBox gone when it ends.
std::vector<std::string> dosBoxArguments(const std::string& dosBox, const std::string& dosName,
                                         const std::string& tail);

// The journal could not take the program's start down (its record, or the
// renames before it, not on the disk): the program never ran. The text is
// DOS's reason ("Disk full", ...).
class StartNotRecorded : public Failure {
 public:
  using Failure::Failure;
};

class Programs {
 public:
  Programs(Screen& screen, DosFiles& files) : screen_(screen), files_(files) {}

  // Starts the program line.word names and waits for it, the terminal
  // handed over meanwhile; when the name is a batch file, nothing starts
  // and its DOS name comes back for the interpreter to run. Raises a Failure with the line DOS shows when
  // nothing can be started ("Bad command or file name", ...), a
  // StartNotRecorded when the journal could not record it. mayStart,
  // when given, is asked right before a program (not a batch) would start;
  // false starts nothing.
  std::optional<std::string> startOrFindBatch(const CommandLine& line,
                                              const std::function<bool()>& mayStart = {});

  // How many programs have been started so far (not those that failed to).
  std::uint64_t startedCount() const { return startedCount_; }

 private:
  // mayStart goes down with the line to the one place a program starts.
  std::optional<std::string> startFound(const std::string& dosName, const std::string& host,
                                        const std::string& tail, const std::function<bool()>& mayStart);
  bool isNative(const std::string& host);
  void runNative(const std::string& host, const std::string& tail, const std::function<bool()>& mayStart);
  void runInDosBox(const std::string& dosName, const std::string& host, const std::string& tail,
                   const std::function<bool()>& mayStart);
  void runHandedOver(const std::string& path, const std::vector<std::string>& arguments,
                     const std::function<bool()>& mayStart);

  Screen& screen_;
  DosFiles& files_;
  std::uint64_t startedCount_ = 0;
};

}  // namespace mb
