#pragma once
// The game directory as DOS sees it: every regular, non-hidden file under
// one DOS name, kept for the whole run so that aliases never change while
// the browser runs. The directory is read once, and again only when it may
// have changed: after a program that changed it has run, or when its change
// time is not the one seen at the last read. The interpreter's own changes
// are made to the view in place.

#include <sys/types.h>
#include <time.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/host_files.h"
#include "dos/names.h"

namespace mb {

class DirectoryView {
 public:
  // directoryFd stays owned by the caller.
  explicit DirectoryView(int directoryFd) : directoryFd_(directoryFd) {}

  // The host name of the file with this DOS name.
  std::optional<std::string> find(const std::string& dosName);

  // Every file, in order of DOS names.
  void forEach(const std::function<void(std::string_view dosName, std::string_view hostName)>& visit);

  // Whether the DOS name is held by a file now.
  bool isTaken(const std::string& dosName);

  // Whether a directory or other non-regular entry reads as this DOS name,
  // so that opening it is an access error, not a missing file.
  bool isNonRegular(const std::string& dosName);

  // The host name a file newly created or renamed under a free DOS name
  // gets: the host name that last held the DOS name in this run if that is
  // free, else the name as spelled.
  std::string hostNameForNew(const std::string& dosName, std::string_view spelled) const;

  // Keep the view in step with what the interpreter did.
  void added(const std::string& dosName, const std::string& hostName);
  void removed(const std::string& dosName);
  // Runs our own change to names the view does not show (a hidden file, a
  // file written anew under its own name): a view current before it stays
  // current, with no read for the directory's new times.
  void ownHiddenChange(const std::function<void()>& change);

  // Around a program run: programStarting() just before it starts,
  // programEnded() once it has ended. The directory is read again only when
  // it changed meanwhile, or when that cannot be told (no inotify).
  void programStarting();
  void programEnded();

  // Reads the directory now: drops files that went, names new ones.
  void refresh();

  // The hidden new files the last read met (writes cut short, or one
  // under way), handed over once.
  std::vector<std::string> takeNewFilesSeen() { return std::move(newFilesSeen_); }

 private:
  // One file: its host name in hosts_, its DOS name in place.
  struct Entry {
    std::uint32_t hostOffset;
    std::uint16_t hostSize;
    std::uint8_t dosSize;
    std::array<char, 12> dos;
    std::string_view dosName() const { return {dos.data(), dosSize}; }
    static Entry of(std::size_t hostOffset, std::size_t hostSize, std::string_view dosName);
  };
  struct Times {
    timespec changed{};
    timespec modified{};
    ino_t inode = 0;
  };

  void ensureCurrent();
  bool timesChanged() const;
  void noteTimes();
  std::string_view hostOf(const Entry& entry) const {
    return {hosts_.data() + entry.hostOffset, entry.hostSize};
  }
  // The entry of a host name added to the store now.
  Entry storedEntry(std::string_view dosName, std::string_view hostName);
  std::vector<Entry>::iterator lowerBound(std::string_view dosName);
  const Entry* lookup(std::string_view dosName);
  bool hostNameFree(const std::string& hostName) const;
  void compactHosts();

  int directoryFd_;
  FileDescriptor changes_;  // inotify, watching the directory while a program runs
  bool watching_ = false;
  std::vector<std::string> newFilesSeen_;
  bool built_ = false;
  bool stale_ = false;
  Times seen_{};
  std::vector<Entry> entries_;  // sorted by DOS name
  std::string hosts_;           // every host name, back to back
  std::size_t deadHostBytes_ = 0;
  // DOS names whose file went in this run, with the host name it had.
  std::map<std::string, std::string, std::less<>> departed_;
  std::vector<std::string> nonRegular_;  // sorted
};

}  // namespace mb
