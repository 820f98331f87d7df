#include "safekeeping/directory_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace mb {

DirectoryStream DirectoryStream::duplicateOf(int directoryFd) {
  const int fd = fcntl(directoryFd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return DirectoryStream(static_cast<DIR*>(nullptr));
  DIR* stream = fdopendir(fd);
  if (stream == nullptr) {
    const int error = errno;
    // The open's error is the one to tell; the close of a descriptor
    // nothing was read from has nothing to add.
    static_cast<void>(close(fd));
    errno = error;
    return DirectoryStream(static_cast<DIR*>(nullptr));
  }
  // The duplicate shares the caller's offset, which an earlier read left
  // at the end.
  rewinddir(stream);
  return DirectoryStream(stream);
}

DirectoryStream::~DirectoryStream() {
  // Closing a stream that was only read loses nothing, whatever it says.
  if (stream_ != nullptr) static_cast<void>(closedir(stream_));
}

}  // namespace mb
