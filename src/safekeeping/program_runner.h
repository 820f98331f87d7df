#pragma once
// Starting another program from the game directory and waiting for it:
// an argument vector, never a shell, and signal handling that keeps the
// browser alive whatever the program does.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "safekeeping/errors.h"

namespace mb {

// Runs path (absolute, or relative to the game directory) with the given
// argument vector (argv[0] included) in the game directory, and waits for
// it. While it runs, Ctrl-C and Ctrl-\ reach only the program (see
// console/signals.h). started(pid) runs once the process exists and
// before the program itself does: an error from it ends the process unrun,
// and is returned. Otherwise returns what kept the program from starting
// (code the errno, text the line DOS shows: "Bad command or file name",
// ...), or nothing; its exit status is ignored. Raises a Failure when the
// signals cannot be set for it.
DosResult runChildProgram(const std::string& path, const std::vector<std::string>& arguments, int directoryFd,
                          const std::function<DosResult(pid_t)>& started = {});

// What the browser's executable is started with, as its first argument,
// to be the gate a program passes on its way to run: it waits there until
// the browser has recorded it. Any program that links this file answers to
// it before its own start.
inline constexpr char kStartGateMarker[] = "\x01mapbrowser-start-gate";

// The first of dosbox, dosbox-staging, dosbox-x found on PATH, as an
// absolute path.
std::optional<std::string> findDosBox();

}  // namespace mb
