/*
 * Wraps the system calls for writing, syncing, closing and renaming files, turning errno into a
 * DosResult in which nullopt means success. Names are looked up relative to an open directory
 * descriptor. The temporary names made here are recognised again by their exact spelling, so the
 * maker and the check must change together.
 */
#include "dos/host_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace mb {

void FileDescriptor::reset(int fd) {
  // The old descriptor is closed first, so fd must not be the one already held.
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

DosResult FileDescriptor::closeChecked() {
  const int fd = fd_;
  // Given up before the close, so that the destructor cannot close the same number again, even
  // after an error.
  fd_ = -1;
  if (fd >= 0 && close(fd) != 0) return dosError(errno, FileStep::Write);
  return std::nullopt;
}

std::optional<FileIdentity> identityOf(int directoryFd, const std::string& name) {
  struct stat info {};
  if (fstatat(directoryFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::string newFileName() {
  static unsigned serial = 0;
  ++serial;
  return std::string(kNewFilePrefix) + std::to_string(getpid()) + "-" + std::to_string(serial);
}

namespace {
// A number as std::to_string writes it: digits, no leading zero.
bool isWrittenNumber(std::string_view text) {
  if (text.empty() || text.size() > 20 || text[0] == '0') return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}
}  // namespace

bool isOwnNewFileName(std::string_view name) {
  if (!name.starts_with(kNewFilePrefix)) return false;
  name.remove_prefix(kNewFilePrefix.size());
  const std::size_t dash = name.find('-');
  // After the prefix, "412-3" passes; "0412-3" fails on its leading zero and "412-3-1" on the
  // second dash.
  return dash != std::string_view::npos && isWrittenNumber(name.substr(0, dash)) &&
         isWrittenNumber(name.substr(dash + 1));
}

namespace {

// The errno of a rename that failed, or 0.
int renameError(int fd, const std::string& from, const std::string& to) {
  if (renameat2(fd, from.c_str(), fd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only these errors lead to the fallback; a taken target ends here as EEXIST.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  // File systems without the flag: a hard link refuses an existing target.
  if (linkat(fd, from.c_str(), fd, to.c_str(), 0) == 0) {
    if (unlinkat(fd, from.c_str(), 0) == 0) return 0;
    // Saved before the next unlinkat can overwrite errno; that call drops the new link, so the
    // file keeps its old name.
    const int error = errno;
    unlinkat(fd, to.c_str(), 0);
    return error;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return errno;
  struct stat info {};
  if (fstatat(fd, to.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return renameat(fd, from.c_str(), fd, to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

DosResult renameWithoutReplacing(int fd, const std::string& from, const std::string& to) {
  if (const int error = renameError(fd, from, to); error != 0) return dosError(error, FileStep::Open);
  return std::nullopt;
}

DosResult writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = write(fd, bytes.data(), bytes.size());
    // Interrupted before any byte was taken, so the same bytes are tried again.
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return dosError(errno, FileStep::Write);
    if (wrote == 0) return dosError(ENOSPC, FileStep::Write);
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return std::nullopt;
}

DosResult syncToDisk(int fd) {
  while (fsync(fd) != 0) {
    if (errno == EINTR) continue;
    if (errno == EINVAL || errno == EROFS) return std::nullopt;
    return dosError(errno, FileStep::Write);
  }
  return std::nullopt;
}

}  // namespace mb
