#pragma once
// Other processes as /proc shows them: telling a program the browser
// started from any later process with its number, and finding who holds
// the game directory open.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mb {

// A program as it was when started: its number, its start time since boot
// (/proc/<pid>/stat) and the boot, so that a number used again later, or
// after a restart of the machine, is not taken for it.
struct StartedProgram {
  std::int64_t pid = 0;
  std::uint64_t startTicks = 0;
  std::string bootId;
  bool operator==(const StartedProgram&) const = default;
};

// The process as it is now; nullopt when it is gone or /proc cannot tell.
std::optional<StartedProgram> startedProgram(pid_t pid);

// Whether that same program is still running.
bool isRunning(const StartedProgram& program);

// "pid 1234 (PS)": the number and the name the kernel gives the process.
std::string describeProcess(std::int64_t pid);

// Every other process with a descriptor on the directory, described as
// above (those /proc lets us see).
std::vector<std::string> processesHolding(int directoryFd);

}  // namespace mb
