/*
 * Wraps the system calls for working on entries of one open directory: telling files apart by
 * number or content, reading and writing whole files, and renaming without loss. Names are
 * resolved against a directory descriptor, so the working directory plays no part. Steps that
 * change something give back nothing on success and otherwise the errno turned into a DOS error,
 * while lookups answer nullopt or 0 when they cannot tell. The only state kept between calls,
 * besides each descriptor, is the counter behind new file names.
 */
#include "dos/host_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "console/retry.h"

namespace mb {

void FileDescriptor::reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

// The descriptor is forgotten before it is closed, so the destructor cannot close the same number
// again, even when this close fails. A second call finds -1 and reports success.
DosResult FileDescriptor::closeChecked() {
  const int fd = fd_;
  fd_ = -1;
  if (fd >= 0 && close(fd) != 0) return dosError(errno, FileStep::Write);
  return std::nullopt;
}

// A symbolic link is identified as itself, not as its target. Any stat failure gives nullopt, not
// only a missing name.
std::optional<FileIdentity> identityOf(int directoryFd, const std::string& name) {
  struct stat info {};
  if (fstatat(directoryFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

namespace {
constexpr unsigned long kMsdosMagic = 0x4d44, kExfatMagic = 0x2011BAB0, kFuseMagic = 0x65735546;

unsigned long fileSystemType(int directoryFd) {
  struct statfs info {};
  if (fstatfs(directoryFd, &info) != 0) return 0;
  return static_cast<unsigned long>(info.f_type);
}
}  // namespace

// 0 means no identity to rely on: the call failed or the type is neither of the two accepted. The
// halves join low first, so 1 and 2 give 0x200000001.
std::uint64_t fileSystemIdentity(int directoryFd) {
  struct statfs info {};
  if (fstatfs(directoryFd, &info) != 0) return 0;
  constexpr unsigned long kExt = 0xEF53, kBtrfs = 0x9123683E;
  const auto type = static_cast<unsigned long>(info.f_type);
  if (type != kExt && type != kBtrfs) return 0;
  std::uint32_t halves[2] = {};
  static_assert(sizeof halves == sizeof info.f_fsid);
  std::memcpy(halves, &info.f_fsid, sizeof halves);
  return halves[0] | static_cast<std::uint64_t>(halves[1]) << 32;
}

bool fileNumbersHandedOutAnew(int directoryFd) {
  const unsigned long type = fileSystemType(directoryFd);
  return type == kMsdosMagic || type == kExfatMagic || type == kFuseMagic;
}

bool fileNumbersMayChange(int directoryFd) {
  return fileNumbersHandedOutAnew(directoryFd) || fileSystemIdentity(directoryFd) == 0;
}

// A fingerprint of 0 means none was taken, so a hash that comes out as 0 is stored as 1. The size
// is still returned when the bytes cannot be read.
std::optional<FileContent> contentOf(int directoryFd, const std::string& name, bool fingerprint) {
  struct stat info {};
  if (fstatat(directoryFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  FileContent content{static_cast<std::uint64_t>(info.st_size), 0};
  if (!fingerprint || !S_ISREG(info.st_mode)) return content;
  // The entry may have changed since the stat: O_NOFOLLOW refuses a link, and O_NONBLOCK keeps a
  // FIFO from hanging the open.
  const int fd = openat(directoryFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return content;
  // FNV-1a over every byte: two different maps of one length are told
  // apart, which is all the undo asks of it.
  std::uint64_t hash = 0xcbf29ce484222325u;
  unsigned char block[65536];
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t got = retryOnInterrupt([&] { return read(fd, block, sizeof block); });
    if (got <= 0) {
      if (got < 0) total = ~std::uint64_t{0};  // unreadable: no fingerprint
      break;
    }
    for (ssize_t i = 0; i < got; ++i) hash = (hash ^ block[i]) * 0x100000001b3u;
    total += static_cast<std::uint64_t>(got);
  }
  close(fd);
  // Bytes read that are not the length stat gave were changing meanwhile.
  if (total == content.size) content.fingerprint = hash == 0 ? 1 : hash;
  return content;
}

// In process 1234 the third call ends in "1234-3". Counting starts at 1 because isOwnNewFileName
// refuses a number with a leading zero.
std::string newFileName() {
  static unsigned serial = 0;
  ++serial;
  return std::string(kNewFilePrefix) + std::to_string(getpid()) + "-" + std::to_string(serial);
}

namespace {
// A number as std::to_string writes it: digits, no leading zero.
bool isWrittenNumber(std::string_view text) {
  // The largest 64-bit number has 20 digits.
  if (text.empty() || text.size() > 20 || text[0] == '0') return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}
}  // namespace

bool isOwnNewFileName(std::string_view name) {
  if (!name.starts_with(kNewFilePrefix)) return false;
  name.remove_prefix(kNewFilePrefix.size());
  // Splits at the first dash, so in "12-3-4" the second part is "3-4" and is refused.
  const std::size_t dash = name.find('-');
  return dash != std::string_view::npos && isWrittenNumber(name.substr(0, dash)) &&
         isWrittenNumber(name.substr(dash + 1));
}

namespace {

// The errno of a rename that failed, or 0.
int renameError(int fd, const std::string& from, const std::string& to) {
  if (renameat2(fd, from.c_str(), fd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  // File systems without the flag: a hard link refuses an existing target.
  if (linkat(fd, from.c_str(), fd, to.c_str(), 0) == 0) {
    if (unlinkat(fd, from.c_str(), 0) == 0) return 0;
    // Saved first, since removing the new link again may overwrite errno. The file then keeps only
    // its old name.
    const int error = errno;
    unlinkat(fd, to.c_str(), 0);
    return error;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return errno;
  struct stat info {};
  if (fstatat(fd, to.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return renameat(fd, from.c_str(), fd, to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

DosResult renameWithoutReplacing(int fd, const std::string& from, const std::string& to) {
  if (const int error = renameError(fd, from, to); error != 0) return dosError(error, FileStep::Open);
  return std::nullopt;
}

std::optional<std::string> readToEnd(int fd, std::size_t largestBytes, std::size_t expectedBytes) {
  constexpr std::size_t kStep = 65536;
  // A byte past what is expected, to see the end without a second read.
  std::string bytes(std::min(expectedBytes, largestBytes) + 1, '\0');
  std::size_t have = 0;
  for (;;) {
    // With 10 bytes expected and 25 in the file, the first read can fill all 11 bytes, and the
    // buffer grows to 65547 for the rest.
    if (have == bytes.size()) bytes.resize(bytes.size() + kStep);
    const ssize_t got = retryOnInterrupt([&] { return read(fd, bytes.data() + have, bytes.size() - have); });
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
    if (have > largestBytes) {
      errno = EFBIG;
      return std::nullopt;
    }
  }
  bytes.resize(have);
  return bytes;
}

DosResult writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = retryOnInterrupt([&] { return write(fd, bytes.data(), bytes.size()); });
    if (wrote < 0) return dosError(errno, FileStep::Write);
    // A write that takes nothing sets no errno and would repeat forever, so it counts as a full
    // disk.
    if (wrote == 0) return dosError(ENOSPC, FileStep::Write);
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return std::nullopt;
}

DosResult syncToDisk(int fd) {
  if (retryOnInterrupt([&] { return fsync(fd); }) == 0) return std::nullopt;
  if (errno == EINVAL || errno == EROFS) return std::nullopt;
  return dosError(errno, FileStep::Write);
}

}  // namespace mb
