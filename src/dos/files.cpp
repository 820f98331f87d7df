#include "dos/files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

#include "console/failure.h"
#include "console/text.h"
#include "dos/names.h"
#include "safekeeping/errors.h"
#include "safekeeping/trust.h"

namespace mb {

namespace {

constexpr std::size_t kWriteBufferBytes = 512;
constexpr std::size_t kCommandOutputBlockBytes = 1 << 16;

// What DOS says of a REN whose source is missing or whose target is taken.
DosError duplicateOrMissing(int code) { return {code, "Duplicate file name or file not found"}; }

// Writes the content in blocks of blockBytes (the last one shorter), syncs
// it when asked, and closes the file, reporting the close's own error.
void writeInBlocks(FileDescriptor& file, std::string_view content, std::size_t blockBytes, bool sync) {
  while (!content.empty()) {
    const std::size_t take = std::min(blockBytes, content.size());
    if (const DosResult error = writeAll(file.get(), content.substr(0, take))) raise(*error);
    content.remove_prefix(take);
  }
  if (sync) {
    if (const DosResult error = syncToDisk(file.get())) raise(*error);
  }
  if (const DosResult error = file.closeChecked()) raise(*error);
}

int openDirectory(const std::string& directory) {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throwDosError(errno, FileStep::Open);
  return fd;
}

}  // namespace

/*** descriptors and names ***/

std::string normalisedOrThrow(std::string_view given) {
  std::optional<std::string> name = normaliseDosName(given, false);
  if (!name) throw Failure("Bad file name");
  return std::move(*name);
}

DosFiles::DosFiles(const std::string& directory)
    : directory_(openDirectory(directory)), view_(directory_.get()), journal_(directory_.get()) {}

std::vector<std::string> DosFiles::undoJournalledRenames() {
  const JournalAtStart atStart = mb::undoJournalledRenames(directory_.get());
  // The renames left stay in the journal, which this run's command lines
  // then add to instead of removing it.
  journal_.takeOver(atStart.journal,
                    std::vector<JournalEntry>(atStart.left.renames.rbegin(), atStart.left.renames.rend()));
  view_.refresh();
  removeUnfinishedWrites();
  std::vector<std::string> message = renamesLeftMessage(atStart.left);
  if (atStart.savedInPlace) message.insert(message.begin(), *atStart.savedInPlace);
  return message;
}

// A hidden new file still there was cut short before it took its name (the
// lock keeps any other writer out): its name never held anything else.
void DosFiles::removeUnfinishedWrites() {
  for (const std::string& name : view_.takeNewFilesSeen()) {
    view_.ownHiddenChange([&] {
      struct stat info {};
      if (fstatat(directory_.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
          !S_ISDIR(info.st_mode)) {
        unlinkat(directory_.get(), name.c_str(), 0);
      }
    });
  }
}

/*** existing files ***/

std::vector<std::string> DosFiles::hostNamesReadAs(const std::string& dosName) {
  std::vector<std::string> hosts;
  const std::optional<std::string> holder = view_.find(dosName);
  if (!holder) return hosts;
  hosts.push_back(*holder);
  // The others took the lowest aliases of the same stem, in turn; one
  // removed since may leave a gap, hence a few past the last found.
  const AliasStem stem = aliasStem(*holder);
  for (int n = 1, misses = 0; n <= kLastAliasNumber && misses < 4; ++n) {
    const std::optional<std::string> other = view_.find(aliasFor(stem, n));
    if (!other) {
      ++misses;
    } else if (upperAscii(*other) == dosName) {
      hosts.push_back(*other);
    }
  }
  return hosts;
}

std::optional<std::string> DosFiles::holderOf(std::string_view given) {
  const std::string dosName = normalisedOrThrow(given);
  if (view_.isTaken(dosName)) return view_.find(dosName);
  // Only valid 8.3 names are kept for such entries, so the DOS name is
  // also the host name, short of its letter case.
  if (view_.isNonRegular(dosName)) return dosName;
  return std::nullopt;
}

std::string DosFiles::existingFileNamed(const std::string& dosName) {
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
    const std::string host = existingFileNamed(dosName);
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
  HostResult<std::string> bytes =
      readToEnd(file.get(), std::numeric_limits<std::size_t>::max(), static_cast<std::size_t>(info.st_size));
  if (!bytes.ok()) throwDosError(bytes.error(), FileStep::Open);
  return std::move(bytes).value();
}

std::uint64_t DosFiles::fileLengthBytes(std::string_view given) {
  struct stat info {};
  onExisting(given,
             [&](const std::string& host) { return fstatat(directory_.get(), host.c_str(), &info, 0); });
  if (!S_ISREG(info.st_mode)) throw Failure("Path/File access error");
  return static_cast<std::uint64_t>(info.st_size);
}

void DosFiles::removeFile(std::string_view given) {
  const std::string dosName = normalisedOrThrow(given);
  const std::string host = existingFileNamed(dosName);
  if (unlinkat(directory_.get(), host.c_str(), 0) != 0) {
    const int error = errno;
    view_.refresh();
    throwDosError(error, FileStep::Open);
  }
  view_.removed(dosName);
}

/*** writing ***/

// The file is written whole under a new hidden name and then renamed over
// the old one: a link planted under the name is replaced, never written
// through, and the name never holds half a file.
void DosFiles::writeFile(std::string_view given, std::string_view bytes, WriteMode writeMode,
                         WriteKind kind) {
  const bool append = writeMode == WriteMode::append;
  const std::string dosName = normalisedOrThrow(given);
  const std::optional<std::string> found = view_.find(dosName);
  if (!found && !isValidDosName(dosName)) throw Failure("Bad file name");
  const std::string host = found ? *found : view_.hostNameForNew(dosName, given);
  struct stat existing {};
  const bool exists = fstatat(directory_.get(), host.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) throwDosError(errno, FileStep::Open);
  if (exists && S_ISDIR(existing.st_mode)) throw Failure("Path/File access error");
  // A free DOS name must never replace a file that is someone else's.
  if (!found && exists && S_ISREG(existing.st_mode)) throw Failure("Path/File access error");
  if (!exists && view_.isNonRegular(dosName)) throw Failure("Path/File access error");
  // DOS does not write a read-only file; neither does the browser replace one.
  if (exists && S_ISREG(existing.st_mode) &&
      ((existing.st_mode & 0222) == 0 || faccessat(directory_.get(), host.c_str(), W_OK, AT_EACCESS) != 0)) {
    throw Failure("Path/File access error");
  }

  std::string appended;
  if (append && found) {
    appended = readFile(given);
    appended += bytes;
  }
  const std::string_view content = append && found ? std::string_view(appended) : bytes;
  const bool keepMode = exists && S_ISREG(existing.st_mode);
  // Set-user and set-group ID are dropped, as a write in place drops them.
  unsigned mode = keepMode ? existing.st_mode & 01777 : 0666;
  // Write access for others is kept only for those who could rename the
  // player's files here anyway: a file planted under the name (another
  // user's, mode 0666) must not hand it on to the player's new one.
  if (keepMode && (mode & 0022) != 0 && !writersMayStay(mode)) mode &= ~0022u;
  if (found) {
    view_.ownHiddenChange([&] { replaceFile(host, content, mode, keepMode, kind); });
    return;
  }
  // A command's output under a name that is free, where there are no links
  // (FAT), is made in place: the listing every start makes anew then costs
  // one create, where a second name and a rename would each scan the whole
  // directory there. Unsynced, as scratch; one cut short is only a listing
  // the next start writes again.
  if (!exists && kind == WriteKind::commandOutput) {
    if (!noLinks_) noLinks_ = hasNoSymbolicLinks(directory_.get());
    if (*noLinks_) {
      writeInPlace(host, content);
      view_.added(dosName, host);
      return;
    }
  }
  replaceFile(host, content, mode, keepMode, kind);
  view_.added(dosName, host);
}

bool DosFiles::writersMayStay(unsigned mode) {
  struct stat directory {};
  if (fstat(directory_.get(), &directory) != 0) return false;
  struct stat written {};
  written.st_mode = S_IFREG | mode;
  written.st_uid = geteuid();
  written.st_gid = (directory.st_mode & S_ISGID) != 0 ? directory.st_gid : getegid();
  return !DirectoryTrust(directory_.get()).judge(written);
}

void DosFiles::replaceFile(const std::string& host, std::string_view content, unsigned mode, bool exactMode,
                           WriteKind kind) {
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = newFileName();
    fd = openat(directory_.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                static_cast<mode_t>(mode));
    if (fd < 0 && (errno != EEXIST || attempt > 100)) throwDosError(errno, FileStep::Create);
  }
  FileDescriptor file(fd);
  try {
    // The old file's permissions, not the umask's, as rewriting it in place
    // would; a file system without modes (FAT) keeps what it has.
    if (exactMode) static_cast<void>(fchmod(file.get(), static_cast<mode_t>(mode)));
    // The bytes of the browser's own file reach the disk before it takes
    // its name, so not even a power loss leaves half of it under the name.
    const bool ownFile = kind == WriteKind::ownFile;
    writeInBlocks(file, content, ownFile ? kWriteBufferBytes : kCommandOutputBlockBytes, ownFile);
    if (renameat(directory_.get(), temporary.c_str(), directory_.get(), host.c_str()) != 0) {
      throwDosError(errno, FileStep::Write);
    }
  } catch (...) {
    unlinkat(directory_.get(), temporary.c_str(), 0);
    throw;
  }
}

// A new file written under its own name: it held nothing before, so one
// that cannot be written whole goes again.
void DosFiles::writeInPlace(const std::string& host, std::string_view content) {
  FileDescriptor file(
      openat(directory_.get(), host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.get() < 0) throwDosError(errno, FileStep::Create);
  try {
    writeInBlocks(file, content, kCommandOutputBlockBytes, false);
  } catch (...) {
    unlinkat(directory_.get(), host.c_str(), 0);
    throw;
  }
}

/*** renaming ***/

DosResult DosFiles::renameFile(std::string_view fromGiven, std::string_view toGiven) {
  const std::string from = normalisedOrThrow(fromGiven);
  const std::optional<std::string> fromHost = view_.find(from);
  if (!fromHost) return duplicateOrMissing(ENOENT);
  const std::string to = normalisedOrThrow(toGiven);
  if (!isValidDosName(to)) throw Failure("Bad file name");
  if (view_.isTaken(to) || view_.isNonRegular(to)) return duplicateOrMissing(EEXIST);
  const std::string toHost = view_.hostNameForNew(to, toGiven);
  const HostResult<FileIdentity> identity = mb::identityOf(directory_.get(), *fromHost);
  if (!identity.ok()) {
    view_.refresh();
    return duplicateOrMissing(ENOENT);
  }
  // The record tells the file by its bytes too: its number may not last a
  // remount, nor its file system's identity a re-attach. After a program
  // (the swap back) the bytes go to the disk first, so that a power cut
  // cannot leave the file without the bytes it was recorded by.
  const FileContent content =
      contentOf(directory_.get(), *fromHost, FingerprintKind::lanes, programRan_).valueOr(FileContent{});
  // Written down first, so a run cut short can put the name back.
  if (DosResult unrecorded = journal_.recordRename(*fromHost, toHost, identity.value(), content))
    return unrecorded;
  DosResult error = renameWithoutReplacing(directory_.get(), *fromHost, toHost);
  if (error) {
    journal_.markFailed();
    // Something the view did not know of is in the way, or went.
    view_.refresh();
    if (error->code == EEXIST || error->code == ENOENT) return duplicateOrMissing(error->code);
    return error;
  }
  view_.removed(from);
  view_.added(to, toHost);
  return std::nullopt;
}

/*** the launch's checks ***/

namespace {

// Local file systems whose directory times move with every change, to the
// nanosecond or the kernel's tick, and whose names are spelled exactly.
bool hasExactTimesAndNames(int directoryFd) {
  struct statfs info {};
  if (fstatfs(directoryFd, &info) != 0) return false;
  constexpr unsigned long kExt = 0xEF53, kXfs = 0x58465342, kBtrfs = 0x9123683E, kTmpfs = 0x01021994,
                          kF2fs = 0xF2F52010;
  const auto type = static_cast<unsigned long>(info.f_type);
  if (type != kExt && type != kXfs && type != kBtrfs && type != kTmpfs && type != kF2fs) return false;
  // A directory that folds case (ext4, f2fs) spells names as DOS does.
  unsigned flags = 0;
  constexpr unsigned kCaseFold = 0x40000000;
  return ioctl(directoryFd, FS_IOC_GETFLAGS, &flags) != 0 || (flags & kCaseFold) == 0;
}

}  // namespace

void DosFiles::lookAtDirectoryAgain(const std::vector<std::string>& dosNames) {
  if (!exactTimes_) exactTimes_ = hasExactTimesAndNames(directory_.get());
  // A read costs 5 ms at 20,000 maps, more than the whole swap: where the
  // times can be trusted but for a change within their tick, the names
  // themselves are asked.
  if (!*exactTimes_) return view_.refresh();
  for (const std::string& given : dosNames) {
    const std::optional<std::string> host = view_.find(normalisedOrThrow(given));
    const std::string spelled = spelledDosName(given);
    const bool spelledThere = mb::identityOf(directory_.get(), spelled).ok();
    if ((host && !mb::identityOf(directory_.get(), *host).ok()) || (!host && spelledThere) ||
        (host && *host != spelled && spelledThere)) {
      return view_.refresh();
    }
  }
}

std::optional<FileIdentity> DosFiles::fileIdentityOf(std::string_view given) {
  const std::optional<std::string> dosName = normaliseDosName(given, false);
  if (!dosName) return std::nullopt;
  const std::optional<std::string> host = view_.find(*dosName);
  if (!host) return std::nullopt;
  const HostResult<FileIdentity> identity = mb::identityOf(directory_.get(), *host);
  if (!identity.ok()) return std::nullopt;
  return identity.value();
}

std::vector<std::string> DosFiles::putBackThisCommandLine() {
  const std::vector<JournalEntry>& renames = journal_.renames();
  RenamesLeft left = putRenamesBack(directory_.get(), renames);
  view_.refresh();
  // What could not be put back stays in the journal for the next start.
  keep_.clear();
  if (!left.lines.empty()) {
    for (const JournalEntry& entry : renames) {
      if (!entry.failed) keep_.push_back(entry);
    }
  }
  return std::move(left.lines);
}

std::vector<std::string> DosFiles::checkEveryRenameUndone() {
  RenamesLeft left = renamesNotUndone(directory_.get(), journal_.renames());
  keep_ = std::move(left.renames);
  return std::move(left.lines);
}

void DosFiles::finishCommandLine() {
  view_.ownHiddenChange([&] { journal_.finish(keep_); });
  keep_.clear();
  programRan_ = false;
}

}  // namespace mb
