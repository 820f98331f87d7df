#pragma once
// The game directory's files by DOS name: reading, writing, measuring,
// renaming and deleting them, always through the directory view so that a
// DOS name means the same file for the whole run.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/directory_view.h"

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

// The name in upper case as DOS reads it; a Failure "Bad file name" when it
// cannot be one (a path, a NUL, a line break, ...).
std::string normalisedOrThrow(std::string_view given);

class DosFiles {
 public:
  // Opens the directory; a Failure with the DOS text when it cannot.
  explicit DosFiles(const std::string& directory);

  int directoryFd() const { return directory_.get(); }

  // The host name of the file with this DOS name, if there is one.
  std::optional<std::string> find(const std::string& dosName) { return view_.find(dosName); }
  // The host name of what holds the DOS name now, after reading the
  // directory: a file, or a directory or other entry that a REN to the
  // name would also meet. A Failure "Bad file name" for a bad name.
  std::optional<std::string> holderOf(std::string_view given);
  // Every file, sorted by DOS name.
  std::vector<NameAssignment> entries() { return view_.entries(); }

  // Each raises a Failure with the DOS error text ("File not found", "Bad
  // file name", "Path/File access error", ...).
  std::string readFile(std::string_view given);
  std::uint64_t fileLengthBytes(std::string_view given);
  // Creates or empties the file (or appends) and writes the bytes in blocks
  // of 512, as through the DOS file buffer; errors are reported at the
  // latest when it is closed.
  void writeFile(std::string_view given, std::string_view bytes, bool append);
  void removeFile(std::string_view given);

  // REN: never replaces a file. Returns the message DOS shows when the
  // rename cannot be done ("" when it was), and raises a Failure for a bad
  // name.
  std::string renameFile(std::string_view from, std::string_view to);

 private:
  std::string hostOf(const std::string& dosName);
  template <class Step>
  auto onExisting(std::string_view given, Step step);
  int openForWriting(std::string_view given, bool append);
  int renameWithoutReplacing(const std::string& from, const std::string& to);

  FileDescriptor directory_;
  DirectoryView view_;
};

}  // namespace mb
