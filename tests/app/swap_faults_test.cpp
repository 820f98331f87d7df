// What the launch and the file services promise when the disk does not
// behave: every record on the disk before its rename or its game, the
// batch file and the rewritten journal before they take their names, a
// journal record that cannot be written (a quota), a rename recorded and
// then refused, read-only files, modes kept under the usual umask, and the
// rename that never replaces a file. In-process, with the C library's
// fsync, write and renames stood in for in this test program.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "browser/browser_support.h"
#include "catalogue/commands.h"
#include "console/failure.h"
#include "console/text.h"
#include "safekeeping/host_files.h"
#include "safekeeping/journal.h"
#include "safekeeping/processes.h"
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
// Set by a test: once the game has started, the disk is read-only (a
// remount, a write-protect): journal writes and renames fail with EROFS.
bool readOnlyOnceTheGameRuns = false;

// The writes and syncs made on the game directory's files and on the
// directory itself, as "write journal", "fsync the directory", ... while
// gameDirectory is set; the one numbered failStep (from 0) fails with
// stepError, and when the fault lasts (a full disk) every one after it.
std::string gameDirectory;
std::vector<std::string> steps;
int failStep = -1;
int stepError = 0;
bool faultLasts = false;

std::string stepOf(const char* call, int fd) {
  const std::string path = pathOf(fd);
  if (gameDirectory.empty() || (path != gameDirectory && !path.starts_with(gameDirectory + "/"))) return "";
  if (path == gameDirectory) return std::string(call) + " the directory";
  const std::string name = path.substr(gameDirectory.size() + 1);
  if (name == mb::kJournalName) return std::string(call) + " journal";
  if (name.starts_with(mb::kNewFilePrefix)) return std::string(call) + " a new file";
  return std::string(call) + " " + name;
}

// Whether this call is the one to fail; counts it.
bool failsHere(const char* call, int fd) {
  const std::string name = stepOf(call, fd);
  if (name.empty() || access(gameLogPath.c_str(), F_OK) == 0) return false;
  steps.push_back(name);
  const int step = static_cast<int>(steps.size()) - 1;
  if (failStep < 0 || step < failStep || (step > failStep && !faultLasts)) return false;
  errno = stepError;
  return true;
}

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

// What a power loss at that moment would find of the journal: its bytes
// at its last sync, when its name had been synced too.
std::string durableJournal;
std::uint64_t durableJournalInode = 0;
std::uint64_t durableNameInode = 0;
std::vector<std::string> syncedPaths;

std::uint64_t journalInode() {
  struct stat info {};
  return stat(journalPath.c_str(), &info) == 0 ? info.st_ino : 0;
}

// A rename as the browser made it: what the disk held of the journal then
// (for a game file's), or whether the file was synced (for a new file
// taking its name).
struct Rename {
  std::string from, to;
  std::string durable;
  bool synced;
};
std::vector<Rename> renames;

}  // namespace

extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static const Fsync real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
  if (failsHere("fsync", fd)) return -1;
  const int result = real(fd);
  if (recordSyncs) {
    const std::string path = pathOf(fd);
    syncs.push_back({path, readWhole(journalPath), access(gameLogPath.c_str(), F_OK) == 0});
    syncedPaths.push_back(path);
    if (path == journalPath) {
      durableJournal = readWhole(journalPath);
      durableJournalInode = journalInode();
    } else if (journalPath.starts_with(path + "/")) {
      durableNameInode = journalInode();
    }
  }
  return result;
}

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  using Renameat2 = int (*)(int, const char*, int, const char*, unsigned);
  static const Renameat2 real = reinterpret_cast<Renameat2>(dlsym(RTLD_NEXT, "renameat2"));
  if (readOnlyOnceTheGameRuns && access(gameLogPath.c_str(), F_OK) == 0) {
    errno = EROFS;
    return -1;
  }
  if (recordSyncs) {
    const bool named = durableJournalInode != 0 && durableJournalInode == durableNameInode;
    renames.push_back({from, to, named ? durableJournal : std::string(), false});
  }
  return real(fromDir, from, toDir, to, flags);
}

extern "C" int renameat(int fromDir, const char* from, int toDir, const char* to) {
  using Renameat = int (*)(int, const char*, int, const char*);
  static const Renameat real = reinterpret_cast<Renameat>(dlsym(RTLD_NEXT, "renameat"));
  // Only the game directory's: the state folder's record of the game is no
  // step of the swap.
  if (recordSyncs && journalPath.starts_with(pathOf(fromDir) + "/")) {
    const std::string path = pathOf(fromDir) + "/" + from;
    renames.push_back(
        {from, to, "", std::find(syncedPaths.begin(), syncedPaths.end(), path) != syncedPaths.end()});
  }
  return real(fromDir, from, toDir, to);
}

extern "C" ssize_t write(int fd, const void* bytes, size_t count) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static const Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
  if (failsHere("write", fd)) return -1;
  if (failJournalWrite >= 0 && isJournal(fd) && journalWrites++ == failJournalWrite) {
    errno = EDQUOT;
    return -1;
  }
  if (readOnlyOnceTheGameRuns && isJournal(fd) && access(gameLogPath.c_str(), F_OK) == 0) {
    errno = EROFS;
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
    readOnlyOnceTheGameRuns = false;
    syncs.clear();
    syncedPaths.clear();
    renames.clear();
    durableJournal.clear();
    durableJournalInode = durableNameInode = 0;
  }

  // P on CASTLE.MAP, as the key loop starts it.
  void playCastle() {
    run.state.currentPage = run.state.pageCount = 1;
    run.state.selectedSlot = "CASTLE.MAP  ";
    run.runUntilIdle(Next::launchMap);
  }
  // The directory's files but the game and the batch file.
  std::map<std::string, std::string> mapFiles() const {
    auto files = run.dir.contents();
    files.erase("PS");
    files.erase("psrunmap.bat");
    return files;
  }
  std::string screenText() const {
    std::string text;
    for (int row = 1; row <= 25; ++row) text += run.screen.rowText(row) + "\n";
    return text;
  }

  BrowserRun run;
  TempDir outside;
};

// A power loss at any instant finds each rename's record, and the game's,
// on the disk (the journal's bytes and its name) before the step it
// describes.
TEST_F(Launch, EveryRecordIsOnTheDiskBeforeItsRenameOrItsGame) {
  recordSyncs = true;
  playCastle();
  recordSyncs = false;
  ASSERT_EQ(outside.read("game.log"), "the castle");
  std::vector<std::pair<std::string, std::string>> gameRenames;
  for (const Rename& rename : renames) {
    if (rename.from.starts_with(kNewFilePrefix)) continue;
    gameRenames.emplace_back(rename.from, rename.to);
    const std::vector<JournalEntry> durable = parseJournal(rename.durable).renames;
    EXPECT_TRUE(!durable.empty() && durable.back().fromHost == rename.from &&
                durable.back().toHost == rename.to)
        << rename.from << " to " << rename.to << ":\n"
        << rename.durable;
  }
  EXPECT_EQ(gameRenames, (std::vector<std::pair<std::string, std::string>>{{"LEV1.map", "LEV1.vok"},
                                                                           {"castle.map", "LEV1.map"},
                                                                           {"LEV1.map", "castle.map"},
                                                                           {"LEV1.vok", "LEV1.map"}}));
  // The last sync of the journal before the game holds the game's record.
  std::string beforeTheGame;
  for (const Sync& sync : syncs) {
    if (!sync.gameStarted && sync.path == journalPath) beforeTheGame = sync.journal;
  }
  EXPECT_EQ(parseJournal(beforeTheGame).programs.size(), 1u) << beforeTheGame;
  EXPECT_EQ(parseJournal(beforeTheGame).renames.size(), 2u) << beforeTheGame;
}

// A game that takes its map's name: the journal is written anew with the
// renames kept. That file, like the batch file, is on the disk before it
// takes its name.
TEST_F(Launch, TheBatchFileAndTheRewrittenJournalAreSyncedBeforeTheyTakeTheirNames) {
  run.dir.create("PS", "#!/bin/sh\nprintf mine > castle.map\n");
  recordSyncs = true;
  playCastle();
  recordSyncs = false;
  std::vector<std::string> named;
  for (const Rename& rename : renames) {
    if (!rename.from.starts_with(kNewFilePrefix)) continue;
    named.push_back(rename.to);
    EXPECT_TRUE(rename.synced) << rename.to;
  }
  EXPECT_EQ(named, (std::vector<std::string>{"psrunmap.bat", kJournalName}));
  EXPECT_EQ(parseJournal(run.dir.read(kJournalName)).renames.size(), 2u);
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

// A fault at each write and sync from P to the game's start, in the order
// they are made: the game never starts, the screen says why, every name is
// as it was before P with no journal left, the child the game was to run
// in has ended, and the next start finds nothing to put back.
struct StepFault {
  const char* name;
  const char* step;  // as stepOf names it
  int error;
  const char* reason;  // DOS's words for it
  const char* said;    // the line after it; none where the browser's own
                       // file failed, which DOS-style ends the browser
  bool lasts = false;  // a full disk stays full
};

const char* const kNotThere =
    "Cannot play CASTLE.MAP: \"LEV1.map\" is not there, so the game was not started.";
const char* const kNotThatMap =
    "Cannot play CASTLE.MAP: \"LEV1.map\" is not that map, so the game was not started.";
const char* const kNotRecorded = "Cannot play CASTLE.MAP: the game's start could not be recorded.";

const StepFault kStepFaults[] = {
    {"BatchWrite", "write a new file", ENOSPC, "Disk full", "", true},
    {"BatchSync", "fsync a new file", EIO, "Disk-media error", ""},
    {"JournalHeader", "write journal", EDQUOT, "Disk full", kNotThatMap, true},
    {"FirstRecord", "write journal", EACCES, "Path/File access error", kNotThatMap},
    {"FirstRecordSync", "fsync journal", EIO, "Disk-media error", kNotThatMap},
    {"JournalName", "fsync the directory", EIO, "Disk-media error", kNotThatMap},
    {"SecondRecord", "write journal", ENOSPC, "Disk full", kNotThere, true},
    {"SecondRecordSync", "fsync journal", EDQUOT, "Disk full", kNotThere},
    {"GameRecord", "write journal", ENOSPC, "Disk full", kNotRecorded, true},
    {"GameRecordSync", "fsync journal", EIO, "Disk-media error", kNotRecorded},
};

// A freeze fails the row instead of hanging the suite: what the browser
// started is ended, which frees a browser waiting on it.
class FreezeGuard {
 public:
  FreezeGuard()
      : thread_([this] {
          std::unique_lock lock(mutex_);
          if (ended_.wait_for(lock, std::chrono::seconds(20), [this] { return done_; })) return;
          froze_ = true;
          for (const std::int64_t pid : descendantsOf(getpid())) kill(static_cast<pid_t>(pid), SIGKILL);
        }) {}
  ~FreezeGuard() { stop(); }
  // Whether it had to end them.
  bool stop() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    ended_.notify_one();
    if (thread_.joinable()) thread_.join();
    return froze_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  bool froze_ = false;
  std::thread thread_;
};

class FaultBeforeTheGame : public Launch, public ::testing::WithParamInterface<StepFault> {
 protected:
  FaultBeforeTheGame() { gameDirectory = run.dir.path(); }
  ~FaultBeforeTheGame() override {
    gameDirectory.clear();
    steps.clear();
    failStep = -1;
    faultLasts = false;
  }
};

// The table holds every write and sync there is, in their order.
TEST_F(FaultBeforeTheGame, TheTableHoldsEveryWriteAndSyncBeforeTheGame) {
  playCastle();
  ASSERT_EQ(outside.read("game.log"), "the castle");
  std::vector<std::string> listed;
  for (const StepFault& fault : kStepFaults) listed.emplace_back(fault.step);
  EXPECT_EQ(steps, listed);
}

TEST_P(FaultBeforeTheGame, StartsNoGameSaysWhyAndPutsEveryNameBack) {
  const StepFault& fault = GetParam();
  const auto before = mapFiles();
  failStep = static_cast<int>(std::find_if(std::begin(kStepFaults), std::end(kStepFaults),
                                           [&](const StepFault& f) { return f.name == fault.name; }) -
                              std::begin(kStepFaults));
  stepError = fault.error;
  faultLasts = fault.lasts;
  FreezeGuard guard;
  run.state.currentPage = run.state.pageCount = 1;
  run.state.selectedSlot = "CASTLE.MAP  ";
  std::string ended;
  try {
    runScreensUnderTest(run.context, Next::launchMap);
  } catch (const ScriptExhausted&) {
    ended = "waits for a key";
  } catch (const Failure& failure) {
    ended = failure.text();
  }
  EXPECT_FALSE(guard.stop()) << "froze";
  failStep = -1;
  EXPECT_FALSE(outside.exists("game.log"));
  const std::string text = screenText();
  if (*fault.said == 0) {
    EXPECT_EQ(ended, fault.reason);
  } else {
    EXPECT_EQ(ended, "waits for a key");
    EXPECT_EQ(withoutTrailingBlanks(run.screen.rowText(1)), fault.reason) << text;
    EXPECT_NE(text.find(fault.said), std::string::npos) << text;
    EXPECT_NE(text.find("Every name is as it was before P."), std::string::npos) << text;
    EXPECT_NE(text.find("Press any key to return to the map list"), std::string::npos) << text;
  }
  EXPECT_EQ(mapFiles(), before);
  EXPECT_FALSE(run.dir.exists(kJournalName));
  EXPECT_EQ(descendantsOf(getpid()), std::vector<std::int64_t>{});

  // The page again, with nothing to tell.
  run.runUntilIdle(Next::scanMaps);
  EXPECT_NE(screenText().find("Maps found: 2"), std::string::npos) << screenText();
  FileDescriptor fd(open(run.dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_EQ(undoJournalledRenames(fd.get()).left.lines, std::vector<std::string>{});
  auto after = mapFiles();
  after.erase("dirlist.vok");
  EXPECT_EQ(after, before);
}

// The first level played as it is records only the game, and another
// journal that took the name meanwhile (another browser's, through another
// view of the directory) keeps it from the disk: no game, that journal
// left as it is.
TEST_F(Launch, AJournalInTheWayOfTheGamesRecordStartsNoGame) {
  run.state.currentPage = run.state.pageCount = 1;
  run.state.selectedSlot = "LEV1.MAP    ";
  run.dir.create(kJournalName, "another browser's\n");
  FreezeGuard guard;
  run.runUntilIdle(Next::launchMap);
  EXPECT_FALSE(guard.stop()) << "froze";
  EXPECT_FALSE(outside.exists("game.log"));
  const std::string text = screenText();
  EXPECT_TRUE(text.starts_with("Another rename journal (.mapbrowser-renames) is in the way")) << text;
  EXPECT_NE(text.find("PS was not started: the rename journal could not record its start."),
            std::string::npos)
      << text;
  EXPECT_EQ(run.dir.read(kJournalName), "another browser's\n");
  EXPECT_EQ(descendantsOf(getpid()), std::vector<std::int64_t>{});
}

INSTANTIATE_TEST_SUITE_P(Steps, FaultBeforeTheGame, ::testing::ValuesIn(kStepFaults),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// A game that saves the map it was given by writing a new file over
// LEV1.map: the save goes back under the map's own name, and that is no
// rename left undone.
TEST_F(Launch, AGameThatSavesByReplacingTheFileGetsItsSaveUnderTheMapsName) {
  run.dir.create("PS", "#!/bin/sh\nprintf saved > new.tmp && mv new.tmp LEV1.map\n");
  playCastle();
  EXPECT_EQ(screenText().find("Not renamed back"), std::string::npos) << screenText();
  EXPECT_EQ(screenText().find("Press any key"), std::string::npos) << screenText();
  EXPECT_EQ(mapFiles(),
            (std::map<std::string, std::string>{{"LEV1.map", "first level"}, {"castle.map", "saved"}}));
}

// The record made after the game tells the map by bytes that are on the
// disk: a power cut cannot take back a save it was made of.
TEST_F(Launch, TheRecordAfterTheGameIsOfBytesOnTheDisk) {
  run.dir.create(
      "PS", "#!/bin/sh\nprintf ' saved' >> LEV1.map\ncat LEV1.map >> '" + outside.file("game.log") + "'\n");
  recordSyncs = true;
  playCastle();
  recordSyncs = false;
  const auto mapSynced = std::find_if(syncs.begin(), syncs.end(), [](const Sync& sync) {
    return sync.gameStarted && sync.path.ends_with("/LEV1.map");
  });
  ASSERT_NE(mapSynced, syncs.end());
  // Before the swap back's record was written.
  EXPECT_EQ(parseJournal(mapSynced->journal).renames.size(), 2u) << mapSynced->journal;
  const auto swapBack = std::find_if(renames.begin(), renames.end(), [](const Rename& rename) {
    return rename.from == "LEV1.map" && rename.to == "castle.map";
  });
  ASSERT_NE(swapBack, renames.end());
  const std::vector<JournalEntry> durable = parseJournal(swapBack->durable).renames;
  ASSERT_EQ(durable.size(), 3u) << swapBack->durable;
  const std::string saved = "the castle saved";
  EXPECT_EQ(durable.back().content, (FileContent{saved.size(), fingerprintOf(saved, FingerprintKind::lanes),
                                                 FingerprintKind::lanes}));
  EXPECT_EQ(run.dir.read("castle.map"), saved);
}

// A map that is a link to a link to LEV1.vok (a swap left unfinished) is
// the first level: played as it is, nothing renamed, never refused as a
// LEV1.vok in the way.
TEST_F(Launch, ALinkToALinkToLev1VokIsTheFirstLevel) {
  std::filesystem::remove(run.dir.file("castle.map"));
  run.dir.create("LEV1.vok", "an old first level");
  std::filesystem::create_symlink("hop", run.dir.file("castle.map"));
  std::filesystem::create_symlink("LEV1.vok", run.dir.file("hop"));
  const auto before = mapFiles();
  playCastle();
  EXPECT_EQ(outside.read("game.log"), "first level") << screenText();
  EXPECT_EQ(mapFiles(), before);
}

// The disk made read-only during the game: the swap back says why, in
// DOS's words with the reason, nothing is lost, and once the disk may be
// written again the next start puts every name back.
TEST_F(Launch, ADiskMadeReadOnlyDuringTheGameIsSaidAndTheNextStartPutsTheNamesBack) {
  readOnlyOnceTheGameRuns = true;
  playCastle();
  readOnlyOnceTheGameRuns = false;
  ASSERT_EQ(outside.read("game.log"), "the castle");
  const std::string text = screenText();
  EXPECT_TRUE(text.starts_with("Permission denied (read-only file system) ")) << text;
  EXPECT_NE(text.find("These are left as they are; the next start puts them back if it can."),
            std::string::npos)
      << text;
  EXPECT_EQ(run.dir.read("LEV1.map"), "the castle");
  EXPECT_EQ(run.dir.read("LEV1.vok"), "first level");
  ASSERT_TRUE(run.dir.exists(kJournalName));

  FileDescriptor fd(open(run.dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_EQ(undoJournalledRenames(fd.get()).left.lines, std::vector<std::string>{});
  EXPECT_EQ(mapFiles(),
            (std::map<std::string, std::string>{{"LEV1.map", "first level"}, {"castle.map", "the castle"}}));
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
  EXPECT_EQ(undoJournalledRenames(fd.get()).left.lines, std::vector<std::string>{});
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
