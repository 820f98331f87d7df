/*
 * Keeps one small text record per game directory, in a state folder found from the environment or
 * the password database. Writing turns a record into bytes, puts them in a fresh file and renames
 * that over the old one. Reading opens the folder, then the file relative to it, checks owner and
 * mode on the open descriptors, and parses the bytes strictly. Both sides derive the file name
 * from the directory's path by the same hash, so a record is found again only under the exact path
 * it was written with.
 */
#include "catalogue/state_file.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "safekeeping/host_files.h"
#include "values/record_fields.h"

namespace mb {

namespace {

// Matched whole, line break included, so a file starting "mapbrowser last map 2" is no record.
constexpr std::string_view kHeader = "mapbrowser last map 1\n";
constexpr std::size_t kLongestHostName = 255;
constexpr std::size_t kLongestPath = PATH_MAX;
// Far more than a record takes; a bigger file is not one.
constexpr std::size_t kLargestFileBytes = 16384;

// Reads the fields in the order they are written; any step that finds
// something else makes the whole file no record.
class Fields {
 public:
  // Only a view is kept, so the bytes must outlive the reader.
  explicit Fields(std::string_view bytes) : rest_(bytes) {}
  bool atEnd() const { return rest_.empty(); }

  bool literal(std::string_view text) {
    if (!rest_.starts_with(text)) return false;
    rest_.remove_prefix(text.size());
    return true;
  }

  // Digits, no leading zero, then a blank.
  bool number(std::uint64_t& value) {
    // "0 " gives 0 and "42 " gives 42; "007 ", a number at the very end of the bytes and one too
    // big for 64 bits are refused.
    std::size_t digits = 0;
    while (digits < rest_.size() && rest_[digits] >= '0' && rest_[digits] <= '9') ++digits;
    if (digits == 0 || digits == rest_.size() || rest_[digits] != ' ') return false;
    if (digits > 1 && rest_[0] == '0') return false;
    const auto [end, error] = std::from_chars(rest_.data(), rest_.data() + digits, value);
    if (error != std::errc()) return false;
    rest_.remove_prefix(digits + 1);
    return true;
  }

  // The length decides where the name ends, not its content: from "5 A.MAP" followed by a line
  // break it takes A.MAP and leaves the break for the next literal.
  bool name(std::string& value, std::size_t longest) {
    std::uint64_t length = 0;
    if (!number(length) || length == 0 || length > longest || length > rest_.size()) return false;
    value.assign(rest_.substr(0, length));
    rest_.remove_prefix(length);
    return true;
  }

 private:
  std::string_view rest_;
};

// The name must be a single directory entry: "a/b" or ".." would lead out of the directory the
// record is for.
bool isPlainEntryName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// A NUL is refused because the C calls would stop at it and use a shorter path than the one
// compared here.
bool isAbsolutePath(std::string_view path) {
  return path.starts_with('/') && path.find('\0') == std::string_view::npos;
}

// Owned by this user and writable by no one else: nobody but the player
// could have put what it holds there.
bool isOwn(const struct stat& info) {
  return info.st_uid == geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// An unset, empty or relative value counts as absent, so the caller goes on to its next source.
std::optional<std::string> absoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !isAbsolutePath(value)) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> homeFolder() {
  if (std::optional<std::string> home = absoluteVariable("HOME")) return home;
  const passwd* entry = getpwuid(geteuid());
  if (entry == nullptr || entry->pw_dir == nullptr || !isAbsolutePath(entry->pw_dir)) return std::nullopt;
  return std::string(entry->pw_dir);
}

// The folder opened, when it is the player's own; -1 otherwise.
int openOwnFolder(const std::string& path) {
  // The checks are made on the opened descriptor, so they hold for the very folder the caller goes
  // on to use. The caller owns the descriptor returned.
  FileDescriptor folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat info {};
  if (folder.get() < 0 || fstat(folder.get(), &info) != 0 || !S_ISDIR(info.st_mode) || !isOwn(info))
    return -1;
  return folder.release();
}

// Every missing folder of the path made, as the player's alone.
bool makeFolders(const std::string& path) {
  // The search starts at 1 to skip the root's slash. "/a/b" makes "/a", then, with no slash left,
  // the whole path.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

// The path's real form, for as much of it as there is, and the rest as it
// is written: where a folder not made yet would be.
std::string realFormOf(const std::string& path) {
  // Walks up until a part resolves: with "/a" a link to "/x" and nothing below it, "/a/b/c" gives
  // "/x/b/c". A resolved "/" is dropped before a tail, which brings its own slash.
  std::string head = path;
  std::string tail;
  for (;;) {
    if (char* real = realpath(head.c_str(), nullptr)) {
      std::string resolved(real);
      std::free(real);
      return resolved == "/" ? tail.empty() ? resolved : tail : resolved + tail;
    }
    const std::size_t slash = head.rfind('/');
    if (slash == std::string::npos || head.empty()) return path;
    tail = head.substr(slash) + tail;
    head = slash == 0 ? "/" : head.substr(0, slash);
  }
}

bool isWithin(const std::string& path, const std::string& directory) {
  // The added slash keeps "/games2" from counting as inside "/games".
  return path == directory || path.starts_with(directory == "/" ? directory : directory + "/");
}

}  // namespace

// The order here must match parseLastMapFile field for field.
std::string lastMapFileBytes(const LastMapRecord& record) {
  std::string out(kHeader);
  out += "D ";
  appendName(out, record.directory);
  out += "\nM ";
  appendNumber(out, record.identity.device);
  appendNumber(out, record.identity.inode);
  appendNumber(out, record.sizeBytes);
  appendNumber(out, record.fingerprint);
  appendName(out, record.hostName);
  out += '\n';
  return out;
}

std::optional<LastMapRecord> parseLastMapFile(std::string_view bytes) {
  LastMapRecord record;
  Fields fields(bytes);
  // The && chain reads strictly left to right and stops at the first mismatch; a half-filled
  // record is then discarded.
  const bool whole = fields.literal(kHeader) && fields.literal("D ") &&
                     fields.name(record.directory, kLongestPath) && fields.literal("\nM ") &&
                     fields.number(record.identity.device) && fields.number(record.identity.inode) &&
                     fields.number(record.sizeBytes) && fields.number(record.fingerprint) &&
                     fields.name(record.hostName, kLongestHostName) && fields.literal("\n") && fields.atEnd();
  if (!whole || !isAbsolutePath(record.directory) || !isPlainEntryName(record.hostName)) return std::nullopt;
  return record;
}

std::optional<std::string> stateFolderPath() {
  if (std::optional<std::string> state = absoluteVariable("XDG_STATE_HOME")) return *state + "/mapbrowser";
  if (std::optional<std::string> home = homeFolder()) return *home + "/.local/state/mapbrowser";
  return std::nullopt;
}

std::string lastMapFileName(std::string_view directory) {
  // FNV-1a: the file name need only differ between directories; the
  // record inside names its directory in full.
  std::uint64_t hash = 0xcbf29ce484222325u;
  // The cast keeps bytes above 127 from being sign-extended into the hash. An empty directory
  // would give "last-cbf29ce484222325".
  for (const char c : directory) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  char name[32];
  std::snprintf(name, sizeof name, "last-%016llx", static_cast<unsigned long long>(hash));
  return name;
}

std::optional<LastMapRecord> readLastMap(const std::string& directory) {
  const std::optional<std::string> folderPath = stateFolderPath();
  if (!folderPath) return std::nullopt;
  const FileDescriptor folder(openOwnFolder(*folderPath));
  if (folder.get() < 0) return std::nullopt;
  // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps a FIFO of that name from hanging the
  // open before the regular-file test below.
  const FileDescriptor file(openat(folder.get(), lastMapFileName(directory).c_str(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (file.get() < 0 || fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || !isOwn(info) ||
      static_cast<std::uint64_t>(info.st_size) > kLargestFileBytes) {
    return std::nullopt;
  }
  const HostResult<std::string> bytes =
      readToEnd(file.get(), kLargestFileBytes, static_cast<std::size_t>(info.st_size));
  if (!bytes.ok()) return std::nullopt;
  std::optional<LastMapRecord> record = parseLastMapFile(bytes.value());
  // Two directories can share a hash, so the path inside the record has the last word.
  if (!record || record->directory != directory) return std::nullopt;
  return record;
}

bool writeLastMap(const LastMapRecord& record) {
  const std::optional<std::string> folderPath = stateFolderPath();
  if (!folderPath || !isAbsolutePath(record.directory)) return false;
  // Not even the folder goes into the game directory.
  if (isWithin(realFormOf(*folderPath), record.directory)) return false;
  if (!makeFolders(*folderPath)) return false;
  const FileDescriptor folder(openOwnFolder(*folderPath));
  if (folder.get() < 0) return false;

  const std::string name = lastMapFileName(record.directory);
  static unsigned serial = 0;
  // The process id and serial keep concurrent writers apart, and O_EXCL fails rather than reuse a
  // leftover file.
  const std::string fresh = "." + name + ".new-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
  FileDescriptor file(
      openat(folder.get(), fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.get() < 0) return false;
  // The umask may have taken more than it should: the mode is exactly 0600.
  const bool written = fchmod(file.get(), 0600) == 0 && !writeAll(file.get(), lastMapFileBytes(record)) &&
                       !syncToDisk(file.get()) && !file.closeChecked() &&
                       renameat(folder.get(), fresh.c_str(), folder.get(), name.c_str()) == 0;
  // The rename is the last step of the chain, so after any failure only the fresh file needs
  // removing.
  if (!written) {
    file.reset();
    unlinkat(folder.get(), fresh.c_str(), 0);
  }
  return written;
}

}  // namespace mb
