#pragma once
// A directory's DIR stream that closes itself on every way out.

#include <dirent.h>

#include <string>

#include "console/failure.h"

namespace mb {

class DirectoryStream {
 public:
  // Takes over stream (closed here); null is a directory that could not
  // be opened.
  explicit DirectoryStream(DIR* stream) : stream_(stream) {}
  // The directory at path; the errno when it cannot be opened.
  static HostResult<DirectoryStream> open(const std::string& path);
  // A duplicate of the directory descriptor, read from its start: the
  // descriptor stays the caller's. The errno when it cannot be made.
  static HostResult<DirectoryStream> duplicateOf(int directoryFd);
  ~DirectoryStream();
  DirectoryStream(DirectoryStream&& other) noexcept : stream_(other.stream_) { other.stream_ = nullptr; }
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;
  DirectoryStream& operator=(DirectoryStream&&) = delete;

  DIR* get() const { return stream_; }
  // The next entry, null at the end; the errno of a failed read.
  HostResult<const dirent*> next();

 private:
  DIR* stream_;
};

}  // namespace mb
