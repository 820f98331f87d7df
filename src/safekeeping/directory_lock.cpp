#include "safekeeping/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "console/retry.h"
#include "safekeeping/host_files.h"
#include "safekeeping/processes.h"
#include "safekeeping/trust.h"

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

// What the lock file's name holds. A browser writes one token line, on the
// disk before the file takes the name; what holds no whole token line (a
// file a power cut left empty or cut short, or one planted so) is stale.
struct LockFile {
  enum class State { missing, token, stale, refused } state = State::missing;
  std::string token;    // for token
  std::string refusal;  // for refused
  struct stat seen {};  // for stale: the file as it was read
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

// fstat, but asking the file system itself: a FUSE view (bindfs) would
// answer for a second from what it saw before, the length of a file
// another view has since written among it, and its bytes read as none.
int freshStat(int fd, struct stat& info) {
  struct statx fresh {};
  if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &fresh) != 0)
    return fstat(fd, &info);
  info = {};
  info.st_dev = makedev(fresh.stx_dev_major, fresh.stx_dev_minor);
  info.st_ino = fresh.stx_ino;
  info.st_mode = fresh.stx_mode;
  info.st_nlink = fresh.stx_nlink;
  info.st_uid = fresh.stx_uid;
  info.st_gid = fresh.stx_gid;
  info.st_size = static_cast<off_t>(fresh.stx_size);
  info.st_mtim = {static_cast<time_t>(fresh.stx_mtime.tv_sec), static_cast<long>(fresh.stx_mtime.tv_nsec)};
  info.st_ctim = {static_cast<time_t>(fresh.stx_ctime.tv_sec), static_cast<long>(fresh.stx_ctime.tv_nsec)};
  return 0;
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
        lock.refusal =
            lockRefusal("is a symbolic link, not a lock file: remove it and start mapbrowser again");
      }
    }
    if (lock.refusal.empty()) {
      lock.refusal = lockRefusal("cannot be read (" + dosError(error, FileStep::Open).text +
                                 "): remove it and start mapbrowser again");
    }
    return lock;
  }
  if (freshStat(file.get(), info) != 0) {
    lock.state = LockFile::State::refused;
    lock.refusal = lockRefusal("cannot be read (" + dosError(errno, FileStep::Open).text + ")");
    return lock;
  }
  if (const std::optional<Distrust> distrust = trust.judge(info)) {
    lock.state = LockFile::State::refused;
    lock.refusal = lockRefusal(
        "is " + distrust->why + ", so mapbrowser does not start here" +
        (distrust->ownersOwn
             ? "; make it yours alone (chmod go-w " + std::string(kLockFileName) + ") and start it again"
             : "; it goes when " + distrust->owner + "'s mapbrowser here ends, or " + distrust->owner +
                   " can remove it"));
    return lock;
  }
  if (!S_ISREG(info.st_mode)) {
    lock.state = LockFile::State::refused;
    lock.refusal = lockRefusal("is not a plain file: remove it and start mapbrowser again");
    return lock;
  }
  lock.seen = info;
  const HostResult<std::string> bytes =
      readToEnd(file.get(), kLongestLockFile, static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)));
  lock.token = bytes.ok() ? firstToken(bytes.value()) : "";
  if (!lock.token.empty()) {
    lock.state = LockFile::State::token;
  } else if (bytes.ok() || bytes.error() == EIO) {
    // Empty, zeros, a line cut short: what a power cut leaves.
    lock.state = LockFile::State::stale;
  } else {
    lock.state = LockFile::State::refused;
    lock.refusal = lockRefusal(bytes.error() == EFBIG
                                   ? std::string("is too large to be a lock file: remove it and start "
                                                 "mapbrowser again")
                                   : "cannot be read (" + dosError(bytes.error(), FileStep::Open).text +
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

// A new token file under a hidden name, on the disk: its name, or "".
std::string newTokenFile(int directoryFd) {
  const std::string token = newToken();
  if (token.empty()) return "";
  const std::string temporary = newFileName();
  FileDescriptor file(
      openat(directoryFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (file.get() < 0) return "";
  if (writeAll(file.get(), token + "\n") || syncToDisk(file.get()) || file.closeChecked()) {
    unlinkat(directoryFd, temporary.c_str(), 0);
    return "";
  }
  return temporary;
}

sockaddr_un abstractAddress(const std::string& name, socklen_t& length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Abstract: the name lives as long as a descriptor on the socket does.
  const std::size_t size = std::min(name.size(), sizeof address.sun_path - 1);
  std::memcpy(address.sun_path + 1, name.data(), size);
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + size);
  return address;
}

sockaddr_un socketAddress(const std::string& token, socklen_t& length) {
  return abstractAddress(std::string(kSocketPrefix) + token, length);
}

// A new token under the lock file's name. It is on the disk before it
// takes the name, so a power cut leaves the name holding a whole token or
// nothing; where the file system has no links (FAT) it is made in place,
// which saves the whole-directory scans of a second name and a rename
// there (a cut meanwhile leaves it empty: stale, and given a token).
bool plantToken(int directoryFd, bool inPlace) {
  if (inPlace) {
    const std::string token = newToken();
    FileDescriptor file(
        openat(directoryFd, kLockFileName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (token.empty() || file.get() < 0) return false;
    return !writeAll(file.get(), token + "\n") && !syncToDisk(file.get());
  }
  const std::string temporary = newTokenFile(directoryFd);
  if (temporary.empty()) return false;
  if (const DosResult error = renameWithoutReplacing(directoryFd, temporary, kLockFileName)) {
    unlinkat(directoryFd, temporary.c_str(), 0);
    errno = error->code;
    return false;
  }
  return true;
}

// A stale lock file given a token where it is.
bool rewriteStale(int directoryFd) {
  const std::string token = newToken();
  FileDescriptor file(openat(directoryFd, kLockFileName, O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (token.empty() || file.get() < 0 || fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
    return false;
  const std::string line = token + "\n";
  if (retryOnInterrupt([&] { return pwrite(file.get(), line.data(), line.size(), 0); }) !=
      static_cast<ssize_t>(line.size())) {
    return false;
  }
  // The first token line is the one read, so what a longer file holds
  // after it may stay where it cannot be cut (fusefat cannot).
  if (info.st_size > static_cast<off_t>(line.size())) {
    [[maybe_unused]] const int cut = ftruncate(file.get(), static_cast<off_t>(line.size()));
  }
  return !syncToDisk(file.get());
}

// Browsers through other views of one directory share no lock but the
// token's socket, so the lock file changes (a token planted where there is
// none, a stale file given one) only under a socket of one name for all,
// after looking again: two browsers that both found it missing or stale
// would otherwise each write a token, and each take its own up. (A FUSE
// view such as fusefat has neither a rename that refuses to replace nor
// appends that keep each other's bytes.)
enum class Change { done, busy, failed };

Change changeLockFile(int directoryFd, DirectoryTrust& trust, bool inPlace) {
  const int mutex = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (mutex < 0) return Change::failed;
  socklen_t length = 0;
  const sockaddr_un address = abstractAddress("mapbrowser-lock-change", length);
  if (bind(mutex, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    const int error = errno;
    close(mutex);
    return error == EADDRINUSE ? Change::busy : Change::failed;
  }
  Change change = Change::done;
  const LockFile now = lockFileIn(directoryFd, trust);
  if (now.state == LockFile::State::missing) {
    // One that lost a race for the name reads the winner's next.
    if (!plantToken(directoryFd, inPlace) && errno != EEXIST) change = Change::failed;
  } else if (now.state == LockFile::State::stale) {
    if (!rewriteStale(directoryFd)) change = Change::failed;
  }
  close(mutex);
  return change;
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
  // Waits while another browser changes the lock file are not counted.
  for (int attempt = 0, waits = 0; attempt < 8 && waits < 1000; ++attempt) {
    const LockFile lock = lockFileIn(fd_, trust);
    if (lock.state == LockFile::State::refused) {
      refusal_ = Refusal{lock.refusal};
      close(fd_);
      fd_ = -1;
      return;
    }
    if (lock.state == LockFile::State::missing || lock.state == LockFile::State::stale) {
      const Change change = changeLockFile(fd_, trust, inPlace);
      // One that cannot be written leaves only the lock of the directory
      // itself, as a read-only directory does.
      if (change == Change::failed) return;
      if (change == Change::busy) {
        --attempt;
        ++waits;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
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
