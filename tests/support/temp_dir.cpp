/*
 * Makes a uniquely named directory and resolves the names given to the helpers against its path.
 * Failures to make, write or read throw; a failed removal does not.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace mb::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/mapbrowser-test-XXXXXX";
  // mkdtemp replaces the six X's in place, so pattern must be writable and names the real
  // directory only after this call.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Taking the error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void TempDir::create(const std::string& name, const std::string& bytes) const {
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + name);
}

bool TempDir::exists(const std::string& name) const { return fs::exists(fs::symlink_status(file(name))); }

std::string TempDir::read(const std::string& name) const {
  std::ifstream in(file(name), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file(name));
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) throw std::runtime_error("cannot read " + file(name));
  return bytes;
}

std::map<std::string, std::string> TempDir::contents() const {
  std::map<std::string, std::string> out;
  for (const fs::directory_entry& entry : fs::directory_iterator(path_)) {
    const std::string name = entry.path().filename().string();
    // Links are tested first because is_directory() follows them: a link to a directory would come
    // out as "<dir>", and a dangling one would make read() throw.
    if (entry.is_symlink()) {
      out[name] = "<link to " + fs::read_symlink(entry.path()).string() + ">";
    } else {
      out[name] = entry.is_directory() ? "<dir>" : read(name);
    }
  }
  return out;
}

}  // namespace mb::test
