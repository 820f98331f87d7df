/*
 * Builds the file, program and interpreter parts once and hands out references to the files and
 * the interpreter. The two questions answered here both turn a DOS name into a host name through
 * the files part first. One then follows symbolic links by device and inode, and by link text
 * where the target is gone; the other only compares spellings.
 */
#include "dos/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos/files.h"
#include "dos/interpreter.h"
#include "dos/names.h"
#include "dos/programs.h"

namespace mb {

// Members are built in declaration order, and each constructor is passed the ones before it, so
// files must stay first and interpreter last.
struct Dos::Impl {
  Impl(Screen& screen, const std::string& directory)
      : files(directory), programs(screen, files), interpreter(screen, files, programs) {}

  DosFiles files;
  Programs programs;
  Interpreter interpreter;
};

Dos::Dos(Screen& screen, std::string directory) : impl_(std::make_unique<Impl>(screen, directory)) {}

Dos::~Dos() = default;

DosFiles& Dos::files() { return impl_->files; }

Interpreter& Dos::interpreter() { return impl_->interpreter; }

std::vector<std::string> Dos::undoJournalledRenames() { return impl_->files.undoJournalledRenames(); }

namespace {

// Flags of 0 make fstatat follow links, so a dangling one gives nullopt.
std::optional<FileIdentity> followedIdentity(int directoryFd, const std::string& path) {
  struct stat info {};
  if (fstatat(directoryFd, path.c_str(), &info, 0) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

bool Dos::linksToTheFirstLevel(std::string_view dosName) {
  const std::optional<std::string> name = normaliseDosName(dosName, false);
  const std::optional<std::string> host = name ? impl_->files.fileNamed(*name) : std::nullopt;
  if (!host) return false;
  const int directory = impl_->files.directoryFd();
  struct stat info {};
  if (fstatat(directory, host->c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode))
    return false;
  const std::optional<FileIdentity> target = followedIdentity(directory, *host);
  for (const char* firstLevel : {"LEV1.MAP", "LEV1.VOK"}) {
    const std::optional<std::string> held = impl_->files.fileNamed(firstLevel);
    // Without the test of target, two failed lookups would compare equal.
    if (target && held && followedIdentity(directory, *held) == target) return true;
  }
  // One that points at a name of the first level in this directory, which
  // may hold nothing now.
  char text[4096];
  const ssize_t length = readlinkat(directory, host->c_str(), text, sizeof text);
  // readlinkat cuts long text silently, so a full buffer counts as unreadable.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text) return false;
  const std::string path(text, static_cast<std::size_t>(length));
  const std::size_t slash = path.rfind('/');
  const std::string last = upperAscii(path.substr(slash == std::string::npos ? 0 : slash + 1));
  if (last != "LEV1.MAP" && last != "LEV1.VOK") return false;
  if (slash == std::string::npos) return true;
  // For "maps/lev1.map" the directory compared is "maps"; for "/lev1.map" the part before the
  // slash is empty, hence "/".
  return followedIdentity(directory, slash == 0 ? "/" : path.substr(0, slash)) ==
         followedIdentity(directory, ".");
}

std::optional<std::string> Dos::realNameOf(std::string_view dosName) {
  const std::optional<std::string> name = normaliseDosName(dosName, false);
  if (!name) return std::nullopt;
  std::optional<std::string> host = impl_->files.fileNamed(*name);
  if (!host) return std::nullopt;
  // A file lev2.map held as LEV2.MAP differs only in case and gives nullopt.
  if (upperAscii(*host) == *name) return std::nullopt;
  return host;
}

}  // namespace mb
