#include "safekeeping/journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "safekeeping/journal_parts.h"

namespace mb {

using namespace journal_parts;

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
    const std::optional<FileIdentity> identity = identityOf(directoryFd_, name).asOptional();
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
    if (!identityOf(directoryFd_, name).ok()) return quoted(name) + " holds nothing";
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
    if (!identityOf(directoryFd_, name).ok()) return false;
    return std::all_of(all_.begin(), all_.end(),
                       [&](const JournalEntry& e) { return at(name, e) == Match::no; });
  }

 private:
  std::optional<FileContent> contentOf(const std::string& name, FingerprintKind kind) {
    const auto key = std::make_pair(name, kind);
    auto found = contents_.find(key);
    if (found == contents_.end())
      found = contents_.emplace(key, mb::contentOf(directoryFd_, name, kind).asOptional()).first;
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
  const bool sourceFree = !identityOf(directoryFd, entry.fromHost).ok();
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
    if (identityOf(directoryFd, entry.toHost).asOptional() ==
        identityOf(directoryFd, entry.fromHost).asOptional()) {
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
    if (identityOf(directoryFd, renames[forward].fromHost).asOptional() != renames[back].identity)
      open.push_back(forward);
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

}  // namespace mb

namespace mb::journal_parts {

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
          identityOf(directoryFd, map.fromHost).ok() || !files.isUnknown(map.toHost))
        continue;
      const std::optional<FileIdentity> saved = identityOf(directoryFd, map.toHost).asOptional();
      const std::optional<FileContent> content =
          contentOf(directoryFd, map.toHost, FingerprintKind::lanes).asOptional();
      const std::optional<FileIdentity> firstLevel = identityOf(directoryFd, level.toHost).asOptional();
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

}  // namespace mb::journal_parts
