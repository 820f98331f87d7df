#pragma once
// One browser per game directory, by whatever path it is reached: an
// exclusive lock on the directory, and a lock that every view of it
// shares (a bind mount, bindfs or another FUSE view shows the directory
// as another file, whose locks are its own): an abstract socket named by a
// token kept in a dotfile of the directory, which any view reads alike.
// Both are held for the whole run, and their descriptors are inherited by
// the programs the browser starts, so a game left running by a browser
// that was killed still holds them, and no second browser renames files
// under it.

#include <optional>
#include <string>
#include <vector>

#include "console/failure.h"

namespace mb {

inline constexpr const char* kDirectoryInUse =
    "another mapbrowser, or the game it started, is using this directory";
inline constexpr const char* kLockFileName = ".mapbrowser-lock";

class DirectoryLock {
 public:
  // Locks directory; a refusal when someone else holds the lock.
  // A directory that cannot be opened, or a file system without locks,
  // gives no lock and no refusal: the file services report the first. A
  // directory where the token cannot be kept (read-only) has only the
  // lock of the directory itself.
  explicit DirectoryLock(const std::string& directory);
  // The token file goes with the last holder: one the game left running
  // still holds the lock and keeps it.
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  // What to tell the player when refused: kDirectoryInUse, and which
  // processes hold the directory or the lock, so that a helper a game left
  // running can be ended. Nothing when the lock is held.
  const std::optional<Refusal>& refusal() const { return refusal_; }

 private:
  void lockEveryView();
  void refuse(const std::vector<std::string>& holders);

  int fd_ = -1;
  int socket_ = -1;
  std::string token_;
  std::optional<Refusal> refusal_;
};

}  // namespace mb
