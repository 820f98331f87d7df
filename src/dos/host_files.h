#pragma once
// Host-side helpers of the file services: a descriptor that closes itself,
// and a rename inside the game directory that never replaces a file.

#include <string>
#include <string_view>

namespace mb {

// A descriptor closed when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1);
  // Closes now and returns the close's own error (a delayed write error), or 0.
  int closeChecked();

 private:
  int fd_;
};

// Renames from to to, both in the directory, unless to is taken: 0, or the
// errno (EEXIST when to is there). rename(2) alone would destroy the file
// under to, which DOS never does.
int renameWithoutReplacing(int directoryFd, const std::string& from, const std::string& to);

// Writes all the bytes, going on after a short write: 0 or the errno
// (ENOSPC for a write that took nothing).
int writeAll(int fd, std::string_view bytes);

// Makes a file's bytes, or a directory's entries, durable: 0 or the errno.
// A file system that cannot sync (EINVAL, EROFS) has nothing to lose.
int syncToDisk(int fd);

}  // namespace mb
