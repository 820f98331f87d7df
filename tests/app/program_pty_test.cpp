// The whole program on a pseudo-terminal, in a temporary game directory
// with a recording stand-in game, read back through a terminal emulator.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "browser/browser_support.h"
#include "browser/pty_bar.h"
#include "support/pty_session.h"

namespace mb::test {
namespace {

const std::string kDown = "\x1b[B";
const std::string kRight = "\x1b[C";
const std::string kLeft = "\x1b[D";
const std::string kPageDown = "\x1b[6~";

class GameDirectory {
 public:
  GameDirectory() {
    createMaps(dir, 110);
    dir.create("LEV1.map", "first level");
    dir.create("newboard.map", "scratch");
    std::filesystem::copy_file(MB_PS_RECORDER, dir.file("PS"));
  }

  PtySession start(int rows = 25, std::vector<std::string> arguments = {}, std::string term = "linux") {
    PtyOptions options;
    options.rows = rows;
    options.workingDirectory = dir.path();
    options.unsetEnvironment = {"COLORTERM"};
    options.term = std::move(term);
    arguments.insert(arguments.begin(), MB_BROWSER_PROGRAM);
    return PtySession(arguments, options);
  }

  // Every file back under its own name, the scratch files gone.
  void expectFilesRestored() const {
    for (int i = 1; i <= 110; ++i) EXPECT_EQ(dir.read(mapName(i)), mapName(i));
    EXPECT_EQ(dir.read("LEV1.map"), "first level");
    EXPECT_EQ(dir.read("newboard.map"), "scratch");
    EXPECT_FALSE(dir.exists("newboard.vok"));
    EXPECT_FALSE(dir.exists("LEV1.vok"));
    EXPECT_FALSE(dir.exists("dirlist.vok"));
  }

  TempDir dir;
};

void expectModesRestored(const PtySession& s) {
  const termios now = s.modes();
  EXPECT_EQ(now.c_lflag, s.initialModes().c_lflag);
  EXPECT_EQ(now.c_iflag, s.initialModes().c_iflag);
  EXPECT_EQ(now.c_oflag, s.initialModes().c_oflag);
  EXPECT_TRUE(s.cursorVisible());
}

TEST(Program, BrowsesPlaysAndQuitsOnARealTerminal) {
  GameDirectory game;
  PtySession s = game.start();
  ASSERT_TRUE(s.waitForText("Maps found: 111 ")) << s.dump();
  ASSERT_TRUE(s.waitFor([&] { return barAt(s, 2, 1, kRed); })) << s.dump();
  EXPECT_TRUE(s.contains("  Page: 1 / 2 "));

  s.send(kDown);
  s.send(kRight);
  ASSERT_TRUE(s.waitFor([&] { return barAt(s, 3, 17, kRed) && !barAt(s, 2, 1, kRed); })) << s.dump();

  // Page 2 holds six names: the bar stays on slot (1, 1), now empty.
  s.send(kPageDown);
  ASSERT_TRUE(s.waitFor([&] { return s.contains("  Page: 2 / 2 ") && barAt(s, 3, 17, kMagenta); }))
      << s.dump();
  s.send(kLeft);
  ASSERT_TRUE(s.waitFor([&] { return barAt(s, 3, 1, kRed); })) << s.dump();
  std::string selected = s.rowText(3).substr(0, 12);
  while (!selected.empty() && selected.back() == ' ') selected.pop_back();
  ASSERT_FALSE(selected.empty());

  const int handOvers = s.cursorShows();
  s.send("P");
  // The record is written while the game still has the terminal: a key
  // waits for the browser to have it back.
  ASSERT_TRUE(s.waitForTerminalBack(handOvers)) << s.dump();
  ASSERT_TRUE(game.dir.exists("ps-record.txt")) << s.dump();
  // A key after the game shows that the page came back and takes keys.
  s.send(kRight);
  ASSERT_TRUE(s.waitFor([&] { return barAt(s, 3, 17, kMagenta) && s.contains("Page: 2 / 2"); })) << s.dump();
  const std::filesystem::path played = std::filesystem::path(game.dir.path()) / selected;
  EXPECT_EQ(game.dir.read("ps-record.txt"), "args: /1\nLEV1.map:" + game.dir.read(selected) + "\n") << played;

  s.send("\x1b");
  const auto status = s.waitExit();
  ASSERT_TRUE(exitedWith(status, 0)) << describeStatus(status) << s.dump();
  EXPECT_EQ(s.rowText(1), [] {
    std::string halfBlocks;
    for (int i = 0; i < 80; ++i) halfBlocks += "\u2584";
    return halfBlocks;
  }());
  EXPECT_NE(s.rowText(2).find("channel.example.org"), std::string::npos) << s.dump();
  expectModesRestored(s);
  game.expectFilesRestored();
  EXPECT_TRUE(game.dir.exists("psrunmap.bat"));
}

// Esc pressed to leave the game (twice, as players do), and not read by
// it, must not end the browser once the page is back; keys typed after
// that work.
TEST(Program, KeysTypedDuringTheGameStayWithTheGame) {
  GameDirectory game;
  game.dir.create("wait-for-go");
  PtySession s = game.start();
  ASSERT_TRUE(s.waitFor([&] { return barAt(s, 2, 1, kRed); })) << s.dump();

  s.send("P");
  ASSERT_TRUE(s.waitForText("GAME RUNNING")) << s.dump();
  s.send("\x1b\x1b");
  // The echo shows that the terminal holds them.
  ASSERT_TRUE(s.waitForText("^[^[")) << s.dump();
  game.dir.create("go");
  ASSERT_TRUE(s.waitFor([&] { return !s.cursorVisible() && !s.contains("^["); })) << s.dump();

  s.send(kRight);
  ASSERT_TRUE(s.waitFor([&] { return barAt(s, 2, 17, kRed); })) << s.dump();
  EXPECT_TRUE(s.running());
  EXPECT_FALSE(s.contains("channel.example.org")) << s.dump();
  s.send("\x1b");
  const auto status = s.waitExit();
  ASSERT_TRUE(exitedWith(status, 0)) << describeStatus(status) << s.dump();
  game.expectFilesRestored();
}

// Most terminal windows open at 80x24: the page fits, its blank row 25 is
// the one left out.
TEST(Program, TwentyFourRowsShowTheWholePageAndTheCreditPanel) {
  GameDirectory game;
  PtySession s = game.start(24);
  ASSERT_TRUE(s.waitForText("Maps found: 111 ")) << s.dump();
  ASSERT_TRUE(s.waitFor([&] { return barAt(s, 2, 1, kRed); })) << s.dump();
  EXPECT_FALSE(s.contains("needs a terminal"));
  EXPECT_EQ(s.rowText(1).substr(17, 10), "MIRVALDOTH") << s.dump();
  EXPECT_EQ(s.rowText(2), padded("LEV1.MAP        " + padded(mapName(1), 16) + padded(mapName(2), 16) +
                                 padded(mapName(3), 16) + mapName(4)));
  EXPECT_EQ(s.rowText(22).substr(64, 9), mapName(104));
  EXPECT_TRUE(s.rowText(23).starts_with("  Page: 1 / 2 ")) << s.dump();
  EXPECT_TRUE(s.rowText(24).starts_with("  Press [F1] for Help")) << s.dump();

  s.send(kDown);
  ASSERT_TRUE(s.waitFor([&] { return barAt(s, 3, 1, kRed) && !barAt(s, 2, 1, kRed); })) << s.dump();

  s.send("\x1b");
  const auto status = s.waitExit();
  ASSERT_TRUE(exitedWith(status, 0)) << describeStatus(status) << s.dump();
  EXPECT_NE(s.rowText(2).find("channel.example.org"), std::string::npos) << s.dump();
  EXPECT_EQ(s.cursor(), std::make_pair(5, 1));
  expectModesRestored(s);
  game.expectFilesRestored();
}

// A report that reaches row 25 moves the 24 rows down with it.
TEST(Program, TwentyFourRowsShowAnErrorReportAtTheBottomWhole) {
  GameDirectory game;
  PtySession s = game.start(24);
  ASSERT_TRUE(s.waitForText("Maps found: 111 ")) << s.dump();
  ASSERT_TRUE(std::filesystem::remove(game.dir.file(mapName(1))));
  s.send(kRight);
  ASSERT_TRUE(s.waitForText("Hit any key to return to system")) << s.dump();
  EXPECT_TRUE(s.rowText(24).starts_with("Hit any key to return to system")) << s.dump();
  EXPECT_TRUE(s.rowText(22).starts_with("File not found in module MAPBROWS at address ")) << s.dump();
  std::optional<int> status;
  for (int tries = 0; tries < 100 && !status; ++tries) {
    s.send("k");
    status = s.waitExit(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(exitedWith(status, 0)) << describeStatus(status) << "\n" << s.dump();
  // The shell's prompt goes below the report, which stays in sight.
  EXPECT_TRUE(s.rowText(23).starts_with("Hit any key to return to system")) << s.dump();
  EXPECT_TRUE(s.rowText(21).starts_with("File not found in module MAPBROWS at address ")) << s.dump();
  EXPECT_EQ(s.cursor(), std::make_pair(24, 1));
  expectModesRestored(s);
}

TEST(Program, HangUpWhileWaitingForAKeyPutsTheFilesBack) {
  GameDirectory game;
  PtySession s = game.start();
  ASSERT_TRUE(s.waitForText("Maps found: 111 ")) << s.dump();
  ASSERT_TRUE(game.dir.exists("newboard.vok"));

  s.closeTerminal();
  const auto status = s.waitExit();
  ASSERT_TRUE(exitedWith(status, 128 + SIGHUP)) << describeStatus(status);
  game.expectFilesRestored();
}

// Every signal whose default would end the program, a few of each kind.
TEST(Program, TerminationWhileWaitingForAKeyPutsTheFilesBack) {
  for (int signalNumber : {SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU, SIGRTMIN + 1}) {
    SCOPED_TRACE(strsignal(signalNumber));
    GameDirectory game;
    PtySession s = game.start();
    ASSERT_TRUE(s.waitForText("Maps found: 111 ")) << s.dump();
    ASSERT_TRUE(game.dir.exists("newboard.vok"));

    s.signal(signalNumber);
    const auto status = s.waitExit();
    ASSERT_TRUE(exitedWith(status, 128 + signalNumber)) << describeStatus(status) << s.dump();
    expectModesRestored(s);
    game.expectFilesRestored();
  }
}

TEST(Program, TerminationDuringAGameLetsTheBatchFinishFirst) {
  for (int signalNumber : {SIGTERM, SIGUSR1}) {
    SCOPED_TRACE(strsignal(signalNumber));
    GameDirectory game;
    game.dir.create("term-parent", std::to_string(signalNumber));
    PtySession s = game.start();
    ASSERT_TRUE(s.waitForText("Maps found: 111 ")) << s.dump();
    s.send(kRight);
    ASSERT_TRUE(s.waitFor([&] { return barAt(s, 2, 17, kRed); })) << s.dump();
    ASSERT_EQ(s.rowText(2).substr(16, 9), mapName(1));

    s.send("P");
    const auto status = s.waitExit();
    ASSERT_TRUE(exitedWith(status, 128 + signalNumber)) << describeStatus(status) << s.dump();
    // The game got its map, and the batch swapped the names back afterwards.
    EXPECT_EQ(game.dir.read("ps-record.txt"), "args: /1\nLEV1.map:" + mapName(1) + "\n");
    expectModesRestored(s);
    game.expectFilesRestored();
  }
}

// Ctrl-Z in a game stops the game and the browser together, so the shell
// gets its terminal; after fg the game ends and the page comes back.
TEST(Program, StopDuringAGameStopsTheBrowserWithIt) {
  GameDirectory game;
  game.dir.create("stop-group");
  PtyOptions options;
  options.workingDirectory = game.dir.path();
  options.unsetEnvironment = {"COLORTERM"};
  PtySession s({MB_JOB_SHELL, game.dir.file("pid"), MB_BROWSER_PROGRAM}, options);
  ASSERT_TRUE(s.waitForText("Maps found: 111 ")) << s.dump();
  ASSERT_TRUE(s.waitFor([&] { return barAt(s, 2, 1, kRed); })) << s.dump();

  s.send("P");
  // The browser had handed the terminal over in line mode.
  ASSERT_TRUE(s.waitForText("STOPPED echo=1 icanon=1")) << s.dump();
  EXPECT_FALSE(game.dir.exists("ps-record.txt"));
  s.send("\r");  // the shell's "fg"
  ASSERT_TRUE(s.waitFor([&] { return game.dir.exists("ps-record.txt"); })) << s.dump();
  ASSERT_TRUE(s.waitFor([&] { return s.contains("Maps found: 111 ") && !s.contains("STOPPED"); }))
      << s.dump();
  s.send(kRight);
  ASSERT_TRUE(s.waitFor([&] { return barAt(s, 2, 17, kRed); })) << s.dump();
  s.send("\x1b");
  const auto status = s.waitExit();
  ASSERT_TRUE(exitedWith(status, 0)) << describeStatus(status) << s.dump();
  expectModesRestored(s);
  game.expectFilesRestored();
}

TEST(Program, AGameThatLeavesTheTerminalInOtherModesGetsThePageBack) {
  GameDirectory game;
  game.dir.create("leave-modes");
  // Without the browser's own mouse mode, the game's is seen to go.
  PtySession s = game.start(25, {"--no-mouse"});
  ASSERT_TRUE(s.waitForText("Maps found: 111 ")) << s.dump();
  const int handOvers = s.cursorShows();
  s.send("P");
  ASSERT_TRUE(s.waitForTerminalBack(handOvers)) << s.dump();
  ASSERT_TRUE(game.dir.exists("ps-record.txt")) << s.dump();
  // The whole page again, on the main screen and where it belongs.
  ASSERT_TRUE(s.waitFor([&] {
    return !s.altScreen() && s.contains("  Page: 1 / 2 ") && barAt(s, 2, 1, kRed) &&
           s.rowText(25) == std::string(80, ' ');
  })) << s.dump();
  EXPECT_TRUE(s.rowText(23).starts_with("  Page: 1 / 2 ")) << s.dump();
  EXPECT_FALSE(s.contains("GAME SCREEN"));
  EXPECT_FALSE(s.mouseReporting());
  EXPECT_EQ(s.bytesFor(PtySession::Key::up), "\x1b[A") << "application cursor keys left on";
  s.press(PtySession::Key::down);
  ASSERT_TRUE(s.waitFor([&] { return barAt(s, 3, 1, kRed) && !barAt(s, 2, 1, kRed); })) << s.dump();

  // The credit panel stays on the main screen, where the shell goes on.
  s.send("\x1b");
  const auto status = s.waitExit();
  ASSERT_TRUE(exitedWith(status, 0)) << describeStatus(status) << s.dump();
  EXPECT_FALSE(s.altScreen());
  EXPECT_NE(s.rowText(2).find("channel.example.org"), std::string::npos) << s.dump();
  game.expectFilesRestored();
}

// ---- the mouse, as the emulator reports it in the form the program asked
// for: SGR where the terminal's entry says so (xterm), the older form on the
// Linux console.

class MouseOn : public ::testing::TestWithParam<std::string> {};

TEST_P(MouseOn, ClickMovesTheBarWheelPagesDoubleClickPlays) {
  GameDirectory game;
  game.dir.create("wait-for-go");
  PtySession s = game.start(25, {}, GetParam());
  ASSERT_TRUE(s.waitForText("Maps found: 111 ")) << s.dump();
  ASSERT_TRUE(s.waitFor([&] { return barLooksAt(s, 2, 1, true); })) << s.dump();
  EXPECT_TRUE(s.mouseReporting());

  // Slot (2, 3): rows 5, columns 33-48.
  s.click(5, 40);
  ASSERT_TRUE(s.waitFor([&] { return barLooksAt(s, 5, 33, true) && !barLooksAt(s, 2, 1, true); }))
      << s.dump();
  s.wheel(10, 10, false);
  ASSERT_TRUE(s.waitFor([&] { return s.contains("  Page: 2 / 2 ") && barLooksAt(s, 5, 33, false); }))
      << s.dump();
  s.wheel(10, 10, true);
  ASSERT_TRUE(s.waitFor([&] { return s.contains("  Page: 1 / 2 ") && barLooksAt(s, 5, 33, true); }))
      << s.dump();
  std::string selected = s.rowText(5).substr(32, 12);
  while (!selected.empty() && selected.back() == ' ') selected.pop_back();

  // A series of its own: the first click's would have begun on the page
  // before the wheel turned it.
  std::this_thread::sleep_for(std::chrono::milliseconds(kDoublePressMs + 50));
  s.click(5, 40);
  s.click(5, 40);
  ASSERT_TRUE(s.waitForText("GAME RUNNING")) << s.dump();
  EXPECT_FALSE(s.mouseReporting()) << "the game gets the terminal as a shell would";
  game.dir.create("go");
  ASSERT_TRUE(s.waitFor([&] { return barLooksAt(s, 5, 33, true) && !s.cursorVisible(); })) << s.dump();
  EXPECT_TRUE(s.mouseReporting());
  EXPECT_EQ(game.dir.read("ps-record.txt"), "args: /1\nLEV1.map:" + game.dir.read(selected) + "\n");

  s.send("\x1b");
  const auto status = s.waitExit();
  ASSERT_TRUE(exitedWith(status, 0)) << describeStatus(status) << s.dump();
  EXPECT_FALSE(s.mouseReporting());
  expectModesRestored(s);
  game.expectFilesRestored();
}

INSTANTIATE_TEST_SUITE_P(Terminals, MouseOn, ::testing::Values("xterm", "linux"),
                         [](const auto& caseInfo) { return caseInfo.param; });

TEST(Program, NoMouseLeavesTheMouseToTheTerminal) {
  GameDirectory game;
  PtySession s = game.start(25, {"--no-mouse"}, "xterm");
  ASSERT_TRUE(s.waitForText("Maps found: 111 ")) << s.dump();
  ASSERT_TRUE(s.waitFor([&] { return barLooksAt(s, 2, 1, true); })) << s.dump();
  EXPECT_FALSE(s.mouseReporting());
  s.click(5, 40);
  s.send(kRight);
  ASSERT_TRUE(s.waitFor([&] { return barLooksAt(s, 2, 17, true); })) << s.dump();
  EXPECT_FALSE(barLooksAt(s, 5, 33, true)) << s.dump();
  EXPECT_EQ(s.output().find("\x1b[?1000h"), std::string::npos);
  s.send("\x1b");
  ASSERT_TRUE(exitedWith(s.waitExit(), 0)) << s.dump();
}

// Row 24 from column 32 to 79 as shown, trailing blanks dropped.
std::string longNameField(const PtySession& s) {
  std::string text;
  for (int column = 32; column <= 79; ++column) text += s.cell(24, column).text;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

TEST(Program, ShowsTheRealNameOfAMapUnderAnAlias) {
  TempDir dir;
  const std::string sixty = "long" + std::string(52, 'x') + ".map";
  for (const std::string& name : {std::string("castle.map"), std::string("dungeon_level_one.map"),
                                  std::string("caf\u00E9.map"), std::string("bad\xFF.map"), sixty}) {
    dir.create(name, "map");
  }
  // What the field shows for each map, by the start of its DOS name.
  const std::vector<std::pair<std::string, std::string>> shown = {
      {"CASTLE.MAP", ""},  {"DUNGEO", "dungeon_level_one.map"},      {"CAF", "caf\u00E9.map"},
      {"BAD", "bad?.map"}, {"LONG", sixty.substr(0, 47) + "\u00BB"},
  };
  PtyOptions options;
  options.workingDirectory = dir.path();
  PtySession s({MB_BROWSER_PROGRAM}, options);
  ASSERT_TRUE(s.waitForText("Maps found: 5 ")) << s.dump();

  std::vector<std::string> seen;
  std::string lastShown;
  for (int slot = 0; slot < 5; ++slot) {
    if (slot > 0) s.send(kRight);
    const std::string dosName = s.rowText(2).substr(16 * slot, 12);
    std::string want = "?";
    for (const auto& [prefix, text] : shown) {
      if (dosName.starts_with(prefix)) want = text;
    }
    ASSERT_TRUE(s.waitFor([&] { return barAt(s, 2, 1 + 16 * slot, kRed) && longNameField(s) == want; }))
        << dosName << " should show \"" << want << "\"\n"
        << s.dump();
    seen.push_back(want);
    lastShown = want;
    // Light grey on blue for the name, the blue bar around it.
    for (int column = 32; column <= 79; ++column) {
      EXPECT_EQ(s.cell(24, column).background, TermColour::indexedColour(4)) << column;
    }
    if (want.empty()) {
      EXPECT_EQ(s.rowText(24), "  Press [F1] for Help" + std::string(59, ' '));
    } else {
      EXPECT_EQ(s.cell(24, 32).foreground, TermColour::indexedColour(7));
    }
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "every map met once";

  // The help screen's row is the DOS one; the name comes back after it.
  s.send(keys::kF1);
  ASSERT_TRUE(s.waitFor([&] { return s.contains("any key to continue...") && longNameField(s).empty(); }))
      << s.dump();
  s.send("x");
  ASSERT_TRUE(s.waitFor([&] { return !s.contains("any key") && longNameField(s) == lastShown; })) << s.dump();
  s.send("\x1b");
  EXPECT_TRUE(exitedWith(s.waitExit(), 0));
}

// A window larger than the screen keeps its own colours beyond the 80x25
// cells, even where one erase of the whole window would cost fewer bytes.
TEST(Program, ALargerWindowKeepsItsColoursBeyondThePage) {
  GameDirectory game;
  PtyOptions options;
  options.rows = 30;
  options.columns = 100;
  options.workingDirectory = game.dir.path();
  options.unsetEnvironment = {"COLORTERM"};
  options.term = "xterm-256color";
  PtySession s({MB_BROWSER_PROGRAM}, options);
  ASSERT_TRUE(s.waitForText("Maps found: 111 ")) << s.dump();
  EXPECT_NE(s.cell(23, 40).background, TermColour{});
  for (const auto& [row, column] :
       {std::pair{10, 81}, std::pair{10, 100}, std::pair{26, 1}, std::pair{30, 100}}) {
    EXPECT_EQ(s.cell(row, column).background, TermColour{}) << "row " << row << " column " << column;
  }
  s.send("\x1b");
  EXPECT_TRUE(exitedWith(s.waitExit(), 0));
}

}  // namespace
}  // namespace mb::test
