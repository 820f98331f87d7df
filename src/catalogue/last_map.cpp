#include "catalogue/last_map.h"

#include <optional>

#include "catalogue/state_file.h"
#include "console/failure.h"
#include "dos/dos.h"
#include "dos/files.h"
#include "safekeeping/host_files.h"
#include "safekeeping/processes.h"

namespace mb {

namespace {

std::string directoryOf(Dos& dos) { return pathOfDirectory(dos.files().directoryFd()); }

// The host name of the file DOS shows under the name; nothing for a name
// no file holds, or one no file could.
std::optional<std::string> hostOfDosName(Dos& dos, std::string_view dosName) {
  try {
    return dos.files().fileNamed(normalisedOrThrow(dosName));
  } catch (const Failure&) {
    return std::nullopt;
  }
}

// The DOS name of the file with this host name, if DOS shows it: its own
// name upper-cased, unless that is an alias's, or one DOS gave it.
std::optional<std::string> dosNameOfHost(Dos& dos, const std::string& hostName) {
  try {
    const std::string own = normalisedOrThrow(hostName);
    if (dos.files().fileNamed(own) == hostName) return own;
  } catch (const Failure&) {
    // Not an 8.3 name: DOS shows it under an alias, if at all.
  }
  std::optional<std::string> found;
  dos.files().forEachFile([&](std::string_view dosName, std::string_view host, bool) {
    if (!found && host == hostName) found.emplace(dosName);
  });
  return found;
}

}  // namespace

void rememberLastMap(Dos& dos, std::string_view dosName) {
  const std::string directory = directoryOf(dos);
  if (directory.empty()) return;
  std::optional<std::string> host;
  try {
    host = hostOfDosName(dos, dosName);
  } catch (const Failure&) {
    // The directory could not be read again: the page's redraw says so if
    // it still cannot; the game has been played either way.
  }
  if (!host) return;
  const int directoryFd = dos.files().directoryFd();
  const HostResult<FileIdentity> identity = identityOf(directoryFd, *host);
  const HostResult<FileContent> content = contentOf(directoryFd, *host, FingerprintKind::lanes);
  if (!identity.ok() || !content.ok()) return;
  static_cast<void>(writeLastMap(
      LastMapRecord{directory, *host, identity.value(), content.value().size, content.value().fingerprint}));
}

void rememberLastMapLeft(Dos& dos, std::string& dosName) {
  if (dosName.empty()) return;
  const std::string played = std::move(dosName);
  dosName.clear();
  rememberLastMap(dos, played);
}

LastMap lastMapPlayed(Dos& dos, const std::vector<std::string>& dosNamesShown) {
  const std::optional<LastMapRecord> record = readLastMap(directoryOf(dos));
  if (!record) return {};
  if (std::optional<std::string> dosName = dosNameOfHost(dos, record->hostName))
    return {LastMap::Found::here, std::move(*dosName)};
  // Its name is gone: a map renamed since is the same file, of the same
  // length and bytes (a number alone may have been handed out again).
  const int directoryFd = dos.files().directoryFd();
  const FileContent recorded{record->sizeBytes, record->fingerprint, FingerprintKind::lanes};
  for (const std::string& dosName : dosNamesShown) {
    const std::optional<std::string> host = hostOfDosName(dos, dosName);
    if (!host) continue;
    const HostResult<FileIdentity> identity = identityOf(directoryFd, *host);
    if (!identity.ok() || identity.value() != record->identity) continue;
    const HostResult<FileContent> content = contentOf(directoryFd, *host, FingerprintKind::lanes);
    if (content.ok() && content.value() == recorded) return {LastMap::Found::here, dosName};
  }
  return {LastMap::Found::gone, ""};
}

}  // namespace mb
