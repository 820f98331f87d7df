#pragma once
// Other processes as /proc shows them: telling a program the browser
// started from any later process with its number, wherever that later one
// runs, finding who holds the game directory open, and which processes
// still work in it.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/failure.h"
#include "values/shared_values.h"

namespace mb {

// A program as it was when started: its number, its start time since boot
// (/proc/<pid>/stat) and the boot, so that a number used again later, or
// after a restart of the machine, is not taken for it; the PID namespace
// that number belongs to (its inode, 0 when unknown), so that a browser
// in another namespace finds it under the number it has there; its
// session (0 when unknown), which what it starts keeps unless it becomes a
// daemon; and its name, for the player.
struct StartedProgram {
  std::int64_t pid = 0;
  std::uint64_t startTicks = 0;
  std::string bootId;
  std::uint64_t pidNamespace = 0;
  std::int64_t session = 0;
  std::string name;
  bool operator==(const StartedProgram&) const = default;
};

// Whether /proc numbers processes as this one's PID namespace does; false
// in a namespace made without a /proc of its own (which shows another
// namespace's numbers), or with no /proc at all.
bool procIsThisNamespaces();

// The process as it is now; ESRCH when it is gone or /proc cannot tell.
// name: what to call the program.
HostResult<StartedProgram> startedProgram(pid_t pid, const std::string& name = "");

// What can be told of a program from here.
struct ProgramCheck {
  enum class State { ended, running, unknown };
  State state = State::ended;
  // running: its number as this process sees it.
  std::int64_t pidHere = 0;
};

// Whether that same program is still running. unknown when it was
// started in a PID namespace that cannot be seen from here (a sibling, an
// outer one): then it cannot be told from one that has ended.
ProgramCheck checkProgram(const StartedProgram& program);

// "pid 1234 (PS)": the number and the name the kernel gives the process.
std::string describeProcess(std::int64_t pid);

// Every other process with a descriptor on the directory, described as
// above (those /proc lets us see).
std::vector<std::string> processesHolding(int directoryFd);

// Every other process with a descriptor on the abstract Unix socket of
// that name (without its leading zero byte), described as above.
std::vector<std::string> processesHoldingSocket(const std::string& abstractName);

// Whether the process works in the directory with that identity: its
// working directory is it or below it, or it holds a file in it or below it
// open, by whatever path the process reached it (a bind mount, a symlink,
// a path of another mount namespace). Told by the device and inode of each
// directory up from there, so a view with numbers of its own (bindfs) is
// another directory. The directory itself held open (an inherited lock)
// does not count: a daemon that went elsewhere keeps that.
bool worksIn(std::int64_t pid, FileIdentity directory);

// The other processes (not this one) that may have been started by the
// program: in its session (in its PID namespace, when it was recorded in
// another or with no session), started after it in the same boot, and
// working in the directory; their numbers here. Its first process may be
// gone while they play on. A player's shell in another terminal is in
// another session; what the player starts from the game's own terminal
// since (a shell's job: its parent is the shell, older than the game) is
// not the game's either.
std::vector<std::int64_t> processesLeftBy(const StartedProgram& program, const std::string& directoryPath);

// Every process below pid (its children, theirs, ...), by number.
std::vector<std::int64_t> descendantsOf(std::int64_t pid);

// The absolute path /proc gives the open directory; empty when none.
std::string pathOfDirectory(int directoryFd);

}  // namespace mb
