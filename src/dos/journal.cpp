#include "dos/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "console/failure.h"
#include "dos/errors.h"

namespace mb {

namespace {

constexpr std::string_view kHeader = "mapbrowser rename journal 1\n";
// Far more than any command line writes; a bigger file is not ours.
constexpr std::size_t kLargestJournalBytes = 16u << 20;
constexpr std::size_t kLongestHostName = 255;

// A name renameat would take as one entry of the directory itself.
bool isPlainEntryName(std::string_view name) {
  return !name.empty() && name.size() <= kLongestHostName && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

void appendName(std::string& out, std::string_view name) {
  out += std::to_string(name.size());
  out += ' ';
  out += name;
}

// Reads "<length> <bytes>" at pos; nullopt when it is not there whole.
std::optional<std::string> readName(std::string_view bytes, std::size_t& pos) {
  std::size_t length = 0;
  const char* first = bytes.data() + pos;
  const char* last = bytes.data() + bytes.size();
  // No sign, no leading zero: one spelling per length.
  if (first == last || *first < '1' || *first > '9') return std::nullopt;
  const auto [end, error] = std::from_chars(first, last, length);
  if (error != std::errc() || end == last || *end != ' ') return std::nullopt;
  pos = static_cast<std::size_t>(end - bytes.data()) + 1;
  if (length > kLongestHostName || bytes.size() - pos < length) return std::nullopt;
  std::string name(bytes.substr(pos, length));
  pos += length;
  if (!isPlainEntryName(name)) return std::nullopt;
  return name;
}

bool entryExists(int directoryFd, const std::string& name) {
  struct stat info {};
  return fstatat(directoryFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

[[noreturn]] void unreadable(const std::string& why) {
  throw Failure("The rename journal " + std::string(kJournalName) + " " + why +
                ": nothing was renamed. Check the files it names, then remove it");
}

// The journal's bytes; a Failure when it is there but cannot be read.
std::optional<std::string> readJournal(int directoryFd) {
  FileDescriptor file(openat(directoryFd, kJournalName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    unreadable("cannot be opened (" + dosErrorText(errno, FileStep::Open) + ")");
  }
  struct stat info {};
  if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) unreadable("is not a plain file");
  if (static_cast<std::uint64_t>(info.st_size) > kLargestJournalBytes) unreadable("is too large");
  std::string bytes;
  char block[65536];
  for (;;) {
    const ssize_t got = read(file.get(), block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) unreadable("cannot be read (" + dosErrorText(errno, FileStep::Open) + ")");
    if (got == 0) break;
    bytes.append(block, static_cast<std::size_t>(got));
    if (bytes.size() > kLargestJournalBytes) unreadable("is too large");
  }
  return bytes;
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

}  // namespace

/*** the format ***/

std::string journalHeader() { return std::string(kHeader); }

std::string journalRecord(std::string_view fromHost, std::string_view toHost) {
  std::string out = "R ";
  appendName(out, fromHost);
  out += ' ';
  appendName(out, toHost);
  out += '\n';
  return out;
}

std::optional<std::vector<JournalEntry>> parseJournal(std::string_view bytes) {
  if (!bytes.starts_with(kHeader)) return std::nullopt;
  std::vector<JournalEntry> entries;
  std::size_t pos = kHeader.size();
  while (pos < bytes.size()) {
    if (bytes.substr(pos).starts_with(kJournalFailedMark)) {
      if (entries.empty() || entries.back().failed) return std::nullopt;
      entries.back().failed = true;
      pos += kJournalFailedMark.size();
      continue;
    }
    if (!bytes.substr(pos).starts_with("R ")) return std::nullopt;
    pos += 2;
    std::optional<std::string> from = readName(bytes, pos);
    if (!from || pos >= bytes.size() || bytes[pos] != ' ') return std::nullopt;
    ++pos;
    std::optional<std::string> to = readName(bytes, pos);
    if (!to || pos >= bytes.size() || bytes[pos] != '\n') return std::nullopt;
    ++pos;
    entries.push_back({std::move(*from), std::move(*to), false});
  }
  return entries;
}

/*** keeping it ***/

int RenameJournal::append(std::string_view bytes) {
  if (file_.get() < 0) {
    // Whatever holds the name now (a link planted there, a journal whose
    // command line ended but could not remove it) is not written through.
    if (unlinkat(directoryFd_, kJournalName, 0) != 0 && errno != ENOENT) return errno;
    const int fd = openat(directoryFd_, kJournalName,
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_APPEND, 0600);
    if (fd < 0) return errno;
    file_.reset(fd);
    if (const int error = writeAll(fd, kHeader); error != 0) {
      finish();
      return error;
    }
    bytesWritten_ = kHeader.size();
  }
  unsynced_ = true;
  if (const int error = writeAll(file_.get(), bytes); error != 0) {
    // Half a record would make the whole journal unreadable at the next
    // start, the renames before it with it: it is cut off.
    while (ftruncate(file_.get(), static_cast<off_t>(bytesWritten_)) != 0 && errno == EINTR) {
    }
    return error;
  }
  bytesWritten_ += bytes.size();
  return 0;
}

int RenameJournal::recordRename(std::string_view fromHost, std::string_view toHost) {
  return append(journalRecord(fromHost, toHost));
}

void RenameJournal::markFailed() {
  // When even this cannot be written, the undo still finds the source
  // missing or the target taken, and leaves both alone.
  append(kJournalFailedMark);
}

int RenameJournal::syncToDisk() {
  if (file_.get() < 0 || !unsynced_) return 0;
  if (const int error = mb::syncToDisk(file_.get()); error != 0) return error;
  if (const int error = mb::syncToDisk(directoryFd_); error != 0) return error;
  unsynced_ = false;
  return 0;
}

void RenameJournal::finish() {
  if (file_.get() < 0) return;
  file_.reset();
  unsynced_ = false;
  unlinkat(directoryFd_, kJournalName, 0);
}

/*** undoing it at start ***/

std::vector<std::string> undoJournalledRenames(int directoryFd) {
  const std::optional<std::string> bytes = readJournal(directoryFd);
  if (!bytes) return {};
  std::optional<std::vector<JournalEntry>> entries = parseJournal(*bytes);
  if (!entries) unreadable("cannot be read (cut short or damaged)");

  std::vector<std::string> leftAlone;
  for (auto it = entries->rbegin(); it != entries->rend(); ++it) {
    if (it->failed) continue;
    const std::string& source = it->toHost;
    const std::string& target = it->fromHost;
    const std::string head = "Not renamed back: " + quoted(source) + " to " + quoted(target) + ", ";
    if (!entryExists(directoryFd, source)) {
      leftAlone.push_back(head + quoted(source) + " is not there");
      continue;
    }
    if (entryExists(directoryFd, target)) {
      leftAlone.push_back(head + quoted(target) + " is taken");
      continue;
    }
    const int error = renameWithoutReplacing(directoryFd, source, target);
    if (error == EEXIST) {
      leftAlone.push_back(head + quoted(target) + " is taken");
    } else if (error != 0) {
      leftAlone.push_back(head + dosErrorText(error, FileStep::Open));
    }
  }
  // The renames reach the disk before the record of them goes.
  syncToDisk(directoryFd);
  unlinkat(directoryFd, kJournalName, 0);
  return leftAlone;
}

}  // namespace mb
