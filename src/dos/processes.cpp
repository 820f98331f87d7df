/*
 * Reads /proc to tell a process by more than its number, which the kernel hands out again. A
 * snapshot joins the pid to its start ticks and the boot id; the later check reads the ticks anew
 * and compares. A separate scan goes through the descriptors of other processes for one open on
 * the given directory. What cannot be read ends as nullopt, a "?" or a skipped entry, not as an
 * error.
 */
#include "dos/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>

#include "dos/host_files.h"

namespace mb {

namespace {

// A small /proc file whole, or nullopt.
std::optional<std::string> readSmallFile(const std::string& path) {
  FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  std::string bytes;
  char block[1024];
  for (;;) {
    const ssize_t got = read(file.get(), block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return bytes;
    bytes.append(block, static_cast<std::size_t>(got));
    // Checked after each block, so at most 65536 + 1024 bytes are held; a longer file gives
    // nullopt, not a cut text.
    if (bytes.size() > 65536) return std::nullopt;
  }
}

std::string withoutLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Read once and kept: the boot cannot change while this process lives.
const std::string& bootId() {
  static const std::string id = withoutLineEnd(readSmallFile("/proc/sys/kernel/random/boot_id").value_or(""));
  return id;
}

// Field 22 of /proc/<pid>/stat, counted after the name, which may hold
// blanks and parentheses of its own. A process that has ended but not yet
// been waited for (a zombie) has none.
std::optional<std::uint64_t> startTicksOf(std::int64_t pid) {
  const std::optional<std::string> stat = readSmallFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return std::nullopt;
  // The last ')' ends the name: in "42 (a) b) S 1" the first one would start the count inside it.
  const std::size_t close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::size_t pos = close + 1;
  // Fields 3 to 21 come before it.
  for (int field = 3; field <= 22; ++field) {
    while (pos < stat->size() && (*stat)[pos] == ' ') ++pos;
    const std::size_t end = stat->find(' ', pos);
    if (field == 3 && pos < stat->size() && ((*stat)[pos] == 'Z' || (*stat)[pos] == 'X')) return std::nullopt;
    if (field == 22) {
      std::uint64_t ticks = 0;
      const char* first = stat->data() + pos;
      const char* last = stat->data() + (end == std::string::npos ? stat->size() : end);
      if (std::from_chars(first, last, ticks).ec != std::errc()) return std::nullopt;
      return ticks;
    }
    if (end == std::string::npos) return std::nullopt;
    pos = end;
  }
  return std::nullopt;
}

}  // namespace

std::optional<StartedProgram> startedProgram(pid_t pid) {
  const std::optional<std::uint64_t> ticks = startTicksOf(pid);
  if (!ticks) return std::nullopt;
  return StartedProgram{pid, *ticks, bootId()};
}

// Ticks count from boot, so they compare only within one boot. A program recorded as 500 with
// ticks 9000 is not the process 500 that now shows 12000.
bool isRunning(const StartedProgram& program) {
  if (program.pid <= 0 || program.bootId != bootId()) return false;
  const std::optional<std::uint64_t> ticks = startTicksOf(program.pid);
  return ticks && *ticks == program.startTicks;
}

std::string describeProcess(std::int64_t pid) {
  const std::string name =
      withoutLineEnd(readSmallFile("/proc/" + std::to_string(pid) + "/comm").value_or("?"));
  return "pid " + std::to_string(pid) + " (" + name + ")";
}

std::vector<std::string> processesHolding(int directoryFd) {
  struct stat directory {};
  if (fstat(directoryFd, &directory) != 0) return {};
  std::vector<std::string> holders;
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return {};
  const pid_t self = getpid();
  while (const dirent* process = readdir(processes)) {
    std::int64_t pid = 0;
    const std::string_view name = process->d_name;
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ptr != name.data() + name.size())
      continue;
    // The browser holds directoryFd itself and would otherwise be listed.
    if (pid == self) continue;
    const std::string fds = "/proc/" + std::string(name) + "/fd";
    DIR* descriptors = opendir(fds.c_str());
    if (descriptors == nullptr) continue;
    while (const dirent* fd = readdir(descriptors)) {
      if (fd->d_name[0] == '.') continue;
      struct stat target {};
      // stat follows the link to the open file itself; device and inode together identify the
      // directory, whatever path it was opened by.
      if (stat((fds + "/" + fd->d_name).c_str(), &target) == 0 && target.st_dev == directory.st_dev &&
          target.st_ino == directory.st_ino) {
        holders.push_back(describeProcess(pid));
        // One match is enough: a process with several descriptors on the directory is listed once.
        break;
      }
    }
    closedir(descriptors);
  }
  closedir(processes);
  return holders;
}

}  // namespace mb
