#pragma once
// The rename journal: while a command line runs, every rename it carries
// out is written down first, so that a run cut short (SIGKILL, a power
// loss while the game runs) can be put back at the next start. A dotfile,
// so the 8.3 view never shows it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/host_files.h"

namespace mb {

inline constexpr const char* kJournalName = ".mapbrowser-renames";

// One rename as the journal holds it: exact host names in the game
// directory. failed: the rename was tried and did not happen.
struct JournalEntry {
  std::string fromHost;
  std::string toHost;
  bool failed = false;
  bool operator==(const JournalEntry&) const = default;
};

// The journal's bytes: a header line, then per rename a record
// "R <length> <from> <length> <to>\n", and "F\n" after a record whose
// rename failed. Lengths make any host name (blanks, line breaks) safe.
std::string journalHeader();
std::string journalRecord(std::string_view fromHost, std::string_view toHost);
inline constexpr std::string_view kJournalFailedMark = "F\n";

// The entries of a journal, or nullopt when the bytes are not one whole
// journal as written above (truncated, garbage, a host name that could
// name something outside the directory).
std::optional<std::vector<JournalEntry>> parseJournal(std::string_view bytes);

// The journal of the command line now running. Created at its first rename.
class RenameJournal {
 public:
  explicit RenameJournal(int directoryFd) : directoryFd_(directoryFd) {}
  RenameJournal(const RenameJournal&) = delete;
  RenameJournal& operator=(const RenameJournal&) = delete;

  // Writes the record of a rename about to be done: 0, or the errno that
  // kept it from being written (the rename must then not be done).
  int recordRename(std::string_view fromHost, std::string_view toHost);
  // The rename just recorded did not happen.
  void markFailed();
  // Journal and directory to disk, once before a program starts, so that a
  // power loss during the game is covered: 0 or the errno.
  int syncToDisk();
  // The command line has ended normally: its renames stand.
  void finish();

 private:
  int append(std::string_view bytes);

  int directoryFd_;
  FileDescriptor file_;
  std::size_t bytesWritten_ = 0;
  bool unsynced_ = false;
};

// What the start-up recovery could not do: one line per rename that was
// left as it is, naming both host names. Undoes the renames of a journal
// left by a run cut short, newest first, each only when its source is
// there and its target name free; then removes the journal. A journal
// that cannot be read is left alone and raises a Failure naming it.
// Run only with the directory lock held.
std::vector<std::string> undoJournalledRenames(int directoryFd);

}  // namespace mb
