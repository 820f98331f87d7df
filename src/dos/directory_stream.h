#pragma once
// A directory's DIR stream that closes itself on every way out. (The
// directory view keeps its own, which opens a duplicate of its descriptor
// and raises DOS's error; it can take this one in.)

#include <dirent.h>

#include <string>

namespace mb {

class DirectoryStream {
 public:
  // Takes over stream (closed here); null is a directory that could not
  // be opened.
  explicit DirectoryStream(DIR* stream) : stream_(stream) {}
  explicit DirectoryStream(const std::string& path) : stream_(opendir(path.c_str())) {}
  ~DirectoryStream() {
    if (stream_ != nullptr) closedir(stream_);
  }
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;

  bool isOpen() const { return stream_ != nullptr; }
  DIR* get() const { return stream_; }
  // The next entry; null at the end.
  const dirent* next() { return readdir(stream_); }

 private:
  DIR* stream_;
};

}  // namespace mb
