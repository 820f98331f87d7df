/*
 * Checks made before a program starts: each returns quietly to let the caller go on, or throws a
 * Failure whose text names what was refused and why. Both build a DirectoryTrust on the game
 * directory's descriptor for the one call and put the Distrust it returns into words.
 */
#include "dos/program_trust.h"

#include <sys/stat.h>

#include <optional>
#include <vector>

#include "console/failure.h"
#include "dos/files.h"
#include "safekeeping/trust.h"

namespace mb {

namespace {

// distrust.why has to read on after "is"; the chmod advice follows when ownersOwn is set.
std::string notStarted(const std::string& name, const Distrust& distrust) {
  std::string text = name + " is " + distrust.why + ", so it was not started";
  if (distrust.ownersOwn) text += ": make it writable by you alone (chmod go-w) to play it";
  return text;
}

}  // namespace

void refuseUntrustedProgram(DosFiles& files, const std::string& dosName, const std::string& host) {
  const std::vector<std::string> spellings = files.hostNamesReadAs(dosName);
  if (spellings.size() > 1) {
    std::string names;
    for (std::size_t i = 0; i < spellings.size(); ++i) {
      // The separator goes before each name: of three, the first gets none, the second ", " and
      // the third " and ".
      names += (i == 0 ? "" : i + 1 == spellings.size() ? " and " : ", ") + ("\"" + spellings[i] + "\"");
    }
    const bool two = spellings.size() == 2;
    throw Failure(names + (two ? " both read as " : " all read as ") + dosName + ", so " +
                  (two ? "neither" : "none") + " was started: rename or remove what is not the game");
  }
  DirectoryTrust trust(files.directoryFd());
  if (const std::optional<Distrust> distrust = trust.judgeEntry(host))
    throw Failure(notStarted(host, *distrust));
}

void refuseUntrustedDosBox(int directoryFd, const std::string& dosBox) {
  DirectoryTrust trust(directoryFd);
  struct stat program {};
  if (stat(dosBox.c_str(), &program) == 0) {
    if (const std::optional<Distrust> distrust = trust.judge(program))
      throw Failure(notStarted(dosBox, *distrust));
  }
  // Worded here rather than by notStarted, since what is distrusted is the configuration but what
  // does not start is DOSBox.
  if (const std::optional<Distrust> distrust = trust.judgeEntry("dosbox.conf")) {
    throw Failure("dosbox.conf, which DOSBox reads here on its own, is " + distrust->why +
                  ", so DOSBox was not started");
  }
}

}  // namespace mb
