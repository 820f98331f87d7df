#include "safekeeping/directory_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace mb {

HostResult<DirectoryStream> DirectoryStream::open(const std::string& path) {
  DIR* stream = opendir(path.c_str());
  if (stream == nullptr) return HostError{errno};
  return DirectoryStream(stream);
}

HostResult<DirectoryStream> DirectoryStream::duplicateOf(int directoryFd) {
  const int fd = fcntl(directoryFd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return HostError{errno};
  DIR* stream = fdopendir(fd);
  if (stream == nullptr) {
    // The open's error is the one to tell; the close of a descriptor
    // nothing was read from has nothing to add.
    const HostError error{errno};
    static_cast<void>(close(fd));
    return error;
  }
  // The duplicate shares the caller's offset, which an earlier read left
  // at the end.
  rewinddir(stream);
  return DirectoryStream(stream);
}

HostResult<const dirent*> DirectoryStream::next() {
  // readdir tells its end from its failure only by errno.
  errno = 0;
  const dirent* entry = readdir(stream_);
  if (entry == nullptr && errno != 0) return HostError{errno};
  return entry;
}

DirectoryStream::~DirectoryStream() {
  // Closing a stream that was only read loses nothing, whatever it says.
  if (stream_ != nullptr) static_cast<void>(closedir(stream_));
}

}  // namespace mb
