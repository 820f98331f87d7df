#pragma once
// The rename journal: while a command line runs, every rename it carries
// out is written down first, with the identity of the file it moves, and
// so is every program it starts. A run cut short (SIGKILL, a power loss
// while the game runs) is put back at the next start, and a game it left
// running keeps the next browser out. A dotfile, so the 8.3 view never
// shows it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/failure.h"
#include "safekeeping/host_files.h"
#include "safekeeping/processes.h"

namespace mb {

inline constexpr const char* kJournalName = ".mapbrowser-renames";

// One rename as the journal holds it: exact host names in the game
// directory, and the file that fromHost held when it was recorded: its
// identity, and its length and fingerprint (taken on every file system:
// a number may not last, nor the identity of the file system it is on).
// failed: the rename was tried and did not happen. kept: a command line
// that ended (the swap back after a game) could not undo it. fileSystem:
// the identity of the file system it was on where it has one of its own
// (see fileSystemIdentity), which tells the file by its number after the
// disk came back under another device number; 0 when none.
struct JournalEntry {
  std::string fromHost;
  std::string toHost;
  FileIdentity identity;
  bool failed = false;
  FileContent content{};
  bool kept = false;
  std::uint64_t fileSystem = 0;
  bool operator==(const JournalEntry&) const = default;
};

// The journal's bytes: a header line, then one record per line:
//   "R <device> <inode> <size> <fingerprint> <kind> <file system> <length> <from> <length> <to>\n"
//                                                  a rename (kind: FingerprintKind's number),
//   "F\n" right after a rename record whose rename failed,
//   "K\n" right after a rename record kept when its command line ended,
//   "P <pid> <start ticks> <length> <boot id> <pid namespace> <session> <length> <name>\n"
//                                                  a program started.
// Lengths make any host name (blanks, line breaks) safe. A fingerprint of
// 0 is none (of kind 0), and so is a file system of 0. The journals of the
// versions before are read too: their renames without the kind (their
// fingerprints are FNV-1a's), before that without the file system, and in
// the oldest without size and fingerprint; the oldest's programs end after
// the boot id.
std::string journalHeader();
std::string journalRecord(std::string_view fromHost, std::string_view toHost, FileIdentity identity,
                          FileContent content = {}, std::uint64_t fileSystem = 0);
std::string programRecord(const StartedProgram& program);
inline constexpr std::string_view kJournalFailedMark = "F\n";
inline constexpr std::string_view kJournalKeptMark = "K\n";

// What a journal's bytes hold. A kill or power loss while a record was
// written leaves its last record cut short (or padded with zero bytes):
// that record's step never started, and the records before it are read.
// Anything else that is not as written makes the journal damaged.
struct JournalContents {
  std::vector<JournalEntry> renames;
  std::vector<StartedProgram> programs;
  std::size_t wholeBytes = 0;  // the header and the whole records read
  bool damaged = false;        // the records read are those before the damage
};
JournalContents parseJournal(std::string_view bytes);

// The journal of the command line now running. Created at its first
// record; a journal this browser did not write or read at its start is
// never removed or written over.
class RenameJournal {
 public:
  explicit RenameJournal(int directoryFd) : directoryFd_(directoryFd) {}
  RenameJournal(const RenameJournal&) = delete;
  RenameJournal& operator=(const RenameJournal&) = delete;

  // Writes the record of a rename about to be done and syncs it: the
  // error that kept it from the disk, when it was not (the rename must
  // then not be done).
  DosResult recordRename(std::string_view fromHost, std::string_view toHost, FileIdentity identity,
                         FileContent content = {});
  // The rename just recorded did not happen.
  void markFailed();
  // A program just started (and not yet let run): on the disk when this
  // returns without an error.
  DosResult recordProgram(const StartedProgram& program);
  // Whatever is written and not yet synced, to disk.
  DosResult syncToDisk();
  // The renames recorded for the command line now running, in order.
  const std::vector<JournalEntry>& renames() const { return renames_; }
  // The command line has ended: its renames stand, but for those in keep,
  // which stay in the journal (with any kept before) for the next start
  // to put back or report.
  void finish(const std::vector<JournalEntry>& keep = {});
  // The start read the journal that journal names (nullopt: there was
  // none) and left these renames in it: they stay in it for the next start.
  void takeOver(std::optional<FileIdentity> journal, const std::vector<JournalEntry>& left);

 private:
  DosResult append(std::string_view bytes);
  DosResult open();
  DosResult keepOnly();
  // Whether the journal's name holds the file this browser keeps, or
  // nothing.
  bool nameIsOursOrFree() const;

  int directoryFd_;
  FileDescriptor file_;
  std::optional<FileIdentity> seen_;  // the journal the start read, not yet replaced
  std::size_t bytesWritten_ = 0;
  bool unsynced_ = false;
  bool directoryUnsynced_ = false;
  std::vector<JournalEntry> renames_;
  std::vector<JournalEntry> kept_;
  std::optional<std::uint64_t> fileSystem_;  // the directory's, once asked
};

// What putting a rename back found, for a player to act on: one line
// naming both host names, what each holds now and, when neither holds the
// file it moved, where that file is. byContent: a file whose number may
// have changed since (a remount) is known by its length and fingerprint.
std::string notRenamedBackLine(int directoryFd, const JournalEntry& entry,
                               const std::vector<JournalEntry>& all, bool byContent = false);

// The renames left as they are, each with its line, newest first.
struct RenamesLeft {
  std::vector<JournalEntry> renames;
  std::vector<std::string> lines;
};

// Puts back the renames, newest first. A rename is put back only when the
// file under its target name is the file it moved and its source name is
// free; one that never happened, or was put back already (the file under
// its source name), needs nothing. Those left as they are come back.
RenamesLeft putRenamesBack(int directoryFd, const std::vector<JournalEntry>& renames, bool byContent = false);

// After a command line that puts back every rename it makes (the launch
// batch): the renames no later rename undid, or whose undoing the files do
// not confirm.
RenamesLeft renamesNotUndone(int directoryFd, const std::vector<JournalEntry>& renames);

// What the start tells of renames left as they are: how they came to be
// left, their lines, and how to end it.
std::vector<std::string> renamesLeftMessage(const RenamesLeft& left);

// At start, before the screen is taken: why the browser must not start
// here (a journal that cannot be read, a game an earlier browser started
// still running), or nothing.
std::optional<Refusal> journalRefusal(int directoryFd);
std::optional<Refusal> journalRefusal(const std::string& directory);

// Undoes the renames of a journal left by a run cut short, or kept by a
// swap back that failed (putRenamesBack), and removes it, or writes it
// anew with only the renames left as they are, which the next start tells
// again. A journal that cannot be read is left alone and raises a Failure
// naming it. Run only with the directory lock held.
// A game that saved by writing a new file and renaming it over LEV1.map
// leaves a file the journal does not know there: when the game has ended,
// the first level is under LEV1.vok and the played map's own name is
// free, that file is what is left of the played map, and takes its name
// back (recorded first, like any rename).
struct JournalAtStart {
  RenamesLeft left;
  // The line that tells of a map the game saved anew in place of the one
  // it played, given back its name (see undoJournalledRenames).
  std::optional<std::string> savedInPlace;
  std::optional<FileIdentity> journal;  // the journal now, if one is left
};
JournalAtStart undoJournalledRenames(int directoryFd);

}  // namespace mb
