#pragma once
// Helpers of the program-level tests: a temporary directory of one's own,
// running a built program with an argument vector, listing a directory.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace mb::test {

struct ProgramResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs argv[0] with stdin from /dev/null in directory, and waits for it.
ProgramResult runBuiltProgram(const std::vector<std::string>& argv, const std::filesystem::path& directory);

// Every entry of a directory (dot names included): name -> a digest of the
// bytes of a regular file, or "<other>" for anything else.
std::map<std::string, std::string> listing(const std::filesystem::path& directory);

std::string readBytes(const std::filesystem::path& path);

}  // namespace mb::test
