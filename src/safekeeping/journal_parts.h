#pragma once
// What the rename journal's own files share, and nothing else includes:
// journal.cpp keeps the journal and runs the start's undo,
// journal_format.cpp reads and writes its records, journal_undo.cpp puts
// renames back, journal_messages.cpp says why a journal is not acted on and
// which renames were left.

#include <optional>
#include <string>
#include <string_view>

#include "safekeeping/journal.h"
#include "safekeeping/trust.h"

namespace mb::journal_parts {

inline constexpr std::string_view kHeader = "mapbrowser rename journal 5\n";

inline std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// journal_messages.cpp: the Failures a journal found at start raises, and
// why a game it names keeps the start out.
[[noreturn]] void notReadable(const std::string& why);
[[noreturn]] void damaged(const JournalContents& contents);
[[noreturn]] void untrusted(const JournalContents& contents, const Distrust& distrust);
std::optional<std::string> programStillAtWork(int directoryFd, const JournalContents& contents);

// journal_undo.cpp: a map the game saved anew in place of the one it played.
// A map the game saved anew in place of the one it played (see
// undoJournalledRenames): the rename that gives it its name back, and the
// line that tells of it once done.
struct SavedInPlace {
  JournalEntry rename;
  std::string firstLevelUnder;  // the name the first level is found under
  FileIdentity firstLevel;
};
std::optional<SavedInPlace> savedInPlace(int directoryFd, const JournalContents& contents);

}  // namespace mb::journal_parts
