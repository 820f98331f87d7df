// Input that must never act by itself, on a real pseudo-terminal read back
// through a terminal emulator: pastes, the late clicks of a double or triple
// click, the wheel beyond the screen; and the bar where cursor-following
// tools look, and a screen without colours under NO_COLOR.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

#include "browser/browser_support.h"
#include "browser/pty_bar.h"
#include "support/pty_session.h"

namespace mb::test {
namespace {

const std::string kPasteOn = "\x1b[?2004h";
const std::string kPasteOff = "\x1b[?2004l";
const std::string kPrompt = "Press any key to return to the map list";

struct Game {
  explicit Game(bool playable = true) {
    createMaps(dir, 110);
    if (playable) std::filesystem::copy_file(MB_PS_RECORDER, dir.file("PS"));
  }
  PtySession start(std::string term = "xterm", int rows = 25, int columns = 80,
                   std::vector<std::pair<std::string, std::string>> environment = {}) {
    PtyOptions options;
    options.rows = rows;
    options.columns = columns;
    options.workingDirectory = dir.path();
    options.unsetEnvironment = {"COLORTERM", "NO_COLOR"};
    options.setEnvironment = std::move(environment);
    options.term = std::move(term);
    return PtySession({MB_BROWSER_PROGRAM}, options);
  }
  TempDir dir;
};

// Lets time pass while the output is read: what must not happen in it.
bool staysFor(PtySession& s, const std::function<bool()>& holds, std::chrono::milliseconds time) {
  return !s.waitFor([&] { return !holds(); }, time);
}

TEST(StrayInput, APasteWithAPInItFindsTheNameAndPlaysNothing) {
  Game game;
  PtySession s = game.start();
  ASSERT_TRUE(s.waitFor([&] { return barLooksAt(s, 2, 1, true); })) << s.dump();
  EXPECT_NE(s.output().find(kPasteOn), std::string::npos);

  // What the terminal sends for a paste of a name and a line after it.
  s.send("\x1b[200~M0100.MAP\r\nPP\x1b[201~");
  ASSERT_TRUE(s.waitFor([&] {
    return barLooksAt(s, 21, 65, true) && s.rowText(24).starts_with("  Find: M0100.MAP_");
  })) << s.dump();
  // Enter as a person presses it, after the paste's tail (what comes
  // right behind a paste is the paste's).
  staysFor(
      s, [] { return true; }, 50ms);
  s.send(keys::kEnter);
  ASSERT_TRUE(s.waitFor([&] { return s.rowText(24).starts_with("  Press [F1] for Help"); })) << s.dump();
  EXPECT_TRUE(barLooksAt(s, 21, 65, true));
  EXPECT_FALSE(game.dir.exists("ps-record.txt"));

  // A paste on the help screen is no key that closes it.
  s.send(keys::kF1);
  ASSERT_TRUE(s.waitForText("any key to continue...")) << s.dump();
  s.send("\x1b[200~x\x1b[201~");
  EXPECT_TRUE(staysFor(
      s, [&] { return s.contains("any key to continue..."); }, 300ms))
      << s.dump();
  s.send("x");
  ASSERT_TRUE(s.waitFor([&] { return !s.contains("any key"); })) << s.dump();

  s.send(keys::kEsc);
  ASSERT_TRUE(exitedWith(s.waitExit(), 0)) << s.dump();
  EXPECT_GT(s.output().rfind(kPasteOff), s.output().rfind(kPasteOn)) << "paste marks left on";
  EXPECT_FALSE(game.dir.exists("ps-record.txt"));
}

// Whether the output up to pos leaves paste marks on (the terminal state
// sent after a game switches them off as well).
bool pasteMarksOnAt(const std::string& out, std::size_t pos) {
  const std::size_t on = out.rfind(kPasteOn, pos);
  const std::size_t off = out.rfind(kPasteOff, pos);
  return on != std::string::npos && (off == std::string::npos || on > off);
}

// Paste marks are off while the game has the terminal, on again after it.
TEST(StrayInput, PasteMarksAreOffForTheGame) {
  Game game;
  game.dir.create("wait-for-go");
  PtySession s = game.start();
  ASSERT_TRUE(s.waitFor([&] { return barLooksAt(s, 2, 1, true); })) << s.dump();
  EXPECT_TRUE(pasteMarksOnAt(s.output(), std::string::npos));
  s.send("P");
  ASSERT_TRUE(s.waitForText("GAME RUNNING")) << s.dump();
  const std::size_t running = s.output().find("GAME RUNNING");
  EXPECT_FALSE(pasteMarksOnAt(s.output(), running));
  game.dir.create("go");
  ASSERT_TRUE(s.waitFor([&] { return barLooksAt(s, 2, 1, true) && !s.cursorVisible(); })) << s.dump();
  EXPECT_TRUE(pasteMarksOnAt(s.output(), std::string::npos));
  s.send(keys::kEsc);
  ASSERT_TRUE(exitedWith(s.waitExit(), 0)) << s.dump();
}

// A terminal without paste marks (the Linux console) is not asked for them.
TEST(StrayInput, NoPasteMarksWhereTheTerminalHasNone) {
  Game game;
  PtySession s = game.start("linux");
  ASSERT_TRUE(s.waitFor([&] { return barAt(s, 2, 1, kRed); })) << s.dump();
  s.send(keys::kEsc);
  ASSERT_TRUE(exitedWith(s.waitExit(), 0)) << s.dump();
  EXPECT_EQ(s.output().find("\x1b[?2004"), std::string::npos);
}

// The third click of a triple click on a map that cannot play comes after
// the reason and the prompt showed: it does not take them away.
TEST(StrayInput, ATripleClickKeepsThePromptOfAMapThatCannotPlay) {
  Game game(false);
  PtySession s = game.start();
  ASSERT_TRUE(s.waitFor([&] { return barLooksAt(s, 2, 1, true); })) << s.dump();
  const auto clicked = std::chrono::steady_clock::now();
  s.click(5, 40);
  s.click(5, 40);
  ASSERT_TRUE(s.waitForText(kPrompt)) << s.dump();
  if (std::chrono::steady_clock::now() - clicked > 400ms)
    GTEST_SKIP() << "too slow to click within the series";
  s.click(5, 40);
  EXPECT_TRUE(staysFor(
      s, [&] { return s.contains(kPrompt); }, 700ms))
      << s.dump();
  EXPECT_TRUE(s.contains("Bad command or file name")) << s.dump();
  // A click of its own answers it.
  s.click(5, 40);
  ASSERT_TRUE(s.waitFor([&] { return !s.contains(kPrompt) && s.contains("Maps found:"); })) << s.dump();
  s.send(keys::kEsc);
  ASSERT_TRUE(exitedWith(s.waitExit(), 0)) << s.dump();
}

TEST(StrayInput, ADoubleClickOnTheHintKeepsHelp) {
  Game game;
  PtySession s = game.start();
  ASSERT_TRUE(s.waitFor([&] { return barLooksAt(s, 2, 1, true); })) << s.dump();
  s.click(24, 12);
  s.click(24, 12);
  ASSERT_TRUE(s.waitForText("any key to continue...")) << s.dump();
  EXPECT_TRUE(staysFor(
      s, [&] { return s.contains("any key to continue..."); }, 700ms))
      << s.dump();
  s.click(10, 10);
  ASSERT_TRUE(s.waitFor([&] { return !s.contains("any key"); })) << s.dump();
  s.send(keys::kEsc);
  ASSERT_TRUE(exitedWith(s.waitExit(), 0)) << s.dump();
}

// A double click that plays on map 18, then the third press of the series
// sent as raw bytes after beforeThird, as a slow link brings it once the
// double click has started the game: the game never reads its report (it
// would echo it). between: the pause between the first two presses.
void aLateThirdPressNeverReachesTheGame(std::chrono::milliseconds between,
                                        std::chrono::milliseconds beforeThird) {
  Game game;
  game.dir.create("wait-for-go");
  PtySession s = game.start();
  ASSERT_TRUE(s.waitFor([&] { return barLooksAt(s, 2, 1, true); })) << s.dump();
  s.click(5, 40);
  staysFor(
      s, [] { return true; }, between);
  s.click(5, 40);
  staysFor(
      s, [] { return true; }, beforeThird);
  s.send("\x1b[<0;40;5M\x1b[<0;40;5m");
  ASSERT_TRUE(s.waitForText("GAME RUNNING")) << s.dump();
  EXPECT_TRUE(staysFor(
      s, [&] { return !s.contains("^["); }, 300ms))
      << s.dump();
  game.dir.create("go");
  ASSERT_TRUE(s.waitFor([&] { return barLooksAt(s, 5, 33, true) && !s.cursorVisible(); })) << s.dump();
  s.send(keys::kEsc);
  ASSERT_TRUE(exitedWith(s.waitExit(), 0)) << s.dump();
  EXPECT_EQ(game.dir.read("ps-record.txt"), "args: /1\nLEV1.map:" + mapName(18) + "\n");
}

// The late third click of a triple click that plays, over a slow link.
TEST(StrayInput, LateReportsOfATripleClickNeverReachTheGame) {
  aLateThirdPressNeverReachesTheGame(0ms, 100ms);
}

// Three clicks 120 ms apart: the first closes help or the prompt of a launch
// that played nothing; the other two belong to a series begun there, so
// they neither move the bar nor play.
TEST(StrayInput, ATripleClickThatClosesAScreenDoesNothingOnThePage) {
  for (const bool prompt : {false, true}) {
    SCOPED_TRACE(prompt ? "the launch prompt" : "help");
    Game game(!prompt);
    PtySession s = game.start();
    ASSERT_TRUE(s.waitFor([&] { return barLooksAt(s, 2, 1, true); })) << s.dump();
    s.send(prompt ? "P" : keys::kF1);
    ASSERT_TRUE(s.waitForText(prompt ? kPrompt : "any key to continue...")) << s.dump();
    for (int i = 0; i < 3; ++i) {
      if (i > 0)
        staysFor(
            s, [] { return true; }, 120ms);
      s.click(5, 40);
    }
    EXPECT_TRUE(staysFor(
        s, [&] { return barLooksAt(s, 2, 1, true) && s.contains("Maps found:"); }, 800ms))
        << s.dump();
    s.send(keys::kEsc);
    ASSERT_TRUE(exitedWith(s.waitExit(), 0)) << s.dump();
    EXPECT_FALSE(game.dir.exists("ps-record.txt"));
  }
}

// A slow triple click, each press 450 ms after the last: the hand-over
// waits until the series is over, so the game reads none of it.
TEST(StrayInput, ASlowTripleClickGivesTheGameNoByte) { aLateThirdPressNeverReachesTheGame(450ms, 450ms); }

// Where the terminal does not mark pastes, a pasted name arrives as a burst
// of bytes out of a quiet wait: it finds the name, and the line after it is
// never keys.
TEST(StrayInput, AnUnmarkedPasteWithAPInItFindsTheNameAndPlaysNothing) {
  Game game;
  PtySession s = game.start("linux");
  ASSERT_TRUE(s.waitFor([&] { return barAt(s, 2, 1, kRed); })) << s.dump();
  staysFor(
      s, [] { return true; }, 300ms);
  s.send("M0100.MAP\rP");
  ASSERT_TRUE(s.waitFor([&] {
    return barAt(s, 21, 65, kRed) && s.rowText(24).starts_with("  Find: M0100.MAP_");
  })) << s.dump();
  staysFor(
      s, [] { return true; }, 300ms);
  s.send(keys::kEsc);
  ASSERT_TRUE(s.waitFor([&] { return s.rowText(24).starts_with("  Press [F1] for Help"); })) << s.dump();
  // A burst that begins with "/" is the find key and the text.
  staysFor(
      s, [] { return true; }, 300ms);
  s.send("/M0002.MAP\rP");
  ASSERT_TRUE(s.waitFor([&] {
    return barAt(s, 2, 17, kRed) && s.rowText(24).starts_with("  Find: M0002.MAP_");
  })) << s.dump();
  staysFor(
      s, [] { return true; }, 300ms);
  s.send(keys::kEsc);
  ASSERT_TRUE(s.waitFor([&] { return s.rowText(24).starts_with("  Press [F1] for Help"); })) << s.dump();
  s.send(keys::kEsc);
  ASSERT_TRUE(exitedWith(s.waitExit(), 0)) << s.dump();
  EXPECT_FALSE(game.dir.exists("ps-record.txt"));
}

// In a GNU screen window the browser leaves the mouse alone: with any mouse
// mode on, screen holds a lone ESC until the next byte. Screen's own paste
// is not marked, yet it opens the find field and plays nothing; one Esc
// closes the field, one more quits.
TEST(StrayInput, UnderGnuScreenOneEscClosesTheFieldAndOneQuits) {
  if (std::system("command -v screen >/dev/null 2>&1") != 0) GTEST_SKIP() << "GNU screen is not installed";
  Game game;
  game.dir.create("screenrc", "startup_message off\n");
  const std::string sockets = game.dir.file("sockets");
  std::filesystem::create_directory(sockets);
  std::filesystem::permissions(sockets, std::filesystem::perms::owner_all);
  PtyOptions options;
  options.workingDirectory = game.dir.path();
  options.term = "xterm";
  options.unsetEnvironment = {"COLORTERM", "NO_COLOR", "STY", "TMUX"};
  options.setEnvironment = {{"SCREENDIR", sockets}};
  const std::string session = "mb-test-" + std::to_string(getpid());
  PtySession s({"screen", "-c", game.dir.file("screenrc"), "-S", session, MB_BROWSER_PROGRAM}, options);
  ASSERT_TRUE(s.waitForText("Maps found: 110 ")) << s.dump();
  EXPECT_FALSE(s.mouseReporting());
  // A paste as a person gives it, a while after the page showed.
  staysFor(
      s, [] { return true; }, 300ms);
  const std::string command = "SCREENDIR=" + sockets + " screen -S " + session + " -X ";
  ASSERT_EQ(std::system((command + "register . P-IS-FOR-PLAY.map").c_str()), 0);
  ASSERT_EQ(std::system((command + "paste .").c_str()), 0);
  ASSERT_TRUE(s.waitFor([&] { return s.rowText(24).starts_with("  Find: P-IS-FOR-PLAY.map_"); })) << s.dump();
  staysFor(
      s, [] { return true; }, 50ms);
  s.send(keys::kEsc);
  ASSERT_TRUE(s.waitFor([&] { return s.rowText(24).starts_with("  Press [F1] for Help"); }, 3s)) << s.dump();
  s.send(keys::kEsc);
  ASSERT_TRUE(exitedWith(s.waitExit(), 0)) << s.dump();
  EXPECT_FALSE(game.dir.exists("ps-record.txt"));
}

// The notice of a terminal too small says what Esc does behind it: in the
// find field it closes the field, on the page it quits.
TEST(StrayInput, TheTooSmallNoticeSaysWhatEscDoesThere) {
  Game game;
  PtySession s = game.start("xterm", 25, 100);
  ASSERT_TRUE(s.waitFor([&] { return barLooksAt(s, 2, 1, true); })) << s.dump();
  // The notice as one line of text, however it is broken.
  auto notice = [&] {
    std::string text;
    for (int row = 1; row <= s.rows(); ++row) {
      std::string line = s.rowText(row);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (!line.empty()) text += line + " ";
    }
    return text;
  };
  s.send("/");
  ASSERT_TRUE(s.waitFor([&] { return s.rowText(24).starts_with("  Find: _"); })) << s.dump();
  s.resize(20, 100);
  ASSERT_TRUE(s.waitFor([&] {
    return notice().find("press Esc to close the find field.") != std::string::npos;
  })) << s.dump();
  s.send(keys::kEsc);
  ASSERT_TRUE(s.waitFor([&] { return notice().find("press Esc to quit.") != std::string::npos; }))
      << s.dump();
  s.resize(25, 100);
  ASSERT_TRUE(s.waitFor([&] { return s.rowText(24).starts_with("  Press [F1] for Help"); })) << s.dump();
  s.send(keys::kEsc);
  ASSERT_TRUE(exitedWith(s.waitExit(), 0)) << s.dump();
}

TEST(StrayInput, TheWheelPagesBeyondTheScreen) {
  Game game;
  PtySession s = game.start("xterm", 40, 120);
  ASSERT_TRUE(s.waitFor([&] { return barLooksAt(s, 2, 1, true); })) << s.dump();
  s.wheel(35, 110, false);
  ASSERT_TRUE(s.waitForText("  Page: 2 / 2 ")) << s.dump();
  s.click(35, 110);  // a press there still points at nothing
  s.wheel(2, 100, true);
  ASSERT_TRUE(s.waitForText("  Page: 1 / 2 ")) << s.dump();
  EXPECT_TRUE(barLooksAt(s, 2, 1, true));
  s.send(keys::kEsc);
  ASSERT_TRUE(exitedWith(s.waitExit(), 0)) << s.dump();
}

// A press beyond the screen is off the slots: it breaks a double press as
// one on the status bar does, and is no answer to the help screen.
TEST(StrayInput, APressBeyondTheScreenBreaksADoublePress) {
  Game game;
  PtySession s = game.start("xterm", 40, 120);
  ASSERT_TRUE(s.waitFor([&] { return barLooksAt(s, 2, 1, true) && s.contains("Page: 1 / 2"); })) << s.dump();
  s.click(5, 40);
  s.click(35, 110);
  s.click(5, 40);
  EXPECT_TRUE(staysFor(
      s, [&] { return s.contains("Page: 1 / 2"); }, 700ms))
      << s.dump();
  EXPECT_TRUE(barLooksAt(s, 5, 33, true)) << s.dump();
  s.send(keys::kF1);
  ASSERT_TRUE(s.waitForText("any key to continue...")) << s.dump();
  s.click(35, 110);
  EXPECT_TRUE(staysFor(
      s, [&] { return s.contains("any key to continue..."); }, 300ms))
      << s.dump();
  s.send("x");
  ASSERT_TRUE(s.waitForText("Page: 1 / 2")) << s.dump();
  s.send(keys::kEsc);
  ASSERT_TRUE(exitedWith(s.waitExit(), 0)) << s.dump();
  EXPECT_FALSE(game.dir.exists("ps-record.txt"));
}

// The hidden cursor rests on the bar's first cell after every move of it.
TEST(StrayInput, TheCursorRestsOnTheBar) {
  Game game;
  PtySession s = game.start();
  ASSERT_TRUE(s.waitFor([&] { return barLooksAt(s, 2, 1, true); })) << s.dump();
  ASSERT_TRUE(s.waitFor([&] { return s.cursor() == std::make_pair(2, 1); })) << s.dump();
  const std::pair<std::string, std::pair<int, int>> moves[] = {
      {keys::kDown, {3, 1}}, {keys::kRight, {3, 17}}, {keys::kPgDn, {3, 17}}, {keys::kLeft, {3, 1}}};
  for (const auto& [key, at] : moves) {
    s.send(key);
    ASSERT_TRUE(s.waitFor([&, at = at] { return s.cursor() == at; })) << key.substr(1) << "\n" << s.dump();
    EXPECT_FALSE(s.cursorVisible());
  }
  s.send(keys::kEsc);
  ASSERT_TRUE(exitedWith(s.waitExit(), 0)) << s.dump();
}

// Every SGR the program sent: with NO_COLOR none sets a colour, and the bar
// shows in reverse video.
TEST(StrayInput, NoColorGivesNoColourSequences) {
  Game game;
  PtySession s = game.start("xterm-256color", 25, 80, {{"NO_COLOR", "1"}});
  ASSERT_TRUE(s.waitForText("Maps found: 110 ")) << s.dump();
  ASSERT_TRUE(s.waitFor([&] { return s.cell(2, 1).reverse && s.cell(2, 16).reverse; })) << s.dump();
  EXPECT_FALSE(s.cell(2, 17).reverse);
  EXPECT_TRUE(s.cell(1, 1).reverse) << "title bar";
  EXPECT_TRUE(s.cell(23, 40).reverse) << "status bar";
  s.send(keys::kF1);
  ASSERT_TRUE(s.waitForText("any key to continue...")) << s.dump();
  EXPECT_TRUE(s.cell(10, 40).reverse) << "help panel";
  s.send("x");
  s.send(keys::kEsc);
  ASSERT_TRUE(exitedWith(s.waitExit(), 0)) << s.dump();

  const std::string& out = s.output();
  const std::regex sgr("\x1b\\[([0-9;]*)m");
  int sequences = 0;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), sgr); it != std::sregex_iterator(); ++it) {
    ++sequences;
    std::stringstream params((*it)[1].str());
    for (std::string param; std::getline(params, param, ';');) {
      const int n = param.empty() ? 0 : std::stoi(param);
      EXPECT_FALSE((n >= 30 && n <= 49) || (n >= 90 && n <= 107))
          << "colour " << n << " in " << it->str().substr(1);
    }
  }
  EXPECT_GT(sequences, 3);
}

}  // namespace
}  // namespace mb::test
