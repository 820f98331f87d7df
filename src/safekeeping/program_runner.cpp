#include "safekeeping/program_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "console/retry.h"
#include "console/signals.h"
#include "safekeeping/processes.h"

namespace mb {

namespace {

class Pipe {
 public:
  Pipe() {
    if (pipe2(fds_, O_CLOEXEC) != 0) {
      error_ = errno;
      fds_[0] = fds_[1] = -1;
    }
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool ok() const { return fds_[0] >= 0; }
  // The errno when it could not be made, 0 when ok().
  int error() const { return error_; }
  int readEnd() const { return fds_[0]; }
  int writeEnd() const { return fds_[1]; }
  void closeRead() {
    if (fds_[0] >= 0) close(fds_[0]);
    fds_[0] = -1;
  }
  void closeWrite() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
  int error_ = 0;
};

// The gate's argument vector after its own name: the marker, the go pipe's
// read end, the start error pipe's write end, the game directory, whether
// that directory's descriptor stays open for the program ("k") or not
// ("c"), the program's path, then the program's own argument vector.
constexpr int kGateFixed = 7;

bool parseDescriptor(const char* text, int& fd) {
  const std::string_view view = text;
  return !view.empty() &&
         std::from_chars(view.data(), view.data() + view.size(), fd).ptr == view.data() + view.size() &&
         fd >= 0;
}

bool isPipeEnd(int fd, int accessMode) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) return false;
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) == accessMode;
}

bool isDirectory(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

// The gate, in the browser's executable started afresh: waits until the
// browser has written the process down, then becomes the program in the
// same process, so the number recorded is the program's. A browser gone
// meanwhile (the pipe ends without a byte) means it was never recorded,
// and nothing starts.
[[noreturn]] void passTheGate(int goFd, int errorFd, int directoryFd, bool keepDirectory, const char* path,
                              char* const* argv) {
  resetSignalsForChild();
  int error = 0;
  char go = 0;
  const ssize_t got = retryOnInterrupt([&] { return read(goFd, &go, 1); });
  if (got != 1) {
    error = ECANCELED;
  } else if (fchdir(directoryFd) != 0) {
    error = errno;
  } else {
    // The program gets only what the browser hands on at exec: not the
    // pipes, nor the directory unless the browser's own copy is inherited.
    close(goFd);
    if (!keepDirectory) close(directoryFd);
    fcntl(errorFd, F_SETFD, FD_CLOEXEC);
    execv(path, argv);
    error = errno;
  }
  ssize_t ignored = write(errorFd, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

// Before anything else of the program runs, in any program that can start
// one (the test programs too): the C library hands constructors the
// argument vector. Started by hand with the marker but without the pipes
// the browser makes, it starts nothing.
__attribute__((constructor(101))) void enterTheGateWhenAsked(int argc, char** argv, char** /*environment*/) {
  if (argc < 2 || argv == nullptr || std::string_view(argv[1]) != kStartGateMarker) return;
  int goFd = -1;
  int errorFd = -1;
  int directoryFd = -1;
  const std::string_view keep = argc >= kGateFixed ? argv[5] : "";
  if (argc < kGateFixed || !parseDescriptor(argv[2], goFd) || !parseDescriptor(argv[3], errorFd) ||
      !parseDescriptor(argv[4], directoryFd) || (keep != "k" && keep != "c") || !isPipeEnd(goFd, O_RDONLY) ||
      !isPipeEnd(errorFd, O_WRONLY) || !isDirectory(directoryFd)) {
    static const char refusal[] = "mapbrowser: that argument is the browser's own, for the games it starts\n";
    ssize_t ignored = write(STDERR_FILENO, refusal, sizeof refusal - 1);
    (void)ignored;
    _exit(2);
  }
  passTheGate(goFd, errorFd, directoryFd, keep == "k", argv[6], argv + kGateFixed);
}

// What DOS shows for a program that could not be started.
DosError startFailure(int errorNumber) {
  switch (errorNumber) {
    case EACCES:
    case EPERM:
      return {errorNumber, "Access denied"};
    case ENOMEM:
    case EAGAIN:
    case E2BIG:
      return {errorNumber, "Insufficient memory"};
    default:
      return {errorNumber, "Bad command or file name"};
  }
}

// Those the program started and left behind when it ended (a launcher
// script that starts the real game in the background) come to the browser,
// its subreaper: the swap back waits while any of them still works in the
// game directory. One that went elsewhere (an audio server) is not waited
// for.
// Those below the browser before the program started (none, but in a
// test's own process) are not the program's.
void waitForTheRestOfTheGame(int directoryFd, const std::vector<std::int64_t>& before) {
  struct stat info {};
  if (fstat(directoryFd, &info) != 0) return;
  const FileIdentity directory{static_cast<std::uint64_t>(info.st_dev),
                               static_cast<std::uint64_t>(info.st_ino)};
  const pid_t self = getpid();
  for (;;) {
    bool working = false;
    for (const std::int64_t pid : descendantsOf(self)) {
      if (std::find(before.begin(), before.end(), pid) != before.end()) continue;
      // One that has ended and come to the browser is reaped.
      if (waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG) == pid) continue;
      if (worksIn(pid, directory)) working = true;
    }
    if (!working) return;
    const timespec pause{0, 50'000'000};
    nanosleep(&pause, nullptr);
  }
}

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Starts the gate: the browser's own executable afresh, so that nothing
// of the browser's memory is copied (a fork copies its page tables, which
// grow with the directory), with every signal at its default and none
// blocked. It inherits what the program would (the descriptors not closed
// at exec) and the three it needs until then. The child's number, or
// minus the errno.
pid_t spawnGate(const std::string& path, const std::vector<std::string>& arguments, int directoryFd, int goFd,
                int errorFd) {
  const int directoryFlags = fcntl(directoryFd, F_GETFD);
  const bool keepDirectory = directoryFlags >= 0 && (directoryFlags & FD_CLOEXEC) == 0;
  std::vector<std::string> fixed = {"mapbrowser",
                                    kStartGateMarker,
                                    std::to_string(goFd),
                                    std::to_string(errorFd),
                                    std::to_string(directoryFd),
                                    keepDirectory ? "k" : "c",
                                    path};
  std::vector<char*> argv;
  argv.reserve(fixed.size() + arguments.size() + 1);
  for (std::string& word : fixed) argv.push_back(word.data());
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (const int error = posix_spawn_file_actions_init(&actions); error != 0) return -error;
  posix_spawnattr_t attributes;
  if (const int error = posix_spawnattr_init(&attributes); error != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -error;
  }
  sigset_t every;
  sigfillset(&every);
  sigset_t none;
  sigemptyset(&none);
  // A descriptor put onto itself loses its close-on-exec flag in the child.
  int error = posix_spawn_file_actions_adddup2(&actions, goFd, goFd);
  if (error == 0) error = posix_spawn_file_actions_adddup2(&actions, errorFd, errorFd);
  if (error == 0) error = posix_spawn_file_actions_adddup2(&actions, directoryFd, directoryFd);
  if (error == 0) error = posix_spawnattr_setsigdefault(&attributes, &every);
  if (error == 0) error = posix_spawnattr_setsigmask(&attributes, &none);
  if (error == 0)
    error = posix_spawnattr_setflags(&attributes,
                                     static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
  pid_t child = -1;
  if (error == 0) error = posix_spawn(&child, "/proc/self/exe", &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? child : -error;
}

}  // namespace

// Long: the start, the record before the child may run, its start error and
// the wait are one handshake over two pipes, kept in the order it happens.
DosResult runChildProgram(const std::string& path, const std::vector<std::string>& arguments, int directoryFd,
                          const std::function<DosResult(pid_t)>& started) {
  Pipe errorPipe;
  if (!errorPipe.ok()) return startFailure(errorPipe.error());
  Pipe goPipe;
  if (!goPipe.ok()) return startFailure(goPipe.error());
  SignalsLeftToChild leftToChild;
  // Where the kernel does not have it, only the program itself is waited for.
  static_cast<void>(prctl(PR_SET_CHILD_SUBREAPER, 1));
  const std::vector<std::int64_t> before = descendantsOf(getpid());
  const pid_t child = spawnGate(path, arguments, directoryFd, goPipe.readEnd(), errorPipe.writeEnd());
  if (child < 0) return startFailure(-child);
  errorPipe.closeWrite();
  goPipe.closeRead();
  const DosResult unrecorded = started ? started(child) : std::nullopt;
  if (!unrecorded) {
    const char go = 1;
    // Unchecked: a child that never gets the byte is told so by the pipe's
    // end, and starts nothing.
    static_cast<void>(retryOnInterrupt([&] { return write(goPipe.writeEnd(), &go, 1); }));
  }
  goPipe.closeWrite();
  int startError = 0;
  const ssize_t got =
      retryOnInterrupt([&] { return read(errorPipe.readEnd(), &startError, sizeof startError); });
  if (got != static_cast<ssize_t>(sizeof startError)) startError = 0;

  int status = 0;
  retryOnInterrupt([&] { return waitpid(child, &status, 0); });
  if (!unrecorded && startError == 0) waitForTheRestOfTheGame(directoryFd, before);
  if (unrecorded) return unrecorded;
  if (startError != 0) return startFailure(startError);
  return std::nullopt;
}

std::optional<std::string> findDosBox() {
  const char* pathVariable = std::getenv("PATH");
  if (pathVariable == nullptr) return std::nullopt;
  const std::string_view searchPath = pathVariable;
  for (const char* name : {"dosbox", "dosbox-staging", "dosbox-x"}) {
    std::size_t start = 0;
    while (start <= searchPath.size()) {
      std::size_t end = searchPath.find(':', start);
      if (end == std::string_view::npos) end = searchPath.size();
      std::string folder(searchPath.substr(start, end - start));
      start = end + 1;
      // An empty or relative entry would find a program in the game
      // directory, where anyone who may add a file could plant one.
      if (folder.empty() || folder[0] != '/') continue;
      std::string candidate = std::move(folder);
      candidate += '/';
      candidate += name;
      if (isExecutableFile(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace mb
