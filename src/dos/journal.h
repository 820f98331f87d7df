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

#include "dos/host_files.h"
#include "dos/processes.h"

namespace mb {

inline constexpr const char* kJournalName = ".mapbrowser-renames";

// One rename as the journal holds it: exact host names in the game
// directory, and the file that fromHost held when it was recorded.
// failed: the rename was tried and did not happen.
struct JournalEntry {
  std::string fromHost;
  std::string toHost;
  FileIdentity identity;
  bool failed = false;
  bool operator==(const JournalEntry&) const = default;
};

// The journal's bytes: a header line, then one record per line:
//   "R <device> <inode> <length> <from> <length> <to>\n"  a rename,
//   "F\n" right after a rename record whose rename failed,
//   "P <pid> <start ticks> <length> <boot id> <pid namespace> <session> <length> <name>\n"
//                                                         a program started
//   (a journal of the version before ends it after the boot id).
// Lengths make any host name (blanks, line breaks) safe.
std::string journalHeader();
std::string journalRecord(std::string_view fromHost, std::string_view toHost, FileIdentity identity);
std::string programRecord(const StartedProgram& program);
inline constexpr std::string_view kJournalFailedMark = "F\n";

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

// The journal of the command line now running. Created at its first record.
class RenameJournal {
 public:
  explicit RenameJournal(int directoryFd) : directoryFd_(directoryFd) {}
  RenameJournal(const RenameJournal&) = delete;
  RenameJournal& operator=(const RenameJournal&) = delete;

  // Writes the record of a rename about to be done: the error that kept
  // it from being written, when it was not (the rename must then not be
  // done).
  DosResult recordRename(std::string_view fromHost, std::string_view toHost, FileIdentity identity);
  // The rename just recorded did not happen.
  void markFailed();
  // A program just started (and not yet let run).
  DosResult recordProgram(const StartedProgram& program);
  // Journal and directory to disk, once before a program starts, so that a
  // power loss during the game is covered.
  DosResult syncToDisk();
  // The renames recorded for the command line now running, in order.
  const std::vector<JournalEntry>& renames() const { return renames_; }
  // The command line has ended: its renames stand, but for those in keep,
  // which stay in the journal (with any kept before) for the next start
  // to put back or report.
  void finish(const std::vector<JournalEntry>& keep = {});

 private:
  DosResult append(std::string_view bytes);
  DosResult keepOnly();

  int directoryFd_;
  FileDescriptor file_;
  std::size_t bytesWritten_ = 0;
  bool unsynced_ = false;
  std::vector<JournalEntry> renames_;
  std::vector<JournalEntry> kept_;
};

// What putting a rename back found, for a player to act on: one line
// naming both host names and what each holds now.
std::string notRenamedBackLine(int directoryFd, const JournalEntry& entry,
                               const std::vector<JournalEntry>& all);

// Puts back the renames, newest first. A rename is put back only when the
// file under its target name is the file it moved and its source name is
// free; one that never happened, or was put back already (the file under
// its source name), needs nothing. The lines name those left as they are.
std::vector<std::string> putRenamesBack(int directoryFd, const std::vector<JournalEntry>& renames);

// After a command line that puts back every rename it makes (the launch
// batch): the renames no later rename undid, or whose undoing the files do
// not confirm, each with its line, newest first.
struct RenamesLeft {
  std::vector<JournalEntry> renames;
  std::vector<std::string> lines;
};
RenamesLeft renamesNotUndone(int directoryFd, const std::vector<JournalEntry>& renames);

// At start, before the screen is taken: why the browser must not start
// here (a journal that cannot be read, a game an earlier browser started
// still running), or nothing.
std::optional<std::string> journalRefusal(int directoryFd);
std::optional<std::string> journalRefusal(const std::string& directory);

// Undoes the renames of a journal left by a run cut short (putRenamesBack)
// and removes it: the lines naming what was left as it is. A journal that
// cannot be read is left alone and raises a Failure naming it. Run only
// with the directory lock held.
std::vector<std::string> undoJournalledRenames(int directoryFd);

}  // namespace mb
