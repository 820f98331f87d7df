#include "safekeeping/journal.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "safekeeping/journal_parts.h"
#include "values/record_fields.h"

namespace mb {

using namespace journal_parts;

namespace {

// The versions before: renames whose fingerprint is always FNV-1a (of no
// stated kind), before that without the file system's identity, and
// before that without size and fingerprint too.
constexpr std::string_view kHeaderWithoutKind = "mapbrowser rename journal 4\n";
constexpr std::string_view kHeaderWithoutFileSystem = "mapbrowser rename journal 3\n";
constexpr std::string_view kHeaderWithoutContent = "mapbrowser rename journal 2\n";

// Which fields a rename record of the journal has, by its header.
enum class Version { withoutContent, withoutFileSystem, withoutKind, current };
constexpr std::size_t kLongestHostName = 255;

// A name renameat would take as one entry of the directory itself.
bool isPlainEntryName(std::string_view name) {
  return !name.empty() && name.size() <= kLongestHostName && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

/*** reading records ***/

// How far a record goes: whole, cut short by the end of the bytes, or not
// one the program writes.
enum class Read { whole, cutShort, invalid };

// Reads a record's fields in the order they are written. Each step is
// true when it read its field whole; the first that did not stops the
// reader, and failure() says how far the record went.
class RecordReader {
 public:
  RecordReader(std::string_view bytes, std::size_t pos) : bytes_(bytes), pos_(pos) {}
  std::size_t pos() const { return pos_; }
  // Why the record stopped: the way its field fell short, or invalid when
  // a field read whole was not as written.
  Read failure() const { return outcome_ == Read::whole ? Read::invalid : outcome_; }

  // A number, no sign, no leading zero (one spelling each), then a blank.
  bool number(std::uint64_t& value) {
    if (outcome_ != Read::whole) return false;
    const std::size_t start = pos_;
    while (pos_ < bytes_.size() && bytes_[pos_] >= '0' && bytes_[pos_] <= '9') ++pos_;
    if (pos_ == bytes_.size()) return stop(Read::cutShort);
    const std::size_t digits = pos_ - start;
    if (digits == 0 || (digits > 1 && bytes_[start] == '0') || bytes_[pos_] != ' ')
      return stop(Read::invalid);
    const auto [end, error] = std::from_chars(bytes_.data() + start, bytes_.data() + pos_, value);
    if (error != std::errc()) return stop(Read::invalid);
    ++pos_;
    return true;
  }

  // "<length> <bytes>", the bytes a plain entry name.
  bool name(std::string& value) {
    std::uint64_t length = 0;
    if (!number(length)) return false;
    if (length == 0 || length > kLongestHostName) return stop(Read::invalid);
    if (bytes_.size() - pos_ < length) return stop(Read::cutShort);
    value.assign(bytes_.substr(pos_, length));
    pos_ += length;
    return isPlainEntryName(value) || stop(Read::invalid);
  }

  bool literal(std::string_view text) {
    if (outcome_ != Read::whole) return false;
    const std::string_view rest = bytes_.substr(pos_);
    if (rest.size() < text.size()) return stop(text.starts_with(rest) ? Read::cutShort : Read::invalid);
    if (!rest.starts_with(text)) return stop(Read::invalid);
    pos_ += text.size();
    return true;
  }

  // Takes the text when the bytes go on with it; the reader goes on either
  // way.
  bool skip(std::string_view text) {
    if (outcome_ != Read::whole || !bytes_.substr(pos_).starts_with(text)) return false;
    pos_ += text.size();
    return true;
  }

 private:
  bool stop(Read outcome) {
    outcome_ = outcome;
    return false;
  }

  std::string_view bytes_;
  std::size_t pos_;
  Read outcome_ = Read::whole;
};

// A rename record's fields after "R ", by the journal's version.
bool readRename(RecordReader& reader, JournalEntry& entry, Version version) {
  if (!reader.number(entry.identity.device) || !reader.number(entry.identity.inode)) return false;
  if (version != Version::withoutContent) {
    if (!reader.number(entry.content.size) || !reader.number(entry.content.fingerprint)) return false;
  }
  if (version == Version::current) {
    std::uint64_t fingerprintKind = 0;
    if (!reader.number(fingerprintKind)) return false;
    if (fingerprintKind > static_cast<std::uint64_t>(FingerprintKind::lanes)) return false;
    entry.content.kind = static_cast<FingerprintKind>(fingerprintKind);
    // A kind with no fingerprint, or a fingerprint of none, is not written.
    if ((entry.content.kind == FingerprintKind::none) != (entry.content.fingerprint == 0)) return false;
  } else if (entry.content.fingerprint != 0) {
    entry.content.kind = FingerprintKind::bytewise;
  }
  if (version == Version::current || version == Version::withoutKind) {
    if (!reader.number(entry.fileSystem)) return false;
  }
  return reader.name(entry.fromHost) && reader.literal(" ") && reader.name(entry.toHost) &&
         reader.literal("\n");
}

// A program record's fields after "P "; a journal of the version before
// ends the record after the boot id.
bool readProgram(RecordReader& reader, StartedProgram& program) {
  std::uint64_t pid = 0;
  if (!reader.number(pid) || !reader.number(program.startTicks) || !reader.name(program.bootId)) return false;
  if (!reader.skip("\n")) {
    std::uint64_t session = 0;
    if (!reader.literal(" ") || !reader.number(program.pidNamespace) || !reader.number(session)) return false;
    if (session > static_cast<std::uint64_t>(INT32_MAX)) return false;
    program.session = static_cast<std::int64_t>(session);
    if (!reader.name(program.name) || !reader.literal("\n")) return false;
    if (program.name == "-") program.name.clear();
  }
  if (pid == 0 || pid > static_cast<std::uint64_t>(INT32_MAX)) return false;
  program.pid = static_cast<std::int64_t>(pid);
  return true;
}

// One record at pos, added to contents when whole.
Read readRecord(std::string_view bytes, std::size_t& pos, JournalContents& contents, bool& lastWasRename,
                Version version) {
  RecordReader reader(bytes, pos);
  const char kind = bytes[pos];
  if (kind == 'F' || kind == 'K') {
    if (!reader.literal(kind == 'F' ? kJournalFailedMark : kJournalKeptMark)) return reader.failure();
    if (!lastWasRename || contents.renames.empty()) return Read::invalid;
    (kind == 'F' ? contents.renames.back().failed : contents.renames.back().kept) = true;
    lastWasRename = false;
  } else if (kind == 'R') {
    JournalEntry entry;
    if (!reader.literal("R ")) return reader.failure();
    if (!readRename(reader, entry, version)) return reader.failure();
    contents.renames.push_back(std::move(entry));
    lastWasRename = true;
  } else if (kind == 'P') {
    StartedProgram program;
    if (!reader.literal("P ")) return reader.failure();
    if (!readProgram(reader, program)) return reader.failure();
    contents.programs.push_back(std::move(program));
    lastWasRename = false;
  } else {
    return Read::invalid;
  }
  pos = reader.pos();
  return Read::whole;
}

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

}  // namespace mb
