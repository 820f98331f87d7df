#pragma once
// One browser per game directory: an exclusive lock on the directory,
// held for the whole run. Its descriptor is inherited by the programs the
// browser starts, so a game left running by a browser that was killed
// still holds it, and no second browser renames files under it.

#include <string>

namespace mb {

inline constexpr const char* kDirectoryInUse =
    "another mapbrowser, or the game it started, is using this directory";

class DirectoryLock {
 public:
  // Locks directory; refused() when someone else holds the lock.
  // A directory that cannot be opened, or a file system without locks,
  // gives no lock and no refusal: the file services report the first.
  explicit DirectoryLock(const std::string& directory);
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  bool refused() const { return refused_; }
  // What to tell the player when refused: kDirectoryInUse, and which
  // processes hold the directory open, so that a helper a game left
  // running can be ended.
  const std::string& refusal() const { return refusal_; }

 private:
  int fd_ = -1;
  bool refused_ = false;
  std::string refusal_;
};

}  // namespace mb
