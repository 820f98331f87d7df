#pragma once
// The game directory's files by DOS name: reading, writing, measuring,
// renaming and deleting them, always through the directory view so that a
// DOS name means the same file for the whole run.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/directory_view.h"
#include "safekeeping/host_files.h"
#include "safekeeping/journal.h"

namespace mb {

// The name in upper case as DOS reads it; a Failure "Bad file name" when it
// cannot be one (a path, a NUL, a line break, ...).
std::string normalisedOrThrow(std::string_view given);

// How written bytes reach the disk. The browser's own files go through the
// 512-byte DOS file buffer and are on the disk before they take their name.
// A command's redirected output (the listing) is scratch that every start
// makes anew: it goes out in large writes and is not synced.
enum class WriteKind { ownFile, commandOutput };

// Whether a write replaces what the file held or adds to it (">>").
enum class WriteMode { replace, append };

class DosFiles {
 public:
  // Opens the directory; a Failure with the DOS text when it cannot.
  explicit DosFiles(const std::string& directory);

  int directoryFd() const { return directory_.get(); }

  // The renames of the command line now running (see safekeeping/journal.h).
  RenameJournal& journal() { return journal_; }
  // The command line has ended normally: its renames stand (but for those
  // a check below kept), and the journal goes.
  void finishCommandLine();
  // The launch's checks. The file the DOS name holds now, by identity;
  // nullopt when none (or a bad name).
  std::optional<FileIdentity> fileIdentityOf(std::string_view given);
  // Looks the DOS names up in the directory itself, whatever its times
  // say, so that a change another program made since the view was read is
  // seen: the directory is read again where its times or its names'
  // spelling cannot be trusted (file systems that fold case, FUSE, network
  // file systems), else when a name's file is not the view's.
  void lookAtDirectoryAgain(const std::vector<std::string>& dosNames);
  // Puts back the renames of the command line now running, newest first,
  // each only when the files confirm it (see putRenamesBack): the lines
  // for those left, which stay in the journal.
  std::vector<std::string> putBackThisCommandLine();
  // The command line was to undo every rename it made: the lines for those
  // it did not, which stay in the journal.
  std::vector<std::string> checkEveryRenameUndone();
  // Puts back what a run cut short (or a swap back that failed) left
  // renamed, and removes the hidden new files it left half-written: the
  // message on what was left as it is, which the journal keeps. A Failure
  // for a journal that cannot be read.
  std::vector<std::string> undoJournalledRenames();

  // Three ways to ask for a host name by DOS name. The file's, if there is
  // one (by a DOS name already normalised):
  std::optional<std::string> fileNamed(const std::string& dosName) { return view_.find(dosName); }
  // Every file whose host name, upper-cased, is the DOS name (PS and ps):
  // the one that holds it and those that hold its aliases.
  std::vector<std::string> hostNamesReadAs(const std::string& dosName);
  // Whatever entry holds the name now, after reading the directory: a file,
  // or a directory or other entry that a REN to the name would also meet
  // (by a name as given; a Failure "Bad file name" for a bad one):
  std::optional<std::string> holderOf(std::string_view given);
  // Every file, in order of DOS names; aliased: the DOS name is an alias,
  // not the host name upper-cased.
  // visit(dosName, hostName, aliased), called straight: a listing of a
  // million files makes no call through a std::function for each.
  template <class Visit>
  void forEachFile(const Visit& visit) {
    view_.forEachEntry(visit);
  }
  // How many files forEachFile would visit now.
  std::size_t fileCount() { return view_.fileCount(); }
  // Around a program: the directory is read again before its next use if
  // the program changed it.
  void programStarting() { view_.programStarting(); }
  void watchForPrograms() { view_.watchForPrograms(); }
  void programRan() {
    view_.programEnded();
    programRan_ = true;
  }

  // Each raises a Failure with the DOS error text ("File not found", "Bad
  // file name", "Path/File access error", ...).
  std::string readFile(std::string_view given);
  std::uint64_t fileLengthBytes(std::string_view given);
  // Writes the file afresh (or the old bytes and these, for append) to a
  // new file that then takes the name, as WriteKind says: a link of that
  // name is replaced, never followed. A
  // directory of that name is "Path/File access error".
  void writeFile(std::string_view given, std::string_view bytes, WriteMode mode,
                 WriteKind kind = WriteKind::ownFile);
  void removeFile(std::string_view given);

  // REN: never replaces a file. Returns the error DOS shows when the rename
  // cannot be done, and raises a Failure for a bad name.
  DosResult renameFile(std::string_view from, std::string_view to);

 private:
  void removeUnfinishedWrites();
  // The file's, which must be there: else the Failure DOS gives.
  std::string existingFileNamed(const std::string& dosName);
  template <class Step>
  auto onExisting(std::string_view given, Step step);
  void replaceFile(const std::string& host, std::string_view content, unsigned mode, bool exactMode,
                   WriteKind kind);
  void writeInPlace(const std::string& host, std::string_view content);
  // Whether a file of the player's with this mode is still believed here.
  bool writersMayStay(unsigned mode);

  FileDescriptor directory_;
  DirectoryView view_;
  RenameJournal journal_;
  std::vector<JournalEntry> keep_;  // renames of this command line the journal keeps
  std::optional<bool> exactTimes_;  // the file system's times and names can be trusted
  bool programRan_ = false;         // in the command line now running
  std::optional<bool> noLinks_;     // it has no symbolic links (FAT)
};

}  // namespace mb
