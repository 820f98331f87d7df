#pragma once
// A fresh directory per test under TMPDIR, removed with everything in it
// afterwards, and small helpers to fill it and read it back.

#include <map>
#include <string>

namespace mb::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  // Creates or empties the file and writes the bytes.
  void create(const std::string& name, const std::string& bytes = "") const;
  // Whether the entry is there (a dangling symlink counts).
  bool exists(const std::string& name) const;
  // The file's bytes; throws when it cannot be read (a missing file is no
  // empty one: ask exists() for that).
  std::string read(const std::string& name) const;
  // Every entry but . and .., name to content ("<dir>" for a directory,
  // "<link to TARGET>" for a symbolic link, whether TARGET is there or not).
  std::map<std::string, std::string> contents() const;

 private:
  std::string path_;
};

}  // namespace mb::test
