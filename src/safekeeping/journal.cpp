#include "safekeeping/journal.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "console/failure.h"
#include "console/retry.h"
#include "safekeeping/errors.h"
#include "safekeeping/trust.h"

#include "safekeeping/journal_parts.h"

namespace mb {

using namespace journal_parts;

namespace {

// Far more than any command line writes; a bigger file is not ours.
constexpr std::size_t kLargestJournalBytes = 16u << 20;

// The journal's bytes, and whether its writers could not rename the
// player's files anyway; a Failure when it is there but cannot be read.
std::optional<std::string> readJournal(int directoryFd, std::optional<Distrust>& distrust) {
  FileDescriptor file(openat(directoryFd, kJournalName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  const bool opened = file.get() >= 0;
  if (!opened && errno == ENOENT) return std::nullopt;
  const std::string cannotOpen = opened ? "" : dosError(errno, FileStep::Open).text;
  // Whose it is counts first: one that is not believed is refused as such,
  // whatever it holds.
  if ((opened ? fstat(file.get(), &info) : fstatat(directoryFd, kJournalName, &info, AT_SYMLINK_NOFOLLOW)) ==
      0) {
    distrust = DirectoryTrust(directoryFd).judge(info);
    if (distrust && (!opened || !S_ISREG(info.st_mode))) return std::string();
  }
  if (!opened) notReadable("cannot be opened (" + cannotOpen + ")");
  if (!S_ISREG(info.st_mode)) notReadable("is not a plain file");
  if (static_cast<std::uint64_t>(info.st_size) > kLargestJournalBytes) notReadable("is too large");
  HostResult<std::string> bytes =
      readToEnd(file.get(), kLargestJournalBytes, static_cast<std::size_t>(info.st_size));
  if (bytes.error() == EFBIG) notReadable("is too large");
  if (!bytes.ok()) notReadable("cannot be read (" + dosError(bytes.error(), FileStep::Open).text + ")");
  return bytes.asOptional();
}

// What the journal holds; nullopt when there is none.
std::optional<JournalContents> readableJournal(int directoryFd) {
  std::optional<Distrust> distrust;
  const std::optional<std::string> bytes = readJournal(directoryFd, distrust);
  if (!bytes) return std::nullopt;
  JournalContents contents = parseJournal(*bytes);
  if (distrust) untrusted(contents, *distrust);
  if (contents.damaged) damaged(contents);
  return contents;
}

}  // namespace

/*** keeping it ***/

namespace {

// What the journal's name holds, or the errno: ENOENT when nothing (any
// other, it cannot be looked at, which the write then reports).
HostResult<FileIdentity> journalNow(int directoryFd) { return identityOf(directoryFd, kJournalName); }

std::optional<FileIdentity> identityOfOpen(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::string recordsOf(const std::vector<JournalEntry>& entries) {
  std::string bytes;
  for (const JournalEntry& entry : entries) {
    bytes += journalRecord(entry.fromHost, entry.toHost, entry.identity, entry.content, entry.fileSystem);
    if (entry.failed) bytes += kJournalFailedMark;
    if (entry.kept) bytes += kJournalKeptMark;
  }
  return bytes;
}

// What REN shows when another journal holds the name: this browser never
// removes a journal it did not write, so nothing is renamed.
DosError journalInTheWay() {
  return {EEXIST, std::string("Another rename journal (") + kJournalName +
                      ") is in the way, perhaps of another mapbrowser: nothing was renamed"};
}

// The journal written anew with these records under a new name that then
// takes the journal's, synced before and after: a kill meanwhile leaves
// the old journal, which holds them too. The new file, open for appending.
DosResult writeAnew(int directoryFd, const std::vector<JournalEntry>& entries, FileDescriptor& written,
                    std::size_t& bytesWritten, const std::vector<StartedProgram>& programs = {}) {
  std::string bytes = std::string(kHeader) + recordsOf(entries);
  for (const StartedProgram& program : programs) bytes += programRecord(program);
  const std::string temporary = newFileName();
  FileDescriptor fresh(openat(directoryFd, temporary.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_APPEND, 0600));
  if (fresh.get() < 0) return dosError(errno, FileStep::Create);
  DosResult error = writeAll(fresh.get(), bytes);
  if (!error) error = mb::syncToDisk(fresh.get());
  if (!error && renameat(directoryFd, temporary.c_str(), directoryFd, kJournalName) != 0) {
    error = dosError(errno, FileStep::Write);
  }
  if (error) {
    unlinkat(directoryFd, temporary.c_str(), 0);
    return error;
  }
  // Unchecked: whichever name the directory keeps after a crash, the old
  // journal or this one, holds these records.
  static_cast<void>(mb::syncToDisk(directoryFd));
  written.reset(fresh.release());
  bytesWritten = bytes.size();
  return std::nullopt;
}

}  // namespace

bool RenameJournal::nameIsOursOrFree() const {
  const std::optional<FileIdentity> there = journalNow(directoryFd_).asOptional();
  if (!there) return true;
  if (file_.get() >= 0) return there == identityOfOpen(file_.get());
  return there == seen_;
}

DosResult RenameJournal::open() {
  if (const HostResult<FileIdentity> there = journalNow(directoryFd_); there.ok()) {
    // A journal found here that this browser neither wrote nor read at its
    // start (another browser's, through another mount, or a file planted
    // under the name) is left as it is.
    if (seen_ != there.value()) return journalInTheWay();
    // The one the start read holds the renames it kept, and nothing else.
    if (!kept_.empty()) return keepOnly();
    if (unlinkat(directoryFd_, kJournalName, 0) != 0 && errno != ENOENT)
      return dosError(errno, FileStep::Write);
  } else if (there.error() != ENOENT) {
    return dosError(there.error(), FileStep::Write);
  }
  seen_.reset();
  if (!kept_.empty()) return keepOnly();
  const int fd = openat(directoryFd_, kJournalName,
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_APPEND, 0600);
  if (fd < 0) return errno == EEXIST ? journalInTheWay() : dosError(errno, FileStep::Write);
  file_.reset(fd);
  // Its name reaches the disk with its first record.
  directoryUnsynced_ = true;
  if (DosResult error = writeAll(fd, kHeader)) {
    file_.reset();
    unlinkat(directoryFd_, kJournalName, 0);
    return error;
  }
  bytesWritten_ = kHeader.size();
  return std::nullopt;
}

DosResult RenameJournal::append(std::string_view bytes) {
  if (file_.get() < 0) {
    if (DosResult error = open()) return error;
  }
  unsynced_ = true;
  if (DosResult error = writeAll(file_.get(), bytes)) {
    // Half a record is read as one cut short, but a record written after
    // it would make the journal damaged: it is cut off.
    // Unchecked: the write's own error is the one the caller is told.
    static_cast<void>(
        retryOnInterrupt([&] { return ftruncate(file_.get(), static_cast<off_t>(bytesWritten_)); }));
    return error;
  }
  bytesWritten_ += bytes.size();
  return std::nullopt;
}

DosResult RenameJournal::recordRename(std::string_view fromHost, std::string_view toHost,
                                      FileIdentity identity, FileContent content) {
  if (!fileSystem_) fileSystem_ = fileSystemIdentity(directoryFd_);
  if (DosResult error = append(journalRecord(fromHost, toHost, identity, content, *fileSystem_)))
    return error;
  // On the disk before the rename: a power loss right after the rename
  // still finds its record.
  if (DosResult error = syncToDisk()) return error;
  renames_.push_back(
      {std::string(fromHost), std::string(toHost), identity, false, content, false, *fileSystem_});
  return std::nullopt;
}

void RenameJournal::markFailed() {
  if (!renames_.empty()) renames_.back().failed = true;
  // When even this cannot be written, the undo still finds the file under
  // its source name and nothing under the target, and leaves both alone.
  static_cast<void>(append(kJournalFailedMark));
}

DosResult RenameJournal::recordProgram(const StartedProgram& program) {
  if (DosResult error = append(programRecord(program))) return error;
  return syncToDisk();
}

DosResult RenameJournal::syncToDisk() {
  if (file_.get() < 0 || !unsynced_) return std::nullopt;
  if (DosResult error = mb::syncToDisk(file_.get())) return error;
  if (directoryUnsynced_) {
    if (DosResult error = mb::syncToDisk(directoryFd_)) return error;
    directoryUnsynced_ = false;
  }
  unsynced_ = false;
  return std::nullopt;
}

DosResult RenameJournal::keepOnly() {
  if (!nameIsOursOrFree()) return journalInTheWay();
  if (DosResult error = writeAnew(directoryFd_, kept_, file_, bytesWritten_)) return error;
  seen_.reset();
  unsynced_ = false;
  directoryUnsynced_ = false;
  return std::nullopt;
}

void RenameJournal::finish(const std::vector<JournalEntry>& keep) {
  renames_.clear();
  for (JournalEntry entry : keep) {
    entry.kept = true;
    kept_.push_back(std::move(entry));
  }
  if (file_.get() < 0) return;
  if (!kept_.empty()) {
    // When it cannot be written anew the whole journal stays: it names the
    // kept renames as well.
    static_cast<void>(keepOnly());
    return;
  }
  const bool ours = nameIsOursOrFree();
  file_.reset();
  unsynced_ = false;
  directoryUnsynced_ = false;
  if (ours) unlinkat(directoryFd_, kJournalName, 0);
}

void RenameJournal::takeOver(std::optional<FileIdentity> journal, const std::vector<JournalEntry>& left) {
  seen_ = journal;
  kept_ = left;
}

/*** at start ***/

std::optional<Refusal> journalRefusal(int directoryFd) {
  try {
    const std::optional<JournalContents> contents = readableJournal(directoryFd);
    if (!contents) return std::nullopt;
    if (std::optional<std::string> atWork = programStillAtWork(directoryFd, *contents)) {
      return Refusal{std::move(*atWork)};
    }
  } catch (const Failure& failure) {
    // Only the journal's reading raises one here.
    return Refusal{failure.text()};
  }
  return std::nullopt;
}

std::optional<Refusal> journalRefusal(const std::string& directory) {
  FileDescriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A directory that cannot be opened is the file services' to report.
  if (fd.get() < 0) return std::nullopt;
  return journalRefusal(fd.get());
}

JournalAtStart undoJournalledRenames(int directoryFd) {
  const HostResult<FileIdentity> found = journalNow(directoryFd);
  // Where a lookup scans the whole directory (FAT), one is enough.
  if (!found.ok() && found.error() == ENOENT) return {};
  const std::optional<JournalContents> contents = readableJournal(directoryFd);
  if (!contents) return {};
  // The start refuses before this; a game that started since must not
  // have its names moved under it either.
  if (programStillAtWork(directoryFd, *contents))
    throw Failure("The game started by an earlier mapbrowser is still running");
  JournalAtStart result;
  std::optional<FileIdentity> journal = found.asOptional();
  std::vector<JournalEntry> renames = contents->renames;
  std::optional<SavedInPlace> saved = savedInPlace(directoryFd, *contents);
  if (saved) {
    // Recorded before it is done, as any rename: a kill meanwhile leaves
    // the next start the same move to make.
    renames.push_back(saved->rename);
    FileDescriptor written;
    std::size_t bytes = 0;
    if (writeAnew(directoryFd, renames, written, bytes, contents->programs)) {
      renames.pop_back();
      saved.reset();
    } else {
      journal = identityOfOpen(written.get());
    }
  }
  result.left = putRenamesBack(directoryFd, renames, true);
  if (saved && identityOf(directoryFd, saved->rename.toHost).asOptional() == saved->rename.identity &&
      identityOf(directoryFd, saved->rename.fromHost).asOptional() == saved->firstLevel) {
    result.savedInPlace = quoted(saved->rename.fromHost) + " held a file the game saved in place of " +
                          quoted(saved->rename.toHost) + ": it is " + quoted(saved->rename.toHost) +
                          " again, and what was " + quoted(saved->firstLevelUnder) + " is " +
                          quoted(saved->rename.fromHost) + " again.";
  }
  if (result.left.renames.empty()) {
    // One that cannot be removed has been read all the same: the first
    // command line may remove it.
    if (unlinkat(directoryFd, kJournalName, 0) != 0 && errno != ENOENT) result.journal = journal;
    return result;
  }
  // Told again at the next start: the journal keeps only these (or, when
  // it cannot be written anew, all it held, these among them).
  std::vector<JournalEntry> keep(result.left.renames.rbegin(), result.left.renames.rend());
  FileDescriptor written;
  std::size_t bytes = 0;
  result.journal = writeAnew(directoryFd, keep, written, bytes) ? journal : identityOfOpen(written.get());
  return result;
}

}  // namespace mb
