#include "safekeeping/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <functional>
#include <string_view>

#include "safekeeping/directory_stream.h"
#include "safekeeping/host_files.h"

namespace mb {

namespace {

// A /proc file whole, or nullopt when it cannot be read or is larger.
std::optional<std::string> readSmallFileUpTo(const std::string& path, std::size_t largestBytes) {
  FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  HostResult<std::string> bytes = readToEnd(file.get(), largestBytes);
  if (!bytes.ok()) return std::nullopt;
  return std::move(bytes).value();
}

std::optional<std::string> readSmallFile(const std::string& path) { return readSmallFileUpTo(path, 65536); }

std::string withoutLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

const std::string& bootId() {
  static const std::string id = withoutLineEnd(readSmallFile("/proc/sys/kernel/random/boot_id").value_or(""));
  return id;
}

// A time namespace shifts every start time /proc shows by its boot-time
// offset: the offset here in clock ticks, taken off each one read, so that
// a start time recorded in one namespace reads the same in another.
std::int64_t bootOffsetTicks() {
  static const std::int64_t ticks = [] {
    const std::optional<std::string> offsets = readSmallFile("/proc/self/timens_offsets");
    const std::size_t line = offsets ? offsets->find("boottime") : std::string::npos;
    if (line == std::string::npos) return std::int64_t{0};
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    const char* at = offsets->data() + line + 8;
    const char* end = offsets->data() + offsets->size();
    while (at < end && *at == ' ') ++at;
    at = std::from_chars(at, end, seconds).ptr;
    while (at < end && *at == ' ') ++at;
    std::from_chars(at, end, nanoseconds);
    const std::int64_t perSecond = sysconf(_SC_CLK_TCK) > 0 ? sysconf(_SC_CLK_TCK) : 100;
    return seconds * perSecond + nanoseconds * perSecond / 1'000'000'000;
  }();
  return ticks;
}

// What /proc/<pid>/stat says of a living process: its fields counted
// after the name, which may hold blanks and parentheses of its own. A
// process that has ended but not yet been waited for (a zombie) has none.
struct ProcessStat {
  std::int64_t parent = 0;       // field 4
  std::int64_t group = 0;        // field 5, the process group
  std::int64_t session = 0;      // field 6
  std::uint64_t startTicks = 0;  // field 22
};

std::optional<ProcessStat> statOf(std::int64_t pid) {
  const std::optional<std::string> stat = readSmallFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return std::nullopt;
  const std::size_t close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  ProcessStat result;
  std::size_t pos = close + 1;
  for (int field = 3; field <= 22; ++field) {
    while (pos < stat->size() && (*stat)[pos] == ' ') ++pos;
    const std::size_t end = stat->find(' ', pos);
    const char* first = stat->data() + pos;
    const char* last = stat->data() + (end == std::string::npos ? stat->size() : end);
    if (field == 3 && first != last && (*first == 'Z' || *first == 'X')) return std::nullopt;
    bool read = true;
    if (field == 4) read = std::from_chars(first, last, result.parent).ec == std::errc();
    if (field == 5) read = std::from_chars(first, last, result.group).ec == std::errc();
    if (field == 6) read = std::from_chars(first, last, result.session).ec == std::errc();
    if (field == 22) {
      if (std::from_chars(first, last, result.startTicks).ec != std::errc()) return std::nullopt;
      result.startTicks -= static_cast<std::uint64_t>(bootOffsetTicks());
      return result;
    }
    if (!read || end == std::string::npos) return std::nullopt;
    pos = end;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> startTicksOf(std::int64_t pid) {
  const std::optional<ProcessStat> stat = statOf(pid);
  if (!stat) return std::nullopt;
  return stat->startTicks;
}

// The inode of a PID namespace file, or nullopt when it cannot be looked at
// (another user's process).
std::optional<std::uint64_t> namespaceAt(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_ino);
}

std::uint64_t ownPidNamespace() { return namespaceAt("/proc/self/ns/pid").value_or(0); }

// The first PID namespace of the machine has this fixed number: every
// other one lies within it, so from there every process can be seen.
constexpr std::uint64_t kFirstPidNamespace = 0xEFFFFFFCu;

// The process's number in the innermost namespace it belongs to (the last
// of the NSpid line); its number here when the kernel gives no such line.
std::optional<std::int64_t> innermostPidOf(std::int64_t pid) {
  const std::optional<std::string> status = readSmallFile("/proc/" + std::to_string(pid) + "/status");
  if (!status) return std::nullopt;
  const std::size_t line = status->find("\nNSpid:");
  if (line == std::string::npos) return pid;
  const std::size_t lineEnd = status->find('\n', line + 1);
  const std::string_view numbers = std::string_view(*status).substr(
      line + 7, (lineEnd == std::string::npos ? status->size() : lineEnd) - line - 7);
  const std::size_t last = numbers.find_last_of(" \t");
  const std::string_view tail = last == std::string_view::npos ? numbers : numbers.substr(last + 1);
  std::int64_t inner = 0;
  if (std::from_chars(tail.data(), tail.data() + tail.size(), inner).ptr != tail.data() + tail.size())
    return std::nullopt;
  return inner;
}

// Every process number /proc shows.
std::vector<std::int64_t> allProcesses() {
  std::vector<std::int64_t> pids;
  HostResult<DirectoryStream> processes = DirectoryStream::open("/proc");
  if (!processes.ok()) return pids;
  while (const dirent* process = processes.value().next().valueOr(nullptr)) {
    std::int64_t pid = 0;
    const std::string_view name = process->d_name;
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ptr == name.data() + name.size())
      pids.push_back(pid);
  }
  return pids;
}

std::string linkTarget(const std::string& path) {
  char target[4096];
  const ssize_t length = readlink(path.c_str(), target, sizeof target);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return "";
  return std::string(target, static_cast<std::size_t>(length));
}

}  // namespace

bool procIsThisNamespaces() {
  // /proc/self names this process as the namespace /proc was mounted for
  // numbers it.
  return linkTarget("/proc/self") == std::to_string(getpid());
}

HostResult<StartedProgram> startedProgram(pid_t pid, const std::string& name) {
  const std::optional<ProcessStat> stat = statOf(pid);
  if (!stat) return HostError{ESRCH};
  return StartedProgram{pid, stat->startTicks, bootId(), ownPidNamespace(), stat->session, name};
}

ProgramCheck checkProgram(const StartedProgram& program) {
  using State = ProgramCheck::State;
  if (program.pid <= 0 || program.bootId != bootId()) return {State::ended, 0};
  const std::uint64_t here = ownPidNamespace();
  if (program.pidNamespace == 0 || here == 0 || program.pidNamespace == here) {
    const std::optional<std::uint64_t> ticks = startTicksOf(program.pid);
    if (ticks && *ticks == program.startTicks) return {State::running, program.pid};
    return {State::ended, 0};
  }
  // Another namespace: its processes show here under other numbers when
  // it lies within ours, each with its number there as the last of NSpid.
  bool namespaceSeen = false;
  for (const std::int64_t pid : allProcesses()) {
    const std::optional<std::uint64_t> space = namespaceAt("/proc/" + std::to_string(pid) + "/ns/pid");
    if (space && *space == program.pidNamespace) namespaceSeen = true;
    if (space && *space != program.pidNamespace) continue;
    const std::optional<std::uint64_t> ticks = startTicksOf(pid);
    if (!ticks || *ticks != program.startTicks || innermostPidOf(pid) != program.pid) continue;
    // A namespace that may not be looked at, with the number and the
    // start time the record gives, is taken for the game's.
    return {State::running, pid};
  }
  if (namespaceSeen || here == kFirstPidNamespace) return {State::ended, 0};
  return {State::unknown, 0};
}

std::string describeProcess(std::int64_t pid) {
  const std::string name =
      withoutLineEnd(readSmallFile("/proc/" + std::to_string(pid) + "/comm").value_or("?"));
  return "pid " + std::to_string(pid) + " (" + name + ")";
}

namespace {

// Every other process with a descriptor that holds says is the one,
// described as above; holds is given the descriptor's path in /proc.
std::vector<std::string> processesWith(const std::function<bool(const std::string&)>& holds) {
  std::vector<std::string> holders;
  const std::int64_t self = getpid();
  for (const std::int64_t pid : allProcesses()) {
    if (pid == self) continue;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    HostResult<DirectoryStream> descriptors = DirectoryStream::open(fds);
    if (!descriptors.ok()) continue;
    while (const dirent* fd = descriptors.value().next().valueOr(nullptr)) {
      if (fd->d_name[0] != '.' && holds(fds + "/" + fd->d_name)) {
        holders.push_back(describeProcess(pid));
        break;
      }
    }
  }
  return holders;
}

}  // namespace

std::vector<std::string> processesHolding(int directoryFd) {
  struct stat directory {};
  if (fstat(directoryFd, &directory) != 0) return {};
  return processesWith([&](const std::string& fd) {
    struct stat target {};
    return stat(fd.c_str(), &target) == 0 && target.st_dev == directory.st_dev &&
           target.st_ino == directory.st_ino;
  });
}

std::string pathOfDirectory(int directoryFd) {
  const std::string path = linkTarget("/proc/self/fd/" + std::to_string(directoryFd));
  return path.starts_with('/') ? path : "";
}

std::vector<std::string> processesHoldingSocket(const std::string& abstractName) {
  // "<slot>: <refs> <protocol> <flags> <type> <state> <inode> <path>", the
  // path of an abstract one written with '@' for its zero byte.
  const std::optional<std::string> table = readSmallFileUpTo("/proc/net/unix", 16u << 20);
  if (!table) return {};
  std::vector<std::string> inodes;
  const std::string wanted = " @" + abstractName;
  for (std::size_t at = table->find(wanted); at != std::string::npos; at = table->find(wanted, at + 1)) {
    const std::size_t lineEnd = at + wanted.size();
    if (lineEnd < table->size() && (*table)[lineEnd] != '\n') continue;
    const std::size_t inodeStart = table->rfind(' ', at - 1);
    if (inodeStart == std::string::npos) continue;
    inodes.push_back("socket:[" + table->substr(inodeStart + 1, at - inodeStart - 1) + "]");
  }
  if (inodes.empty()) return {};
  return processesWith([&](const std::string& fd) {
    return std::find(inodes.begin(), inodes.end(), linkTarget(fd)) != inodes.end();
  });
}

namespace {

// The children of each thread of the process, as the kernel lists them
// (nullopt where it has no such list).
std::optional<std::vector<std::int64_t>> childrenOf(std::int64_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  HostResult<DirectoryStream> threads = DirectoryStream::open(tasks);
  if (!threads.ok()) return std::nullopt;
  std::vector<std::int64_t> children;
  bool listed = false;
  while (const dirent* thread = threads.value().next().valueOr(nullptr)) {
    if (thread->d_name[0] == '.') continue;
    const std::optional<std::string> text =
        readSmallFileUpTo(tasks + "/" + thread->d_name + "/children", 1u << 20);
    if (!text) continue;
    listed = true;
    const char* at = text->data();
    const char* end = text->data() + text->size();
    while (at < end) {
      std::int64_t child = 0;
      const auto [next, error] = std::from_chars(at, end, child);
      if (error == std::errc()) children.push_back(child);
      at = next + 1;
    }
  }
  if (!listed) return std::nullopt;
  return children;
}

}  // namespace

std::vector<std::int64_t> descendantsOf(std::int64_t pid) {
  // Each process's own list of children, which costs a read or two where a
  // look at every process costs milliseconds.
  if (std::optional<std::vector<std::int64_t>> below = childrenOf(pid)) {
    for (std::size_t i = 0; i < below->size(); ++i) {
      if (std::optional<std::vector<std::int64_t>> more = childrenOf((*below)[i]))
        below->insert(below->end(), more->begin(), more->end());
    }
    return *below;
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> parents;  // (process, its parent)
  for (const std::int64_t process : allProcesses()) {
    if (const std::optional<ProcessStat> stat = statOf(process)) parents.emplace_back(process, stat->parent);
  }
  std::vector<std::int64_t> below{pid};
  for (std::size_t i = 0; i < below.size(); ++i) {
    for (const auto& [process, parent] : parents) {
      if (parent == below[i]) below.push_back(process);
    }
  }
  below.erase(below.begin());
  return below;
}

namespace {

std::optional<FileIdentity> identityOfOpen(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// Walks up from the directories of one process, asking of each whether it
// is the directory; those found not to be, and not below it, are kept, so
// that the many files of one folder (a library's) cost one walk.
class Ancestry {
 public:
  Ancestry(FileIdentity directory, std::optional<FileIdentity> processRoot)
      : directory_(directory), root_(processRoot) {}

  // Whether the directory open at fd (-1: none) is the directory or below
  // it; fd is taken over.
  bool within(int fd) {
    FileDescriptor from(fd);
    std::vector<FileIdentity> walked;
    for (int steps = 0; steps < 4096 && from.get() >= 0; ++steps) {
      const std::optional<FileIdentity> here = identityOfOpen(from.get());
      if (!here) break;
      if (*here == directory_) return true;
      if (std::find(outside_.begin(), outside_.end(), *here) != outside_.end()) break;
      walked.push_back(*here);
      // The process's own root is as far up as it sees.
      if (here == root_) break;
      FileDescriptor up(openat(from.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (up.get() < 0 || identityOfOpen(up.get()) == here) break;
      from.reset(up.release());
    }
    outside_.insert(outside_.end(), walked.begin(), walked.end());
    return false;
  }

 private:
  FileIdentity directory_;
  std::optional<FileIdentity> root_;
  std::vector<FileIdentity> outside_;
};

int openDirectory(const std::string& path) { return open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }

}  // namespace

bool worksIn(std::int64_t pid, FileIdentity directory) {
  const std::string process = "/proc/" + std::to_string(pid);
  // Through the process's own root and working directory, the paths it
  // sees resolve as it resolves them, whichever mount namespace it is in.
  const std::string root = process + "/root";
  const FileDescriptor rootFd(openDirectory(root));
  Ancestry ancestry(directory, rootFd.get() >= 0 ? identityOfOpen(rootFd.get()) : std::nullopt);
  if (ancestry.within(openDirectory(process + "/cwd"))) return true;
  HostResult<DirectoryStream> descriptors = DirectoryStream::open(process + "/fd");
  if (!descriptors.ok()) return false;
  // The folders of files already looked at: a game's many files of one
  // folder (its libraries) cost one look.
  std::vector<std::string> folders;
  while (const dirent* fd = descriptors.value().next().valueOr(nullptr)) {
    if (fd->d_name[0] == '.') continue;
    const std::string link = process + "/fd/" + fd->d_name;
    // A pipe or a socket has no path.
    const std::string path = linkTarget(link);
    if (!path.starts_with('/')) continue;
    // Below a folder found outside, only the directory itself could be
    // in it, and that does not count.
    std::string folder = path.substr(0, path.rfind('/'));
    if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
    struct stat target {};
    if (stat(link.c_str(), &target) != 0) continue;
    if (S_ISDIR(target.st_mode)) {
      const FileIdentity held{static_cast<std::uint64_t>(target.st_dev),
                              static_cast<std::uint64_t>(target.st_ino)};
      if (held != directory && ancestry.within(openDirectory(link))) return true;
      continue;
    }
    // A file's folder by the path the process has for it.
    if (ancestry.within(openDirectory(root + folder))) return true;
    folders.push_back(std::move(folder));
  }
  return false;
}

namespace {

// Whether a process of the game's session, started since the game, is one
// the game started rather than one the player started from that terminal
// since (a shell's job, an editor). Going up its parents while they are in
// the session, a player's process comes to the session's leader (the
// shell); the game's, their first process gone, come to init or to a
// subreaper outside the session first. Where the leader itself took them
// in (a shell that is a container's first process), they are known by the
// process group of the browser that was killed, whose leader is then gone.
bool startedByTheGame(std::int64_t pid, const ProcessStat& process, const StartedProgram& program) {
  if (process.group > 0 && !statOf(process.group)) return true;
  std::int64_t top = pid;
  ProcessStat at = process;
  for (int steps = 0; steps < 4096 && at.parent > 0; ++steps) {
    const std::optional<ProcessStat> parent = statOf(at.parent);
    if (!parent || parent->session != program.session) break;
    top = at.parent;
    at = *parent;
  }
  return top != program.session;
}

}  // namespace

std::vector<std::int64_t> processesLeftBy(const StartedProgram& program, const std::string& directoryPath) {
  std::vector<std::int64_t> found;
  if (program.bootId != bootId()) return found;
  struct stat info {};
  if (directoryPath.empty() || stat(directoryPath.c_str(), &info) != 0) return found;
  const FileIdentity directory{static_cast<std::uint64_t>(info.st_dev),
                               static_cast<std::uint64_t>(info.st_ino)};
  // Sessions are numbered as the recording namespace numbers them, and one
  // whose leader is outside that namespace reads as 0 there: a game from
  // another namespace, or of no session, is known by its namespace instead,
  // one made for the browser and what it starts.
  const bool bySession = program.session > 0 && program.pidNamespace == ownPidNamespace();
  if (!bySession && (program.pidNamespace == 0 || program.pidNamespace == kFirstPidNamespace)) return found;
  // This browser and what started it (a script run in the directory from
  // the same terminal) were not left by the game.
  std::vector<std::int64_t> ours{getpid()};
  while (ours.size() < 4096) {
    const std::optional<ProcessStat> stat = statOf(ours.back());
    if (!stat || stat->parent <= 1) break;
    ours.push_back(stat->parent);
  }
  std::vector<std::pair<std::uint64_t, std::int64_t>> started;  // (start ticks, process)
  for (const std::int64_t pid : allProcesses()) {
    if (std::find(ours.begin(), ours.end(), pid) != ours.end()) continue;
    const std::optional<ProcessStat> stat = statOf(pid);
    if (!stat || stat->startTicks < program.startTicks) continue;
    // The namespace's first process was there before the browser, whose
    // start may fall in the game's clock tick.
    const bool ofTheGame =
        bySession ? stat->session == program.session && startedByTheGame(pid, *stat, program)
                  : namespaceAt("/proc/" + std::to_string(pid) + "/ns/pid") == program.pidNamespace &&
                        innermostPidOf(pid) != 1;
    if (ofTheGame && worksIn(pid, directory)) started.emplace_back(stat->startTicks, pid);
  }
  // Oldest first, so that the one named is the game the others came from,
  // even where the numbers have wrapped round and a child's is lower.
  std::stable_sort(started.begin(), started.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& entry : started) found.push_back(entry.second);
  return found;
}

}  // namespace mb
