#pragma once
// A directory's DIR stream that closes itself on every way out.

#include <dirent.h>

#include <string>

namespace mb {

class DirectoryStream {
 public:
  // Takes over stream (closed here); null is a directory that could not
  // be opened.
  explicit DirectoryStream(DIR* stream) : stream_(stream) {}
  explicit DirectoryStream(const std::string& path) : stream_(opendir(path.c_str())) {}
  // A duplicate of the directory descriptor, read from its start: the
  // descriptor stays the caller's. Not open when it cannot be made.
  static DirectoryStream duplicateOf(int directoryFd);
  ~DirectoryStream();
  DirectoryStream(DirectoryStream&& other) noexcept : stream_(other.stream_) { other.stream_ = nullptr; }
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;
  DirectoryStream& operator=(DirectoryStream&&) = delete;

  // Whether it could be opened; errno says why not, just after.
  [[nodiscard]] bool isOpen() const { return stream_ != nullptr; }
  DIR* get() const { return stream_; }
  // The next entry; null at the end, and on a failed read, which leaves
  // errno non-zero (clear it first to tell the two apart).
  [[nodiscard]] const dirent* next() { return readdir(stream_); }

 private:
  DIR* stream_;
};

}  // namespace mb
