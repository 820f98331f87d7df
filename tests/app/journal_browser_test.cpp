// The rename journal as the whole browser meets it: what the start shows of
// renames left, its own files of writes cut short, and REN beside another
// browser's journal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "browser/browser_support.h"
#include "catalogue/commands.h"
#include "safekeeping/journal.h"

namespace mb {
namespace {

using test::BrowserRun;

std::string journalOf(const std::vector<JournalEntry>& entries) {
  std::string bytes = journalHeader();
  for (const JournalEntry& entry : entries) {
    bytes += journalRecord(entry.fromHost, entry.toHost, entry.identity, entry.content, entry.fileSystem);
  }
  return bytes;
}

// The player reads what was left before the page replaces the waiting screen.
TEST(UndoAtStart, ShowsWhatWasLeftAndWaitsForAKey) {
  BrowserRun run;
  run.dir.create("LEV1.map", "the long map");
  run.dir.create("my long map.map", "a new file under the old name");
  FileDescriptor fd(open(run.dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  run.dir.create(
      kJournalName,
      journalOf({{"my long map.map", "LEV1.map", identityOf(fd.get(), "LEV1.map").value(), false}}));
  run.runUntilIdle(Next::scanMaps);
  EXPECT_EQ(run.host.keysWaitedFor, 1);
  std::string screenText;
  for (int row = 1; row <= 25; ++row) screenText += run.screen.rowText(row);
  EXPECT_NE(screenText.find("Not renamed back: \"LEV1.map\" to \"my long map.map\""), std::string::npos)
      << screenText;
  EXPECT_NE(screenText.find("Press any key to go on."), std::string::npos);
  EXPECT_NE(screenText.find("or remove .mapbrowser-renames to stop this."), std::string::npos) << screenText;
  // Kept, to be told again at the next start.
  EXPECT_EQ(parseJournal(run.dir.read(kJournalName)).renames.size(), 1u);

  run.keys({"x"});
  run.runUntilIdle(Next::keyLoop);
  EXPECT_EQ(run.dir.read("LEV1.map"), "the long map");
}

// A write cut short by a kill leaves only a hidden new file of the
// browser's own form: the next start removes it, and nothing else of a
// like name (a player's file, a directory).
TEST(UndoAtStart, RemovesOnlyItsOwnHiddenFilesOfWritesCutShort) {
  BrowserRun run;
  run.dir.create("a.map", "A");
  const std::string prefix(kNewFilePrefix);
  run.dir.create(prefix + "4242-1", "half a batch fi");
  for (const char* players : {"notes", "4242-1x", "04242-1", "4242-", "-1", "4242-1-2"}) {
    run.dir.create(prefix + players, "the player's");
  }
  std::filesystem::create_directory(run.dir.file(prefix + "4243-1"));
  const auto before = run.dir.contents();
  run.runUntilIdle(Next::scanMaps);
  auto expected = before;
  expected.erase(prefix + "4242-1");
  auto after = run.dir.contents();
  after.erase("dirlist.vok");
  EXPECT_EQ(after, expected);
}

// A journal this browser neither wrote nor read at its start (another
// browser's, seen through another mount) is never removed or written
// over: a rename then is refused. One the start read and kept renames in
// is added to, and they stay.
TEST(JournalWhileRunning, AJournalItDidNotWriteIsLeftAndOneItReadKeepsItsRenames) {
  for (const bool readAtStart : {false, true}) {
    BrowserRun run;
    run.dir.create("a.map", "A");
    run.dir.create("LEV1.map", "the long map");
    run.dir.create("my long map.map", "a new file under the old name");
    FileDescriptor fd(open(run.dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::string journal =
        journalOf({{"my long map.map", "LEV1.map", identityOf(fd.get(), "LEV1.map").value(), false}});
    if (readAtStart) {
      run.dir.create(kJournalName, journal);
      run.keys({"x"});
      run.runUntilIdle(Next::scanMaps);
    } else {
      run.runUntilIdle(Next::scanMaps);
      run.dir.create(kJournalName, journal);
    }
    runCommand(run.dos, "REN a.map b.map");
    std::string screenText;
    for (int row = 1; row <= 25; ++row) screenText += run.screen.rowText(row);
    const bool refused =
        screenText.find("Another rename journal (.mapbrowser-renames) is in the way") != std::string::npos;
    EXPECT_EQ(refused, !readAtStart) << screenText;
    EXPECT_EQ(run.dir.exists("a.map"), !readAtStart);
    EXPECT_EQ(parseJournal(run.dir.read(kJournalName)).renames.size(), 1u) << readAtStart;
    if (!readAtStart) {
      EXPECT_EQ(run.dir.read(kJournalName), journal);
    }
  }
}

// The journal of a command line that ends normally is gone; a rename that
// failed leaves the files as they were.
TEST(JournalWhileRunning, RemovedWhenTheCommandLineEnds) {
  BrowserRun run;
  run.dir.create("a.map", "A");
  run.dir.create("b.map", "B");
  runCommand(run.dos, "REN a.map c.map");
  runCommand(run.dos, "REN b.map c.map");
  EXPECT_EQ(run.dir.contents(), (std::map<std::string, std::string>{{"b.map", "B"}, {"c.map", "A"}}));
}
}  // namespace
}  // namespace mb
