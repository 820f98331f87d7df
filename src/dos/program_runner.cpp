#include "dos/program_runner.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "console/retry.h"
#include "console/signals.h"
#include "dos/processes.h"

namespace mb {

namespace {

class Pipe {
 public:
  Pipe() {
    if (pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool ok() const { return fds_[0] >= 0; }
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
};

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void startChild(const char* path, char* const* argv, int directoryFd, int goFd, int errorFd) {
  resetSignalsForChild();
  int error = 0;
  // Waits until the browser has written the process down; a browser gone
  // meanwhile (the pipe ends without a byte) means it was never recorded.
  char go = 0;
  const ssize_t got = retryOnInterrupt([&] { return read(goFd, &go, 1); });
  if (got != 1) {
    error = ECANCELED;
  } else if (fchdir(directoryFd) != 0) {
    error = errno;
  } else {
    execv(path, argv);
    error = errno;
  }
  ssize_t ignored = write(errorFd, &error, sizeof error);
  (void)ignored;
  _exit(127);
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
  const std::string directory = pathOfDirectory(directoryFd);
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

}  // namespace

// Long: fork, the record before the child may run, its start error and the
// wait are one handshake over two pipes, kept in the order it happens.
DosResult runChildProgram(const std::string& path, const std::vector<std::string>& arguments, int directoryFd,
                          const std::function<DosResult(pid_t)>& started) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  Pipe errorPipe;
  if (!errorPipe.ok()) return startFailure(errno);
  Pipe goPipe;
  if (!goPipe.ok()) return startFailure(errno);
  SignalsLeftToChild leftToChild;
  // Where the kernel does not have it, only the program itself is waited for.
  static_cast<void>(prctl(PR_SET_CHILD_SUBREAPER, 1));
  const std::vector<std::int64_t> before = descendantsOf(getpid());
  const pid_t child = fork();
  if (child < 0) return startFailure(errno);
  if (child == 0) startChild(path.c_str(), argv.data(), directoryFd, goPipe.readEnd(), errorPipe.writeEnd());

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
