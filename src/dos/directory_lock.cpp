/*
 * Tries once, without waiting, for an flock on the directory; the open descriptor carries the lock
 * until destruction.
 */
#include "dos/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "dos/processes.h"

namespace mb {

DirectoryLock::DirectoryLock(const std::string& directory) {
  // No O_CLOEXEC: the game inherits the descriptor, and with it the lock.
  fd_ = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd_ < 0) return;
  while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // Read before any other call can overwrite errno; other errors leave refused_ false.
    refused_ = errno == EWOULDBLOCK;
    if (refused_) {
      refusal_ = kDirectoryInUse;
      const std::vector<std::string> holders = processesHolding(fd_);
      for (std::size_t i = 0; i < holders.size(); ++i) {
        refusal_ += (i == 0 ? "; it is held open by " : ", ") + holders[i];
      }
    }
    close(fd_);
    fd_ = -1;
    return;
  }
}

DirectoryLock::~DirectoryLock() {
  // An flock lasts until every inherited copy of the descriptor is closed too.
  if (fd_ >= 0) close(fd_);
}

}  // namespace mb
