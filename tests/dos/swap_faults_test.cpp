// What the launch and the file services promise when the disk does not
// behave: the journal and the directory synced before the game starts, a
// journal record that cannot be written (a quota), a rename recorded and
// then refused, read-only files, modes kept under the usual umask, and the
// rename that never replaces a file. In-process, with the C library's
// fsync and write stood in for in this test program.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "browser/browser_support.h"
#include "catalogue/commands.h"
#include "console/failure.h"
#include "dos/host_files.h"
#include "dos/journal.h"
#include "support/run_tool.h"

namespace {

std::string pathOf(int fd) {
  char link[4096];
  const ssize_t got = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
  return got > 0 ? std::string(link, static_cast<std::size_t>(got)) : std::string();
}

bool isJournal(int fd) {
  const std::string path = pathOf(fd);
  return path.size() >= 20 && path.ends_with(std::string("/") + mb::kJournalName);
}

// One fsync as the browser made it: what it synced, the journal's bytes
// then, and whether the game had started by then.
struct Sync {
  std::string path;
  std::string journal;
  bool gameStarted;
};
bool recordSyncs = false;
std::vector<Sync> syncs;
std::string journalPath;
std::string gameLogPath;

// Set by a test: the journal write with this number (from 0) fails.
int failJournalWrite = -1;
int journalWrites = 0;

std::string readWhole(const std::string& path) {
  std::string bytes;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char block[4096];
  ssize_t got = 0;
  while ((got = read(fd, block, sizeof block)) > 0) bytes.append(block, static_cast<std::size_t>(got));
  close(fd);
  return bytes;
}

}  // namespace

extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static const Fsync real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
  if (recordSyncs)
    syncs.push_back({pathOf(fd), readWhole(journalPath), access(gameLogPath.c_str(), F_OK) == 0});
  return real(fd);
}

extern "C" ssize_t write(int fd, const void* bytes, size_t count) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static const Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
  if (failJournalWrite >= 0 && isJournal(fd) && journalWrites++ == failJournalWrite) {
    errno = EDQUOT;
    return -1;
  }
  return real(fd, bytes, count);
}

namespace mb::test {
namespace {

const std::vector<std::string> kCastleBatch = {
    "@ECHO OFF", "REN LEV1.map LEV1.vok",   "REN CASTLE.MAP LEV1.map",
    "PS /1",     "REN LEV1.map CASTLE.MAP", "REN LEV1.vok LEV1.map"};

// A game directory with a stand-in game that logs, outside it, which map
// it got.
class Launch : public ::testing::Test {
 protected:
  Launch() {
    run.dir.create("LEV1.map", "first level");
    run.dir.create("castle.map", "the castle");
    run.dir.create("PS", "#!/bin/sh\ncat LEV1.map >> '" + outside.file("game.log") + "'\n");
    chmod(run.dir.file("PS").c_str(), 0755);
    journalPath = run.dir.file(kJournalName);
    gameLogPath = outside.file("game.log");
  }
  ~Launch() override {
    recordSyncs = false;
    failJournalWrite = -1;
  }

  // P on CASTLE.MAP, as the key loop starts it.
  void playCastle() {
    run.state.currentPage = run.state.pageCount = 1;
    run.state.selectedSlot = "CASTLE.MAP  ";
    run.runUntilIdle(Next::launchMap);
  }
  std::string screenText() const {
    std::string text;
    for (int row = 1; row <= 25; ++row) text += run.screen.rowText(row) + "\n";
    return text;
  }

  BrowserRun run;
  TempDir outside;
};

TEST_F(Launch, JournalAndDirectoryAreSyncedAfterTheLastRecordBeforeTheGame) {
  recordSyncs = true;
  playCastle();
  recordSyncs = false;
  ASSERT_EQ(outside.read("game.log"), "the castle");
  // The last syncs before the game: the journal holding both renames of
  // the swap, then the directory.
  std::size_t last = syncs.size();
  for (std::size_t i = 0; i < syncs.size(); ++i) {
    if (!syncs[i].gameStarted) last = i;
  }
  ASSERT_GE(last, 1u) << syncs.size();
  ASSERT_LT(last, syncs.size());
  EXPECT_EQ(syncs[last - 1].path, journalPath);
  EXPECT_EQ(parseJournal(syncs[last - 1].journal).renames.size(), 2u) << syncs[last - 1].journal;
  EXPECT_EQ(syncs[last].path, std::filesystem::canonical(run.dir.path()).string());
  EXPECT_EQ(parseJournal(syncs[last].journal).renames.size(), 2u);
}

// A quota that refuses the second record: the map cannot take the first
// level's name, so the game does not start and the first rename goes back.
TEST_F(Launch, ARecordThatCannotBeWrittenStartsNoGameAndPutsTheFirstRenameBack) {
  journalWrites = 0;
  failJournalWrite = 2;  // the header, the first record, then this one
  playCastle();
  failJournalWrite = -1;
  EXPECT_FALSE(outside.exists("game.log"));
  const std::string text = screenText();
  EXPECT_NE(text.find("Disk full"), std::string::npos) << text;
  EXPECT_NE(text.find("Cannot play CASTLE.MAP: \"LEV1.map\" is not there, so the game was not started."),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Every name is as it was before P."), std::string::npos) << text;
  EXPECT_NE(text.find("Press any key to return to the map list"), std::string::npos) << text;
  auto files = run.dir.contents();
  files.erase("PS");
  std::string batch;
  for (const std::string& line : kCastleBatch) batch += line + "\r\n";
  EXPECT_EQ(files, (std::map<std::string, std::string>{
                       {"LEV1.map", "first level"}, {"castle.map", "the castle"}, {"psrunmap.bat", batch}}));
}

// A game that saves the map it was given by writing a new file over
// LEV1.map: the save goes back under the map's own name, and that is no
// rename left undone.
TEST_F(Launch, AGameThatSavesByReplacingTheFileGetsItsSaveUnderTheMapsName) {
  run.dir.create("PS", "#!/bin/sh\nprintf saved > new.tmp && mv new.tmp LEV1.map\n");
  playCastle();
  EXPECT_EQ(screenText().find("Not renamed back"), std::string::npos) << screenText();
  EXPECT_EQ(screenText().find("Press any key"), std::string::npos) << screenText();
  auto files = run.dir.contents();
  files.erase("PS");
  files.erase("psrunmap.bat");
  EXPECT_EQ(files,
            (std::map<std::string, std::string>{{"LEV1.map", "first level"}, {"castle.map", "saved"}}));
}

// A rename the journal recorded and the file system then refused (an
// immutable file) is marked failed in the journal: a start after a kill
// at that moment neither undoes it nor reports it.
TEST(RecordedRename, ThatFailsIsMarkedAndLeftAloneByTheNextStart) {
  BrowserRun run;
  TempDir outside;
  run.dir.create("a.map", "A");
  if (runTool({"chattr", "+i", run.dir.file("a.map")}) != 0) {
    GTEST_SKIP() << "chattr +i is refused here";
  }
  // The program copies the journal as it stands while the line runs.
  run.dir.create("snap", "#!/bin/sh\ncp .mapbrowser-renames '" + outside.file("journal") + "'\n");
  chmod(run.dir.file("snap").c_str(), 0755);
  run.dir.create("step.bat", "@REN a.map b.map\r\n@snap\r\n");
  runCommand(run.dos, "step");
  runTool({"chattr", "-i", run.dir.file("a.map")});
  const JournalContents journal = parseJournal(outside.read("journal"));
  ASSERT_EQ(journal.renames.size(), 1u) << outside.read("journal");
  EXPECT_TRUE(journal.renames[0].failed);
  EXPECT_EQ(journal.programs.size(), 1u);

  // Killed at that moment, with another file under the target name now.
  run.dir.create("b.map", "B");
  run.dir.create(kJournalName, outside.read("journal"));
  FileDescriptor fd(open(run.dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_EQ(undoJournalledRenames(fd.get()), std::vector<std::string>{});
  EXPECT_EQ(run.dir.read("a.map"), "A");
  EXPECT_EQ(run.dir.read("b.map"), "B");
}

/*** the browser's own files ***/

struct ModeCase {
  const char* name;
  bool listing;  // dirlist.vok through DIR, else psrunmap.bat
};

class RewrittenFile : public ::testing::TestWithParam<ModeCase> {
 protected:
  void rewrite() {
    if (GetParam().listing) {
      runCommand(run.dos, "dir /b *.map>dirlist.vok");
    } else {
      writeLines(run.dos, "psrunmap.bat", {"@ECHO OFF"});
    }
  }
  std::string file() const { return GetParam().listing ? "dirlist.vok" : "psrunmap.bat"; }
  BrowserRun run;
};

// 0664 under the usual umask of 022 stays 0664: the umask would make it 0644.
TEST_P(RewrittenFile, KeepsItsModeUnderTheUsualUmask) {
  const mode_t previous = umask(022);
  run.dir.create("a.map", "A");
  run.dir.create(file(), "old");
  ASSERT_EQ(chmod(run.dir.file(file()).c_str(), 0664), 0);
  rewrite();
  umask(previous);
  struct stat info {};
  ASSERT_EQ(stat(run.dir.file(file()).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0664u);
  EXPECT_NE(run.dir.read(file()), "old");
}

// DOS does not write a read-only file: nothing is written or renamed.
TEST_P(RewrittenFile, ReadOnlyIsAnAccessErrorAndKeepsItsBytes) {
  run.dir.create("a.map", "A");
  run.dir.create(file(), "old");
  ASSERT_EQ(chmod(run.dir.file(file()).c_str(), 0444), 0);
  const auto before = run.dir.contents();
  try {
    rewrite();
    FAIL() << "written";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.text(), "Path/File access error");
  }
  EXPECT_EQ(run.dir.contents(), before);
}

INSTANTIATE_TEST_SUITE_P(BrowserFiles, RewrittenFile,
                         ::testing::Values(ModeCase{"Batch", false}, ModeCase{"Listing", true}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// The rename itself, not only the checks before it, refuses a taken name.
TEST(RenameWithoutReplacing, ReturnsEexistForATakenNameAndMovesNothing) {
  TempDir dir;
  dir.create("from", "moving");
  dir.create("file", "taken");
  std::filesystem::create_directory(dir.file("folder"));
  ASSERT_EQ(symlink("nowhere", dir.file("link").c_str()), 0);
  FileDescriptor fd(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const auto before = dir.contents();
  for (const char* taken : {"file", "folder", "link"}) {
    EXPECT_EQ(renameWithoutReplacing(fd.get(), "from", taken).value_or(DosError{}).code, EEXIST) << taken;
  }
  EXPECT_EQ(dir.contents(), before);
  EXPECT_EQ(renameWithoutReplacing(fd.get(), "from", "free"), std::nullopt);
  EXPECT_EQ(dir.read("free"), "moving");
  EXPECT_EQ(renameWithoutReplacing(fd.get(), "from", "again").value_or(DosError{}).code, ENOENT);
}

}  // namespace
}  // namespace mb::test
