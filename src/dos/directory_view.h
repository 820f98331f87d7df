#pragma once
// The game directory as DOS sees it: every regular, non-hidden file under
// one DOS name, kept for the whole run so that aliases never change while
// the browser runs. The directory is read once, and again only when it may
// have changed: when its change time is not the one seen at the last read,
// or after a program that changed it in a way inotify could not tell. The
// interpreter's own changes, and a program's as inotify reports them, are
// merged into the view in place.

#include <sys/types.h>
#include <time.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dos/directory_entries.h"
#include "dos/names.h"
#include "safekeeping/host_files.h"

namespace mb {

// The directory read (reading is all this does; the names are kept and
// merged in dos/directory_entries.h). Hidden names are skipped, the hidden
// new files among them noted in newFilesSeen.
[[nodiscard]] HostEntries readHostEntries(int directoryFd, std::vector<std::string>& newFilesSeen);
// The same for the named entries only; a name that is not there now is left
// out, as is a hidden one.
[[nodiscard]] HostEntries readNamedHostEntries(int directoryFd, const std::vector<std::string>& hostNames);

class DirectoryView {
 public:
  // directoryFd stays owned by the caller.
  explicit DirectoryView(int directoryFd) : directoryFd_(directoryFd) {}
  ~DirectoryView();
  DirectoryView(const DirectoryView&) = delete;
  DirectoryView& operator=(const DirectoryView&) = delete;

  // The host name of the file with this DOS name.
  [[nodiscard]] std::optional<std::string> find(const std::string& dosName);

  // Every file, in order of DOS names.
  // aliased: the DOS name is an alias, not the host name upper-cased.
  void forEach(
      const std::function<void(std::string_view dosName, std::string_view hostName, bool aliased)>& visit);
  // The same, visit called straight.
  template <class Visit>
  void forEachEntry(const Visit& visit) {
    ensureCurrent();
    entries_.forEach(visit);
  }

  // How many files forEach would visit now.
  [[nodiscard]] std::size_t fileCount();

  // Whether the DOS name is held by a file now.
  [[nodiscard]] bool isTaken(const std::string& dosName);

  // Whether a directory or other non-regular entry reads as this DOS name,
  // so that opening it is an access error, not a missing file.
  [[nodiscard]] bool isNonRegular(const std::string& dosName);

  // The host name a file newly created or renamed under a free DOS name
  // gets: the host name that last held the DOS name in this run if that is
  // free, else the name as spelled.
  [[nodiscard]] std::string hostNameForNew(const std::string& dosName, std::string_view spelled) const;

  // Keep the view in step with what the interpreter did.
  void added(const std::string& dosName, const std::string& hostName);
  void removed(const std::string& dosName);
  // Runs our own change to names the view does not show (a hidden file, a
  // file written anew under its own name): a view current before it stays
  // current, with no read for the directory's new times.
  void ownHiddenChange(const std::function<void()>& change);

  // Around a program run: programStarting() just before it starts,
  // programEnded() once it has ended. The names the program touched, as
  // inotify reports them, are looked at again and merged; the whole
  // directory is read again only when that cannot be told (no inotify, or
  // its queue overflowed).
  void programStarting();
  void programEnded();
  // Starts taking the watch programStarting needs, while nothing waits for
  // it: the kernel walks every entry of the directory it has cached to take
  // it (70 ms at a million), which would otherwise hold up the first key or
  // the first program. A thread of its own takes it and does nothing else;
  // the first program waits for it. Our own changes meanwhile are drained
  // when a program starts.
  void watchForPrograms();

  // Reads the whole directory now: drops files that went, names new ones.
  void refresh();

  // The hidden new files the last read met (writes cut short, or one
  // under way), handed over once.
  [[nodiscard]] std::vector<std::string> takeNewFilesSeen() { return std::move(newFilesSeen_); }

 private:
  struct Times {
    timespec changed{};
    timespec modified{};
    ino_t inode = 0;
  };

  void ensureCurrent();
  // Waits for the watch's thread, if one is taking it.
  void awaitWatch();
  void forgetWatch();
  bool timesChanged() const;
  void noteTimes();
  bool hostNameFree(const std::string& hostName) const;

  int directoryFd_;
  FileDescriptor changes_;  // inotify on the directory, taken before the first program
  bool watchTaken_ = false;
  std::thread watchTaker_;   // while it takes the watch; joined before anything else uses it
  bool watchAdded_ = false;  // what the thread found, read once it is joined
  bool watching_ = false;    // a program runs and every change it makes is queued
  std::vector<std::string> newFilesSeen_;
  bool built_ = false;
  bool stale_ = false;
  Times seen_{};
  DirectoryEntries entries_;
};

}  // namespace mb
