#include "safekeeping/journal.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <map>

#include "console/failure.h"
#include "console/retry.h"
#include "safekeeping/errors.h"
#include "safekeeping/trust.h"

namespace mb {

namespace {

constexpr std::string_view kHeader = "mapbrowser rename journal 5\n";
// The versions before: renames whose fingerprint is always FNV-1a (of no
// stated kind), before that without the file system's identity, and
// before that without size and fingerprint too.
constexpr std::string_view kHeaderWithoutKind = "mapbrowser rename journal 4\n";
constexpr std::string_view kHeaderWithoutFileSystem = "mapbrowser rename journal 3\n";
constexpr std::string_view kHeaderWithoutContent = "mapbrowser rename journal 2\n";

// Which fields a rename record of the journal has, by its header.
enum class Version { withoutContent, withoutFileSystem, withoutKind, current };
// Far more than any command line writes; a bigger file is not ours.
constexpr std::size_t kLargestJournalBytes = 16u << 20;
constexpr std::size_t kLongestHostName = 255;

// A name renameat would take as one entry of the directory itself.
bool isPlainEntryName(std::string_view name) {
  return !name.empty() && name.size() <= kLongestHostName && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

void appendNumber(std::string& out, std::uint64_t number) {
  out += std::to_string(number);
  out += ' ';
}

void appendName(std::string& out, std::string_view name) {
  out += std::to_string(name.size());
  out += ' ';
  out += name;
}

/*** reading records ***/

// How far a record goes: whole, cut short by the end of the bytes, or not
// one the program writes.
enum class Read { whole, cutShort, invalid };

class RecordReader {
 public:
  RecordReader(std::string_view bytes, std::size_t pos) : bytes_(bytes), pos_(pos) {}
  std::size_t pos() const { return pos_; }

  // A number, no sign, no leading zero (one spelling each), then a blank.
  Read number(std::uint64_t& value) {
    const std::size_t start = pos_;
    while (pos_ < bytes_.size() && bytes_[pos_] >= '0' && bytes_[pos_] <= '9') ++pos_;
    if (pos_ == bytes_.size()) return Read::cutShort;
    const std::size_t digits = pos_ - start;
    if (digits == 0 || (digits > 1 && bytes_[start] == '0') || bytes_[pos_] != ' ') return Read::invalid;
    const auto [end, error] = std::from_chars(bytes_.data() + start, bytes_.data() + pos_, value);
    if (error != std::errc()) return Read::invalid;
    ++pos_;
    return Read::whole;
  }

  // "<length> <bytes>", the bytes a plain entry name.
  Read name(std::string& value) {
    std::uint64_t length = 0;
    if (const Read read = number(length); read != Read::whole) return read;
    if (length == 0 || length > kLongestHostName) return Read::invalid;
    if (bytes_.size() - pos_ < length) return Read::cutShort;
    value.assign(bytes_.substr(pos_, length));
    pos_ += length;
    return isPlainEntryName(value) ? Read::whole : Read::invalid;
  }

  Read literal(std::string_view text) {
    const std::string_view rest = bytes_.substr(pos_);
    if (rest.size() < text.size()) return text.starts_with(rest) ? Read::cutShort : Read::invalid;
    if (!rest.starts_with(text)) return Read::invalid;
    pos_ += text.size();
    return Read::whole;
  }

 private:
  std::string_view bytes_;
  std::size_t pos_;
};

#define MB_READ(step)                                                  \
  do {                                                                 \
    if (const Read read_ = (step); read_ != Read::whole) return read_; \
  } while (false)

// One record at pos, added to contents when whole. Long: each kind of record
// reads its fields in the order they are written, one step a line.
Read readRecord(std::string_view bytes, std::size_t& pos, JournalContents& contents, bool& lastWasRename,
                Version version) {
  RecordReader reader(bytes, pos);
  const char kind = bytes[pos];
  if (kind == 'F' || kind == 'K') {
    MB_READ(reader.literal(kind == 'F' ? kJournalFailedMark : kJournalKeptMark));
    if (!lastWasRename || contents.renames.empty()) return Read::invalid;
    (kind == 'F' ? contents.renames.back().failed : contents.renames.back().kept) = true;
    lastWasRename = false;
  } else if (kind == 'R') {
    JournalEntry entry;
    MB_READ(reader.literal("R "));
    MB_READ(reader.number(entry.identity.device));
    MB_READ(reader.number(entry.identity.inode));
    if (version != Version::withoutContent) {
      MB_READ(reader.number(entry.content.size));
      MB_READ(reader.number(entry.content.fingerprint));
    }
    if (version == Version::current) {
      std::uint64_t fingerprintKind = 0;
      MB_READ(reader.number(fingerprintKind));
      if (fingerprintKind > static_cast<std::uint64_t>(FingerprintKind::lanes)) return Read::invalid;
      entry.content.kind = static_cast<FingerprintKind>(fingerprintKind);
      // A kind with no fingerprint, or a fingerprint of none, is not written.
      if ((entry.content.kind == FingerprintKind::none) != (entry.content.fingerprint == 0))
        return Read::invalid;
    } else if (entry.content.fingerprint != 0) {
      entry.content.kind = FingerprintKind::bytewise;
    }
    if (version == Version::current || version == Version::withoutKind)
      MB_READ(reader.number(entry.fileSystem));
    MB_READ(reader.name(entry.fromHost));
    MB_READ(reader.literal(" "));
    MB_READ(reader.name(entry.toHost));
    MB_READ(reader.literal("\n"));
    contents.renames.push_back(std::move(entry));
    lastWasRename = true;
  } else if (kind == 'P') {
    StartedProgram program;
    std::uint64_t pid = 0;
    MB_READ(reader.literal("P "));
    MB_READ(reader.number(pid));
    MB_READ(reader.number(program.startTicks));
    MB_READ(reader.name(program.bootId));
    // A journal of the version before ends the record here.
    if (reader.literal("\n") != Read::whole) {
      MB_READ(reader.literal(" "));
      MB_READ(reader.number(program.pidNamespace));
      std::uint64_t session = 0;
      MB_READ(reader.number(session));
      if (session > static_cast<std::uint64_t>(INT32_MAX)) return Read::invalid;
      program.session = static_cast<std::int64_t>(session);
      MB_READ(reader.name(program.name));
      MB_READ(reader.literal("\n"));
      if (program.name == "-") program.name.clear();
    }
    if (pid == 0 || pid > static_cast<std::uint64_t>(INT32_MAX)) return Read::invalid;
    program.pid = static_cast<std::int64_t>(pid);
    contents.programs.push_back(std::move(program));
    lastWasRename = false;
  } else {
    return Read::invalid;
  }
  pos = reader.pos();
  return Read::whole;
}

#undef MB_READ

// Whether the bytes from pos are the start of a record cut short, perhaps
// followed by the zero bytes a file system leaves for data it never wrote.
bool isCutShortTail(std::string_view bytes, std::size_t pos, Version version) {
  std::size_t end = bytes.size();
  while (end > pos && bytes[end - 1] == '\0') --end;
  if (end == pos) return true;
  JournalContents ignored;
  bool lastWasRename = true;
  std::size_t at = pos;
  return readRecord(bytes.substr(0, end), at, ignored, lastWasRename, version) == Read::cutShort;
}

/*** the files ***/

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// Why the journal cannot be acted on, raised as the Failure: the start
// refuses with its text (journalRefusal), the undo reports it.
[[noreturn]] void unreadable(const std::string& why) {
  throw Failure("the rename journal " + std::string(kJournalName) + " " + why);
}

// A journal the program did not write, or cannot read at all: nothing of
// it can be trusted.
[[noreturn]] void notReadable(const std::string& why) {
  unreadable(why +
             ", so nothing was renamed back. Look at what LEV1.map, LEV1.vok and the maps hold, put "
             "their names right by hand, then remove " +
             std::string(kJournalName) + " and start mapbrowser again");
}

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
  if ((opened ? fstat(file.get(), &info) : fstatat(directoryFd, kJournalName, &info, AT_SYMLINK_NOFOLLOW)) == 0) {
    distrust = DirectoryTrust(directoryFd).judge(info);
    if (distrust && (!opened || !S_ISREG(info.st_mode))) return std::string();
  }
  if (!opened) notReadable("cannot be opened (" + cannotOpen + ")");
  if (!S_ISREG(info.st_mode)) notReadable("is not a plain file");
  if (static_cast<std::uint64_t>(info.st_size) > kLargestJournalBytes) notReadable("is too large");
  std::optional<std::string> bytes =
      readToEnd(file.get(), kLargestJournalBytes, static_cast<std::size_t>(info.st_size));
  if (!bytes && errno == EFBIG) notReadable("is too large");
  if (!bytes) notReadable("cannot be read (" + dosError(errno, FileStep::Open).text + ")");
  return bytes;
}

// What the player can do with a journal the browser will not act on.
[[noreturn]] void damaged(const JournalContents& contents) {
  std::string text = "is damaged";
  if (contents.renames.empty()) {
    notReadable(text + " before its first rename");
  } else {
    text += contents.renames.size() == 1
                ? std::string(" after its first rename (")
                : " after its first " + std::to_string(contents.renames.size()) + " renames (";
    for (std::size_t i = 0; i < contents.renames.size(); ++i) {
      if (i > 0) text += "; ";
      text += quoted(contents.renames[i].fromHost) + " to " + quoted(contents.renames[i].toHost);
    }
    text += ")";
  }
  text += ", so nothing was renamed back. Put the names it lists right by hand, then remove " +
          std::string(kJournalName) + " and start mapbrowser again";
  unreadable(text);
}

// A journal someone wrote who could not rename the player's files: what it
// says is not done, and it is not removed either (were it true, the names
// would stay swapped). Its owner's own browser puts its names back.
[[noreturn]] void untrusted(const JournalContents& contents, const Distrust& distrust) {
  std::string text = "is " + distrust.why + ", so it was not followed: nothing was renamed, and no game " +
                     "starts in this directory while it is there";
  std::string records;
  for (const JournalEntry& entry : contents.renames) {
    if (entry.failed) continue;
    records += (records.empty() ? "" : "; ") + quoted(entry.fromHost) + " to " + quoted(entry.toHost);
  }
  if (!records.empty()) text += ". It records these renames: " + records;
  if (records.empty() && contents.programs.empty()) text += ". What it records cannot be read";
  for (const StartedProgram& program : contents.programs) {
    text += ". It records a game started as pid " + std::to_string(program.pid) +
            (program.name.empty() ? std::string() : " (" + program.name + ")");
  }
  if (distrust.ownersOwn) {
    text += ". If you made it writable by others yourself, make it yours alone (chmod go-w " +
            std::string(kJournalName) + ") and start mapbrowser again";
  } else {
    text += ". Ask " + distrust.owner +
            " to start mapbrowser in this directory, which puts its names back and removes it; do not "
            "remove it yourself, which would leave the names as it says";
  }
  unreadable(text);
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

// Why a program the journal names may still be at work, if it may: the
// program itself, one it started that still works in the directory (the
// real game a launcher script left behind), or a program that cannot be
// checked from here, which is never taken for ended.
std::optional<std::string> programStillAtWork(int directoryFd, const JournalContents& contents) {
  const std::string kRunning = "the game started by an earlier mapbrowser is still running: ";
  const std::string kAgain = "; start mapbrowser again when it has ended";
  for (const StartedProgram& program : contents.programs) {
    const ProgramCheck check = checkProgram(program);
    if (check.state == ProgramCheck::State::running)
      return kRunning + describeProcess(check.pidHere) + kAgain;
    if (check.state == ProgramCheck::State::unknown) {
      return "the game started by an earlier mapbrowser (" +
             (program.name.empty() ? std::string("pid ") : program.name + ", pid ") +
             std::to_string(program.pid) +
             " of another PID namespace) cannot be seen from here, so whether it has ended cannot be told; "
             "start mapbrowser again in the PID namespace the game was started in, or in one that holds it "
             "(the host's)";
    }
  }
  const std::string directory = pathOfDirectory(directoryFd);
  for (const StartedProgram& program : contents.programs) {
    const std::vector<std::int64_t> leftOver = processesLeftBy(program, directory);
    if (!leftOver.empty()) return kRunning + describeProcess(leftOver.front()) + kAgain;
  }
  return std::nullopt;
}

}  // namespace

/*** the format ***/

std::string journalHeader() { return std::string(kHeader); }

std::string journalRecord(std::string_view fromHost, std::string_view toHost, FileIdentity identity,
                          FileContent content, std::uint64_t fileSystem) {
  std::string out = "R ";
  appendNumber(out, identity.device);
  appendNumber(out, identity.inode);
  appendNumber(out, content.size);
  appendNumber(out, content.fingerprint);
  appendNumber(out,
               static_cast<std::uint64_t>(content.fingerprint == 0 ? FingerprintKind::none : content.kind));
  appendNumber(out, fileSystem);
  appendName(out, fromHost);
  out += ' ';
  appendName(out, toHost);
  out += '\n';
  return out;
}

std::string programRecord(const StartedProgram& program) {
  std::string out = "P ";
  appendNumber(out, static_cast<std::uint64_t>(program.pid));
  appendNumber(out, program.startTicks);
  // An unknown boot still makes a record that reads back.
  appendName(out, program.bootId.empty() ? "-" : program.bootId);
  out += ' ';
  appendNumber(out, program.pidNamespace);
  appendNumber(out, static_cast<std::uint64_t>(std::max<std::int64_t>(program.session, 0)));
  appendName(out, program.name.empty() ? "-" : program.name);
  out += '\n';
  return out;
}

JournalContents parseJournal(std::string_view bytes) {
  JournalContents contents;
  Version version = Version::current;
  if (bytes.starts_with(kHeaderWithoutKind)) {
    version = Version::withoutKind;
  } else if (bytes.starts_with(kHeaderWithoutFileSystem)) {
    version = Version::withoutFileSystem;
  } else if (bytes.starts_with(kHeaderWithoutContent)) {
    version = Version::withoutContent;
  } else if (!bytes.starts_with(kHeader)) {
    std::size_t end = bytes.size();
    while (end > 0 && bytes[end - 1] == '\0') --end;
    contents.damaged = !kHeader.starts_with(bytes.substr(0, end));
    return contents;
  }
  std::size_t pos = kHeader.size();
  bool lastWasRename = false;
  while (pos < bytes.size()) {
    const std::size_t start = pos;
    const Read read = readRecord(bytes, pos, contents, lastWasRename, version);
    if (read == Read::whole) continue;
    contents.damaged = read == Read::invalid && !isCutShortTail(bytes, start, version);
    pos = start;
    break;
  }
  contents.wholeBytes = pos;
  return contents;
}

/*** keeping it ***/

namespace {

// What the journal's name holds: nullopt when nothing (or it cannot be
// looked at, which the write then reports).
std::optional<FileIdentity> journalNow(int directoryFd) { return identityOf(directoryFd, kJournalName); }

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
  const std::optional<FileIdentity> there = journalNow(directoryFd_);
  if (!there) return true;
  if (file_.get() >= 0) return there == identityOfOpen(file_.get());
  return there == seen_;
}

DosResult RenameJournal::open() {
  if (const std::optional<FileIdentity> there = journalNow(directoryFd_)) {
    // A journal found here that this browser neither wrote nor read at its
    // start (another browser's, through another mount, or a file planted
    // under the name) is left as it is.
    if (there != seen_) return journalInTheWay();
    // The one the start read holds the renames it kept, and nothing else.
    if (!kept_.empty()) return keepOnly();
    if (unlinkat(directoryFd_, kJournalName, 0) != 0 && errno != ENOENT)
      return dosError(errno, FileStep::Write);
  } else if (errno != ENOENT) {
    return dosError(errno, FileStep::Write);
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

/*** putting renames back ***/

namespace {

// Which renames a later one undid: a later rename of the same two names
// the other way round undoes the newest one still open. Failed renames
// take no part.
struct Undoings {
  std::vector<std::size_t> open;                            // in order
  std::vector<std::pair<std::size_t, std::size_t>> undone;  // (rename, its undoing)
};

Undoings undoingsOf(const std::vector<JournalEntry>& renames) {
  Undoings result;
  std::vector<std::size_t>& open = result.open;
  for (std::size_t i = 0; i < renames.size(); ++i) {
    if (renames[i].failed) continue;
    auto match = std::find_if(open.rbegin(), open.rend(), [&](std::size_t j) {
      return renames[j].fromHost == renames[i].toHost && renames[j].toHost == renames[i].fromHost;
    });
    if (match == open.rend()) {
      open.push_back(i);
    } else {
      result.undone.emplace_back(*match, i);
      open.erase(std::next(match).base());
    }
  }
  return result;
}

enum class Match { no, yes, cannotTell };

// Which file a name holds, told by the files the journal's renames moved:
// by number, and where a number may have been handed out anew since (a
// remount) by length and fingerprint too.
class RecordedFiles {
 public:
  RecordedFiles(int directoryFd, const std::vector<JournalEntry>& all, bool byContent)
      : directoryFd_(directoryFd), all_(all), byContent_(byContent) {}

  // Whether the name holds the file the entry recorded.
  Match at(const std::string& name, const JournalEntry& entry) {
    const std::optional<FileIdentity> identity = identityOf(directoryFd_, name);
    if (!identity) return Match::no;
    const bool numbersAgree = *identity == entry.identity || sameFileUnderAnotherDevice(*identity, entry);
    if (!byContent_ || entry.content.fingerprint == 0) return numbersAgree ? Match::yes : Match::no;
    // A file system that keeps its numbers still names the file by them,
    // whatever its bytes are now (a map the game saved into).
    if (numbersAgree && !numbersHandedOutAnew()) return Match::yes;
    // A number handed out anew at a remount, or a file system whose
    // identity changed with the device (or, on btrfs, on its own): the
    // bytes tell. A map the game saved into since is then not recognised,
    // and is reported.
    if (contentOf(name, entry.content.kind) != entry.content) return Match::no;
    if (numbersAgree) return Match::yes;
    for (const JournalEntry& other : all_) {
      if (other.identity != entry.identity && other.content == entry.content) return Match::cannotTell;
    }
    return Match::yes;
  }

  std::string holding(const std::string& name) {
    if (!identityOf(directoryFd_, name)) return quoted(name) + " holds nothing";
    std::vector<std::string> was;
    for (const JournalEntry& entry : all_) {
      const Match match = at(name, entry);
      if (match == Match::no) continue;
      if (std::find(was.begin(), was.end(), entry.fromHost) == was.end()) was.push_back(entry.fromHost);
      if (match == Match::yes) return quoted(name) + " holds what was " + quoted(entry.fromHost);
    }
    if (was.empty()) return quoted(name) + " holds another file";
    std::string text = quoted(name) + " holds the same bytes as what was ";
    for (std::size_t i = 0; i < was.size(); ++i) text += (i == 0 ? "" : " or ") + quoted(was[i]);
    return text + ", so which it is cannot be told";
  }

  // Where the file the entry moved is now, among the journal's names.
  std::optional<std::string> whereIs(const JournalEntry& entry) {
    for (const JournalEntry& other : all_) {
      for (const std::string* name : {&other.fromHost, &other.toHost}) {
        if (at(*name, entry) == Match::yes) return *name;
      }
    }
    return std::nullopt;
  }

  // The journal's names whose file has the bytes the entry recorded, and
  // another's too, in order.
  std::vector<std::string> holdingTheSameBytes(const JournalEntry& entry) {
    return namesWhere([&](const std::string& name) { return at(name, entry) == Match::cannotTell; });
  }

  // The journal's names that hold a file none of its renames moved, in
  // order.
  std::vector<std::string> holdingUnknownFiles() {
    return namesWhere([&](const std::string& name) { return isUnknown(name); });
  }

  template <class Holds>
  std::vector<std::string> namesWhere(Holds holds) {
    std::vector<std::string> names;
    for (const JournalEntry& other : all_) {
      for (const std::string* name : {&other.fromHost, &other.toHost}) {
        if (std::find(names.begin(), names.end(), *name) != names.end()) continue;
        if (holds(*name)) names.push_back(*name);
      }
    }
    return names;
  }

  // Whether the name holds a file, and it is none the journal moved.
  bool isUnknown(const std::string& name) {
    if (!identityOf(directoryFd_, name)) return false;
    return std::all_of(all_.begin(), all_.end(),
                       [&](const JournalEntry& e) { return at(name, e) == Match::no; });
  }

 private:
  std::optional<FileContent> contentOf(const std::string& name, FingerprintKind kind) {
    const auto key = std::make_pair(name, kind);
    auto found = contents_.find(key);
    if (found == contents_.end())
      found = contents_.emplace(key, mb::contentOf(directoryFd_, name, kind)).first;
    return found->second;
  }

  // The disk came back under another device number (a loop image
  // attached again, a disk after a reboot): the file system the record
  // names, by an identity that does not come from that number, keeps its
  // file numbers.
  bool sameFileUnderAnotherDevice(const FileIdentity& identity, const JournalEntry& entry) {
    if (entry.fileSystem == 0 || identity.device == entry.identity.device ||
        identity.inode != entry.identity.inode)
      return false;
    if (!fileSystemNow_) fileSystemNow_ = fileSystemIdentity(directoryFd_);
    return *fileSystemNow_ == entry.fileSystem;
  }

  bool numbersHandedOutAnew() {
    if (!handedOutAnew_) handedOutAnew_ = fileNumbersHandedOutAnew(directoryFd_);
    return *handedOutAnew_;
  }

  int directoryFd_;
  const std::vector<JournalEntry>& all_;
  bool byContent_;
  std::map<std::pair<std::string, FingerprintKind>, std::optional<FileContent>> contents_;
  std::optional<std::uint64_t> fileSystemNow_;
  std::optional<bool> handedOutAnew_;
};

std::string notRenamedBack(RecordedFiles& files, const JournalEntry& entry) {
  std::string line = "Not renamed back: " + quoted(entry.toHost) + " to " + quoted(entry.fromHost) + " (" +
                     files.holding(entry.toHost) + ", " + files.holding(entry.fromHost) + ")";
  if (files.at(entry.toHost, entry) == Match::yes || files.at(entry.fromHost, entry) == Match::yes)
    return line;
  const std::string what = "; what was " + quoted(entry.fromHost);
  if (const std::optional<std::string> where = files.whereIs(entry))
    return line + what + " is now " + quoted(*where);
  // A name that holds its bytes or another's, or a file none of the
  // renames moved (a save that replaced it), may hold it: never said to
  // be under none of them.
  const std::vector<std::string> sameBytes = files.holdingTheSameBytes(entry);
  const std::vector<std::string> unknown = files.holdingUnknownFiles();
  if (sameBytes.empty() && unknown.empty()) return line + what + " is under none of these names";
  const std::vector<std::string>& maybe = sameBytes.empty() ? unknown : sameBytes;
  std::string names;
  for (std::size_t i = 0; i < maybe.size(); ++i) names += (i == 0 ? "" : " or ") + quoted(maybe[i]);
  return line + what + " may be the file " + names + " holds" +
         (sameBytes.empty() ? ", which the journal does not know (a save may have replaced it)" : "");
}

}  // namespace

std::string notRenamedBackLine(int directoryFd, const JournalEntry& entry,
                               const std::vector<JournalEntry>& all, bool byContent) {
  RecordedFiles files(directoryFd, all, byContent);
  return notRenamedBack(files, entry);
}

namespace {

// The moves that put the renames back, by position; a position whose
// rename needs no move of its own is not taken. A rename and the later one
// that undoes it (the swap back after the game) are put back as one move of
// the file the later one moved: once both stand nothing is left of them,
// even where an undo of them both, cut short before the journal went, has
// been done already. The file is then known by either record: the later
// one's, taken after the game, or the earlier one's, taken before it (the
// game's save may not have reached the disk).
struct PutBackSteps {
  std::vector<JournalEntry> steps;
  std::vector<bool> step;
  std::vector<std::optional<JournalEntry>> before;
};

PutBackSteps putBackSteps(const std::vector<JournalEntry>& renames) {
  const Undoings undoings = undoingsOf(renames);
  PutBackSteps result{renames, std::vector<bool>(renames.size(), false),
                      std::vector<std::optional<JournalEntry>>(renames.size())};
  std::vector<JournalEntry>& steps = result.steps;
  for (const std::size_t i : undoings.open) result.step[i] = true;
  for (const auto& [forward, back] : undoings.undone) {
    steps[back] = renames[forward];
    steps[back].identity = renames[back].identity;
    steps[back].content = renames[back].content;
    steps[back].fileSystem = renames[back].fileSystem;
    steps[back].kept = renames[forward].kept || renames[back].kept;
    result.step[back] = true;
    result.before[back] = renames[forward];
  }
  return result;
}

// What putting one rename back came to: nothing left of it, or left as it
// is, with the host's reason when its rename was tried and refused.
struct PutBack {
  bool left = false;
  std::optional<std::string> reason;
};

PutBack putBackOne(int directoryFd, const JournalEntry& entry, const std::optional<JournalEntry>& before,
                   const std::vector<JournalEntry>& renames, bool byContent) {
  RecordedFiles files(directoryFd, renames, byContent);
  const auto holds = [&](const std::string& name) {
    return files.at(name, entry) == Match::yes || (before && files.at(name, *before) == Match::yes);
  };
  const bool atTarget = holds(entry.toHost);
  const bool atSource = holds(entry.fromHost);
  const bool sourceFree = !identityOf(directoryFd, entry.fromHost);
  if (atTarget && sourceFree) {
    const DosResult error = renameWithoutReplacing(directoryFd, entry.toHost, entry.fromHost);
    if (!error) return {};
    if (error->code == EEXIST || error->code == ENOENT) return {.left = true, .reason = std::nullopt};
    return {.left = true,
            .reason = "Not renamed back: " + quoted(entry.toHost) + " to " + quoted(entry.fromHost) + " (" +
                      error->text + ")"};
  }
  if (atSource) {
    // Where a rename is a link and then an unlink, one cut between them
    // left the file under both names: the new one goes.
    if (identityOf(directoryFd, entry.toHost) == identityOf(directoryFd, entry.fromHost)) {
      unlinkat(directoryFd, entry.toHost.c_str(), 0);
    }
    return {};  // never renamed, or put back already: nothing of it is left
  }
  return {.left = true, .reason = std::nullopt};
}

}  // namespace

RenamesLeft putRenamesBack(int directoryFd, const std::vector<JournalEntry>& renames, bool byContent) {
  const auto [steps, step, before] = putBackSteps(renames);
  RenamesLeft left;
  // The lines are made once every move is done: they say what the names
  // hold afterwards.
  std::vector<std::optional<std::string>> reasons;
  for (std::size_t n = steps.size(); n-- > 0;) {
    if (!step[n]) continue;
    PutBack putBack = putBackOne(directoryFd, steps[n], before[n], renames, byContent);
    if (!putBack.left) continue;
    left.renames.push_back(steps[n]);
    reasons.push_back(std::move(putBack.reason));
  }
  RecordedFiles files(directoryFd, renames, byContent);
  for (std::size_t i = 0; i < left.renames.size(); ++i) {
    left.lines.push_back(reasons[i] ? *reasons[i] : notRenamedBack(files, left.renames[i]));
  }
  // The renames reach the disk before the record of them goes. Unchecked:
  // a disk that refuses the sync leaves them to its own write-back; nothing
  // here could do better, and the undo stands either way.
  static_cast<void>(mb::syncToDisk(directoryFd));
  return left;
}

RenamesLeft renamesNotUndone(int directoryFd, const std::vector<JournalEntry>& renames) {
  // The file a rename undone moved must then be under the first name still.
  Undoings undoings = undoingsOf(renames);
  std::vector<std::size_t>& open = undoings.open;
  for (const auto& [forward, back] : undoings.undone) {
    if (identityOf(directoryFd, renames[forward].fromHost) != renames[back].identity) open.push_back(forward);
  }
  std::sort(open.rbegin(), open.rend());
  RecordedFiles files(directoryFd, renames, false);
  RenamesLeft left;
  for (const std::size_t i : open) {
    left.renames.push_back(renames[i]);
    left.lines.push_back(notRenamedBack(files, renames[i]));
  }
  std::reverse(left.renames.begin(), left.renames.end());
  return left;
}

std::vector<std::string> renamesLeftMessage(const RenamesLeft& left) {
  if (left.lines.empty()) return {};
  const bool anyKept = std::any_of(left.renames.begin(), left.renames.end(), [](auto& e) { return e.kept; });
  const bool anyCutShort =
      std::any_of(left.renames.begin(), left.renames.end(), [](auto& e) { return !e.kept; });
  std::vector<std::string> message;
  if (anyCutShort && anyKept) {
    message.push_back("Earlier runs left these renames as they are:");
  } else if (anyKept) {
    message.push_back("An earlier game's swap back could not undo these renames:");
  } else {
    message.push_back("An earlier run was cut short, and these renames could not be undone:");
  }
  message.insert(message.end(), left.lines.begin(), left.lines.end());
  message.push_back(
      "Each start tells them again until the names are right: rename the files by hand, or remove " +
      std::string(kJournalName) + " to stop this.");
  return message;
}

/*** at start ***/

namespace {

// A map the game saved anew in place of the one it played (see
// undoJournalledRenames): the rename that gives it its name back, and the
// line that tells of it once done.
struct SavedInPlace {
  JournalEntry rename;
  std::string firstLevelUnder;  // the name the first level is found under
  FileIdentity firstLevel;
};

std::optional<SavedInPlace> savedInPlace(int directoryFd, const JournalContents& contents) {
  // Only a game that ran, and has ended (the start refuses before this
  // while it runs), saved anything.
  if (contents.programs.empty()) return std::nullopt;
  const std::vector<JournalEntry>& renames = contents.renames;
  const std::vector<std::size_t> open = undoingsOf(renames).open;
  RecordedFiles files(directoryFd, renames, true);
  for (std::size_t a = 0; a < open.size(); ++a) {
    const JournalEntry& level = renames[open[a]];
    for (std::size_t b = a + 1; b < open.size(); ++b) {
      const JournalEntry& map = renames[open[b]];
      if (map.toHost != level.fromHost || files.at(level.toHost, level) != Match::yes ||
          identityOf(directoryFd, map.fromHost) || !files.isUnknown(map.toHost))
        continue;
      const std::optional<FileIdentity> saved = identityOf(directoryFd, map.toHost);
      const std::optional<FileContent> content = contentOf(directoryFd, map.toHost, FingerprintKind::lanes);
      const std::optional<FileIdentity> firstLevel = identityOf(directoryFd, level.toHost);
      // A regular file, read whole.
      if (!saved || !content || content->kind != FingerprintKind::lanes || !firstLevel) return std::nullopt;
      return SavedInPlace{
          {map.toHost, map.fromHost, *saved, false, *content, false, fileSystemIdentity(directoryFd)},
          level.toHost,
          *firstLevel};
    }
  }
  return std::nullopt;
}

}  // namespace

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
  const std::optional<FileIdentity> found = journalNow(directoryFd);
  // Where a lookup scans the whole directory (FAT), one is enough.
  if (!found && errno == ENOENT) return {};
  const std::optional<JournalContents> contents = readableJournal(directoryFd);
  if (!contents) return {};
  // The start refuses before this; a game that started since must not
  // have its names moved under it either.
  if (programStillAtWork(directoryFd, *contents))
    throw Failure("The game started by an earlier mapbrowser is still running");
  JournalAtStart result;
  std::optional<FileIdentity> journal = found;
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
  if (saved && identityOf(directoryFd, saved->rename.toHost) == saved->rename.identity &&
      identityOf(directoryFd, saved->rename.fromHost) == saved->firstLevel) {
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
