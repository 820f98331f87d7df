#include "dos/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "console/failure.h"
#include "dos/errors.h"
#include "dos/names.h"

namespace mb {

namespace {

constexpr std::size_t kWriteBufferBytes = 512;

const char* const kDuplicateOrMissing = "Duplicate file name or file not found";

// Output goes out in blocks of 512 bytes, as through the DOS file buffer;
// what is left reaches the disk on finish.
class BufferedWriter {
 public:
  explicit BufferedWriter(FileDescriptor& file) : file_(file) {}
  void put(std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t room = kWriteBufferBytes - used_;
      const std::size_t take = std::min(room, bytes.size());
      std::memcpy(buffer_.data() + used_, bytes.data(), take);
      used_ += take;
      bytes.remove_prefix(take);
      if (used_ == kWriteBufferBytes) flush();
    }
  }
  void finish() {
    flush();
    const int error = file_.closeChecked();
    if (error != 0) throwDosError(error, FileStep::Write);
  }

 private:
  void flush() {
    std::size_t done = 0;
    while (done < used_) {
      const ssize_t wrote = write(file_.get(), buffer_.data() + done, used_ - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) throwDosError(wrote < 0 ? errno : ENOSPC, FileStep::Write);
      done += static_cast<std::size_t>(wrote);
    }
    used_ = 0;
  }

  FileDescriptor& file_;
  std::array<char, kWriteBufferBytes> buffer_{};
  std::size_t used_ = 0;
};

int openDirectory(const std::string& directory) {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throwDosError(errno, FileStep::Open);
  return fd;
}

}  // namespace

/*** descriptors and names ***/

void FileDescriptor::reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

int FileDescriptor::closeChecked() {
  const int fd = fd_;
  fd_ = -1;
  return fd >= 0 && close(fd) != 0 ? errno : 0;
}

std::string normalisedOrThrow(std::string_view given) {
  NormalisedName name = normaliseDosName(given, false);
  if (name.kind == NameKind::Bad) throw Failure("Bad file name");
  return name.name;
}

DosFiles::DosFiles(const std::string& directory)
    : directory_(openDirectory(directory)), view_(directory_.get()) {}

/*** existing files ***/

std::optional<std::string> DosFiles::holderOf(std::string_view given) {
  const std::string dosName = normalisedOrThrow(given);
  if (view_.isTaken(dosName)) return view_.find(dosName);
  // Only valid 8.3 names are kept for such entries, so the DOS name is
  // also the host name, short of its letter case.
  if (view_.isNonRegular(dosName)) return dosName;
  return std::nullopt;
}

// The host name of an existing file, or the Failure DOS gives.
std::string DosFiles::hostOf(const std::string& dosName) {
  std::optional<std::string> host = view_.find(dosName);
  if (host) return *host;
  if (view_.isNonRegular(dosName)) throw Failure("Path/File access error");
  throw Failure("File not found");
}

// Runs step on the host name; a file that went since the view last saw
// it is looked for once more under its DOS name.
template <class Step>
auto DosFiles::onExisting(std::string_view given, Step step) {
  const std::string dosName = normalisedOrThrow(given);
  for (int attempt = 0;; ++attempt) {
    const std::string host = hostOf(dosName);
    errno = 0;
    auto result = step(host);
    if (result >= 0) return result;
    if (errno == ENOENT && attempt == 0) {
      view_.refresh();
      continue;
    }
    throwDosError(errno, FileStep::Open);
  }
}

std::string DosFiles::readFile(std::string_view given) {
  FileDescriptor file(onExisting(given, [&](const std::string& host) {
    return openat(directory_.get(), host.c_str(), O_RDONLY | O_CLOEXEC);
  }));
  struct stat info {};
  if (fstat(file.get(), &info) != 0) throwDosError(errno, FileStep::Open);
  if (!S_ISREG(info.st_mode)) throw Failure("Path/File access error");
  std::string bytes;
  std::array<char, 65536> block{};
  for (;;) {
    const ssize_t got = read(file.get(), block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throwDosError(errno, FileStep::Open);
    if (got == 0) break;
    bytes.append(block.data(), static_cast<std::size_t>(got));
  }
  return bytes;
}

std::uint64_t DosFiles::fileLengthBytes(std::string_view given) {
  struct stat info {};
  onExisting(given, [&](const std::string& host) {
    return fstatat(directory_.get(), host.c_str(), &info, 0);
  });
  if (!S_ISREG(info.st_mode)) throw Failure("Path/File access error");
  return static_cast<std::uint64_t>(info.st_size);
}

void DosFiles::removeFile(std::string_view given) {
  const std::string dosName = normalisedOrThrow(given);
  const std::string host = hostOf(dosName);
  if (unlinkat(directory_.get(), host.c_str(), 0) != 0) {
    const int error = errno;
    view_.refresh();
    throwDosError(error, FileStep::Open);
  }
  view_.removed(dosName);
}

/*** writing ***/

// Opens the file for writing, emptied (or at its end with append); a new
// file gets its host name as the view decides.
int DosFiles::openForWriting(std::string_view given, bool append) {
  const std::string dosName = normalisedOrThrow(given);
  const int mode = O_WRONLY | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  if (std::optional<std::string> host = view_.find(dosName)) {
    const int fd = openat(directory_.get(), host->c_str(), mode);
    if (fd >= 0) return fd;
    if (errno != ENOENT) throwDosError(errno, FileStep::Open);
    view_.refresh();
    if (view_.isTaken(dosName)) return openForWriting(given, append);
  }
  if (!isValidDosName(dosName)) throw Failure("Bad file name");
  if (view_.isNonRegular(dosName)) throw Failure("Path/File access error");
  const std::string host = view_.hostNameForNew(dosName, given);
  // O_EXCL: a free DOS name must never open something else already there.
  const int fd = openat(directory_.get(), host.c_str(), mode | O_CREAT | O_EXCL, 0666);
  if (fd < 0) {
    if (errno == EEXIST) throw Failure("Path/File access error");
    throwDosError(errno, FileStep::Create);
  }
  view_.added(dosName, host);
  return fd;
}

void DosFiles::writeFile(std::string_view given, std::string_view bytes, bool append) {
  FileDescriptor file(openForWriting(given, append));
  BufferedWriter writer(file);
  writer.put(bytes);
  writer.finish();
}

/*** renaming ***/

std::string DosFiles::renameFile(std::string_view fromGiven, std::string_view toGiven) {
  const std::string from = normalisedOrThrow(fromGiven);
  const std::optional<std::string> fromHost = view_.find(from);
  if (!fromHost) return kDuplicateOrMissing;
  const std::string to = normalisedOrThrow(toGiven);
  if (!isValidDosName(to)) throw Failure("Bad file name");
  if (view_.isTaken(to) || view_.isNonRegular(to)) return kDuplicateOrMissing;
  const std::string toHost = view_.hostNameForNew(to, toGiven);
  const int error = renameWithoutReplacing(*fromHost, toHost);
  if (error == EEXIST || error == ENOENT) return kDuplicateOrMissing;
  if (error != 0) return dosErrorText(error, FileStep::Open);
  view_.removed(from);
  view_.added(to, toHost);
  return "";
}

// DOS never lets a rename replace a file; rename(2) would destroy it.
int DosFiles::renameWithoutReplacing(const std::string& from, const std::string& to) {
  const int fd = directory_.get();
  if (renameat2(fd, from.c_str(), fd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  // File systems without the flag: a hard link refuses an existing target.
  if (linkat(fd, from.c_str(), fd, to.c_str(), 0) == 0) {
    if (unlinkat(fd, from.c_str(), 0) == 0) return 0;
    const int error = errno;
    unlinkat(fd, to.c_str(), 0);
    return error;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return errno;
  struct stat info {};
  if (fstatat(fd, to.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return renameat(fd, from.c_str(), fd, to.c_str()) == 0 ? 0 : errno;
}

}  // namespace mb
