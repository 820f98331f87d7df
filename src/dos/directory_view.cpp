#include "dos/directory_view.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "console/retry.h"
#include "safekeeping/directory_stream.h"
#include "safekeeping/errors.h"

namespace mb {

namespace {

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// What an entry is: a regular file, something else, or nothing (a name
// that went). Links are followed, as opening the name would.
enum class EntryKind { regular, other, none };

EntryKind kindAt(int directoryFd, const char* name) {
  struct stat info {};
  if (fstatat(directoryFd, name, &info, 0) != 0) return errno == ENOENT ? EntryKind::none : EntryKind::other;
  return S_ISREG(info.st_mode) ? EntryKind::regular : EntryKind::other;
}

// The type readdir gave saves the look where it says enough.
EntryKind kindOf(int directoryFd, const char* name, unsigned char type) {
  if (type == DT_REG) return EntryKind::regular;
  if (type != DT_LNK && type != DT_UNKNOWN) return EntryKind::other;
  return kindAt(directoryFd, name);
}

void addOfKind(HostEntries& entries, std::string_view name, EntryKind kind) {
  if (kind == EntryKind::regular) entries.addRegular(name);
  if (kind == EntryKind::other) entries.addNonRegular(name);
}

}  // namespace

/*** whether to read again ***/

void DirectoryView::noteTimes() {
  struct stat info {};
  if (fstat(directoryFd_, &info) != 0) {
    seen_ = Times{};
    return;
  }
  seen_ = {info.st_ctim, info.st_mtim, info.st_ino};
}

bool DirectoryView::timesChanged() const {
  struct stat info {};
  if (fstat(directoryFd_, &info) != 0) return true;
  return !sameTime(info.st_ctim, seen_.changed) || !sameTime(info.st_mtim, seen_.modified) ||
         info.st_ino != seen_.inode;
}

void DirectoryView::ensureCurrent() {
  if (!built_ || stale_ || timesChanged()) refresh();
}

/*** reading the directory ***/

HostEntries readHostEntries(int directoryFd, std::vector<std::string>& newFilesSeen) {
  HostEntries read;
  HostResult<DirectoryStream> opened = DirectoryStream::duplicateOf(directoryFd);
  if (!opened.ok()) throwDosError(opened.error(), FileStep::Open);
  DirectoryStream& stream = opened.value();
  struct stat info {};
  if (fstat(directoryFd, &info) == 0 && info.st_size > 0) {
    read.reserveFor(static_cast<std::size_t>(info.st_size));
  }
  for (;;) {
    const HostResult<const dirent*> next = stream.next();
    // A directory read only in part would pass for a shorter one.
    if (!next.ok()) throwDosError(next.error(), FileStep::Open);
    const dirent* entry = next.value();
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name.empty() || name[0] == '.') {
      if (isOwnNewFileName(name)) newFilesSeen.emplace_back(name);
      continue;
    }
    addOfKind(read, name, kindOf(directoryFd, entry->d_name, entry->d_type));
  }
  return read;
}

HostEntries readNamedHostEntries(int directoryFd, const std::vector<std::string>& hostNames) {
  HostEntries seen;
  for (const std::string& name : hostNames) {
    if (name.empty() || name[0] == '.') continue;
    addOfKind(seen, name, kindAt(directoryFd, name.c_str()));
  }
  return seen;
}

void DirectoryView::refresh() {
  // Taken before the read: a change made while it runs shows next time.
  noteTimes();
  newFilesSeen_.clear();
  entries_.mergeRead(readHostEntries(directoryFd_, newFilesSeen_));
  built_ = true;
  stale_ = false;
}

/*** programs ***/

namespace {

// Whatever may change what the view holds, the directory itself included.
constexpr std::uint32_t kChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                   IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// What the queue says changed: the names touched, or that the whole
// directory must be read again (an overflow, the directory itself moved or
// gone, a read that failed).
struct QueuedChanges {
  std::vector<std::string> names;
  bool readAgain = false;
  bool watchGone = false;  // taken off (the directory went) or the queue unreadable
};

QueuedChanges drainChanges(int fd) {
  alignas(inotify_event) char buffer[4096];
  QueuedChanges changes;
  for (;;) {
    const ssize_t got = retryOnInterrupt([&] { return read(fd, buffer, sizeof buffer); });
    if (got <= 0) {
      if (!(got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) {
        changes.readAgain = true;
        changes.watchGone = true;
      }
      break;
    }
    for (ssize_t at = 0; at < got;) {
      inotify_event event{};
      std::memcpy(&event, buffer + at, sizeof event);
      if ((event.mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) != 0) {
        changes.readAgain = true;
        if ((event.mask & (IN_IGNORED | IN_UNMOUNT)) != 0) changes.watchGone = true;
      } else if (event.len > 0) {
        changes.names.emplace_back(buffer + at + sizeof event);  // zero-padded
      }
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
  std::sort(changes.names.begin(), changes.names.end());
  changes.names.erase(std::unique(changes.names.begin(), changes.names.end()), changes.names.end());
  return changes;
}

}  // namespace

// Re-reading 20,000 entries after every game costs more than the game's
// start, and a game that writes its save would cost one each time; the
// directory's times cannot tell a change made within a timestamp tick of
// our own last one, inotify can, and it names what changed.
void DirectoryView::watchForPrograms() {
  if (built_ && !stale_) entries_.prepareNamedMerges();
  if (watchTaken_ || watchTaker_.joinable()) return;
  if (changes_.get() < 0) changes_.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (changes_.get() < 0) return;
  const int inotifyFd = changes_.get();
  // Watched through the descriptor, so the directory we hold, wherever it went.
  auto take = [this, inotifyFd, path = "/proc/self/fd/" + std::to_string(directoryFd_)] {
    watchAdded_ = inotify_add_watch(inotifyFd, path.c_str(), kChanges) >= 0;
  };
  // Signals stay the main thread's: the thread starts with them all blocked.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    watchTaker_ = std::thread(take);
  } catch (const std::system_error&) {
    take();  // no thread to be had: taken here, as it was before threads
    watchTaken_ = watchAdded_;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void DirectoryView::awaitWatch() {
  if (!watchTaker_.joinable()) return;
  watchTaker_.join();
  watchTaken_ = watchAdded_;
}

DirectoryView::~DirectoryView() { awaitWatch(); }

void DirectoryView::programStarting() {
  watching_ = false;
  watchForPrograms();
  awaitWatch();
  if (!watchTaken_) return;
  // Our own changes so far are in the view already.
  const QueuedChanges ours = drainChanges(changes_.get());
  if (ours.watchGone) forgetWatch();
  if (ours.readAgain) return;
  watching_ = true;
}

void DirectoryView::programEnded() {
  const bool watched = watching_;
  watching_ = false;
  if (!watched) {
    stale_ = true;
    return;
  }
  // What the program did is queued by the time it has ended. The times are
  // taken first: a change after them shows by them.
  if (built_ && !stale_) noteTimes();
  const QueuedChanges changes = drainChanges(changes_.get());
  if (changes.watchGone) forgetWatch();
  if (changes.readAgain) {
    stale_ = true;
  } else if (built_ && !stale_ && !changes.names.empty()) {
    entries_.mergeNamed(readNamedHostEntries(directoryFd_, changes.names), changes.names);
  }
}

// Taken again before the next program: a new descriptor, so that nothing
// of the old queue is read as the next program's.
void DirectoryView::forgetWatch() {
  awaitWatch();
  changes_.reset(-1);
  watchTaken_ = false;
}

/*** lookups ***/

std::optional<std::string> DirectoryView::find(const std::string& dosName) {
  ensureCurrent();
  const std::optional<std::string_view> host = entries_.hostOf(dosName);
  if (!host) return std::nullopt;
  return std::string(*host);
}

void DirectoryView::forEach(
    const std::function<void(std::string_view dosName, std::string_view hostName, bool aliased)>& visit) {
  ensureCurrent();
  entries_.forEach(visit);
}

std::size_t DirectoryView::fileCount() {
  ensureCurrent();
  return entries_.size();
}

bool DirectoryView::isTaken(const std::string& dosName) {
  ensureCurrent();
  return entries_.hostOf(dosName).has_value();
}

bool DirectoryView::isNonRegular(const std::string& dosName) {
  ensureCurrent();
  return entries_.isNonRegular(dosName);
}

bool DirectoryView::hostNameFree(const std::string& hostName) const {
  struct stat info {};
  return fstatat(directoryFd_, hostName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

std::string DirectoryView::hostNameForNew(const std::string& dosName, std::string_view spelled) const {
  const std::optional<std::string> departed = entries_.departedHostOf(dosName);
  if (departed && hostNameFree(*departed)) return *departed;
  return spelledDosName(spelled);
}

/*** the interpreter's own changes ***/

// Each change is our own, made just after a lookup found the view current:
// the directory times it leaves are the ones to compare with from now on.

void DirectoryView::added(const std::string& dosName, const std::string& hostName) {
  entries_.added(dosName, hostName);
  noteTimes();
}

void DirectoryView::ownHiddenChange(const std::function<void()>& change) {
  const bool current = built_ && !stale_ && !timesChanged();
  change();
  if (current) noteTimes();
}

void DirectoryView::removed(const std::string& dosName) {
  entries_.removed(dosName);
  noteTimes();
}

}  // namespace mb
