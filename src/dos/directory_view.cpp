#include "dos/directory_view.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string>

#include "dos/errors.h"

namespace mb {

namespace {

// A DIR stream over a duplicate of the directory fd, closed on every way out.
class DirectoryStream {
 public:
  explicit DirectoryStream(int directoryFd) {
    const int fd = fcntl(directoryFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) throwDosError(errno, FileStep::Open);
    stream_ = fdopendir(fd);
    if (stream_ == nullptr) {
      const int error = errno;
      close(fd);
      throwDosError(error, FileStep::Open);
    }
    rewinddir(stream_);
  }
  ~DirectoryStream() { closedir(stream_); }
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;
  DIR* get() const { return stream_; }

 private:
  DIR* stream_ = nullptr;
};

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Host names of the view by hash, for one read of the directory: open
// addressing over entry numbers, no node per name.
class HostIndex {
 public:
  template <class HostAt>
  HostIndex(std::size_t count, const HostAt& hostAt) {
    std::size_t size = 16;
    while (size < count * 2) size *= 2;
    slots_.assign(size, 0);
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t slot = hash(hostAt(i)) & (size - 1);
      while (slots_[slot] != 0) slot = (slot + 1) & (size - 1);
      slots_[slot] = static_cast<std::uint32_t>(i + 1);
    }
  }
  // The entry number of the host name, or -1.
  template <class HostAt>
  long find(std::string_view host, const HostAt& hostAt) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash(host) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
      const std::size_t i = slots_[slot] - 1;
      if (hostAt(i) == host) return static_cast<long>(i);
    }
    return -1;
  }

 private:
  static std::size_t hash(std::string_view text) { return std::hash<std::string_view>{}(text); }
  std::vector<std::uint32_t> slots_;
};

// Bytes as a number that orders as they do: most comparisons in the sorts
// end on one of these, without a call to memcmp.
template <class Word>
Word orderWord(const char* bytes) {
  Word word = 0;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::little) {
    if constexpr (sizeof(Word) == 8) return __builtin_bswap64(word);
    if constexpr (sizeof(Word) == 4) return __builtin_bswap32(word);
  }
  return word;
}

// The first eight bytes of a name, zeros past its end (names hold no zero byte).
std::uint64_t orderKey(std::string_view name) {
  char bytes[8] = {};
  std::memcpy(bytes, name.data(), std::min<std::size_t>(name.size(), 8));
  return orderWord<std::uint64_t>(bytes);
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

void DirectoryView::refresh() {
  // Taken before the read: a change made while it runs shows next time.
  noteTimes();
  auto existingHost = [&](std::size_t i) { return hostOf(entries_[i]); };
  const HostIndex index(entries_.size(), existingHost);
  std::vector<bool> present(entries_.size(), false);
  struct Fresh {
    std::uint64_t key;
    std::uint32_t offset;
    std::uint16_t size;
  };
  std::vector<Fresh> fresh;
  nonRegular_.clear();
  newFilesSeen_.clear();
  {
    DirectoryStream stream(directoryFd_);
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(stream.get());
      // A directory read only in part would pass for a shorter one.
      if (entry == nullptr && errno != 0) throwDosError(errno, FileStep::Open);
      if (entry == nullptr) break;
      const std::string_view name = entry->d_name;
      if (name.empty() || name[0] == '.') {
        if (isOwnNewFileName(name)) newFilesSeen_.emplace_back(name);
        continue;
      }
      bool regular = entry->d_type == DT_REG;
      if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
        struct stat info {};
        regular = fstatat(directoryFd_, entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
      }
      if (!regular) {
        if (isValidDosName(name)) nonRegular_.push_back(upperAscii(name));
        continue;
      }
      const long known = index.find(name, existingHost);
      if (known >= 0) {
        present[static_cast<std::size_t>(known)] = true;
        continue;
      }
      fresh.push_back(
          {orderKey(name), static_cast<std::uint32_t>(hosts_.size()), static_cast<std::uint16_t>(name.size())});
      hosts_.append(name);
    }
  }
  std::sort(nonRegular_.begin(), nonRegular_.end());
  auto freshHost = [&](const Fresh& f) { return std::string_view(hosts_.data() + f.offset, f.size); };
  std::sort(fresh.begin(), fresh.end(),
            [&](const Fresh& a, const Fresh& b) {
              if (a.key != b.key) return a.key < b.key;
              return freshHost(a) < freshHost(b);
            });

  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (present[i]) continue;
    departed_.insert_or_assign(std::string(entries_[i].dosName()), std::string(hostOf(entries_[i])));
  }
  // An alias whose file is away (a played map is LEV1.map for now) stays
  // its own, so that the file can get it back.
  auto readNow = [&](std::string_view host) {
    const long known = index.find(host, existingHost);
    if (known >= 0) return static_cast<bool>(present[static_cast<std::size_t>(known)]);
    return std::binary_search(fresh.begin(), fresh.end(), host, [&](const auto& a, const auto& b) {
      if constexpr (std::is_same_v<std::decay_t<decltype(a)>, Fresh>) {
        return freshHost(a) < b;
      } else {
        return a < freshHost(b);
      }
    });
  };
  std::vector<std::string> reserved;
  for (const auto& [dos, host] : departed_) {
    if (!readNow(host)) reserved.push_back(dos);
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (present[i]) {
      entries_[kept++] = entries_[i];
    } else {
      deadHostBytes_ += entries_[i].hostSize;
    }
  }
  entries_.resize(kept);

  std::vector<Entry> named;
  named.reserve(fresh.size());
  assignDosNamesSorted(
      fresh.size(), [&](std::size_t i) { return freshHost(fresh[i]); },
      [&](std::string_view dos) {
        const auto it = lowerBound(dos);
        return it != entries_.end() && it->dosName() == dos;
      },
      [&](std::string_view dos) { return std::binary_search(reserved.begin(), reserved.end(), dos); },
      [&](std::size_t i, std::string_view dos) {
        named.push_back(Entry::of(fresh[i].offset, fresh[i].size, dos));
      });
  // Fresh names left without any alias stay out of the DOS view.
  if (!departed_.empty()) {
    for (const Entry& entry : named) departed_.erase(std::string(entry.dosName()));
  }
  // DOS names are kept zero-padded, so their twelve bytes order as the names do.
  auto byDos = [](const Entry& a, const Entry& b) {
    const auto headA = orderWord<std::uint64_t>(a.dos.data());
    const auto headB = orderWord<std::uint64_t>(b.dos.data());
    if (headA != headB) return headA < headB;
    return orderWord<std::uint32_t>(a.dos.data() + 8) < orderWord<std::uint32_t>(b.dos.data() + 8);
  };
  std::sort(named.begin(), named.end(), byDos);
  std::size_t namedBytes = 0;
  for (const Entry& entry : named) namedBytes += entry.hostSize;
  // The first read takes the table whole rather than holding it twice.
  if (entries_.empty()) {
    entries_ = std::move(named);
  } else {
    const std::size_t middle = entries_.size();
    entries_.insert(entries_.end(), named.begin(), named.end());
    std::inplace_merge(entries_.begin(), entries_.begin() + static_cast<long>(middle), entries_.end(), byDos);
  }
  std::size_t freshBytes = 0;
  for (const Fresh& f : fresh) freshBytes += f.size;
  deadHostBytes_ += freshBytes - namedBytes;
  if (deadHostBytes_ > hosts_.size() / 2) compactHosts();
  built_ = true;
  stale_ = false;
}

// Host names of files that went, or were renamed, are dropped from the store.
void DirectoryView::compactHosts() {
  std::string kept;
  kept.reserve(hosts_.size() - deadHostBytes_);
  for (Entry& entry : entries_) {
    const std::string_view host = hostOf(entry);
    entry.hostOffset = static_cast<std::uint32_t>(kept.size());
    kept.append(host);
  }
  hosts_ = std::move(kept);
  deadHostBytes_ = 0;
}

/*** programs ***/

namespace {

// Whatever may change what the view holds, the directory itself included.
constexpr std::uint32_t kChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                   IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Empties the queue. True when anything was in it (an overflow is an event
// too) or it could not be read.
bool drainChanges(int fd) {
  alignas(inotify_event) char buffer[4096];
  bool any = false;
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      any = true;
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      return any || !(got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }
  }
}

}  // namespace

// Re-reading 20,000 entries after every game costs more than the game's
// start; the directory's times cannot tell a change made within a
// timestamp tick of our own last one, inotify can.
void DirectoryView::programStarting() {
  watching_ = false;
  if (changes_.get() < 0) changes_.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (changes_.get() < 0) return;
  // Watched through the descriptor, so the directory we hold, wherever it went.
  const std::string path = "/proc/self/fd/" + std::to_string(directoryFd_);
  if (inotify_add_watch(changes_.get(), path.c_str(), kChanges) < 0) return;
  // Our own changes so far are in the view already.
  drainChanges(changes_.get());
  watching_ = true;
}

void DirectoryView::programEnded() {
  // What the program did is queued by the time it has ended.
  if (!watching_ || drainChanges(changes_.get())) stale_ = true;
  watching_ = false;
}

/*** lookups ***/

std::vector<DirectoryView::Entry>::iterator DirectoryView::lowerBound(std::string_view dosName) {
  return std::lower_bound(entries_.begin(), entries_.end(), dosName,
                          [](const Entry& entry, std::string_view name) { return entry.dosName() < name; });
}

const DirectoryView::Entry* DirectoryView::lookup(std::string_view dosName) {
  const auto it = lowerBound(dosName);
  return it != entries_.end() && it->dosName() == dosName ? &*it : nullptr;
}

std::optional<std::string> DirectoryView::find(const std::string& dosName) {
  ensureCurrent();
  const Entry* entry = lookup(dosName);
  if (entry == nullptr) return std::nullopt;
  return std::string(hostOf(*entry));
}

void DirectoryView::forEach(
    const std::function<void(std::string_view dosName, std::string_view hostName)>& visit) {
  ensureCurrent();
  for (const Entry& entry : entries_) visit(entry.dosName(), hostOf(entry));
}

bool DirectoryView::isTaken(const std::string& dosName) {
  ensureCurrent();
  return lookup(dosName) != nullptr;
}

bool DirectoryView::isNonRegular(const std::string& dosName) {
  ensureCurrent();
  return std::binary_search(nonRegular_.begin(), nonRegular_.end(), dosName);
}

bool DirectoryView::hostNameFree(const std::string& hostName) const {
  struct stat info {};
  return fstatat(directoryFd_, hostName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 &&
         errno == ENOENT;
}

std::string DirectoryView::hostNameForNew(const std::string& dosName,
                                          std::string_view spelled) const {
  const auto it = departed_.find(dosName);
  if (it != departed_.end() && hostNameFree(it->second)) return it->second;
  return spelledDosName(spelled);
}

/*** the interpreter's own changes ***/

// Each change is our own, made just after a lookup found the view current:
// the directory times it leaves are the ones to compare with from now on.

DirectoryView::Entry DirectoryView::Entry::of(std::size_t hostOffset, std::size_t hostSize,
                                              std::string_view dosName) {
  Entry entry{static_cast<std::uint32_t>(hostOffset), static_cast<std::uint16_t>(hostSize),
              static_cast<std::uint8_t>(dosName.size()), {}};
  std::copy(dosName.begin(), dosName.end(), entry.dos.begin());
  return entry;
}

DirectoryView::Entry DirectoryView::storedEntry(std::string_view dosName, std::string_view hostName) {
  const Entry entry = Entry::of(hosts_.size(), hostName.size(), dosName);
  hosts_.append(hostName);
  return entry;
}

void DirectoryView::added(const std::string& dosName, const std::string& hostName) {
  const auto it = lowerBound(dosName);
  if (it != entries_.end() && it->dosName() == dosName) {
    deadHostBytes_ += it->hostSize;
    *it = storedEntry(dosName, hostName);
  } else {
    entries_.insert(it, storedEntry(dosName, hostName));
  }
  departed_.erase(dosName);
  noteTimes();
}

void DirectoryView::ownHiddenChange(const std::function<void()>& change) {
  const bool current = built_ && !stale_ && !timesChanged();
  change();
  if (current) noteTimes();
}

void DirectoryView::removed(const std::string& dosName) {
  const auto it = lowerBound(dosName);
  if (it == entries_.end() || it->dosName() != dosName) return;
  departed_.insert_or_assign(dosName, std::string(hostOf(*it)));
  deadHostBytes_ += it->hostSize;
  entries_.erase(it);
  noteTimes();
}

}  // namespace mb
