#include "dos/dos.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "console/failure.h"
#include "dos/command_line.h"
#include "dos/directory_view.h"
#include "dos/errors.h"
#include "dos/names.h"
#include "dos/program_runner.h"

namespace mb {

namespace {

constexpr std::size_t kWriteBufferBytes = 512;
constexpr char kEndOfFile = 26;  // Ctrl-Z

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  // Closes now and reports the close's own error (a delayed write error).
  int closeChecked() {
    const int fd = fd_;
    fd_ = -1;
    return fd >= 0 && close(fd) != 0 ? errno : 0;
  }

 private:
  int fd_;
};

// Output goes out in blocks of 512 bytes, as through the DOS file buffer;
// what is left reaches the disk on finish.
class BufferedWriter {
 public:
  explicit BufferedWriter(FileDescriptor& file) : file_(file) {}
  void put(std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t room = kWriteBufferBytes - used_;
      const std::size_t take = std::min(room, bytes.size());
      std::memcpy(buffer_.data() + used_, bytes.data(), take);
      used_ += take;
      bytes.remove_prefix(take);
      if (used_ == kWriteBufferBytes) flush();
    }
  }
  void finish() {
    flush();
    const int error = file_.closeChecked();
    if (error != 0) throwDosError(error, FileStep::Write);
  }

 private:
  void flush() {
    std::size_t done = 0;
    while (done < used_) {
      const ssize_t wrote = write(file_.get(), buffer_.data() + done, used_ - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) throwDosError(wrote < 0 ? errno : ENOSPC, FileStep::Write);
      done += static_cast<std::size_t>(wrote);
    }
    used_ = 0;
  }

  FileDescriptor& file_;
  std::array<char, kWriteBufferBytes> buffer_{};
  std::size_t used_ = 0;
};

// SIGHUP and SIGTERM wait until the command line, batch and all, has run,
// so that a game's renames are always undone; they arrive afterwards.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGHUP);
    sigaddset(&held, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t previous_{};
};

int openDirectory(const std::string& directory) {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throwDosError(errno, FileStep::Open);
  return fd;
}

std::string normalisedOrThrow(std::string_view given) {
  NormalisedName name = normaliseDosName(given, false);
  if (name.kind == NameKind::Bad) throw Failure("Bad file name");
  return name.name;
}

std::string extensionOf(const std::string& dosName) {
  const std::size_t dot = dosName.find('.');
  return dot == std::string::npos ? "" : dosName.substr(dot + 1);
}

const char* const kDuplicateOrMissing = "Duplicate file name or file not found";
const char* const kBadCommand = "Bad command or file name";

}  // namespace

struct Dos::Impl {
  Impl(Screen& s, const std::string& path)
      : screen(s), directory(openDirectory(path)), view(directory.get()) {}

  Screen& screen;
  FileDescriptor directory;
  DirectoryView view;
  bool echoOn = true;

  void say(std::string_view text) {
    screen.type(text);
    screen.newline();
  }

  // ---- files by DOS name

  // The host name of an existing file, or the Failure DOS gives.
  std::string hostOf(const std::string& dosName) {
    std::optional<std::string> host = view.find(dosName);
    if (host) return *host;
    if (view.isNonRegular(dosName)) throw Failure("Path/File access error");
    throw Failure("File not found");
  }

  // Runs step on the host name; a file that went since the view last saw
  // it is looked for once more under its DOS name.
  template <class Step>
  auto onExisting(std::string_view given, Step step) {
    const std::string dosName = normalisedOrThrow(given);
    for (int attempt = 0;; ++attempt) {
      const std::string host = hostOf(dosName);
      errno = 0;
      auto result = step(host);
      if (result >= 0) return result;
      if (errno == ENOENT && attempt == 0) {
        view.refresh();
        continue;
      }
      throwDosError(errno, FileStep::Open);
    }
  }

  std::string readFile(std::string_view given) {
    FileDescriptor file(onExisting(given, [&](const std::string& host) {
      return openat(directory.get(), host.c_str(), O_RDONLY | O_CLOEXEC);
    }));
    struct stat info {};
    if (fstat(file.get(), &info) != 0) throwDosError(errno, FileStep::Open);
    if (!S_ISREG(info.st_mode)) throw Failure("Path/File access error");
    std::string bytes;
    std::array<char, 65536> block{};
    for (;;) {
      const ssize_t got = read(file.get(), block.data(), block.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throwDosError(errno, FileStep::Open);
      if (got == 0) break;
      bytes.append(block.data(), static_cast<std::size_t>(got));
    }
    return bytes;
  }

  std::uint64_t fileLengthBytes(std::string_view given) {
    struct stat info {};
    onExisting(given, [&](const std::string& host) {
      return fstatat(directory.get(), host.c_str(), &info, 0);
    });
    if (!S_ISREG(info.st_mode)) throw Failure("Path/File access error");
    return static_cast<std::uint64_t>(info.st_size);
  }

  // Opens the file for writing, emptied (or at its end with append); a new
  // file gets its host name as the view decides.
  int openForWriting(std::string_view given, bool append) {
    const std::string dosName = normalisedOrThrow(given);
    const int mode = O_WRONLY | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    if (std::optional<std::string> host = view.find(dosName)) {
      const int fd = openat(directory.get(), host->c_str(), mode);
      if (fd >= 0) return fd;
      if (errno != ENOENT) throwDosError(errno, FileStep::Open);
      view.refresh();
      if (view.isTaken(dosName)) return openForWriting(given, append);
    }
    if (!isValidDosName(dosName)) throw Failure("Bad file name");
    if (view.isNonRegular(dosName)) throw Failure("Path/File access error");
    const std::string host = view.hostNameForNew(dosName, given);
    // O_EXCL: a free DOS name must never open something else already there.
    const int fd = openat(directory.get(), host.c_str(), mode | O_CREAT | O_EXCL, 0666);
    if (fd < 0) {
      if (errno == EEXIST) throw Failure("Path/File access error");
      throwDosError(errno, FileStep::Create);
    }
    view.added(dosName, host);
    return fd;
  }

  void writeFile(std::string_view given, std::string_view bytes, bool append) {
    FileDescriptor file(openForWriting(given, append));
    BufferedWriter writer(file);
    writer.put(bytes);
    writer.finish();
  }

  // ---- the command interpreter

  void run(std::string_view commandLine) {
    HeldSignals held;
    echoOn = true;
    if (std::optional<std::string> batch = executeLine(parseCommandLine(commandLine))) {
      runBatch(*batch, 1);
    }
  }

  // Runs the lines of a batch file. A batch started from one of its lines
  // (the game may be PS.BAT) runs and then this one goes on, unlike DOS,
  // which would end here: the launcher's last lines put the names back.
  void runBatch(const std::string& dosName, int depth) {
    constexpr int kDeepestBatch = 16;  // a batch calling itself must end
    if (depth > kDeepestBatch) return say("Batch files nested too deeply");
    std::string bytes;
    try {
      bytes = readFile(dosName);
    } catch (const Failure& failure) {
      return say(failure.text());
    }
    const std::size_t end = bytes.find(kEndOfFile);
    if (end != std::string::npos) bytes.resize(end);
    for (const std::string& text : batchLines(bytes)) {
      const CommandLine parsed = parseCommandLine(text);
      if (parsed.word.empty() && parsed.tail.empty() && parsed.outputFile.empty()) continue;
      if (echoOn && !parsed.quiet) say(text);
      if (std::optional<std::string> next = executeLine(parsed)) runBatch(*next, depth + 1);
    }
  }

  std::optional<std::string> executeLine(const CommandLine& line) {
    try {
      return dispatch(line);
    } catch (const Failure& failure) {
      say(failure.text());
    }
    return std::nullopt;
  }

  std::optional<std::string> dispatch(const CommandLine& line) {
    const std::string word = upperAscii(line.word);
    const bool redirected = !line.outputFile.empty();
    std::string output;
    auto emit = [&](std::string_view text) {
      if (redirected) {
        output += text;
        output += "\r\n";
      } else {
        say(text);
      }
    };
    if (word == "REN" || word == "RENAME") {
      rename(line.tail);
    } else if (word == "DEL" || word == "ERASE") {
      erase(line.tail);
    } else if (word == "DIR") {
      if (!listDirectory(line.tail, emit)) return std::nullopt;
    } else if (word == "ECHO") {
      echo(line.tail, emit);
    } else if (!word.empty()) {
      if (redirected) {
        say("Output of a program cannot be redirected here");
        return std::nullopt;
      }
      return startProgram(line);
    } else if (!line.tail.empty()) {
      // A line that starts with a switch or path byte ("/bin/sh", "\\x")
      // names no command.
      say(kBadCommand);
      return std::nullopt;
    }
    if (redirected) writeFile(line.outputFile, output, line.append);
    return std::nullopt;
  }

  void rename(std::string_view tail) {
    const std::vector<std::string> words = splitWords(tail);
    if (words.size() < 2) return say("Required parameter missing");
    if (words.size() > 2) return say("Too many parameters - " + words[2]);
    const std::string from = normalisedOrThrow(words[0]);
    const std::optional<std::string> fromHost = view.find(from);
    if (!fromHost) return say(kDuplicateOrMissing);
    const std::string to = normalisedOrThrow(words[1]);
    if (!isValidDosName(to)) throw Failure("Bad file name");
    if (view.isTaken(to) || view.isNonRegular(to)) return say(kDuplicateOrMissing);
    const std::string toHost = view.hostNameForNew(to, words[1]);
    const int error = renameWithoutReplacing(*fromHost, toHost);
    if (error == EEXIST || error == ENOENT) return say(kDuplicateOrMissing);
    if (error != 0) return say(dosErrorText(error, FileStep::Open));
    view.removed(from);
    view.added(to, toHost);
  }

  // DOS never lets a rename replace a file; rename(2) would destroy it.
  int renameWithoutReplacing(const std::string& from, const std::string& to) {
    const int fd = directory.get();
    if (renameat2(fd, from.c_str(), fd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    // File systems without the flag: a hard link refuses an existing target.
    if (linkat(fd, from.c_str(), fd, to.c_str(), 0) == 0) {
      if (unlinkat(fd, from.c_str(), 0) == 0) return 0;
      const int error = errno;
      unlinkat(fd, to.c_str(), 0);
      return error;
    }
    if (errno != EPERM && errno != EOPNOTSUPP) return errno;
    struct stat info {};
    if (fstatat(fd, to.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return renameat(fd, from.c_str(), fd, to.c_str()) == 0 ? 0 : errno;
  }

  void erase(std::string_view tail) {
    const std::vector<std::string> words = splitWords(tail);
    if (words.empty()) return say("Required parameter missing");
    if (words.size() > 1) return say("Too many parameters - " + words[1]);
    const std::string dosName = normalisedOrThrow(words[0]);
    const std::string host = hostOf(dosName);
    if (unlinkat(directory.get(), host.c_str(), 0) != 0) {
      const int error = errno;
      view.refresh();
      throwDosError(error, FileStep::Open);
    }
    view.removed(dosName);
  }

  // The bare listing; false when the pattern matched nothing (the message
  // goes to the screen, never into the listing, and the listing is empty).
  template <class Emit>
  bool listDirectory(std::string_view tail, Emit& emit) {
    std::string pattern = "*.*";
    bool patternGiven = false;
    for (const std::string& word : splitWords(tail)) {
      if (word[0] == '/') {
        for (const std::string& option : splitOptions(word)) {
          if (upperAscii(option) != "/B") {
            say("Invalid switch - " + option);
            return false;
          }
        }
        continue;
      }
      if (patternGiven) {
        say("Too many parameters - " + word);
        return false;
      }
      pattern = word;
      patternGiven = true;
    }
    const NormalisedName normalised = normaliseDosName(pattern, true);
    if (normalised.kind == NameKind::Bad) throw Failure("Bad file name");
    bool any = false;
    for (const NameAssignment& entry : view.entries()) {
      if (matchesPattern(normalised.name, entry.dosName) &&
          extensionMatches(normalised.name, hostExtension(entry.hostName))) {
        emit(entry.dosName);
        any = true;
      }
    }
    if (!any) say("File not found");
    return true;
  }

  static std::vector<std::string> splitOptions(const std::string& word) {
    std::vector<std::string> options;
    std::size_t start = 0;
    while (start < word.size()) {
      std::size_t next = word.find('/', start + 1);
      if (next == std::string::npos) next = word.size();
      options.push_back(word.substr(start, next - start));
      start = next;
    }
    return options;
  }

  template <class Emit>
  void echo(std::string_view tail, Emit& emit) {
    std::string_view argument = tail;
    while (!argument.empty() && (argument.front() == ' ' || argument.front() == '\t')) {
      argument.remove_prefix(1);
    }
    while (!argument.empty() && argument.back() == ' ') argument.remove_suffix(1);
    const std::string upper = upperAscii(argument);
    if (argument.empty()) {
      emit(echoOn ? "ECHO is on" : "ECHO is off");
    } else if (upper == "OFF") {
      echoOn = false;
    } else if (upper == "ON") {
      echoOn = true;
    } else {
      emit(tail.substr(1));
    }
  }

  // ---- programs

  // Looks in the game directory only, never on PATH: a native executable
  // under the bare name, then NAME.COM, NAME.EXE, NAME.BAT as DOS does.
  std::optional<std::string> startProgram(const CommandLine& line) {
    const NormalisedName name = normaliseDosName(line.word, false);
    if (name.kind == NameKind::Bad) {
      say(kBadCommand);
      return std::nullopt;
    }
    const std::string extension = extensionOf(name.name);
    if (extension.empty()) {
      if (std::optional<std::string> host = view.find(name.name)) {
        if (faccessat(directory.get(), host->c_str(), X_OK, 0) == 0) {
          runNative(*host, line.tail);
          return std::nullopt;
        }
      }
      for (const char* candidate : {"COM", "EXE", "BAT"}) {
        const std::string dosName = name.name + "." + candidate;
        if (std::optional<std::string> host = view.find(dosName)) {
          return startFound(dosName, *host, line.tail);
        }
      }
    } else if (extension == "COM" || extension == "EXE" || extension == "BAT") {
      if (std::optional<std::string> host = view.find(name.name)) {
        return startFound(name.name, *host, line.tail);
      }
    }
    say(kBadCommand);
    return std::nullopt;
  }

  std::optional<std::string> startFound(const std::string& dosName, const std::string& host,
                                        const std::string& tail) {
    if (extensionOf(dosName) == "BAT") return dosName;
    if (isNative(host)) {
      runNative(host, tail);
    } else {
      runInDosBox(dosName, host, tail);
    }
    return std::nullopt;
  }

  // An ELF binary, or a script with its execute bit, named .COM or .EXE.
  bool isNative(const std::string& host) {
    FileDescriptor file(openat(directory.get(), host.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return false;
    std::array<char, 4> head{};
    ssize_t got = 0;
    do {
      got = read(file.get(), head.data(), head.size());
    } while (got < 0 && errno == EINTR);
    if (got >= 4 && std::memcmp(head.data(), "\x7f" "ELF", 4) == 0) return true;
    return got >= 2 && head[0] == '#' && head[1] == '!' &&
           faccessat(directory.get(), host.c_str(), X_OK, 0) == 0;
  }

  void runNative(const std::string& host, const std::string& tail) {
    std::vector<std::string> arguments{host};
    for (std::string& word : splitWords(tail)) arguments.push_back(std::move(word));
    int error = 0;
    screen.handOver([&] { error = runProgram("./" + host, arguments, directory.get()); });
    if (error != 0) say(startFailureText(error));
  }

  // DOSBox sees the directory through its own 8.3 names, so the program is
  // named by its DOS name; no host path is ever spelled into a DOSBox command.
  void runInDosBox(const std::string& dosName, const std::string& host, const std::string& tail) {
    if (upperAscii(host) != dosName) {
      say(dosName + " is a DOS program with a long name: give it an 8.3 name to play it");
      return;
    }
    const std::optional<std::string> dosBox = findDosBox();
    if (!dosBox) {
      say(dosName + " is a DOS program: install DOSBox to play it");
      return;
    }
    const std::vector<std::string> arguments{*dosBox, "-noautoexec", "-c", "MOUNT C .", "-c",
                                             "C:",    "-c",          dosName + tail, "-c",
                                             "EXIT"};
    int error = 0;
    screen.handOver([&] { error = runProgram(*dosBox, arguments, directory.get()); });
    if (error != 0) say(startFailureText(error));
  }
};

Dos::Dos(Screen& screen, std::string directory)
    : impl_(std::make_unique<Impl>(screen, directory)) {}

Dos::~Dos() = default;

void Dos::run(std::string_view commandLine) { impl_->run(commandLine); }

std::string Dos::readFile(std::string_view dosName) { return impl_->readFile(dosName); }

std::uint64_t Dos::fileLengthBytes(std::string_view dosName) {
  return impl_->fileLengthBytes(dosName);
}

void Dos::writeFile(std::string_view dosName, std::string_view bytes) {
  impl_->writeFile(dosName, bytes, false);
}

Screen& Dos::screen() { return impl_->screen; }

}  // namespace mb
