// P on a real terminal when the map cannot be played: the player reads why
// until a key, and no name in the directory moves for good.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "browser/browser_support.h"
#include "browser/pty_bar.h"
#include "support/pty_session.h"

namespace mb::test {
namespace {

const std::string kPrompt = "Press any key to return to the map list";

// Maps and the game's first level; each case adds its own game, or none.
void createGameDirectory(const TempDir& dir) {
  createMaps(dir, 30);
  dir.create("LEV1.map", "first level");
}

void installGame(const TempDir& dir, mode_t mode) {
  std::filesystem::copy_file(MB_PS_RECORDER, dir.file("PS"));
  chmod(dir.file("PS").c_str(), mode);
}

PtySession startBrowser(const TempDir& dir) {
  PtyOptions options;
  options.workingDirectory = dir.path();
  options.unsetEnvironment = {"COLORTERM"};
  // No DOSBox to be found, wherever the machine has one.
  options.setEnvironment = {{"PATH", dir.file("no-such-folder")}};
  return PtySession({MB_BROWSER_PROGRAM}, options);
}

// Waits for the page and puts the bar on the second slot of the second row
// (M0006.MAP: LEV1.MAP is listed first).
void moveBar(PtySession& s) {
  ASSERT_TRUE(s.waitForText("Maps found: 31 ")) << s.dump();
  s.send(keys::kRight);
  s.send(keys::kDown);
  ASSERT_TRUE(s.waitFor([&] { return barAt(s, 3, 17, kRed); })) << s.dump();
}

int rowHolding(const PtySession& s, const std::string& text) {
  for (int row = 1; row <= s.rows(); ++row) {
    if (s.rowText(row).find(text) != std::string::npos) return row;
  }
  return 0;
}

struct FailedLaunch {
  const char* name;
  void (*prepare)(const TempDir&);
  std::string lastMessageLine;  // a part of the line just above the prompt
  bool batchWritten;            // the swap went ahead as far as the game
};

void PrintTo(const FailedLaunch& c, std::ostream* out) { *out << c.name; }

class LaunchThatPlaysNothing : public ::testing::TestWithParam<FailedLaunch> {};

TEST_P(LaunchThatPlaysNothing, SaysWhyUntilAKeyAndMovesNoName) {
  TempDir dir;
  createGameDirectory(dir);
  GetParam().prepare(dir);
  PtySession s = startBrowser(dir);
  moveBar(s);
  const std::map<std::string, std::string> before = dir.contents();

  // The x is typed before the prompt shows: it must not end the wait.
  s.send("Px");
  ASSERT_TRUE(s.waitForText(kPrompt)) << s.dump();
  const int promptRow = rowHolding(s, kPrompt);
  EXPECT_TRUE(s.rowText(promptRow).starts_with(kPrompt)) << s.dump();
  ASSERT_GT(promptRow, 1) << s.dump();
  EXPECT_NE(s.rowText(promptRow - 1).find(GetParam().lastMessageLine), std::string::npos) << s.dump();
  EXPECT_EQ(s.cell(promptRow, 1).foreground, s.cell(promptRow - 1, 1).foreground);
  EXPECT_EQ(s.cell(promptRow, 1).background, s.cell(promptRow - 1, 1).background);
  EXPECT_FALSE(s.waitFor([&] { return !s.contains(kPrompt); }, 1s)) << s.dump();

  s.send("y");
  ASSERT_TRUE(s.waitFor([&] { return barAt(s, 3, 17, kRed) && s.contains("Maps found: 31 "); })) << s.dump();
  EXPECT_FALSE(s.contains(kPrompt));
  EXPECT_FALSE(dir.exists("ps-record.txt"));
  std::map<std::string, std::string> expected = before;
  if (GetParam().batchWritten) {
    expected["psrunmap.bat"] = "@ECHO OFF\r\nREN LEV1.map LEV1.vok\r\nREN " + mapName(6) +
                               " LEV1.map\r\nPS /1\r\nREN LEV1.map " + mapName(6) +
                               "\r\nREN LEV1.vok LEV1.map\r\n";
  }
  EXPECT_EQ(dir.contents(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchThatPlaysNothing,
    ::testing::Values(
        FailedLaunch{"NoGame", [](const TempDir&) {}, "Bad command or file name", true},
        FailedLaunch{"DosGameWithoutDosBox",
                     [](const TempDir& dir) { dir.create("PS.EXE", std::string("MZ\x90\0\3\0", 6)); },
                     "PS.EXE is a DOS program: install DOSBox to play it", true},
        FailedLaunch{"GameWithoutExecuteBit", [](const TempDir& dir) { installGame(dir, 0644); },
                     "Bad command or file name", true},
        // A game that would run, so that a swap going ahead would show.
        FailedLaunch{"Lev1VokInTheWay",
                     [](const TempDir& dir) {
                       installGame(dir, 0755);
                       dir.create("lev1.VOK", "an old first level");
                     },
                     "A map swap may have been left unfinished: see what lev1.VOK holds.", false}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(LaunchThatPlays, ReturnsToThePageWithoutAKey) {
  TempDir dir;
  createGameDirectory(dir);
  installGame(dir, 0755);
  PtySession s = startBrowser(dir);
  moveBar(s);

  const int handOvers = s.cursorShows();
  s.send("P");
  ASSERT_TRUE(s.waitForTerminalBack(handOvers)) << s.dump();
  ASSERT_TRUE(s.waitFor([&] {
    return dir.exists("ps-record.txt") && barAt(s, 3, 17, kRed) && s.contains("Maps found: 31 ");
  })) << s.dump();
  EXPECT_EQ(dir.read("ps-record.txt"), "args: /1\nLEV1.map:" + mapName(6) + "\n");
  EXPECT_EQ(s.output().find("return to the map list"), std::string::npos) << s.dump();
}

}  // namespace
}  // namespace mb::test
