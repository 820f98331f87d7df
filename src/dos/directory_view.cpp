#include "dos/directory_view.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace

void DirectoryView::refresh() {
  std::unordered_set<std::string> present;
  std::vector<std::string> fresh;
  nonRegular_.clear();
  {
    DirectoryStream stream(directoryFd_);
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(stream.get());
      // A directory read only in part would pass for a shorter one.
      if (entry == nullptr && errno != 0) throwDosError(errno, FileStep::Open);
      if (entry == nullptr) break;
      const std::string name = entry->d_name;
      if (name.empty() || name[0] == '.') continue;
      bool regular = entry->d_type == DT_REG;
      if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
        struct stat info {};
        regular = fstatat(directoryFd_, name.c_str(), &info, 0) == 0 && S_ISREG(info.st_mode);
      }
      if (!regular) {
        if (isValidDosName(name)) nonRegular_.insert(upperAscii(name));
        continue;
      }
      present.insert(name);
      if (hostToDos_.find(name) == hostToDos_.end()) fresh.push_back(name);
    }
  }
  for (auto it = dosToHost_.begin(); it != dosToHost_.end();) {
    if (present.count(it->second) == 0) {
      hostToDos_.erase(it->second);
      it = dosToHost_.erase(it);
    } else {
      ++it;
    }
  }
  std::vector<std::string> taken;
  taken.reserve(dosToHost_.size());
  for (const auto& [dos, host] : dosToHost_) taken.push_back(dos);
  // An alias whose file is away (a played map is LEV1.map for now) stays
  // its own, so that the file can get it back.
  std::vector<std::string> reserved;
  for (const auto& [dos, host] : lastHost_) {
    if (dosToHost_.count(dos) == 0 && present.count(host) == 0) reserved.push_back(dos);
  }
  for (NameAssignment& assignment : assignDosNames(std::move(fresh), taken, reserved)) {
    added(assignment.dosName, assignment.hostName);
  }
  built_ = true;
}

std::optional<std::string> DirectoryView::find(const std::string& dosName) {
  if (built_) {
    const auto it = dosToHost_.find(dosName);
    if (it != dosToHost_.end()) return it->second;
  }
  refresh();
  const auto it = dosToHost_.find(dosName);
  if (it == dosToHost_.end()) return std::nullopt;
  return it->second;
}

std::vector<NameAssignment> DirectoryView::entries() {
  refresh();
  std::vector<NameAssignment> out;
  out.reserve(dosToHost_.size());
  for (const auto& [dos, host] : dosToHost_) out.push_back({host, dos});
  return out;
}

bool DirectoryView::isTaken(const std::string& dosName) {
  refresh();
  return dosToHost_.count(dosName) != 0;
}

bool DirectoryView::isNonRegular(const std::string& dosName) {
  if (!built_) refresh();
  return nonRegular_.count(dosName) != 0;
}

bool DirectoryView::hostNameFree(const std::string& hostName) const {
  struct stat info {};
  return fstatat(directoryFd_, hostName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 &&
         errno == ENOENT;
}

std::string DirectoryView::hostNameForNew(const std::string& dosName,
                                          std::string_view spelled) const {
  const auto it = lastHost_.find(dosName);
  if (it != lastHost_.end() && hostNameFree(it->second)) return it->second;
  return spelledDosName(spelled);
}

void DirectoryView::added(const std::string& dosName, const std::string& hostName) {
  dosToHost_[dosName] = hostName;
  hostToDos_[hostName] = dosName;
  lastHost_[dosName] = hostName;
}

void DirectoryView::removed(const std::string& dosName) {
  const auto it = dosToHost_.find(dosName);
  if (it == dosToHost_.end()) return;
  hostToDos_.erase(it->second);
  dosToHost_.erase(it);
}

}  // namespace mb
