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
#include "dos/trust.h"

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

// What the lock file's name holds. A token line is all a browser writes,
// but a stale file (one a power cut left empty or cut short) is mended by
// adding a token line to it, so the token is the file's first whole token
// line: every view of the directory reads the same one, and only one
// browser can hold its socket.
struct LockFile {
  enum class State { missing, token, stale, refused } state = State::missing;
  std::string token;    // for token
  std::string refusal;  // for refused
};

constexpr std::size_t kLongestLockFile = 64 * 1024;

std::string firstToken(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos) break;  // a line cut short is none
    const std::string line(bytes.substr(0, end));
    if (isToken(line)) return line;
    bytes.remove_prefix(end + 1);
  }
  return "";
}

std::string lockRefusal(const std::string& why) {
  return std::string("the lock file ") + kLockFileName + " in this directory " + why;
}

LockFile lockFileIn(int directoryFd, DirectoryTrust& trust) {
  LockFile lock;
  FileDescriptor file(openat(directoryFd, kLockFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (file.get() < 0) {
    const int error = errno;
    if (error == ENOENT) return lock;
    lock.state = LockFile::State::refused;
    if (fstatat(directoryFd, kLockFileName, &info, AT_SYMLINK_NOFOLLOW) == 0) {
      if (const std::optional<Distrust> distrust = trust.judge(info)) {
        lock.refusal = lockRefusal("is " + distrust->why + ", so mapbrowser does not start here");
      } else if (S_ISLNK(info.st_mode)) {
        lock.refusal = lockRefusal("is a symbolic link, not a lock file: remove it and start mapbrowser again");
      }
    }
    if (lock.refusal.empty()) {
      lock.refusal = lockRefusal("cannot be read (" + dosError(error, FileStep::Open).text +
                                 "): remove it and start mapbrowser again");
    }
    return lock;
  }
  if (fstat(file.get(), &info) != 0) {
    lock.state = LockFile::State::refused;
    lock.refusal = lockRefusal("cannot be read (" + dosError(errno, FileStep::Open).text + ")");
    return lock;
  }
  if (const std::optional<Distrust> distrust = trust.judge(info)) {
    lock.state = LockFile::State::refused;
    lock.refusal = lockRefusal("is " + distrust->why + ", so mapbrowser does not start here" +
                               (distrust->ownersOwn ? "; make it yours alone (chmod go-w " +
                                                          std::string(kLockFileName) + ") and start it again"
                                                    : "; it goes when " + distrust->owner +
                                                          "'s mapbrowser here ends, or " + distrust->owner +
                                                          " can remove it"));
    return lock;
  }
  if (!S_ISREG(info.st_mode)) {
    lock.state = LockFile::State::refused;
    lock.refusal = lockRefusal("is not a plain file: remove it and start mapbrowser again");
    return lock;
  }
  std::optional<std::string> bytes = readToEnd(file.get(), kLongestLockFile);
  lock.token = bytes ? firstToken(*bytes) : "";
  if (!lock.token.empty()) {
    lock.state = LockFile::State::token;
  } else if (bytes || errno == EIO) {
    // Empty, zeros, a line cut short: what a power cut leaves.
    lock.state = LockFile::State::stale;
  } else {
    lock.state = LockFile::State::refused;
    lock.refusal = lockRefusal(errno == EFBIG ? std::string("is too large to be a lock file: remove it and start "
                                                            "mapbrowser again")
                                              : "cannot be read (" + dosError(errno, FileStep::Open).text +
                                                    "): remove it and start mapbrowser again");
  }
  return lock;
}

// The token the lock file holds; "" when there is none, nullopt when it
// holds none that can be used.
std::optional<std::string> tokenIn(int directoryFd) {
  DirectoryTrust trust(directoryFd);
  const LockFile lock = lockFileIn(directoryFd, trust);
  if (lock.state == LockFile::State::token) return lock.token;
  if (lock.state == LockFile::State::missing) return std::string();
  return std::nullopt;
}

// A token line added to the lock file, on the disk when this returns
// true. Another browser mending it at the same time adds its own: the
// first one in the file is the one both then read.
bool addToken(int fd) {
  const std::string token = newToken();
  if (token.empty()) return false;
  // The line break ends any line cut short before it.
  return !writeAll(fd, "\n" + token + "\n") && !syncToDisk(fd);
}

// A new token under the lock file's name, unless another browser put its
// own there first. It is on the disk before it takes the name, so a power
// cut leaves the name holding a whole token or nothing. Where the file
// system has no links (FAT), the file is made in place instead, which
// saves the whole-directory scans of a second name and a rename there;
// browsers making it together each add their line, as to a stale one.
void plantToken(int directoryFd, bool inPlace) {
  if (inPlace) {
    FileDescriptor file(openat(directoryFd, kLockFileName,
                               O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644));
    if (file.get() >= 0) static_cast<void>(addToken(file.get()));
    return;
  }
  const std::string token = newToken();
  if (token.empty()) return;
  const std::string temporary = newFileName();
  FileDescriptor file(
      openat(directoryFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (file.get() < 0) return;
  const bool written =
      !writeAll(file.get(), token + "\n") && !syncToDisk(file.get()) && !file.closeChecked();
  if (!written || renameWithoutReplacing(directoryFd, temporary, kLockFileName)) {
    unlinkat(directoryFd, temporary.c_str(), 0);
  }
}

// A stale lock file mended in place: never replaced, since another view's
// browser may be mending it too, and a replacement could take away the
// token that browser has just added and now holds.
bool mendStale(int directoryFd) {
  FileDescriptor file(
      openat(directoryFd, kLockFileName, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return false;
  struct stat info {};
  if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return addToken(file.get());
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
  DirectoryTrust trust(fd_);
  const bool inPlace = hasNoSymbolicLinks(fd_);
  for (int attempt = 0; attempt < 8; ++attempt) {
    const LockFile lock = lockFileIn(fd_, trust);
    if (lock.state == LockFile::State::refused) {
      refusal_ = Refusal{lock.refusal};
      close(fd_);
      fd_ = -1;
      return;
    }
    if (lock.state == LockFile::State::missing) {
      plantToken(fd_, inPlace);
      continue;
    }
    if (lock.state == LockFile::State::stale) {
      // One that cannot be mended (a read-only file of root's) leaves
      // only the lock of the directory itself, as a read-only one does.
      if (!mendStale(fd_)) return;
      continue;
    }
    const std::optional<std::string> token = lock.token;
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
