// The rename journal: its format, and undoing what a run cut short left.
#include "safekeeping/journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>

#include "console/failure.h"
#include "support/scoped_signal.h"
#include "support/temp_dir.h"

namespace mb {
namespace {

using test::TempDir;

// The start's refusal for the directory, as its text.
std::optional<std::string> refusalText(int directoryFd) {
  const std::optional<Refusal> refusal = journalRefusal(directoryFd);
  if (!refusal) return std::nullopt;
  return refusal->text;
}

std::string journalOf(const std::vector<JournalEntry>& entries,
                      const std::vector<StartedProgram>& programs = {}) {
  std::string bytes = journalHeader();
  for (const JournalEntry& entry : entries) {
    bytes += journalRecord(entry.fromHost, entry.toHost, entry.identity, entry.content, entry.fileSystem);
    if (entry.failed) bytes += kJournalFailedMark;
    if (entry.kept) bytes += kJournalKeptMark;
  }
  for (const StartedProgram& program : programs) bytes += programRecord(program);
  return bytes;
}

TEST(JournalFormat, AnyHostNameComesBackExactly) {
  const std::vector<JournalEntry> entries = {
      {"LEV1.map", "LEV1.vok", {2049, 1}, false},
      {"my long map.map", "LEV1.map", {0, 18446744073709551615u}, false},
      {"12 R F.map", "two\nlines", {7, 7}, true},
      {"\x01\xff end", "-", {1, 0}, false},
      {"kept.map", "LEV1.map", {1, 9}, false, {12, 18446744073709551615u, FingerprintKind::lanes}, true},
      {"old.map", "LEV1.map", {1, 11}, false, {12, 7, FingerprintKind::bytewise}, false, 3},
      {std::string(255, 'x'), std::string(255, 'y'), {1, 10}, false, {0, 0}, false},
      {"moved.map", "LEV1.map", {1793, 12}, false, {}, false, 0x4ec565ad0374d1cfu},
  };
  const std::vector<StartedProgram> programs = {{4242, 123456, "0b1c-boot", 4026532481u, 77, "PS"}};
  const std::string bytes = journalOf(entries, programs);
  const JournalContents read = parseJournal(bytes);
  EXPECT_FALSE(read.damaged);
  EXPECT_EQ(read.renames, entries);
  EXPECT_EQ(read.programs, programs);
  EXPECT_EQ(read.wholeBytes, bytes.size());
  EXPECT_TRUE(parseJournal(journalHeader()).renames.empty());
  // The journal of the version before, left by a run cut short.
  const JournalContents before = parseJournal("mapbrowser rename journal 2\nR 3 4 5 a.map 8 LEV1.map\n");
  EXPECT_FALSE(before.damaged);
  EXPECT_EQ(before.renames, (std::vector<JournalEntry>{{"a.map", "LEV1.map", {3, 4}, false}}));
  const JournalContents withoutFileSystem =
      parseJournal("mapbrowser rename journal 3\nR 3 4 11 99 5 a.map 8 LEV1.map\n");
  EXPECT_FALSE(withoutFileSystem.damaged);
  EXPECT_EQ(withoutFileSystem.renames,
            (std::vector<JournalEntry>{
                {"a.map", "LEV1.map", {3, 4}, false, {11, 99, FingerprintKind::bytewise}, false}}));
  // Version 4's fingerprints are FNV-1a's, and stay so when written anew.
  const JournalContents withoutKind =
      parseJournal("mapbrowser rename journal 4\nR 3 4 11 99 7 5 a.map 8 LEV1.map\nR 3 5 0 0 7 1 b 1 c\n");
  EXPECT_FALSE(withoutKind.damaged);
  const std::vector<JournalEntry> version4 = {
      {"a.map", "LEV1.map", {3, 4}, false, {11, 99, FingerprintKind::bytewise}, false, 7},
      {"b", "c", {3, 5}, false, {}, false, 7}};
  EXPECT_EQ(withoutKind.renames, version4);
  EXPECT_EQ(parseJournal(journalOf(version4)).renames, version4);
}

// A kill or power loss in the middle of a record's write: the records
// before it are read, and never a record that was not written whole.
TEST(JournalFormat, CutAnywhereReadsTheWholeRecordsBeforeTheCut) {
  const std::vector<JournalEntry> entries = {{"a.map", "LEV1.map", {3, 14}, false},
                                             {"b c", "d", {3, 15}, true}};
  std::vector<std::size_t> ends = {journalHeader().size()};
  std::string whole = journalHeader();
  whole += journalRecord("a.map", "LEV1.map", {3, 14});
  ends.push_back(whole.size());
  whole += journalRecord("b c", "d", {3, 15});
  ends.push_back(whole.size());
  whole += kJournalFailedMark;
  ends.push_back(whole.size());
  for (std::size_t length = 0; length <= whole.size(); ++length) {
    for (const std::string& padding : {std::string(), std::string(5, '\0')}) {
      const JournalContents read = parseJournal(whole.substr(0, length) + padding);
      EXPECT_FALSE(read.damaged) << length;
      std::size_t records = 0;
      while (records + 1 < ends.size() && ends[records + 1] <= length) ++records;
      ASSERT_EQ(read.renames.size(), std::min<std::size_t>(records, 2)) << length;
      if (records >= 1) {
        EXPECT_EQ(read.renames[0], entries[0]) << length;
      }
      if (records >= 2) {
        EXPECT_EQ(read.renames[1].fromHost, "b c") << length;
      }
      if (records == 2) {
        EXPECT_FALSE(read.renames[1].failed) << length;
      }
      if (records == 3) {
        EXPECT_TRUE(read.renames[1].failed) << length;
      }
    }
  }
}

// Damage with whole records after it is not a cut: nothing may be trusted.
TEST(JournalFormat, RefusesWhatItDidNotWrite) {
  const std::string header = journalHeader();
  const std::string good = journalRecord("a", "b", {1, 2});
  const std::string refused[] = {
      "garbage",
      "mapbrowser rename journal 1\n" + good,  // an older form
      header + "F\n",                          // a mark with no rename
      header + good + "F\nF\n",                // marked twice
      header + "R 1 2 0 0 0 0 4 ../x 1 b\n",   // names outside the directory
      header + "R 1 2 0 0 0 0 1 a 3 b/c\n",
      header + "R 1 2 0 0 0 0 2 .. 1 b\n",
      header + "R 1 2 0 0 0 0 0  1 b\n",
      header + "R 1 2 0 0 0 0 01 a 1 b\n",
      header + "R 01 2 0 0 0 0 1 a 1 b\n",
      header + "R 1 2 0 0 0 0 1 a 1 bc\n",
      header + "R 1 2 0 0 0 0 99999999999999999999 a 1 b\n",
      header + "R 1 2 01 0 0 0 1 a 1 b\n",  // a size of two spellings
      header + "R 1 2 0 0 0 01 1 a 1 b\n",  // a file system of two spellings
      header + "R 1 2 0 5 3 0 1 a 1 b\n",   // a fingerprint of no kind known
      header + "R 1 2 0 5 0 0 1 a 1 b\n",   // a fingerprint of none
      header + "R 1 2 0 0 2 0 1 a 1 b\n",   // a kind with no fingerprint
      header + "R 1 2 0 0 0 1 a 1 b\n",     // version 4's fields in version 5
      header + good + "K\nF\n",             // kept and failed
      header + good + "X\n",
      header + "R 1 x 0 0 0 0 1 a 1 b\n" + good,  // a damaged record before a whole one
      header + good + "P 0 5 1 b\n",              // no process 0
      header + std::string(4, '\0') + good,       // zeros before a whole record
  };
  for (const std::string& bytes : refused) EXPECT_TRUE(parseJournal(bytes).damaged) << bytes;
}

/*** what a record tells a file by ***/

// Every byte counts, of either kind, at any length: two files that differ
// in one byte anywhere (the first, one in the last stripe, the last) have
// different fingerprints, and a file read whole gets the fingerprint of
// its bytes.
TEST(Fingerprint, EveryByteCounts) {
  TempDir dir;
  FileDescriptor fd(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (const FingerprintKind kind : {FingerprintKind::lanes, FingerprintKind::bytewise}) {
    for (const std::size_t length : {1u, 63u, 64u, 65u, 1023u, 1024u, 1025u, 65536u, 65600u, 300001u}) {
      std::string bytes(length, '\0');
      for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
      dir.create("a", bytes);
      const FileContent a = contentOf(fd.get(), "a", kind).value();
      EXPECT_EQ(a, (FileContent{length, fingerprintOf(bytes, kind), kind})) << length;
      for (const std::size_t at : {std::size_t{0}, length / 2, length - 1 - (length - 1) % 64, length - 1}) {
        std::string other = bytes;
        other[at] = static_cast<char>(other[at] ^ 1);
        dir.create("b", other);
        EXPECT_NE(contentOf(fd.get(), "b", kind).value().fingerprint, a.fingerprint)
            << length << " at " << at;
      }
    }
  }
  // A file of version 4 is checked as version 4 wrote it: FNV-1a. The lane
  // hash is the same sums on every processor (a disk may move to another).
  EXPECT_EQ(fingerprintOf("a", FingerprintKind::bytewise), 0xaf63dc4c8601ec8cu);
  std::string known(3000, '\0');
  for (std::size_t i = 0; i < known.size(); ++i) known[i] = static_cast<char>(i * 7 % 251);
  EXPECT_EQ(fingerprintOf(known, FingerprintKind::lanes), 0x2a29db3b783f578du);
  EXPECT_EQ(fingerprintOf("", FingerprintKind::lanes), 0x6f791632247bd2dbu);
}

// Only a file system whose statfs identity comes from its own UUID (ext4,
// btrfs) is known by it after it came back under another device number;
// tmpfs's is its mount's, which a new mount may repeat or not.
TEST(FileSystemIdentity, OnlyThoseThatLastAreTrusted) {
  FileDescriptor shm(open("/dev/shm", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (shm.get() < 0) GTEST_SKIP() << "no /dev/shm here";
  struct statfs info {};
  ASSERT_EQ(fstatfs(shm.get(), &info), 0);
  if (static_cast<unsigned long>(info.f_type) != 0x01021994u) GTEST_SKIP() << "/dev/shm is not tmpfs here";
  EXPECT_EQ(fileSystemIdentity(shm.get()), 0u);
  TempDir dir;
  FileDescriptor here(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_EQ(fstatfs(here.get(), &info), 0);
  if (static_cast<unsigned long>(info.f_type) == 0xEF53u) {
    EXPECT_NE(fileSystemIdentity(here.get()), 0u);
  }
}

/*** undoing at start ***/

// A case of files left by a run cut short, the journal it left, and what
// the next start makes of them.
struct UndoCase {
  const char* name;
  std::map<std::string, std::string> files;  // before the start
  struct Record {
    std::string from, to;
    std::string fileNow;  // the name under which the renamed file is now
    bool failed = false;
    // Recorded under another number, with the file's size and
    // fingerprint, as a remount that numbered the files anew leaves it.
    bool renumbered = false;
    // Recorded when the disk had another device number, with the identity
    // of the file system it was on: this one's, or another's.
    enum class Device { same, another, anotherOfAnotherFileSystem } device = Device::same;
    // With the file's size and fingerprint, as a file system without an
    // identity of its own beyond its device number leaves it.
    bool contentToo = false;
    // Recorded of these bytes, which a power cut then took back (a save
    // that never reached the disk).
    std::string recordedBytes = {};
  };
  std::vector<Record> records;
  std::map<std::string, std::string> after;
  std::vector<std::string> lines;
  std::map<std::string, std::string> rewrittenAfterTheKill = {};
  // Written to a new file that is then renamed over the name, as a game
  // that saves safely does, while the game ran; the game has ended since.
  std::map<std::string, std::string> savedAnewByTheGame = {};
  std::string savedInPlaceLine = {};  // what the start says of such a save
};

void PrintTo(const UndoCase& c, std::ostream* out) { *out << c.name; }

class Undo : public ::testing::TestWithParam<UndoCase> {};

TEST_P(Undo, PutsBackOnlyWhatTheFilesConfirm) {
  TempDir dir;
  for (const auto& [name, bytes] : GetParam().files) dir.create(name, bytes);
  FileDescriptor fd(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::vector<JournalEntry> entries;
  for (const UndoCase::Record& record : GetParam().records) {
    const HostResult<FileIdentity> identity = identityOf(fd.get(), record.fileNow);
    ASSERT_TRUE(identity.ok()) << record.fileNow;
    entries.push_back({record.from, record.to, identity.value(), record.failed});
    if (record.renumbered) {
      entries.back().identity.inode += 1000000;
      entries.back().content = contentOf(fd.get(), record.fileNow, FingerprintKind::lanes).value();
    }
    if (record.contentToo)
      entries.back().content = contentOf(fd.get(), record.fileNow, FingerprintKind::lanes).value();
    if (!record.recordedBytes.empty()) {
      entries.back().content = {record.recordedBytes.size(),
                                fingerprintOf(record.recordedBytes, FingerprintKind::lanes),
                                FingerprintKind::lanes};
    }
    if (record.device != UndoCase::Record::Device::same) {
      const std::uint64_t here = fileSystemIdentity(fd.get());
      if (here == 0) GTEST_SKIP() << "this file system has no identity of its own beyond its device";
      entries.back().identity.device += 1;
      entries.back().fileSystem = record.device == UndoCase::Record::Device::another ? here : here + 1;
    }
  }
  std::vector<StartedProgram> programs;
  // A game of another boot has ended.
  if (!GetParam().savedAnewByTheGame.empty()) programs.push_back({4242, 1, "another boot", 0, 0, "PS"});
  dir.create(kJournalName, journalOf(entries, programs));
  for (const auto& [name, bytes] : GetParam().rewrittenAfterTheKill) dir.create(name, bytes);
  for (const auto& [name, bytes] : GetParam().savedAnewByTheGame) {
    dir.create("save.tmp", bytes);
    std::filesystem::rename(dir.file("save.tmp"), dir.file(name));
  }
  const JournalAtStart atStart = undoJournalledRenames(fd.get());
  EXPECT_EQ(atStart.left.lines, GetParam().lines);
  EXPECT_EQ(atStart.savedInPlace.value_or(""), GetParam().savedInPlaceLine);
  auto after = dir.contents();
  // What was left as it is stays in the journal, to be told again.
  const auto journal = after.find(kJournalName);
  ASSERT_EQ(journal != after.end(), !GetParam().lines.empty());
  if (journal != after.end()) {
    EXPECT_EQ(parseJournal(journal->second).renames.size(), GetParam().lines.size());
    after.erase(journal);
  }
  EXPECT_EQ(after, GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Undo,
    ::testing::Values(
        // Killed during the game: both renames go back, newest first.
        UndoCase{"KilledDuringTheGame",
                 {{"LEV1.vok", "first level"}, {"LEV1.map", "the long map"}},
                 {{"LEV1.map", "LEV1.vok", "LEV1.vok"}, {"my long map.map", "LEV1.map", "LEV1.map"}},
                 {{"LEV1.map", "first level"}, {"my long map.map", "the long map"}},
                 {}},
        // Killed between the second record and its rename: that rename
        // needs nothing, and says nothing.
        UndoCase{"KilledBetweenARecordAndItsRename",
                 {{"LEV1.vok", "first level"}, {"castle.map", "the castle"}},
                 {{"LEV1.map", "LEV1.vok", "LEV1.vok"}, {"castle.map", "LEV1.map", "castle.map"}},
                 {{"LEV1.map", "first level"}, {"castle.map", "the castle"}},
                 {}},
        // Killed while the last start put things back: what is back stays.
        UndoCase{"KilledDuringTheUndoAtStart",
                 {{"LEV1.vok", "first level"}, {"castle.map", "the castle"}},
                 {{"LEV1.map", "LEV1.vok", "LEV1.vok"},
                  {"castle.map", "LEV1.map", "castle.map"},
                  {"LEV1.map", "castle.map", "castle.map"}},
                 {{"LEV1.map", "first level"}, {"castle.map", "the castle"}},
                 {}},
        // Killed after the swap back began, and the start that put it back
        // killed before the journal went: the map and its swap back stand
        // together, and nothing needs doing.
        UndoCase{"KilledAfterTheUndoOfAHalfDoneSwapBack",
                 {{"LEV1.map", "first level"}, {"castle.map", "the castle"}},
                 {{"LEV1.map", "LEV1.vok", "LEV1.map"},
                  {"castle.map", "LEV1.map", "castle.map"},
                  {"LEV1.map", "castle.map", "castle.map"}},
                 {{"LEV1.map", "first level"}, {"castle.map", "the castle"}},
                 {}},
        // Every file back under its own name, other files under the
        // targets: nothing is left of those renames, nothing is said.
        UndoCase{"EveryFileBackWithOthersUnderTheTargets",
                 {{"LEV1.map", "first level"}, {"castle.map", "the castle"}, {"LEV1.vok", "another"}},
                 {{"LEV1.map", "LEV1.vok", "LEV1.map"}, {"castle.map", "LEV1.map", "castle.map"}},
                 {{"LEV1.map", "first level"}, {"castle.map", "the castle"}, {"LEV1.vok", "another"}},
                 {}},
        // The player put the names right by hand and moved the map on: the
        // real first level stays LEV1.map, and one line says why.
        UndoCase{
            "NamesPutRightByHand",
            {{"LEV1.map", "first level"}, {"elsewhere.map", "my map"}},
            {{"LEV1.map", "LEV1.vok", "LEV1.map"}, {"mymap.map", "LEV1.map", "elsewhere.map"}},
            {{"LEV1.map", "first level"}, {"elsewhere.map", "my map"}},
            {"Not renamed back: \"LEV1.map\" to \"mymap.map\" (\"LEV1.map\" holds what was \"LEV1.map\", "
             "\"mymap.map\" holds nothing); what was \"mymap.map\" is under none of these names"}},
        // A file under the old name is never replaced.
        UndoCase{"OldNameTaken",
                 {{"LEV1.map", "the long map"}, {"my long map.map", "a new file under the old name"}},
                 {{"my long map.map", "LEV1.map", "LEV1.map"}},
                 {{"LEV1.map", "the long map"}, {"my long map.map", "a new file under the old name"}},
                 {"Not renamed back: \"LEV1.map\" to \"my long map.map\" (\"LEV1.map\" holds what was "
                  "\"my long map.map\", \"my long map.map\" holds another file)"}},
        // Remounted, the files numbered anew: each is known by its bytes.
        UndoCase{"RenumberedFilesKnownByTheirBytes",
                 {{"LEV1.vok", "first level"}, {"LEV1.map", "the castle"}},
                 {{"LEV1.map", "LEV1.vok", "LEV1.vok", false, true},
                  {"castle.map", "LEV1.map", "LEV1.map", false, true}},
                 {{"LEV1.map", "first level"}, {"castle.map", "the castle"}},
                 {}},
        // Two of them with the same bytes cannot be told apart: nothing is
        // guessed, and the lines say so.
        UndoCase{
            "RenumberedFilesOfTheSameBytes",
            {{"LEV1.vok", "same"}, {"LEV1.map", "same"}},
            {{"LEV1.map", "LEV1.vok", "LEV1.vok", false, true},
             {"castle.map", "LEV1.map", "LEV1.map", false, true}},
            {{"LEV1.vok", "same"}, {"LEV1.map", "same"}},
            {"Not renamed back: \"LEV1.map\" to \"castle.map\" (\"LEV1.map\" holds the same bytes as what "
             "was \"LEV1.map\" or \"castle.map\", so which it is cannot be told, \"castle.map\" holds "
             "nothing); what was \"castle.map\" may be the file \"LEV1.map\" or \"LEV1.vok\" holds",
             "Not renamed back: \"LEV1.vok\" to \"LEV1.map\" (\"LEV1.vok\" holds the same bytes as what "
             "was \"LEV1.map\" or \"castle.map\", so which it is cannot be told, \"LEV1.map\" holds the same "
             "bytes as what was \"LEV1.map\" or \"castle.map\", so which it is cannot be told); what was "
             "\"LEV1.map\" may be the file \"LEV1.map\" or \"LEV1.vok\" holds"}},
        // Renumbered, and the map's bytes changed since (the game saved
        // into it): it is not taken for the map.
        UndoCase{
            "RenumberedFileWhoseBytesChanged",
            {{"LEV1.vok", "first level"}, {"LEV1.map", "the castle"}},
            {{"LEV1.map", "LEV1.vok", "LEV1.vok", false, true},
             {"castle.map", "LEV1.map", "LEV1.map", false, true}},
            {{"LEV1.vok", "first level"}, {"LEV1.map", "saved castle"}},
            {"Not renamed back: \"LEV1.map\" to \"castle.map\" (\"LEV1.map\" holds another file, "
             "\"castle.map\" holds nothing); what was \"castle.map\" may be the file \"LEV1.map\" holds, "
             "which the journal does not know (a save may have replaced it)",
             "Not renamed back: \"LEV1.vok\" to \"LEV1.map\" (\"LEV1.vok\" holds what was \"LEV1.map\", "
             "\"LEV1.map\" holds another file)"},
            {{"LEV1.map", "saved castle"}}},
        // The disk attached again under another device number (a loop
        // image, a disk after a reboot): the file system is known by its
        // own identity, and its files by their numbers.
        UndoCase{"DiskAttachedAgainUnderAnotherNumber",
                 {{"LEV1.vok", "first level"}, {"LEV1.map", "the castle"}},
                 {{"LEV1.map", "LEV1.vok", "LEV1.vok", false, false, UndoCase::Record::Device::another},
                  {"castle.map", "LEV1.map", "LEV1.map", false, false, UndoCase::Record::Device::another}},
                 {{"LEV1.map", "first level"}, {"castle.map", "the castle"}},
                 {}},
        // The same numbers on another device and another file system (the
        // directory and its journal copied to another disk): nothing is
        // taken for the files it recorded.
        UndoCase{"SameNumbersOnAnotherFileSystem",
                 {{"LEV1.vok", "first level"}, {"LEV1.map", "the castle"}},
                 {{"LEV1.map", "LEV1.vok", "LEV1.vok", false, false,
                   UndoCase::Record::Device::anotherOfAnotherFileSystem},
                  {"castle.map", "LEV1.map", "LEV1.map", false, false,
                   UndoCase::Record::Device::anotherOfAnotherFileSystem}},
                 {{"LEV1.vok", "first level"}, {"LEV1.map", "the castle"}},
                 {"Not renamed back: \"LEV1.map\" to \"castle.map\" (\"LEV1.map\" holds another file, "
                  "\"castle.map\" holds nothing); what was \"castle.map\" may be the file \"LEV1.map\" or "
                  "\"LEV1.vok\" holds, which the journal does not know (a save may have replaced it)",
                  "Not renamed back: \"LEV1.vok\" to \"LEV1.map\" (\"LEV1.vok\" holds another file, "
                  "\"LEV1.map\" holds another file); what was \"LEV1.map\" may be the file \"LEV1.map\" or "
                  "\"LEV1.vok\" holds, which the journal does not know (a save may have replaced it)"}},
        // Back under another device number, and the file system's own
        // identity changed too (btrfs after a re-attach): the bytes each
        // record carries tell the files.
        UndoCase{"AnotherDeviceAndFileSystemIdentityButTheSameBytes",
                 {{"LEV1.vok", "first level"}, {"LEV1.map", "the castle"}},
                 {{"LEV1.map", "LEV1.vok", "LEV1.vok", false, false,
                   UndoCase::Record::Device::anotherOfAnotherFileSystem, true},
                  {"castle.map", "LEV1.map", "LEV1.map", false, false,
                   UndoCase::Record::Device::anotherOfAnotherFileSystem, true}},
                 {{"LEV1.map", "first level"}, {"castle.map", "the castle"}},
                 {}},
        // Recorded with their bytes too, where the numbers last: on the
        // same device they still tell the map the game saved into.
        UndoCase{"SavedIntoWhereNumbersLast",
                 {{"LEV1.vok", "first level"}, {"LEV1.map", "the castle"}},
                 {{"LEV1.map", "LEV1.vok", "LEV1.vok", false, false, UndoCase::Record::Device::same, true},
                  {"castle.map", "LEV1.map", "LEV1.map", false, false, UndoCase::Record::Device::same, true}},
                 {{"LEV1.map", "first level"}, {"castle.map", "saved castle"}},
                 {},
                 {{"LEV1.map", "saved castle"}}},
        // Every name right after the swap back, the files numbered anew
        // since (a disk back under another device number, as XFS), and a
        // power cut took back the game's save the swap back recorded: the
        // map is known by what was recorded before the game, and nothing
        // is said.
        UndoCase{"SaveTheSwapBackRecordedTakenBackByAPowerCut",
                 {{"LEV1.map", "first level"}, {"castle.map", "the castle"}},
                 {{"LEV1.map", "LEV1.vok", "LEV1.map", false, true},
                  {"castle.map", "LEV1.map", "castle.map", false, true},
                  {"LEV1.map", "castle.map", "castle.map", false, true, UndoCase::Record::Device::same, false,
                   "the castle, saved"},
                  {"LEV1.vok", "LEV1.map", "LEV1.map", false, true}},
                 {{"LEV1.map", "first level"}, {"castle.map", "the castle"}},
                 {}},
        // Killed during the game, which saved by renaming a new file over
        // LEV1.map and then ended: that file is the played map's now.
        UndoCase{"SavedAnewInPlaceDuringTheGame",
                 {{"LEV1.vok", "first level"}, {"LEV1.map", "the castle"}},
                 {{"LEV1.map", "LEV1.vok", "LEV1.vok"}, {"castle.map", "LEV1.map", "LEV1.map"}},
                 {{"LEV1.map", "first level"}, {"castle.map", "saved castle"}},
                 {},
                 {},
                 {{"LEV1.map", "saved castle"}},
                 "\"LEV1.map\" held a file the game saved in place of \"castle.map\": it is \"castle.map\" "
                 "again, and what was \"LEV1.vok\" is \"LEV1.map\" again."},
        // The same, the files numbered anew since (an overlay remounted):
        // the first level is known by its bytes.
        UndoCase{"SavedAnewInPlaceAndRenumbered",
                 {{"LEV1.vok", "first level"}, {"LEV1.map", "the castle"}},
                 {{"LEV1.map", "LEV1.vok", "LEV1.vok", false, true},
                  {"castle.map", "LEV1.map", "LEV1.map", false, true}},
                 {{"LEV1.map", "first level"}, {"castle.map", "saved castle"}},
                 {},
                 {},
                 {{"LEV1.map", "saved castle"}},
                 "\"LEV1.map\" held a file the game saved in place of \"castle.map\": it is \"castle.map\" "
                 "again, and what was \"LEV1.vok\" is \"LEV1.map\" again."},
        // The played map's own name taken meanwhile: nothing is guessed.
        UndoCase{
            "SavedAnewInPlaceWithTheMapsNameTaken",
            {{"LEV1.vok", "first level"}, {"LEV1.map", "the castle"}},
            {{"LEV1.map", "LEV1.vok", "LEV1.vok"}, {"castle.map", "LEV1.map", "LEV1.map"}},
            {{"LEV1.vok", "first level"}, {"LEV1.map", "saved castle"}, {"castle.map", "another castle"}},
            {"Not renamed back: \"LEV1.map\" to \"castle.map\" (\"LEV1.map\" holds another file, "
             "\"castle.map\" holds another file); what was \"castle.map\" may be the file \"LEV1.map\" or "
             "\"castle.map\" holds, which the journal does not know (a save may have replaced it)",
             "Not renamed back: \"LEV1.vok\" to \"LEV1.map\" (\"LEV1.vok\" holds what was \"LEV1.map\", "
             "\"LEV1.map\" holds another file)"},
            {{"castle.map", "another castle"}},
            {{"LEV1.map", "saved castle"}}},
        // A rename recorded and then failed is neither undone nor reported,
        // whatever the names hold now.
        UndoCase{"RecordedRenameThatFailed",
                 {{"LEV1.map", "first level"}, {"LEV1.vok", "an old first level"}},
                 {{"LEV1.map", "LEV1.vok", "LEV1.vok", true}},
                 {{"LEV1.map", "first level"}, {"LEV1.vok", "an old first level"}},
                 {}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(UndoAtStart, AJournalCutInItsLastRecordPutsBackTheOnesBefore) {
  TempDir dir;
  dir.create("LEV1.vok", "first level");
  dir.create("castle.map", "the castle");
  FileDescriptor fd(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const std::string whole =
      journalOf({{"LEV1.map", "LEV1.vok", identityOf(fd.get(), "LEV1.vok").value(), false},
                 {"castle.map", "LEV1.map", identityOf(fd.get(), "castle.map").value(), false}});
  dir.create(kJournalName, whole.substr(0, whole.size() - 4));
  EXPECT_EQ(refusalText(fd.get()), std::nullopt);
  EXPECT_EQ(undoJournalledRenames(fd.get()).left.lines, std::vector<std::string>{});
  EXPECT_EQ(dir.contents(),
            (std::map<std::string, std::string>{{"LEV1.map", "first level"}, {"castle.map", "the castle"}}));
}

// Where renames cannot refuse to replace, a rename is a link and then an
// unlink; a kill between them leaves the file under both names. The new
// name goes, the file stays under its own.
// Renames left as they are stay in their order: once the way is clear, the
// next start puts them back newest first, the map before the first level.
TEST(UndoAtStart, RenamesLeftArePutBackInTheirOrderOnceTheWayIsClear) {
  TempDir dir;
  dir.create("LEV1.vok", "first level");
  dir.create("LEV1.map", "the castle");
  dir.create("castle.map", "the player's new castle");
  FileDescriptor fd(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  dir.create(kJournalName,
             journalOf({{"LEV1.map", "LEV1.vok", identityOf(fd.get(), "LEV1.vok").value(), false},
                        {"castle.map", "LEV1.map", identityOf(fd.get(), "LEV1.map").value(), false}}));
  EXPECT_EQ(undoJournalledRenames(fd.get()).left.lines.size(), 2u);
  std::filesystem::rename(dir.file("castle.map"), dir.file("new castle.map"));
  EXPECT_EQ(undoJournalledRenames(fd.get()).left.lines, std::vector<std::string>{});
  EXPECT_EQ(dir.contents(),
            (std::map<std::string, std::string>{{"LEV1.map", "first level"},
                                                {"castle.map", "the castle"},
                                                {"new castle.map", "the player's new castle"}}));
}

TEST(UndoAtStart, ARenameCutBetweenItsLinkAndItsUnlinkIsPutBack) {
  TempDir dir;
  dir.create("LEV1.vok", "first level");
  dir.create("castle.map", "the castle");
  ASSERT_EQ(link((dir.path() + "/castle.map").c_str(), (dir.path() + "/LEV1.map").c_str()), 0);
  FileDescriptor fd(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  dir.create(kJournalName,
             journalOf({{"LEV1.map", "LEV1.vok", identityOf(fd.get(), "LEV1.vok").value(), false},
                        {"castle.map", "LEV1.map", identityOf(fd.get(), "castle.map").value(), false}}));
  EXPECT_EQ(undoJournalledRenames(fd.get()).left.lines, std::vector<std::string>{});
  EXPECT_EQ(dir.contents(),
            (std::map<std::string, std::string>{{"LEV1.map", "first level"}, {"castle.map", "the castle"}}));
  struct stat info {};
  ASSERT_EQ(stat((dir.path() + "/castle.map").c_str(), &info), 0);
  EXPECT_EQ(info.st_nlink, 1u);
}

TEST(UndoAtStart, ADamagedJournalIsRefusedNamingWhatItCouldRead) {
  TempDir dir;
  dir.create("LEV1.map", "the long map");
  const std::string damaged = journalOf({{"my long map.map", "LEV1.map", {1, 2}, false}}) + "R 1 x\n" +
                              journalRecord("a", "b", {1, 3});
  dir.create(kJournalName, damaged);
  const auto before = dir.contents();
  FileDescriptor fd(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_EQ(
      refusalText(fd.get()),
      "the rename journal .mapbrowser-renames is damaged after its first rename (\"my long map.map\" "
      "to \"LEV1.map\"), so nothing was renamed back. Put the names it lists right by hand, then remove "
      ".mapbrowser-renames and start mapbrowser again");
  EXPECT_THROW(undoJournalledRenames(fd.get()), Failure);
  EXPECT_EQ(dir.contents(), before);
}

// A game an earlier browser started keeps the next one out while it runs,
// and only that very process: not one that got its number later.
TEST(UndoAtStart, AGameStillRunningIsNamed) {
  TempDir dir;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::optional<StartedProgram> program;
  for (int i = 0; i < 200; ++i) {
    const HostResult<StartedProgram> now = startedProgram(child);
    program = now.ok() ? std::optional(now.value()) : std::nullopt;
    if (program && describeProcess(child).find("sleep") != std::string::npos) break;
    usleep(10000);
  }
  ASSERT_TRUE(program);
  dir.create(kJournalName, journalOf({}, {*program}));
  FileDescriptor fd(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_EQ(refusalText(fd.get()), "the game started by an earlier mapbrowser is still running: pid " +
                                       std::to_string(child) +
                                       " (sleep); start mapbrowser again when it has ended");
  StartedProgram later = *program;
  later.startTicks += 1;
  dir.create(kJournalName, journalOf({}, {later}));
  EXPECT_EQ(refusalText(fd.get()), std::nullopt);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  dir.create(kJournalName, journalOf({}, {*program}));
  EXPECT_EQ(refusalText(fd.get()), std::nullopt);
}

// A map whose host name is as long as names go, swapped in by a process
// killed during its game: the journal it wrote reads back, and the next
// start gives every name back.
TEST(UndoAtStart, AMapWithA255ByteHostNameSurvivesAKillDuringItsGame) {
  TempDir dir;
  const std::string longest = std::string(251, 'n') + ".map";
  dir.create("LEV1.map", "first level");
  dir.create(longest, "the longest");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FileDescriptor fd(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    RenameJournal journal(fd.get());
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"LEV1.map", "LEV1.vok"}, {longest, "LEV1.map"}}) {
      if (journal.recordRename(from, to, identityOf(fd.get(), from).value()) ||
          renameWithoutReplacing(fd.get(), from, to)) {
        _exit(1);
      }
    }
    if (write(ready[1], "r", 1) != 1) _exit(1);
    pause();  // the game
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  const bool swapped = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(swapped);
  ASSERT_EQ(dir.read("LEV1.map"), "the longest");
  const JournalContents read = parseJournal(dir.read(kJournalName));
  EXPECT_FALSE(read.damaged);
  ASSERT_EQ(read.renames.size(), 2u);
  EXPECT_EQ(read.renames[1].fromHost, longest);
  FileDescriptor fd(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_EQ(refusalText(fd.get()), std::nullopt);
  EXPECT_EQ(undoJournalledRenames(fd.get()).left.lines, std::vector<std::string>{});
  EXPECT_EQ(dir.contents(),
            (std::map<std::string, std::string>{{"LEV1.map", "first level"}, {longest, "the longest"}}));
}

/*** while a command line runs ***/

// A record cut short by a write that fails part-way (here the file-size
// limit; a full disk does the same) must not spoil the records around it.
TEST(JournalWhileRunning, ARecordThatFailsPartWayLeavesTheJournalReadable) {
  TempDir dir;
  FileDescriptor fd(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  RenameJournal journal(fd.get());
  const std::uint64_t here = fileSystemIdentity(fd.get());
  ASSERT_EQ(journal.recordRename("a", "b", {1, 2}), std::nullopt);
  const rlim_t used = journalHeader().size() + journalRecord("a", "b", {1, 2}, {}, here).size();
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  DosResult failed;
  {
    const test::ScopedSignal fileTooBig(SIGXFSZ, SIG_IGN);
    rlimit tight = before;
    tight.rlim_cur = used + 5;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    failed = journal.recordRename("long name one", "long name two", {1, 3});
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
  }
  EXPECT_EQ(failed.value_or(DosError{}).code, EFBIG);
  ASSERT_EQ(journal.recordRename("c", "d", {1, 4}), std::nullopt);
  const JournalContents read = parseJournal(dir.read(kJournalName));
  EXPECT_FALSE(read.damaged);
  EXPECT_EQ(read.renames, (std::vector<JournalEntry>{{"a", "b", {1, 2}, false, {}, false, here},
                                                     {"c", "d", {1, 4}, false, {}, false, here}}));
  journal.finish();
}

// Renames kept at the end of a command line stay in the journal, alone,
// and later command lines add to it without losing them.
TEST(JournalWhileRunning, KeptRenamesOutliveLaterCommandLines) {
  TempDir dir;
  FileDescriptor fd(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  RenameJournal journal(fd.get());
  ASSERT_EQ(journal.recordRename("LEV1.map", "LEV1.vok", {1, 2}), std::nullopt);
  ASSERT_EQ(journal.recordRename("a.map", "LEV1.map", {1, 3}), std::nullopt);
  journal.finish({journal.renames()[1]});
  const std::vector<JournalEntry> kept = {
      {"a.map", "LEV1.map", {1, 3}, false, {}, true, fileSystemIdentity(fd.get())}};
  EXPECT_EQ(parseJournal(dir.read(kJournalName)).renames, kept);
  ASSERT_EQ(journal.recordRename("newboard.vok", "newboard.map", {1, 4}), std::nullopt);
  journal.finish();
  EXPECT_EQ(parseJournal(dir.read(kJournalName)).renames, kept);
  for (const auto& [name, bytes] : dir.contents()) EXPECT_FALSE(name.starts_with(kNewFilePrefix)) << name;
}

}  // namespace
}  // namespace mb
