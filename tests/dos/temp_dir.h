/*
 * Ties a directory's life to an object's: the constructor makes it under TMPDIR, or /tmp when that
 * is unset or empty, and the destructor deletes it. The helpers join a name to path_ and use the
 * host's file calls directly.
 */
#pragma once
// A fresh directory per test, removed with everything in it afterwards,
// and small helpers to fill it and read it back.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace mb::test {

class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/mbdos-XXXXXX";
    // mkdtemp writes the unique name over the XXXXXX in place, so pattern is the real path only
    // after this call succeeds.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    // The overload taking an error_code does not throw on a failed removal, which a destructor
    // must not do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  void put(const std::string& name, const std::string& bytes) const {
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  std::string get(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool has(const std::string& name) const {
    struct stat info {};
    // lstat does not follow links, so a link whose target is gone still counts as present.
    return lstat(file(name).c_str(), &info) == 0;
  }
  // Every entry but . and .., name to content ("<dir>" for a directory).
  std::map<std::string, std::string> contents() const {
    std::map<std::string, std::string> out;
    DIR* dir = opendir(path_.c_str());
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      out[name] = std::filesystem::is_directory(file(name)) ? "<dir>" : get(name);
    }
    closedir(dir);
    return out;
  }

 private:
  std::string path_;
};

}  // namespace mb::test
