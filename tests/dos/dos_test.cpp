#include "dos/dos.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <iterator>
#include <set>

#include "console/failure.h"
#include "support/dos_steps.h"
#include "support/rows.h"
#include "support/scoped_signal.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace mb {
namespace {

using test::runCommand;
using test::writeLines;

using Contents = std::map<std::string, std::string>;

// The two RENs after the game undo the two before it in reverse order: LEV1.map must be vacated
// before LEV1.vok can return to it. The lines carry no condition, so the undoing RENs run even
// when an earlier line failed.
std::vector<std::string> launchBatch(const std::string& map) {
  // One line of the batch file a line.
  // clang-format off
  return {
      "@ECHO OFF",
      "REN LEV1.map LEV1.vok",
      "REN " + map + " LEV1.map",
      "PS /1",
      "REN LEV1.map " + map,
      "REN LEV1.vok LEV1.map",
  };
  // clang-format on
}

// Gives each test an empty game directory, a screen on a scripted host and an interpreter working
// in that directory.
class DosTest : public ::testing::Test {
 protected:
  DosTest() { setenv("MB_FAKE_GAME_RECORD", recordPath().c_str(), 1); }
  ~DosTest() override {
    unsetenv("MB_FAKE_GAME_RECORD");
    unsetenv("MB_FAKE_GAME_ACT");
  }

  // Kept outside the game directory, or the record itself would turn up as an unexpected file when
  // contents are compared.
  std::string recordPath() const { return outside.file("record"); }
  std::string record() const { return outside.read("record"); }

  void installGame(const std::string& name) const {
    std::filesystem::copy_file(FAKE_GAME_PATH, dir.file(name));
    chmod(dir.file(name).c_str(), 0755);
  }

  std::string screenText() const {
    std::string text;
    for (int row = 1; row <= Screen::kRows; ++row) text += screen.rowText(row) + "\n";
    return text;
  }
  bool shows(const std::string& text) const { return screenText().find(text) != std::string::npos; }

  // The batch is written and called in different letter cases, so each launch also relies on
  // lookup that ignores case.
  void launch(const std::string& map) {
    writeLines(dos, "psrunmap.bat", launchBatch(map));
    runCommand(dos, "PSRUNMAP.bat");
  }

  // Plays the map through the launch batch; afterwards every name is back:
  // the directory is as before but for the batch itself and what the game
  // made.
  void launchAndExpectNamesBack(const std::string& map, const Contents& madeByGame = {}) {
    const Contents before = dir.contents();
    launch(map);
    Contents expected = before;
    // The batch's bytes are read back rather than spelled out, since only the names and the other
    // files matter here.
    expected["psrunmap.bat"] = dir.read("psrunmap.bat");
    for (const auto& [name, bytes] : madeByGame) expected[name] = bytes;
    EXPECT_EQ(dir.contents(), expected) << "after playing " << map;
  }

  // Members are built in this order: the screen needs the host, and the interpreter needs both the
  // screen and the directory's path.
  test::TempDir dir;
  test::TempDir outside;
  test::ScriptedHost host;
  Screen screen{host};
  Dos dos{screen, dir.path()};
};

// The parameter is the first level's name as the host spells it, which must come back with the
// same capitals.
class SwapRoundTrip : public DosTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(SwapRoundTrip, LongNamedMapPlaysAsFirstLevelAndEveryNameComesBack) {
  dir.create(GetParam(), "first level");
  dir.create("Dungeon Level One.map", "the dungeon");
  dir.create("castle.map", "the castle");
  dir.create("notes.mapx", "not a map");
  dir.create("newboard.map", "scratch");
  installGame("PS");

  // Renaming the scratch map to .vok keeps it out of the *.map listing that follows.
  runCommand(dos, "REN newboard.map newboard.vok");
  runCommand(dos, "dir /b *.map>dirlist.vok");
  // The long name appears under its 8.3 alias, the lower-case name in capitals, and notes.mapx is
  // not matched by *.map.
  EXPECT_EQ(dir.read("dirlist.vok"), "CASTLE.MAP\r\nDUNGEO~1.MAP\r\nLEV1.MAP\r\n");
  const Contents before = dir.contents();

  launch("DUNGEO~1.MAP");

  // The record holds one argument a line, then "--", then the bytes found under LEV1.map: the game
  // saw the dungeon in the first level's place.
  EXPECT_EQ(record(), "/1\n--\nthe dungeon");
  // One program was started, so the terminal was handed over once and taken back once.
  EXPECT_EQ(host.suspends, 1);
  EXPECT_EQ(host.resumes, 1);
  Contents expected = before;
  expected["psrunmap.bat"] =
      "@ECHO OFF\r\nREN LEV1.map LEV1.vok\r\nREN DUNGEO~1.MAP LEV1.map\r\nPS /1\r\n"
      "REN LEV1.map DUNGEO~1.MAP\r\nREN LEV1.vok LEV1.map\r\n";
  EXPECT_EQ(dir.contents(), expected);
  EXPECT_FALSE(shows("Duplicate")) << screenText();

  // The same map again, and the first level itself, still round-trip.
  launch("DUNGEO~1.MAP");
  // Here the first REN already moves the chosen map to LEV1.vok, so the two middle RENs find
  // nothing to move and the last one alone restores it.
  launch("LEV1.MAP");
  expected["psrunmap.bat"] =
      "@ECHO OFF\r\nREN LEV1.map LEV1.vok\r\nREN LEV1.MAP LEV1.map\r\nPS /1\r\n"
      "REN LEV1.map LEV1.MAP\r\nREN LEV1.vok LEV1.map\r\n";
  EXPECT_EQ(dir.contents(), expected);

  runCommand(dos, "del dirlist.vok");
  runCommand(dos, "REN newboard.vok newboard.map");
  EXPECT_EQ(dir.read("newboard.map"), "scratch");
  EXPECT_FALSE(dir.exists("dirlist.vok"));
}

INSTANTIATE_TEST_SUITE_P(FirstLevelSpellings, SwapRoundTrip, ::testing::Values("LEV1.MAP", "lev1.map"),
                         [](const auto& caseInfo) {
                           // A test name may not contain a dot, so the file name cannot serve as
                           // the label itself.
                           return caseInfo.param == "LEV1.MAP" ? "Capitals" : "LowerCase";
                         });

// With LEV1.vok already there, the first REN is refused. LEV1.map therefore stays taken, the
// second REN is refused too, and the game plays the real first level. Both closing RENs then meet
// taken names as well, so all four leave the files alone.
TEST_F(DosTest, LeftOverVokIsNeverReplaced) {
  dir.create("lev1.map", "first level");
  dir.create("LEV1.vok", "left over");
  dir.create("castle.map", "the castle");
  installGame("PS");

  launchAndExpectNamesBack("CASTLE.MAP");

  EXPECT_EQ(record(), "/1\n--\nfirst level");
  EXPECT_TRUE(shows("Duplicate file name or file not found"));
}

TEST_F(DosTest, CrashingGameStillGetsItsRenamesUndone) {
  dir.create("LEV1.map", "first level");
  dir.create("castle.map", "the castle");
  installGame("PS");
  setenv("MB_FAKE_GAME_ACT", "crash", 1);

  launchAndExpectNamesBack("CASTLE.MAP");

  EXPECT_EQ(record(), "/1\n--\nthe castle");
}

// A game started through its own batch file (PS.BAT) returns to the
// launcher's batch, whose last lines give the names back.
TEST_F(DosTest, GameStartedThroughABatchStillGetsTheNamesBack) {
  dir.create("LEV1.map", "first level");
  dir.create("Dungeon Level One.map", "the dungeon");
  installGame("game");
  dir.create("ps.bat", "@game /1\r\n");
  // This batch calls itself without end, so only a limit on nesting can stop it.
  dir.create("loop.bat", "@loop\r\n");

  launchAndExpectNamesBack("DUNGEO~1.MAP");

  EXPECT_EQ(record(), "/1\n--\nthe dungeon");

  screen.clear();
  runCommand(dos, "loop");
  EXPECT_TRUE(shows("Batch files nested too deeply")) << screenText();
}

// A file the game makes while the played map is away must not take the
// map's alias, or the map could not get its name back.
TEST_F(DosTest, NewFileFromTheGameLeavesThePlayedMapsAliasAlone) {
  dir.create("LEV1.map", "first level");
  dir.create("Dungeon Level One.map", "the dungeon");
  installGame("PS");
  // Listing first gives the long name its alias DUNGEO~1.MAP before the game runs.
  runCommand(dos, "dir /b *.map>dirlist.vok");
  setenv("MB_FAKE_GAME_ACT", "save", 1);

  // The saved name would shorten to the same DUNGEO~1.MAP. If it took that alias, the batch's "REN
  // LEV1.map DUNGEO~1.MAP" would meet a taken name and the played map would stay under LEV1.map.
  launchAndExpectNamesBack("DUNGEO~1.MAP", {{"dungeon level two.map", "saved"}});

  runCommand(dos, "dir /b *.map>dirlist.vok");
  EXPECT_EQ(dir.read("dirlist.vok"), "DUNGEO~1.MAP\r\nDUNGEO~2.MAP\r\nLEV1.MAP\r\n");
}

// Signal handlers change these counters while ordinary code may be reading them, hence the
// atomics.
std::atomic<int> hangupsSeen{0};
std::atomic<int> terminationsSeen{0};
// Set when a signal arrives while the batch still has LEV1.map swapped out.
char gSwappedOutPath[4096];
std::atomic<int> seenMidBatch{0};
// Runs inside a signal handler, so it keeps to access() and a fixed character array; building a
// std::string there could allocate memory in the middle of another allocation. LEV1.vok exists
// exactly from the batch's first REN to its last, which makes it the sign of an unfinished batch.
void noteIfMidBatch() {
  if (access(gSwappedOutPath, F_OK) == 0) ++seenMidBatch;
}

TEST_F(DosTest, SignalsDuringTheGameWaitForTheBatchToFinish) {
  dir.create("LEV1.map", "first level");
  dir.create("castle.map", "the castle");
  installGame("PS");
  setenv("MB_FAKE_GAME_ACT", "signal-browser", 1);
  const std::string swappedOut = dir.file("LEV1.vok");
  // Strictly less, because the terminating NUL needs a byte of its own.
  ASSERT_LT(swappedOut.size(), sizeof gSwappedOutPath);
  std::copy(swappedOut.begin(), swappedOut.end(), gSwappedOutPath);
  gSwappedOutPath[swappedOut.size()] = '\0';
  seenMidBatch = 0;
  int hangupsAfter = 0;
  int terminationsAfter = 0;
  {
    // The terminal's handlers only record, as these do.
    const test::ScopedSignal hangup(SIGHUP, [](int) {
      ++hangupsSeen;
      noteIfMidBatch();
    });
    const test::ScopedSignal termination(SIGTERM, [](int) {
      ++terminationsSeen;
      noteIfMidBatch();
    });
    launchAndExpectNamesBack("CASTLE.MAP");
    // Read while the recording handlers are still installed, so a count of one means the signal
    // had arrived by the time the batch returned.
    hangupsAfter = hangupsSeen;
    terminationsAfter = terminationsSeen;
  }

  // Still alive after SIGINT and SIGQUIT; SIGHUP and SIGTERM delivered only now.
  EXPECT_EQ(hangupsAfter, 1);
  EXPECT_EQ(terminationsAfter, 1);
  // Zero means both handlers ran only after the last REN had moved LEV1.vok away.
  EXPECT_EQ(seenMidBatch, 0);
  struct sigaction now {};
  // Passing no new action only reads the present one: whatever was done to SIGINT for the game's
  // sake must be undone afterwards.
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST_F(DosTest, GameStartsWithoutArgumentsAndWithDefaultSignals) {
  dir.create("LEV1.map", "first level");
  installGame("PS");
  setenv("MB_FAKE_GAME_ACT", "report-signals", 1);
  {
    // As the terminal leaves things: handlers installed, a broken pipe ignored.
    const test::ScopedSignal brokenPipe(SIGPIPE, SIG_IGN);
    const test::ScopedSignal resize(SIGWINCH, SIG_IGN);
    runCommand(dos, "PS");
  }
  // With no arguments the record begins directly with the "--" separator.
  EXPECT_EQ(record(), "--\nfirst level\n--\nsignals clean");
}

TEST_F(DosTest, RenameDeleteAndListingFailuresChangeNothing) {
  dir.create("a.map", "A");
  dir.create("b.map", "B");
  dir.create(".hidden.map", "not for DOS");
  // A player's batch whose REN names one file: its words end there.
  dir.create("PS.BAT", "@REN a.map\r\n");
  const Contents before = dir.contents();

  // No program is called PS here, so the word finds PS.BAT.
  runCommand(dos, "PS");
  EXPECT_TRUE(shows("Required parameter missing")) << screenText();
  // B.MAP is already held by b.map, as names are compared without regard to case.
  runCommand(dos, "REN a.map B.MAP");
  EXPECT_TRUE(shows("Duplicate file name or file not found"));
  runCommand(dos, "REN a.map c.map d.map");
  EXPECT_TRUE(shows("Too many parameters - d.map")) << screenText();
  runCommand(dos, "REN missing.map c.map");
  runCommand(dos, "DEL missing.map");
  // The search minds letter case, so the text "Duplicate file name or file not found" from an
  // earlier REN does not satisfy it.
  EXPECT_TRUE(shows("File not found"));
  EXPECT_EQ(dir.contents(), before);

  // Clears the earlier "File not found", which would otherwise satisfy the check below.
  screen.clear();
  runCommand(dos, "dir /b *.xyz > list.vok");
  // The redirection makes its file though nothing is listed: empty, not missing.
  ASSERT_TRUE(dir.exists("list.vok"));
  EXPECT_EQ(dir.read("list.vok"), "");
  // The message goes to the screen even though the output is redirected, which is why list.vok
  // stays empty.
  EXPECT_TRUE(shows("File not found"));
  runCommand(dos, "DIR /B *.MAP");
  // Row 1 still holds "File not found", so the listing begins on row 2, and a blank row 4 proves
  // that .hidden.map was left out.
  EXPECT_EQ(screen.rowText(2), test::padded("A.MAP"));
  EXPECT_EQ(screen.rowText(3), test::padded("B.MAP"));
  EXPECT_EQ(screen.rowText(4).find_first_not_of(' '), std::string::npos) << "a dot-name listed";
  // "*." is the names without an extension only.
  dir.create("readme", "R");
  runCommand(dos, "dir /b *.>list.vok");
  EXPECT_EQ(dir.read("list.vok"), "README\r\n");
}

// Commands and programs are looked up in the game directory only, never on
// PATH, and a batch file's lines run one by one.
TEST_F(DosTest, CommandsAndProgramsAreLookedUpHereOnly) {
  // Describes one command line run in a fresh directory. Fields left at their defaults still
  // count: suspends of 0 asserts that nothing was started.
  struct Case {
    const char* label;
    Contents files;
    const char* game = nullptr;  // the native stand-in, installed under this name
    const char* line;
    std::vector<std::string> rows{};  // the screen's first rows after it
    int suspends = 0;                 // programs started
    const char* record = nullptr;     // what the stand-in was started with
  };
  // In the run.bat case each line is echoed before its output, giving "echo first" and then
  // "first". The empty line shows nothing, and "ECHO OFF" is itself still echoed before it takes
  // effect, so the last line leaves only "last". A closing "" in rows checks that nothing follows.
  const Case cases[] = {
      {.label = "a name only PATH holds (/usr/bin/ps)",
       .files = {},
       .line = "ps /1",
       .rows = {"Bad command or file name"}},
      {.label = "a path",
       .files = {},
       .line = "/bin/sh -c touch pwned",
       .rows = {"Bad command or file name"}},
      {.label = "a DOS path", .files = {}, .line = "\\bin\\sh", .rows = {"Bad command or file name"}},
      {.label = "a bare slash", .files = {}, .line = "/", .rows = {"Bad command or file name"}},
      {.label = "a batch file's lines, echoed until ECHO OFF",
       .files = {{"run.bat", "echo first\r\n\r\nnosuchthing\nECHO OFF\necho last"}},
       .line = "run",
       .rows = {"echo first", "first", "nosuchthing", "Bad command or file name", "ECHO OFF", "last", ""}},
      {.label = "Ctrl-Z ends a batch file's data",
       .files = {{"stop.bat", "@echo kept\r\n\x1a\r\n@echo dropped\r\n"}},
       .line = "stop",
       .rows = {"kept", ""}},
      {.label = "a DOS program without DOSBox",
       .files = {{"text.com", "not a program"}},
       .line = "TEXT",
       .rows = {"TEXT.COM is a DOS program: install DOSBox to play it"}},
      {.label = "a native build named like a DOS program runs natively",
       .files = {},
       .game = "ps.exe",
       .line = "PS /2 x",
       .suspends = 1,
       .record = "/2\nx\n--\n<no first level>"},
      {.label = "a DOS program whose host name is not its DOS name",
       .files = {{"long game name.com", ""}},
       .line = "longga~1",
       .rows = {"LONGGA~1.COM is a DOS program with a long name: give it an 8.3 name to play it"}},
  };
  setenv("PATH", outside.path().c_str(), 1);  // no DOSBox anywhere
  for (const Case& c : cases) {
    // Each case has its own directory, host and screen, so its rows can be counted from the top.
    test::TempDir game;
    for (const auto& [name, bytes] : c.files) game.create(name, bytes);
    if (c.game != nullptr) {
      std::filesystem::copy_file(FAKE_GAME_PATH, game.file(c.game));
      chmod(game.file(c.game).c_str(), 0755);
    }
    test::ScriptedHost caseHost;
    Screen caseScreen(caseHost);
    Dos caseDos(caseScreen, game.path());
    runCommand(caseDos, c.line);
    for (std::size_t row = 0; row < c.rows.size(); ++row) {
      // Screen rows count from 1 and the vector from 0.
      EXPECT_EQ(caseScreen.rowText(static_cast<int>(row) + 1), test::padded(c.rows[row])) << c.label;
    }
    EXPECT_EQ(caseHost.suspends, c.suspends) << c.label;
    // Compared only where a program should run, as the record file outlives the case that wrote
    // it.
    if (c.record != nullptr) {
      EXPECT_EQ(record(), c.record) << c.label;
    }
  }
}

// A command word without an extension is the program of that bare name,
// else NAME.COM, NAME.EXE, NAME.BAT in that order.
TEST(ProgramSearch, BareNameThenComThenExeThenBat) {
  struct Case {
    std::vector<std::string> files;  // "ps": the native stand-in; .COM, .EXE: DOS programs
    std::string shown;               // row 1 after "PS"; blank when the native one ran
  };
  // Each case drops the name that won the case before, so the next candidate in the search order
  // has to be found.
  const Case cases[] = {
      {.files = {"ps", "ps.com", "ps.exe", "ps.bat"}, .shown = ""},
      {.files = {"ps.com", "ps.exe", "ps.bat"},
       .shown = "PS.COM is a DOS program: install DOSBox to play it"},
      {.files = {"ps.exe", "ps.bat"}, .shown = "PS.EXE is a DOS program: install DOSBox to play it"},
      {.files = {"ps.bat"}, .shown = "from the batch"},
  };
  test::TempDir noDosBox;
  setenv("PATH", noDosBox.path().c_str(), 1);
  for (const Case& c : cases) {
    test::TempDir dir;
    for (const std::string& name : c.files) {
      // Only the bare name gets a real executable. The .com and .exe files hold plain text, so
      // they are taken for DOS programs and refused for want of DOSBox.
      if (name == "ps") {
        std::filesystem::copy_file(FAKE_GAME_PATH, dir.file(name));
        chmod(dir.file(name).c_str(), 0755);
      } else {
        dir.create(name, name.ends_with(".bat") ? "@echo from the batch\r\n" : "not native");
      }
    }
    test::ScriptedHost host;
    Screen screen(host);
    Dos dos(screen, dir.path());
    runCommand(dos, "PS");
    // The number of files differs from case to case, so it is enough to tell which case failed.
    EXPECT_EQ(screen.rowText(1), test::padded(c.shown)) << c.files.size() << " files";
    EXPECT_EQ(host.suspends, c.shown.empty() ? 1 : 0) << c.files.size() << " files";
  }
}

// The launcher asks this to know whether the player was left a message
// with nothing played after it.
TEST_F(DosTest, OutcomeSaysWhetherAnythingPrintedAndWhetherAProgramStarted) {
  struct Case {
    const char* line;
    bool printed;
    bool programStarted;
  };
  // The rows share one directory and their order matters: the second undoes the first, so that
  // A.MAP is there again when PSRUNMAP.bat asks for it.
  const Case cases[] = {
      {.line = "REN A.MAP B.MAP", .printed = false, .programStarted = false},
      {.line = "REN B.MAP A.MAP", .printed = false, .programStarted = false},
      {.line = "REN NOSUCH.MAP C.MAP", .printed = true, .programStarted = false},
      {.line = "NOSUCH", .printed = true, .programStarted = false},
      {.line = "PS /1", .printed = false, .programStarted = true},
      {.line = "PSRUNMAP.bat",
       .printed = true,
       .programStarted = true},  // no LEV1.map to move: REN says so, the game still runs
      {.line = "TEXT", .printed = true, .programStarted = false},  // not a program at all
  };
  dir.create("A.MAP", "a");
  dir.create("text.com", "not a program");
  installGame("PS");
  writeLines(dos, "psrunmap.bat", launchBatch("A.MAP"));
  setenv("PATH", outside.path().c_str(), 1);  // no DOSBox anywhere
  for (const Case& c : cases) {
    const CommandOutcome outcome = runCommand(dos, c.line);
    EXPECT_EQ(outcome.printed, c.printed) << c.line;
    EXPECT_EQ(outcome.programStarted, c.programStarted) << c.line;
  }
}

// The answer is the name as the host spells it, not as it was asked for. It follows the directory
// as files come and go, and a directory holds a name just as a file does.
TEST_F(DosTest, HolderOfANameIsFoundInAnyLetterCase) {
  EXPECT_EQ(dos.files().holderOf("LEV1.vok"), std::nullopt);
  dir.create("lev1.VOK", "old first level");
  EXPECT_EQ(dos.files().holderOf("LEV1.vok"), "lev1.VOK");
  std::filesystem::remove(dir.file("lev1.VOK"));
  EXPECT_EQ(dos.files().holderOf("LEV1.vok"), std::nullopt);
  std::filesystem::create_directory(dir.file("LEV1.VOK"));
  EXPECT_EQ(dos.files().holderOf("lev1.vok"), "LEV1.VOK");
}

TEST_F(DosTest, HostileNamesMoveOnlyTheirOwnFile) {
  // These names hold shell syntax, quotes and a line break, and the last is 255 bytes long (251 +
  // 4), the usual limit for a file name on Linux.
  const std::string names[] = {
      "$(touch pwned).map", ";.map",         "`touch pwned`.map",           "it's.map",
      "say \"hi\".map",     "new\nline.map", std::string(251, 'x') + ".map"};
  for (const std::string& name : names) dir.create(name, "map " + name);
  installGame("PS");

  runCommand(dos, "dir /b *.map>dirlist.vok");
  const std::vector<std::string> dosNames = batchLines(dos.files().readFile("dirlist.vok"));
  // One alias for each file: the line break inside a name must not split its entry in two.
  ASSERT_EQ(dosNames.size(), std::size(names));

  const Contents before = dir.contents();
  std::set<std::string> played;
  for (const std::string& dosName : dosNames) {
    launch(dosName);
    // An alias does not tell which file it stands for, so the records are gathered in a set and
    // compared as a whole. Each map's bytes contain its own name, which makes every record
    // distinct.
    played.insert(record());
    runCommand(dos, "REN " + dosName + " moved.map");
    EXPECT_TRUE(dir.exists("moved.map")) << dosName;
    // Renaming to the alias must bring back the full host name, or the comparison with the earlier
    // contents fails.
    runCommand(dos, "REN moved.map " + dosName);
  }
  Contents expected = before;
  expected["psrunmap.bat"] = dir.read("psrunmap.bat");
  EXPECT_EQ(dir.contents(), expected);
  std::set<std::string> expectedPlays;
  for (const std::string& name : names) expectedPlays.insert("/1\n--\nmap " + name);
  EXPECT_EQ(played, expectedPlays);
  EXPECT_FALSE(dir.exists("pwned"));
  // Looks in the test's own working directory too, where a command run by a shell might have left
  // its file.
  EXPECT_FALSE(std::filesystem::exists("pwned"));

  runCommand(dos, "DEL " + dosNames[0]);
  // Relies on the listing putting the alias of names[0] first.
  expected.erase(names[0]);
  EXPECT_EQ(dir.contents(), expected);
}

}  // namespace
}  // namespace mb

namespace mb {
namespace {

// Names given to a command or a file operation name files of the game
// directory only: a path, "..", a NUL or a line break is "Bad file name".
TEST(GivenNames, NeverReachOutsideTheGameDirectory) {
  // The game directory lies one level below root, so "../x" names a real file that would visibly
  // change if it were reached.
  test::TempDir root;
  const std::string game = root.file("game");
  mkdir(game.c_str(), 0755);
  root.create("x", "victim");
  root.create("game/a.map", "A");
  const Contents before = root.contents();
  const std::string victim = root.file("x");

  test::ScriptedHost host;
  Screen screen(host);
  Dos dos(screen, game);
  // The NUL name is given its length, since a plain literal would end at the NUL and become just
  // "x".
  const std::string hostile[] = {"../x", "..\\x",       victim, "..", ".", std::string("x\0y", 3),
                                 "x\ny", "game/../../x"};
  int refused = 0;
  for (const std::string& name : hostile) {
    // Puts the name in each place a command takes one: REN's target, REN's source, DEL's argument
    // and the redirection.
    const std::string commands[] = {"REN a.map " + name, "REN " + name + " b.map", "DEL " + name,
                                    "dir /b *.map>" + name};
    for (const std::string& command : commands) {
      screen.clear();
      runCommand(dos, command);
      EXPECT_EQ(screen.rowText(1), test::padded("Bad file name")) << command;
    }
    const std::function<void()> operations[] = {
        [&] { dos.files().readFile(name); },
        [&] { dos.files().fileLengthBytes(name); },
        [&] { writeLines(dos, name, {"overwritten"}); },
    };
    for (const auto& operation : operations) {
      try {
        operation();
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.text(), "Bad file name") << name;
        // An operation that returns without a Failure is not counted, so the total below (3
        // operations for 8 names, 24) exposes it.
        ++refused;
      }
    }
  }
  EXPECT_EQ(refused, 3 * static_cast<int>(std::size(hostile)));
  EXPECT_EQ(root.contents(), before);
  EXPECT_EQ(root.read("game/a.map"), "A");
  // Counts the entries directly: a.map must be the only one, so no refused redirection or write
  // left a file behind.
  const auto entries = std::filesystem::directory_iterator(game);
  EXPECT_EQ(std::distance(begin(entries), end(entries)), 1);
}

}  // namespace
}  // namespace mb
