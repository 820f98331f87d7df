#include "safekeeping/journal.h"

#include <algorithm>
#include <string>
#include <vector>

#include "safekeeping/journal_parts.h"

namespace mb::journal_parts {

namespace {

// Why the journal cannot be acted on, raised as the Failure: the start
// refuses with its text (journalRefusal), the undo reports it.
[[noreturn]] void unreadable(const std::string& why) {
  throw Failure("the rename journal " + std::string(kJournalName) + " " + why);
}

}  // namespace

// A journal the program did not write, or cannot read at all: nothing of
// it can be trusted.
[[noreturn]] void notReadable(const std::string& why) {
  unreadable(why +
             ", so nothing was renamed back. Look at what LEV1.map, LEV1.vok and the maps hold, put "
             "their names right by hand, then remove " +
             std::string(kJournalName) + " and start mapbrowser again");
}

// What the player can do with a journal the browser will not act on.
[[noreturn]] void damaged(const JournalContents& contents) {
  std::string text = "is damaged";
  if (contents.renames.empty()) {
    notReadable(text + " before its first rename");
  } else {
    text += contents.renames.size() == 1
                ? std::string(" after its first rename (")
                : " after its first " + std::to_string(contents.renames.size()) + " renames (";
    for (std::size_t i = 0; i < contents.renames.size(); ++i) {
      if (i > 0) text += "; ";
      text += quoted(contents.renames[i].fromHost) + " to " + quoted(contents.renames[i].toHost);
    }
    text += ")";
  }
  text += ", so nothing was renamed back. Put the names it lists right by hand, then remove " +
          std::string(kJournalName) + " and start mapbrowser again";
  unreadable(text);
}

// A journal someone wrote who could not rename the player's files: what it
// says is not done, and it is not removed either (were it true, the names
// would stay swapped). Its owner's own browser puts its names back.
[[noreturn]] void untrusted(const JournalContents& contents, const Distrust& distrust) {
  std::string text = "is " + distrust.why + ", so it was not followed: nothing was renamed, and no game " +
                     "starts in this directory while it is there";
  std::string records;
  for (const JournalEntry& entry : contents.renames) {
    if (entry.failed) continue;
    records += (records.empty() ? "" : "; ") + quoted(entry.fromHost) + " to " + quoted(entry.toHost);
  }
  if (!records.empty()) text += ". It records these renames: " + records;
  if (records.empty() && contents.programs.empty()) text += ". What it records cannot be read";
  for (const StartedProgram& program : contents.programs) {
    text += ". It records a game started as pid " + std::to_string(program.pid) +
            (program.name.empty() ? std::string() : " (" + program.name + ")");
  }
  if (distrust.ownersOwn) {
    text += ". If you made it writable by others yourself, make it yours alone (chmod go-w " +
            std::string(kJournalName) + ") and start mapbrowser again";
  } else {
    text += ". Ask " + distrust.owner +
            " to start mapbrowser in this directory, which puts its names back and removes it; do not "
            "remove it yourself, which would leave the names as it says";
  }
  unreadable(text);
}

// Why a program the journal names may still be at work, if it may: the
// program itself, one it started that still works in the directory (the
// real game a launcher script left behind), or a program that cannot be
// checked from here, which is never taken for ended.
std::optional<std::string> programStillAtWork(int directoryFd, const JournalContents& contents) {
  const std::string kRunning = "the game started by an earlier mapbrowser is still running: ";
  const std::string kAgain = "; start mapbrowser again when it has ended";
  for (const StartedProgram& program : contents.programs) {
    const ProgramCheck check = checkProgram(program);
    if (check.state == ProgramCheck::State::running)
      return kRunning + describeProcess(check.pidHere) + kAgain;
    if (check.state == ProgramCheck::State::unknown) {
      return "the game started by an earlier mapbrowser (" +
             (program.name.empty() ? std::string("pid ") : program.name + ", pid ") +
             std::to_string(program.pid) +
             " of another PID namespace) cannot be seen from here, so whether it has ended cannot be told; "
             "start mapbrowser again in the PID namespace the game was started in, or in one that holds it "
             "(the host's)";
    }
  }
  const std::string directory = pathOfDirectory(directoryFd);
  for (const StartedProgram& program : contents.programs) {
    const std::vector<std::int64_t> leftOver = processesLeftBy(program, directory);
    if (!leftOver.empty()) return kRunning + describeProcess(leftOver.front()) + kAgain;
  }
  return std::nullopt;
}

}  // namespace mb::journal_parts

namespace mb {

std::vector<std::string> renamesLeftMessage(const RenamesLeft& left) {
  if (left.lines.empty()) return {};
  const bool anyKept = std::any_of(left.renames.begin(), left.renames.end(), [](auto& e) { return e.kept; });
  const bool anyCutShort =
      std::any_of(left.renames.begin(), left.renames.end(), [](auto& e) { return !e.kept; });
  std::vector<std::string> message;
  if (anyCutShort && anyKept) {
    message.push_back("Earlier runs left these renames as they are:");
  } else if (anyKept) {
    message.push_back("An earlier game's swap back could not undo these renames:");
  } else {
    message.push_back("An earlier run was cut short, and these renames could not be undone:");
  }
  message.insert(message.end(), left.lines.begin(), left.lines.end());
  message.push_back(
      "Each start tells them again until the names are right: rename the files by hand, or remove " +
      std::string(kJournalName) + " to stop this.");
  return message;
}

}  // namespace mb
