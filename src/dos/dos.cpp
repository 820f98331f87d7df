#include "dos/dos.h"

#include "dos/files.h"
#include "dos/interpreter.h"
#include "dos/names.h"
#include "dos/programs.h"

namespace mb {

struct Dos::Impl {
  Impl(Screen& screen, const std::string& directory)
      : files(directory), programs(screen, files), interpreter(screen, files, programs) {}

  DosFiles files;
  Programs programs;
  Interpreter interpreter;
};

Dos::Dos(Screen& screen, std::string directory) : impl_(std::make_unique<Impl>(screen, directory)) {}

Dos::~Dos() = default;

CommandOutcome Dos::run(std::string_view commandLine) { return impl_->interpreter.run(commandLine); }

CommandOutcome Dos::runLaunch(std::string_view commandLine, const MapSwap& swap) {
  return impl_->interpreter.run(commandLine, &swap);
}

void Dos::watchForPrograms() { impl_->files.watchForPrograms(); }

void Dos::lookAgain(const std::vector<std::string>& dosNames) { impl_->files.lookAgain(dosNames); }

std::optional<FileIdentity> Dos::identityOf(std::string_view dosName) {
  return impl_->files.identityOf(dosName);
}

std::optional<std::string> Dos::holderOf(std::string_view dosName) {
  return impl_->files.entryNamed(dosName);
}

std::vector<std::string> Dos::undoJournalledRenames() { return impl_->files.undoJournalledRenames(); }

std::string Dos::readFile(std::string_view dosName) { return impl_->files.readFile(dosName); }

std::uint64_t Dos::fileLengthBytes(std::string_view dosName) { return impl_->files.fileLengthBytes(dosName); }

void Dos::writeFile(std::string_view dosName, std::string_view bytes) {
  impl_->files.writeFile(dosName, bytes, WriteMode::replace);
}

std::optional<std::string> Dos::realNameOf(std::string_view dosName) {
  const std::optional<std::string> name = normaliseDosName(dosName, false);
  if (!name) return std::nullopt;
  std::optional<std::string> host = impl_->files.fileNamed(*name);
  if (!host) return std::nullopt;
  if (upperAscii(*host) == *name) return std::nullopt;
  return host;
}

}  // namespace mb
