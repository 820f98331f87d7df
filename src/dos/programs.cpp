#include "dos/programs.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "console/failure.h"
#include "console/retry.h"
#include "dos/names.h"
#include "dos/program_trust.h"
#include "safekeeping/errors.h"
#include "safekeeping/processes.h"
#include "safekeeping/program_runner.h"

namespace mb {

namespace {

const char* const kBadCommand = "Bad command or file name";

std::string extensionOf(const std::string& dosName) {
  const std::size_t dot = dosName.find('.');
  return dot == std::string::npos ? "" : dosName.substr(dot + 1);
}

}  // namespace

std::vector<std::string> dosBoxArguments(const std::string& dosBox, const std::string& dosName,
                                         const std::string& tail) {
  return {dosBox, "-noautoexec", "-c", "MOUNT C .", "-c", "C:", "-c", dosName + tail, "-c", "EXIT"};
}

// Looks in the game directory only, never on PATH: a native executable
// under the bare name, then NAME.COM, NAME.EXE, NAME.BAT as DOS does.
std::optional<std::string> Programs::startOrFindBatch(const CommandLine& line,
                                                      const std::function<bool()>& mayStart) {
  const std::optional<std::string> normalised = normaliseDosName(line.word, false);
  if (!normalised) throw Failure(kBadCommand);
  const std::string& name = *normalised;
  const std::string extension = extensionOf(name);
  if (extension.empty()) {
    if (std::optional<std::string> host = files_.fileNamed(name)) {
      if (faccessat(files_.directoryFd(), host->c_str(), X_OK, 0) == 0) {
        refuseUntrustedProgram(files_, name, *host);
        runNative(*host, line.tail, mayStart);
        return std::nullopt;
      }
    }
    for (const char* candidate : {"COM", "EXE", "BAT"}) {
      const std::string dosName = name + "." + candidate;
      if (std::optional<std::string> host = files_.fileNamed(dosName)) {
        refuseUntrustedProgram(files_, dosName, *host);
        return startFound(dosName, *host, line.tail, mayStart);
      }
    }
  } else if (extension == "COM" || extension == "EXE" || extension == "BAT") {
    if (std::optional<std::string> host = files_.fileNamed(name)) {
      refuseUntrustedProgram(files_, name, *host);
      return startFound(name, *host, line.tail, mayStart);
    }
  }
  throw Failure(kBadCommand);
}

std::optional<std::string> Programs::startFound(const std::string& dosName, const std::string& host,
                                                const std::string& tail,
                                                const std::function<bool()>& mayStart) {
  if (extensionOf(dosName) == "BAT") return dosName;
  if (isNative(host)) {
    runNative(host, tail, mayStart);
  } else {
    runInDosBox(dosName, host, tail, mayStart);
  }
  return std::nullopt;
}

// An ELF binary, or a script with its execute bit, named .COM or .EXE.
bool Programs::isNative(const std::string& host) {
  const int directory = files_.directoryFd();
  FileDescriptor file(openat(directory, host.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return false;
  std::array<char, 4> head{};
  const ssize_t got = retryOnInterrupt([&] { return read(file.get(), head.data(), head.size()); });
  if (got >= 4 && std::memcmp(head.data(),
                              "\x7f"
                              "ELF",
                              4) == 0)
    return true;
  return got >= 2 && head[0] == '#' && head[1] == '!' && faccessat(directory, host.c_str(), X_OK, 0) == 0;
}

void Programs::runNative(const std::string& host, const std::string& tail,
                         const std::function<bool()>& mayStart) {
  std::vector<std::string> arguments{host};
  for (std::string& word : splitWords(tail)) arguments.push_back(std::move(word));
  runHandedOver("./" + host, arguments, mayStart);
}

// DOSBox sees the directory through its own 8.3 names, so the program is
// named by its DOS name; no host path is ever spelled into a DOSBox command.
void Programs::runInDosBox(const std::string& dosName, const std::string& host, const std::string& tail,
                           const std::function<bool()>& mayStart) {
  if (upperAscii(host) != dosName) {
    throw Failure(dosName + " is a DOS program with a long name: give it an 8.3 name to play it");
  }
  const std::optional<std::string> dosBox = findDosBox();
  if (!dosBox) throw Failure(dosName + " is a DOS program: install DOSBox to play it");
  refuseUntrustedDosBox(files_.directoryFd(), *dosBox);
  runHandedOver(*dosBox, dosBoxArguments(*dosBox, dosName, tail), mayStart);
}

void Programs::runHandedOver(const std::string& path, const std::vector<std::string>& arguments,
                             const std::function<bool()>& mayStart) {
  if (mayStart && !mayStart()) return;
  // The game may run for hours: the renames so far must survive a power loss.
  if (const DosResult unsynced = files_.journal().syncToDisk())
    throw StartNotRecorded(unsynced->text, unsynced->code);
  DosResult failed;
  DosResult unrecorded;
  screen_.handOver([&] {
    files_.programStarting();
    // A game left running by a browser that was killed must keep the
    // next one out, even when it closed the descriptor that holds the lock.
    const std::string name = path.substr(path.rfind('/') + 1);
    failed = runChildProgram(path, arguments, files_.directoryFd(), [&](pid_t pid) {
      const HostResult<StartedProgram> program = startedProgram(pid, name);
      unrecorded = files_.journal().recordProgram(program.valueOr(StartedProgram{pid, 0, "", 0, 0, name}));
      return unrecorded;
    });
  });
  // The program may have made, renamed or removed files.
  files_.programRan();
  if (unrecorded) throw StartNotRecorded(unrecorded->text, unrecorded->code);
  if (failed) raise(*failed);
  ++startedCount_;
}

}  // namespace mb
