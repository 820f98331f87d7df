#include "dos/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "console/retry.h"
#include "dos/host_files.h"
#include "dos/processes.h"

namespace mb {

namespace {

constexpr std::size_t kTokenBytes = 16;
constexpr std::string_view kSocketPrefix = "mapbrowser-lock-";

std::string newToken() {
  unsigned char bytes[kTokenBytes] = {};
  std::size_t have = 0;
  while (have < sizeof bytes) {
    const ssize_t got = retryOnInterrupt([&] { return getrandom(bytes + have, sizeof bytes - have, 0); });
    if (got <= 0) return "";
    have += static_cast<std::size_t>(got);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char byte : bytes) {
    token += kHex[byte >> 4];
    token += kHex[byte & 15];
  }
  return token;
}

bool isToken(const std::string& text) {
  return text.size() == 2 * kTokenBytes && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The token the lock file holds; "" when there is none, nullopt when it
// cannot be read or is not one of ours.
std::optional<std::string> tokenIn(int directoryFd) {
  FileDescriptor file(openat(directoryFd, kLockFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return errno == ENOENT ? std::optional<std::string>("") : std::nullopt;
  char bytes[2 * kTokenBytes + 2];
  const ssize_t got = retryOnInterrupt([&] { return read(file.get(), bytes, sizeof bytes); });
  if (got < 0) return std::nullopt;
  std::string text(bytes, static_cast<std::size_t>(got));
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!isToken(text)) return std::nullopt;
  return text;
}

// A new token under the lock file's name, unless another browser put its
// own there first.
void plantToken(int directoryFd) {
  const std::string token = newToken();
  if (token.empty()) return;
  const std::string temporary = newFileName();
  FileDescriptor file(
      openat(directoryFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (file.get() < 0) return;
  const bool written = !writeAll(file.get(), token + "\n") && !file.closeChecked();
  if (!written || renameWithoutReplacing(directoryFd, temporary, kLockFileName)) {
    unlinkat(directoryFd, temporary.c_str(), 0);
  }
}

sockaddr_un socketAddress(const std::string& token, socklen_t& length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Abstract: the name lives as long as a descriptor on the socket does.
  const std::string name = std::string(kSocketPrefix) + token;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return address;
}

}  // namespace

DirectoryLock::DirectoryLock(const std::string& directory) {
  // No O_CLOEXEC: the game inherits the descriptor, and with it the lock.
  fd_ = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd_ < 0) return;
  if (retryOnInterrupt([&] { return flock(fd_, LOCK_EX | LOCK_NB); }) != 0) {
    if (errno == EWOULDBLOCK) refuse(processesHolding(fd_));
    close(fd_);
    fd_ = -1;
    return;
  }
  lockEveryView();
}

// The token is read, the socket it names bound, and the token read again:
// a browser that ended meanwhile may have taken its file away, and a new
// one planted another.
void DirectoryLock::lockEveryView() {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::optional<std::string> token = tokenIn(fd_);
    if (!token) return;
    if (token->empty()) {
      plantToken(fd_);
      continue;
    }
    // No SOCK_CLOEXEC: the game inherits this lock too.
    const int held = socket(AF_UNIX, SOCK_STREAM, 0);
    if (held < 0) return;
    socklen_t length = 0;
    const sockaddr_un address = socketAddress(*token, length);
    if (bind(held, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
      const int error = errno;
      close(held);
      if (error == EADDRINUSE) {
        refuse(processesHoldingSocket(std::string(kSocketPrefix) + *token));
        close(fd_);
        fd_ = -1;
      }
      return;
    }
    if (tokenIn(fd_) == token) {
      socket_ = held;
      token_ = *token;
      return;
    }
    close(held);
  }
}

void DirectoryLock::refuse(const std::vector<std::string>& holders) {
  std::string text = kDirectoryInUse;
  for (std::size_t i = 0; i < holders.size(); ++i) {
    text += (i == 0 ? "; it is held open by " : ", ") + holders[i];
  }
  refusal_ = Refusal{std::move(text)};
}

DirectoryLock::~DirectoryLock() {
  if (socket_ >= 0) {
    if (processesHoldingSocket(std::string(kSocketPrefix) + token_).empty() && tokenIn(fd_) == token_) {
      unlinkat(fd_, kLockFileName, 0);
    }
    close(socket_);
  }
  if (fd_ >= 0) close(fd_);
}

}  // namespace mb
