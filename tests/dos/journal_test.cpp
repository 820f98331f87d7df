// The rename journal: its format, and undoing what a run cut short left.
#include "dos/journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <filesystem>

#include "dos/files.h"

#include "browser/browser_support.h"
#include "catalogue/commands.h"
#include "console/failure.h"
#include "support/scoped_signal.h"

namespace mb {
namespace {

using test::BrowserRun;
using test::TempDir;

// Builds the bytes a run would leave: the header, then one record for each rename, with the failed
// mark directly after the record it belongs to.
std::string journalOf(const std::vector<JournalEntry>& entries) {
  std::string bytes = journalHeader();
  for (const JournalEntry& entry : entries) {
    bytes += journalRecord(entry.fromHost, entry.toHost);
    if (entry.failed) bytes += kJournalFailedMark;
  }
  return bytes;
}

TEST(JournalFormat, AnyHostNameComesBackExactly) {
  // The names include blanks, a line break, a byte that is not valid UTF-8 and text that resembles
  // a record. Only names stored with their lengths can be told apart from the syntax around them.
  const std::vector<JournalEntry> entries = {
      {"LEV1.map", "LEV1.vok", false},
      {"my long map.map", "LEV1.map", false},
      {"12 R F.map", "two\nlines", true},
      {"\x01\xff end", "-", false},
  };
  EXPECT_EQ(parseJournal(journalOf(entries)), entries);
  // A header alone is a valid journal with no renames, which differs from an unreadable one.
  EXPECT_EQ(parseJournal(journalHeader()), std::vector<JournalEntry>{});
}

// Cut anywhere but between records, a journal is not read at all.
TEST(JournalFormat, ATruncatedJournalIsNeverHalfRead) {
  const std::vector<JournalEntry> entries = {{"a.map", "LEV1.map", false}, {"b c", "d", true}};
  const std::string whole = journalOf(entries);
  // The four readable lengths: after the header, after the first record, after the second record
  // without its mark, and the whole. At the third, the rename simply reads as one that did not
  // fail.
  const std::size_t boundaries[] = {journalHeader().size(), journalOf({entries[0]}).size(),
                                    journalOf({entries[0]}).size() + journalRecord("b c", "d").size(),
                                    whole.size()};
  for (std::size_t length = 0; length <= whole.size(); ++length) {
    const bool boundary = std::find(std::begin(boundaries), std::end(boundaries), length) != std::end(boundaries);
    EXPECT_EQ(parseJournal(whole.substr(0, length)).has_value(), boundary) << length;
  }
}

TEST(JournalFormat, RefusesWhatItDidNotWrite) {
  const std::string header = journalHeader();
  // Each entry breaks one rule. "R 4 ../x 1 b" has the right lengths and fails for its path, "R 1
  // a 1 bc" has a name longer than its stated length, and the twenty-digit length does not fit in
  // 64 bits. The last shows that one bad line spoils the good record before it.
  const std::string refused[] = {
      "",
      "garbage",
      header + "F\n",                                // a mark with no rename
      header + journalRecord("a", "b") + "F\nF\n",  // marked twice
      header + "R 4 ../x 1 b\n",                     // names outside the directory
      header + "R 1 a 3 b/c\n",
      header + "R 2 .. 1 b\n",
      header + "R 0  1 b\n",
      header + "R 01 a 1 b\n",
      header + "R 1 a 1 b",
      header + "R 1 a 1 bc\n",
      header + "R 99999999999999999999 a 1 b\n",
      header + "R 1 a 1 b\nX\n",
  };
  for (const std::string& bytes : refused) EXPECT_FALSE(parseJournal(bytes).has_value()) << bytes;
}

class Undo : public ::testing::Test {
 protected:
  void plantJournal(const std::vector<JournalEntry>& entries) { dir.create(kJournalName, journalOf(entries)); }
  // Returns one line for each rename that could not be undone, so an empty result means everything
  // went back.
  std::vector<std::string> undo() {
    FileDescriptor fd(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return undoJournalledRenames(fd.get());
  }
  TempDir dir;
};

// What a launch batch had done when its browser was killed during the game.
TEST_F(Undo, PutsALaunchBackNewestFirst) {
  dir.create("LEV1.vok", "first level");
  dir.create("LEV1.map", "the long map");
  dir.create("LEV1.old", "not renamed");
  // The failed entry is skipped, so LEV1.old stays. Then LEV1.map returns to its long name, which
  // frees LEV1.map for LEV1.vok. Taken oldest first, LEV1.vok would find LEV1.map still occupied.
  plantJournal({{"LEV1.map", "LEV1.vok", false},
                {"my long map.map", "LEV1.map", false},
                {"LEV1.old", "gone.map", true}});
  EXPECT_EQ(undo(), std::vector<std::string>{});
  // The exact comparison also shows that the journal is gone.
  EXPECT_EQ(dir.contents(), (std::map<std::string, std::string>{{"LEV1.map", "first level"},
                                                                {"LEV1.old", "not renamed"},
                                                                {"my long map.map", "the long map"}}));
}

TEST_F(Undo, NeverReplacesAFileAndSaysWhich) {
  dir.create("LEV1.map", "the long map");
  dir.create("my long map.map", "a new file under the old name");
  // Neither rename can be undone: y.map is missing and the long name is taken. The newest entry is
  // tried first, so y.map is reported first.
  plantJournal({{"my long map.map", "LEV1.map", false}, {"x.map", "y.map", false}});
  const auto before = dir.contents();
  const std::vector<std::string> lines = undo();
  auto after = dir.contents();
  // Nothing erased means the undo had already removed the journal, even though it could restore
  // nothing. The journal is then put back into the map so that the other files can be compared
  // with the earlier state.
  EXPECT_EQ(after.erase(kJournalName), 0u);
  after[kJournalName] = before.at(kJournalName);
  EXPECT_EQ(after, before);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Not renamed back: \"y.map\" to \"x.map\", \"y.map\" is not there");
  EXPECT_EQ(lines[1],
            "Not renamed back: \"LEV1.map\" to \"my long map.map\", \"my long map.map\" is taken");
}

TEST_F(Undo, LeavesAnUnreadableJournalAloneAndNamesIt) {
  dir.create("LEV1.map", "the long map");
  const std::string damaged = journalOf({{"my long map.map", "LEV1.map", false}});
  // Dropping three bytes ends the journal inside its last name, so it cannot be parsed.
  dir.create(kJournalName, damaged.substr(0, damaged.size() - 3));
  const auto before = dir.contents();
  try {
    undo();
    FAIL() << "no Failure";
  } catch (const Failure& failure) {
    EXPECT_NE(failure.text().find(kJournalName), std::string::npos) << failure.text();
    EXPECT_NE(failure.text().find("nothing was renamed"), std::string::npos) << failure.text();
  }
  // The damaged journal is part of this comparison and must stay as it was.
  EXPECT_EQ(dir.contents(), before);
}

// The player reads what was left before the page replaces the waiting screen.
TEST(UndoAtStart, ShowsWhatWasLeftAndWaitsForAKey) {
  BrowserRun run;
  run.dir.create("LEV1.map", "the long map");
  run.dir.create("my long map.map", "a new file under the old name");
  run.dir.create(kJournalName, journalOf({{"my long map.map", "LEV1.map", false}}));
  run.runUntilIdle(Next::scanMaps);
  // The run stops at the notice, waiting for one key before it goes on to scan the maps.
  EXPECT_EQ(run.host.keysWaitedFor, 1);
  std::string screenText;
  for (int row = 1; row <= 25; ++row) screenText += run.screen.rowText(row);
  EXPECT_NE(screenText.find("Not renamed back: \"LEV1.map\" to \"my long map.map\""), std::string::npos)
      << screenText;
  EXPECT_NE(screenText.find("Press any key to go on."), std::string::npos);
  // The journal is removed before the key is pressed, so a later start does not report the same
  // renames again.
  EXPECT_FALSE(run.dir.exists(kJournalName));

  run.keys({"x"});
  run.runUntilIdle(Next::keyLoop);
  // The file that could not be renamed back keeps its bytes under the name it has.
  EXPECT_EQ(run.dir.read("LEV1.map"), "the long map");
}

// A write cut short by a kill leaves only a hidden new file: the next start
// removes it, and nothing else of that kind (a directory of the same prefix).
TEST(UndoAtStart, RemovesHiddenFilesOfWritesCutShort) {
  BrowserRun run;
  run.dir.create("a.map", "A");
  run.dir.create(std::string(kNewFilePrefix) + "4242-1", "half a batch fi");
  // Shares the prefix but is a directory, so a removal that went by name alone would be caught
  // here.
  std::filesystem::create_directory(run.dir.file(std::string(kNewFilePrefix) + "dir"));
  run.runUntilIdle(Next::scanMaps);
  EXPECT_FALSE(run.dir.exists(std::string(kNewFilePrefix) + "4242-1"));
  EXPECT_TRUE(std::filesystem::is_directory(run.dir.file(std::string(kNewFilePrefix) + "dir")));
  EXPECT_EQ(run.dir.read("a.map"), "A");
}

// A record cut short by a write that fails part-way (here the file-size
// limit; a full disk does the same) must not spoil the records around it.
TEST(JournalWhileRunning, ARecordThatFailsPartWayLeavesTheJournalReadable) {
  TempDir dir;
  FileDescriptor fd(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  RenameJournal journal(fd.get());
  ASSERT_EQ(journal.recordRename("a", "b"), 0);
  // The exact size of the journal so far, from which the limit below is worked out.
  const rlim_t used = journalHeader().size() + journalRecord("a", "b").size();
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  int failed = 0;
  {
    // Writing past the limit raises SIGXFSZ, which ends the process by default. When it is
    // ignored, the write fails with EFBIG instead.
    const test::ScopedSignal fileTooBig(SIGXFSZ, SIG_IGN);
    rlimit tight = before;
    // Leaves room for five more bytes, so the next record can be started but not finished. Only
    // the soft limit is lowered, which lets it be raised again afterwards.
    tight.rlim_cur = used + 5;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    failed = journal.recordRename("long name one", "long name two");
    // Restored before the checks that follow, because the limit holds for every file the process
    // writes.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
  }
  EXPECT_EQ(failed, EFBIG);
  ASSERT_EQ(journal.recordRename("c", "d"), 0);
  // The third record directly follows the first: had the five stray bytes stayed between them, the
  // whole journal would be refused.
  EXPECT_EQ(parseJournal(dir.read(kJournalName)),
            (std::vector<JournalEntry>{{"a", "b", false}, {"c", "d", false}}));
  journal.finish();
}

// The journal of a command line that ends normally is gone; a rename that
// failed leaves the files as they were.
TEST(JournalWhileRunning, RemovedWhenTheCommandLineEnds) {
  BrowserRun run;
  run.dir.create("a.map", "A");
  run.dir.create("b.map", "B");
  runCommand(run.dos, "REN a.map c.map");
  runCommand(run.dos, "REN b.map c.map");
  // The second REN fails because c.map is taken, leaving b.map alone. The exact comparison would
  // also show a journal left behind.
  EXPECT_EQ(run.dir.contents(), (std::map<std::string, std::string>{{"b.map", "B"}, {"c.map", "A"}}));
}

}  // namespace
}  // namespace mb
