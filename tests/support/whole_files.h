#pragma once
// Whole files by path, for tests that look at files outside a TempDir (a
// mount, another user's folder, /proc).

#include <string>

namespace mb::test {

// Creates or empties the file and writes the bytes.
void writeWholeFile(const std::string& path, const std::string& bytes);

// What can be read of the file, empty when it is gone. Not a stream: a
// /proc file whose process ends while it is read fails with ESRCH, which a
// file stream throws.
std::string readWholeFile(const std::string& path);

}  // namespace mb::test
