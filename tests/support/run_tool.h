#pragma once
// Runs a tool of the host (chattr, mount, mkfs.fat, ...) from an argument
// vector with its input and output on /dev/null, so that no path a test
// made passes through a shell.

#include <string>
#include <vector>

namespace mb::test {

// The tool's exit status; -1 when it could not be started or was killed.
int runTool(const std::vector<std::string>& argv);

}  // namespace mb::test
