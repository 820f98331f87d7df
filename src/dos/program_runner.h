#pragma once
// Starting another program from the game directory and waiting for it:
// an argument vector, never a shell, and signal handling that keeps the
// browser alive whatever the program does.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mb {

// Runs path (absolute, or relative to the game directory) with the given
// argument vector (argv[0] included) in the game directory, and waits for
// it. While it runs, Ctrl-C and Ctrl-\ reach only the program (see
// console/signals.h). started(pid) runs once the process exists and
// before the program itself does: an errno from it ends the process
// unrun. Returns the errno that kept it from starting, or 0; its exit
// status is ignored. Raises a Failure when the signals cannot be set for it.
int runChildProgram(const std::string& path, const std::vector<std::string>& arguments,
                    int directoryFd, const std::function<int(pid_t)>& started = {});

// The first of dosbox, dosbox-staging, dosbox-x found on PATH, as an
// absolute path.
std::optional<std::string> findDosBox();

// The screen text for a program that could not be started.
std::string startFailureText(int errorNumber);

}  // namespace mb
