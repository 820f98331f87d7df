#pragma once
// A directory read entry by entry, its DIR stream closed on every way out.

#include <dirent.h>

#include <string>

namespace mb {

class DirectoryStream {
 public:
  // The directory at path.
  explicit DirectoryStream(const std::string& path);
  // A duplicate of the directory descriptor, read from its start: the
  // descriptor stays the caller's.
  static DirectoryStream duplicateOf(int directoryFd);
  ~DirectoryStream();
  DirectoryStream(DirectoryStream&& other) noexcept : stream_(other.stream_) { other.stream_ = nullptr; }
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;
  DirectoryStream& operator=(DirectoryStream&&) = delete;

  // Whether it could be opened; errno says why not, just after.
  [[nodiscard]] bool isOpen() const { return stream_ != nullptr; }
  // The next entry; nullptr at the end, and on a failed read, which leaves
  // errno non-zero (clear it first to tell the two apart).
  [[nodiscard]] const dirent* next() { return readdir(stream_); }

 private:
  explicit DirectoryStream(DIR* stream) : stream_(stream) {}
  DIR* stream_ = nullptr;
};

}  // namespace mb
