// The DOS view of a real directory while files come and go. Each input
// line is a step: "+name" makes a file, "-name" removes it, "/name" makes
// a directory. After every step each file has one valid DOS name, no two
// share one, and a file keeps the name it had.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "dos/directory_view.h"
#include "dos/names.h"
#include "fuzz/check.h"

namespace {

// One scratch directory for the whole run, emptied after each input.
class Scratch {
 public:
  Scratch() {
    const char* tmp = std::getenv("TMPDIR");
    path_ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/mbfuzz-view-XXXXXX";
    if (mkdtemp(path_.data()) == nullptr) std::abort();
    fd_ = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) std::abort();
  }
  ~Scratch() {
    empty();
    close(fd_);
    rmdir(path_.c_str());
  }
  int fd() const { return fd_; }

  void empty() {
    DIR* stream = opendir(path_.c_str());
    if (stream == nullptr) return;
    while (dirent* entry = readdir(stream)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (unlinkat(fd_, name.c_str(), 0) != 0) unlinkat(fd_, name.c_str(), AT_REMOVEDIR);
    }
    closedir(stream);
  }

 private:
  std::string path_;
  int fd_ = -1;
};

Scratch& scratch() {
  static Scratch instance;
  return instance;
}

// A name readdir could give: no slash, no zero byte, not too long.
bool isHostName(std::string_view name) {
  return !name.empty() && name.size() <= 64 && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

void step(int dirFd, char op, const std::string& name) {
  if (op == '+') {
    const int fd = openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
  } else if (op == '-') {
    unlinkat(dirFd, name.c_str(), 0);
  } else if (op == '/') {
    mkdirat(dirFd, name.c_str(), 0700);
  }
}

// The files a view must show: regular files whose names do not start with a dot.
std::set<std::string> filesIn(int dirFd) {
  std::set<std::string> files;
  const int fd = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  DIR* stream = fdopendir(fd);
  if (stream == nullptr) std::abort();
  rewinddir(stream);
  while (dirent* entry = readdir(stream)) {
    const std::string name = entry->d_name;
    struct stat info {};
    if (name[0] != '.' && fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode)) {
      files.insert(name);
    }
  }
  closedir(stream);
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Scratch& dir = scratch();
  {
    mb::DirectoryView view(dir.fd());
    std::map<std::string, std::string> hostToDos;  // what the view said last time
    std::size_t start = 0;
    int steps = 0;
    while (start < input.size() && steps++ < 64) {
      std::size_t end = input.find('\n', start);
      if (end == std::string_view::npos) end = input.size();
      const std::string_view line = input.substr(start, end - start);
      start = end + 1;
      if (line.size() < 2 || !isHostName(line.substr(1))) continue;
      step(dir.fd(), line[0], std::string(line.substr(1)));
      // As a program run from the interpreter would have.
      view.refresh();

      std::set<std::string> hostsSeen;
      std::set<std::string> dosSeen;
      std::map<std::string, std::string> now;
      view.forEach([&](std::string_view dosView, std::string_view hostView) {
        const std::string dosName(dosView);
        const std::string hostName(hostView);
        MB_FUZZ_CHECK(mb::isValidDosName(dosName));
        MB_FUZZ_CHECK(mb::upperAscii(dosName) == dosName);
        MB_FUZZ_CHECK(dosSeen.insert(dosName).second);
        MB_FUZZ_CHECK(hostsSeen.insert(hostName).second);
        const auto before = hostToDos.find(hostName);
        if (before != hostToDos.end()) MB_FUZZ_CHECK(before->second == dosName);
        now[hostName] = dosName;
      });
      MB_FUZZ_CHECK(hostsSeen == filesIn(dir.fd()));
      for (const auto& [host, dos] : now) {
        MB_FUZZ_CHECK(view.find(dos) == host);
        MB_FUZZ_CHECK(view.isTaken(dos));
      }
      hostToDos = std::move(now);
    }
  }
  dir.empty();
  return 0;
}
