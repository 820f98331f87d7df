// Launch and quit: driven through the key loop on a temporary game
// directory, through the program's dispatch loop.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/browser.h"
#include "browser/browser_support.h"
#include "launch/quit.h"

namespace mb::test {
namespace {

// Two blanks, 18 characters, five blanks, 27, five blanks, 21 and two blanks make 80, the full
// width, so this can be compared with a whole screen row.
const std::string kCreditRow =
    "  the map team, 1995     channel.example.org/mapteam     team@maps.example.com  ";

// ---- launch ---------------------------------------------------------------

// A stand-in game: records its arguments and the level it was given.
void createGame(const TempDir& dir) {
  // Each run appends one line: the argument count, the arguments, and what LEV1.map held at that
  // moment. "1:/1 LEV1=long" is one argument and a level holding "long"; "0: LEV1=" is no argument
  // and no LEV1.map, since cat's complaint is thrown away.
  dir.create("PS",
             "#!/bin/sh\n"
             "printf '%s:%s' \"$#\" \"$*\" >> ps.log\n"
             "printf ' LEV1=' >> ps.log\n"
             "cat LEV1.map >> ps.log 2>/dev/null\n"
             "echo >> ps.log\n");
  chmod(dir.file("PS").c_str(), 0755);
}

// The names go back in reverse order: the played map must leave LEV1.map before the first level
// can return to it from LEV1.vok.
std::string batchFor(const std::string& name) {
  return "@ECHO OFF\r\nREN LEV1.map LEV1.vok\r\nREN " + name + " LEV1.map\r\nPS /1\r\nREN LEV1.map " + name +
         "\r\nREN LEV1.vok LEV1.map\r\n";
}

class PlayKey : public ::testing::TestWithParam<std::string> {};

TEST_P(PlayKey, PlaysTheHighlightedMapUnderTheFirstLevelsName) {
  BrowserRun run;
  createGame(run.dir);
  run.dir.create("LEV1.map", "first level");
  run.dir.create("LONGNAME.MAP", "long");
  run.dir.create("AB.MAP", "ab");
  run.runUntilIdle(Next::scanMaps);
  ASSERT_EQ(run.text(2, 1, 32), "AB.MAP          LEV1.MAP        ");

  // Slots are 16 columns wide, so column 2, counted from 0, starts at screen column 2 * 16 + 1 =
  // 33, where the bar is looked for below.
  run.showSlot(1, 2, 0);  // LONGNAME.MAP
  run.keys({GetParam()});
  run.runUntilIdle(Next::keyLoop);
  EXPECT_EQ(run.dir.read("psrunmap.bat"), batchFor("LONGNAME.MAP"));
  EXPECT_EQ(run.dir.read("ps.log"), "1:/1 LEV1=long\n");
  // The log shows that the swap took place; these three checks show that it was undone.
  EXPECT_EQ(run.dir.read("LEV1.map"), "first level");
  EXPECT_EQ(run.dir.read("LONGNAME.MAP"), "long");
  EXPECT_FALSE(run.dir.exists("LEV1.vok"));
  EXPECT_EQ(run.host.suspends, run.host.resumes);

  // The page comes back with the bar where it was.
  EXPECT_EQ(run.text(1, 18, 10), "MIRVALDOTH");
  EXPECT_EQ(run.text(2, 33, 12), "LONGNAME.MAP");
  EXPECT_TRUE(run.attributesAre(2, 33, 48, 79));

  // A second, shorter name rewrites the whole batch file.
  run.keys({kLeft, kLeft, GetParam()});
  run.runUntilIdle(Next::keyLoop);
  EXPECT_EQ(run.dir.read("psrunmap.bat"), batchFor("AB.MAP"));
  EXPECT_EQ(run.dir.read("ps.log"), "1:/1 LEV1=long\n1:/1 LEV1=ab\n");
  EXPECT_EQ(run.dir.read("AB.MAP"), "ab");
}

INSTANTIATE_TEST_SUITE_P(Keys, PlayKey, ::testing::Values("p", "P"), [](const auto& caseInfo) {
  return caseInfo.param == "p" ? "LowerCase" : "Capital";
});

TEST(Launch, FirstLevelRunsTheGameDirectly) {
  BrowserRun run;
  createGame(run.dir);
  run.dir.create("LEVEL1.MAP", "level one");
  // P is queued before the scan, so a single run lists the map and launches it. The directory has
  // no LEV1.map and the direct start passes no /1, hence the bare "0: LEV1=".
  run.keys({"P"});
  run.runUntilIdle(Next::scanMaps);
  EXPECT_EQ(run.state.selectedSlot, "LEVEL1.MAP  ");
  EXPECT_EQ(run.dir.read("ps.log"), "0: LEV1=\n");
  EXPECT_FALSE(run.dir.exists("psrunmap.bat"));
  EXPECT_EQ(run.text(2, 1, 10), "LEVEL1.MAP");
}

// Only the exact 12 characters run the game directly; anything else, even
// the same name in small letters or without its blanks, takes the batch.
TEST(Launch, OnlyTheExactFirstLevelSlotSkipsTheBatch) {
  struct Case {
    std::string slot;
    bool direct;
  };
  const Case cases[] = {
      {"LEVEL1.MAP  ", true},
      {"level1.map  ", false},
      {"LEVEL1.MAP", false},
      {"LEVEL1.MAP ", false},
  };
  for (const Case& c : cases) {
    BrowserRun run;
    createGame(run.dir);
    run.dir.create("LEVEL1.MAP", "level one");
    // This run starts at the launch, with no scan before it, so the page numbers and the slot are
    // set by hand.
    run.state.currentPage = run.state.pageCount = 1;
    run.state.selectedSlot = c.slot;
    run.runUntilIdle(Next::launchMap);
    EXPECT_EQ(run.dir.exists("psrunmap.bat"), !c.direct) << c.slot;
    // The batch moves LEVEL1.MAP to LEV1.map, so the game reads "level one", even for the slot in
    // small letters. Its first REN finds no LEV1.map to move, and the batch still goes on to the
    // game.
    EXPECT_EQ(run.dir.read("ps.log"), c.direct ? "0: LEV1=\n" : "1:/1 LEV1=level one\n") << c.slot;
  }
}

// The direct run has no batch around it, yet its message stays the same way;
// the x typed before the prompt is dropped, so the browser still waits.
TEST(Launch, FirstLevelWithoutAGameWaitsAtThePrompt) {
  BrowserRun run;
  run.dir.create("LEVEL1.MAP", "level one");
  run.keys({"P", "x"});
  run.runUntilIdle(Next::scanMaps);
  EXPECT_EQ(run.text(1, 1, 25), "Bad command or file name ");
  EXPECT_EQ(run.text(2, 1, 40), "Press any key to return to the map list ");
  EXPECT_TRUE(run.attributesAre(2, 1, 39, run.screen.attribute()));
}

TEST(Launch, PlayOnAnEmptySlotWritesNothing) {
  BrowserRun run;
  createGame(run.dir);
  run.dir.create("AB.MAP");
  run.runUntilIdle(Next::scanMaps);
  // With a single map listed, column 1 of the first row is an empty slot.
  run.showSlot(1, 1, 0);
  run.keys({"P", "p"});
  run.runUntilIdle(Next::keyLoop);
  EXPECT_FALSE(run.dir.exists("psrunmap.bat"));
  EXPECT_FALSE(run.dir.exists("ps.log"));
  EXPECT_EQ(run.state.highlight, 80);
}

// ---- quit -----------------------------------------------------------------

TEST(Quit, LeavesTheCreditPanelAndPutsTheFilesBack) {
  BrowserRun run;
  createMaps(run.dir, 2);
  run.dir.create("newboard.map", "scratch");
  run.keys({kRight, kEsc});
  EXPECT_EQ(runBrowser(run.context, Next::scanMaps), 0);

  // 0xdc is the lower half block of code page 437. Grey on black in row 1 and black on grey in row
  // 3, it extends the grey credit row by half a row above and below.
  const std::string halfBlocks(80, '\xdc');
  EXPECT_EQ(run.screen.rowText(1), halfBlocks);
  EXPECT_TRUE(run.attributesAre(1, 1, 80, 0x07));
  EXPECT_EQ(run.screen.rowText(2), kCreditRow);
  EXPECT_TRUE(run.attributesAre(2, 1, 80, 0x70));
  EXPECT_EQ(run.screen.rowText(3), halfBlocks);
  EXPECT_TRUE(run.attributesAre(3, 1, 80, 0x70));
  for (int row = 4; row <= 25; ++row) {
    EXPECT_EQ(run.screen.rowText(row), std::string(80, ' '));
    EXPECT_TRUE(run.attributesAre(row, 1, 80, 0x07));
  }
  EXPECT_EQ(run.screen.cursorRow(), 5);
  EXPECT_EQ(run.screen.cursorColumn(), 1);
  EXPECT_EQ(run.screen.attribute(), 0x07);
  EXPECT_TRUE(run.host.finished);

  EXPECT_FALSE(run.dir.exists("dirlist.vok"));
  EXPECT_FALSE(run.dir.exists("newboard.vok"));
  EXPECT_EQ(run.dir.read("newboard.map"), "scratch");
}

TEST(Quit, CreditLineIsLaidOutInFields) {
  const std::string line(kCreditLine);
  EXPECT_EQ(line, std::string("  ") + "the map team, 1995" + "     " + "channel.example.org/mapteam" +
                      "     " + "team@maps.example.com" + "  ");
}

TEST(Quit, WithoutAScratchMapStillEnds) {
  BrowserRun run;
  createMaps(run.dir, 1);
  run.keys({kEsc});
  EXPECT_EQ(runBrowser(run.context, Next::scanMaps), 0);
  EXPECT_TRUE(run.host.finished);
  EXPECT_FALSE(run.dir.exists("dirlist.vok"));
  // With no scratch map at the start there is nothing to put back, and quitting must not create
  // one.
  EXPECT_FALSE(run.dir.exists("newboard.map"));
  EXPECT_EQ(run.screen.rowText(2), kCreditRow);
}

}  // namespace
}  // namespace mb::test
