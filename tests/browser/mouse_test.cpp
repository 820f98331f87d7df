// The mouse on the browser's screens, driven through the key loop with a
// scripted mouse: presses on slots, double presses, the wheel, the help
// hint, the help screen and the launch prompt.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "browser/page_view.h"
#include "browser_support.h"

namespace mb::test {
namespace {

using Kind = MouseEvent::Kind;

Input mouseAt(Kind kind, int row, int column, std::int64_t atMs = 0, int button = 0) {
  return Input::ofMouse(MouseEvent{kind, button, row, column, atMs, std::nullopt});
}
Input pressAt(int row, int column, std::int64_t atMs = 0, int button = 0) {
  return mouseAt(Kind::press, row, column, atMs, button);
}
Input releaseAt(int row, int column, std::int64_t atMs = 0) {
  return mouseAt(Kind::release, row, column, atMs, 0);
}
// A later press of a click series that began at seriesMs.
Input laterPressAt(int row, int column, std::int64_t atMs, std::int64_t seriesMs) {
  return Input::ofMouse(MouseEvent{Kind::press, 0, row, column, atMs, seriesMs});
}
const Input kWheelUp = mouseAt(Kind::wheelUp, 10, 10);
const Input kWheelDown = mouseAt(Kind::wheelDown, 10, 10);

// A stand-in game that notes the level it was given.
void createGame(const TempDir& dir) {
  dir.create("PS", "#!/bin/sh\ncat LEV1.map >> ps.log\necho >> ps.log\n");
  chmod(dir.file("PS").c_str(), 0755);
}

struct MouseCase {
  const char* label;
  int page, column, row;  // where the bar starts
  std::vector<Input> inputs;
  int toPage, toColumn, toRow;
  int played = 0;  // the map number the game got, 0 for none
};

void PrintTo(const MouseCase& c, std::ostream* out) { *out << c.label; }

class MouseOnThePage : public ::testing::TestWithParam<MouseCase> {};

// 211 names: pages of 105, 105 and 1. Slot (x, y) is rows y + 2, columns
// 16x + 1 to 16x + 16.
TEST_P(MouseOnThePage, DoesWhatTheKeysWould) {
  const MouseCase& c = GetParam();
  BrowserRun run;
  createMaps(run.dir, 211);
  createGame(run.dir);
  run.runUntilIdle(Next::scanMaps);
  run.showSlot(c.page, c.column, c.row);

  run.inputs(c.inputs);
  run.runUntilIdle(Next::keyLoop);

  EXPECT_EQ(run.state.currentPage, c.toPage);
  EXPECT_EQ(run.state.cursorColumn, c.toColumn);
  EXPECT_EQ(run.state.cursorRow, c.toRow);
  EXPECT_EQ(run.text(23, 1, 14), "  Page:" + numberText(c.toPage) + "/" + numberText(3));
  const int number = (c.toPage - 1) * 105 + c.toRow * 5 + c.toColumn + 1;
  const int firstColumn = 16 * c.toColumn + 1;
  const bool named = number <= 211;
  EXPECT_TRUE(run.attributesAre(c.toRow + 2, firstColumn, firstColumn + 15, named ? 79 : 80));
  EXPECT_EQ(run.text(23, 62, 11), named ? "Size: 0 KB " : "Size: -----");
  if (named) {
    EXPECT_EQ(run.state.selectedSlot, mapName(number) + "   ");
  }
  if (c.played == 0) {
    EXPECT_FALSE(run.dir.exists("ps.log"));
  } else {
    EXPECT_EQ(run.dir.read("ps.log"), mapName(c.played) + "\n");
    EXPECT_EQ(run.dir.read(mapName(c.played)), mapName(c.played));
  }
  EXPECT_EQ(run.screen.rowText(24), padded("  Press [F1] for Help"));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, MouseOnThePage,
    ::testing::Values(MouseCase{.label = "PressOnANamedSlot",
                                .page = 1,
                                .column = 0,
                                .row = 0,
                                .inputs = {pressAt(5, 40), releaseAt(5, 40)},
                                .toPage = 1,
                                .toColumn = 2,
                                .toRow = 3},
                      MouseCase{.label = "PressOnTheSlotsLastColumn",
                                .page = 1,
                                .column = 0,
                                .row = 0,
                                .inputs = {pressAt(22, 80)},
                                .toPage = 1,
                                .toColumn = 4,
                                .toRow = 20},
                      MouseCase{.label = "PressOnAnEmptySlot",
                                .page = 3,
                                .column = 0,
                                .row = 0,
                                .inputs = {pressAt(10, 70)},
                                .toPage = 3,
                                .toColumn = 4,
                                .toRow = 8},
                      MouseCase{
                          .label = "DoublePressPlays",
                          .page = 1,
                          .column = 0,
                          .row = 0,
                          .inputs = {pressAt(2, 20, 1000), releaseAt(2, 20, 1080), pressAt(2, 20, 1300)},
                          .toPage = 1,
                          .toColumn = 1,
                          .toRow = 0,
                          .played = 2},
                      MouseCase{.label = "DoublePressWithinHalfASecondPlays",
                                .page = 2,
                                .column = 3,
                                .row = 3,
                                .inputs = {pressAt(3, 1, 0), pressAt(3, 1, 500)},
                                .toPage = 2,
                                .toColumn = 0,
                                .toRow = 1,
                                .played = 111},
                      MouseCase{.label = "PressesTooFarApartOnlyMove",
                                .page = 1,
                                .column = 0,
                                .row = 0,
                                .inputs = {pressAt(2, 20, 0), pressAt(2, 20, 501)},
                                .toPage = 1,
                                .toColumn = 1,
                                .toRow = 0},
                      MouseCase{.label = "PressOnTheBarAlreadyThereIsNoDoublePress",
                                .page = 1,
                                .column = 1,
                                .row = 0,
                                .inputs = {pressAt(2, 20, 0)},
                                .toPage = 1,
                                .toColumn = 1,
                                .toRow = 0},
                      MouseCase{.label = "DoublePressOnAnEmptySlotPlaysNothing",
                                .page = 3,
                                .column = 0,
                                .row = 0,
                                .inputs = {pressAt(2, 17, 0), pressAt(2, 17, 100)},
                                .toPage = 3,
                                .toColumn = 1,
                                .toRow = 0},
                      MouseCase{.label = "PressesOnTwoSlotsOnlyMove",
                                .page = 1,
                                .column = 0,
                                .row = 0,
                                .inputs = {pressAt(2, 20, 0), pressAt(2, 40, 100)},
                                .toPage = 1,
                                .toColumn = 2,
                                .toRow = 0},
                      MouseCase{.label = "KeyBetweenThePressesOnlyMoves",
                                .page = 1,
                                .column = 0,
                                .row = 0,
                                .inputs = {pressAt(2, 20, 0), Input::ofKey("x"), pressAt(2, 20, 100)},
                                .toPage = 1,
                                .toColumn = 1,
                                .toRow = 0},
                      MouseCase{.label = "PressOffTheSlotsBetweenThePressesOnlyMoves",
                                .page = 1,
                                .column = 0,
                                .row = 0,
                                .inputs = {pressAt(2, 20, 0), pressAt(23, 40, 50), pressAt(2, 20, 100)},
                                .toPage = 1,
                                .toColumn = 1,
                                .toRow = 0},
                      MouseCase{.label = "WheelDownPages",
                                .page = 1,
                                .column = 2,
                                .row = 7,
                                .inputs = {kWheelDown},
                                .toPage = 2,
                                .toColumn = 2,
                                .toRow = 7},
                      MouseCase{.label = "WheelOffTheScreenPages",
                                .page = 1,
                                .column = 2,
                                .row = 7,
                                .inputs = {mouseAt(Kind::wheelDown, 0, 0)},
                                .toPage = 2,
                                .toColumn = 2,
                                .toRow = 7},
                      MouseCase{.label = "WheelDownOnTheLastPage",
                                .page = 3,
                                .column = 2,
                                .row = 7,
                                .inputs = {kWheelDown},
                                .toPage = 1,
                                .toColumn = 2,
                                .toRow = 7},
                      MouseCase{.label = "WheelUpOnTheFirstPage",
                                .page = 1,
                                .column = 2,
                                .row = 7,
                                .inputs = {kWheelUp},
                                .toPage = 3,
                                .toColumn = 2,
                                .toRow = 7},
                      MouseCase{.label = "WheelUpPages",
                                .page = 3,
                                .column = 0,
                                .row = 0,
                                .inputs = {kWheelUp},
                                .toPage = 2,
                                .toColumn = 0,
                                .toRow = 0},
                      MouseCase{.label = "WheelBetweenThePressesOnlyMoves",
                                .page = 1,
                                .column = 0,
                                .row = 0,
                                .inputs = {pressAt(2, 20, 0), kWheelDown, kWheelUp, pressAt(2, 20, 50)},
                                .toPage = 1,
                                .toColumn = 1,
                                .toRow = 0},
                      MouseCase{.label = "OtherButtonsReleasesAndMotionDoNothing",
                                .page = 1,
                                .column = 1,
                                .row = 1,
                                .inputs = {pressAt(5, 40, 0, 1), pressAt(5, 40, 0, 2), pressAt(5, 40, 0, 7),
                                           releaseAt(5, 40), mouseAt(Kind::motion, 6, 60)},
                                .toPage = 1,
                                .toColumn = 1,
                                .toRow = 1},
                      MouseCase{.label = "PressesOffTheSlotsDoNothing",
                                .page = 1,
                                .column = 1,
                                .row = 1,
                                .inputs = {pressAt(1, 40), pressAt(23, 10), pressAt(24, 8), pressAt(24, 22),
                                           pressAt(25, 1)},
                                .toPage = 1,
                                .toColumn = 1,
                                .toRow = 1}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.label); });

bool helpShows(const BrowserRun& run) {
  return run.screen.rowText(24).starts_with("  Press any key to continue...") &&
         run.screen.rowText(4).starts_with("  [PAGE DN/UP] = go to next/prev page");
}

TEST(MouseOnTheHelpHint, OpensTheHelpScreen) {
  for (int column : {kHelpHintFirstColumn, kHelpHintLastColumn}) {
    BrowserRun run;
    createMaps(run.dir, 12);
    run.runUntilIdle(Next::scanMaps);
    ASSERT_EQ(run.text(kHelpHintRow, kHelpHintFirstColumn, kHelpHintLastColumn - kHelpHintFirstColumn + 1),
              "[F1] for Help");
    run.inputs({pressAt(kHelpHintRow, column)});
    run.runUntilIdle(Next::keyLoop);
    EXPECT_TRUE(helpShows(run)) << "column " << column;
  }
}

// A button press closes the help screen as a key does; the wheel, releases
// and motion leave it showing.
TEST(MouseOnTheHelpScreen, APressClosesItAndNothingElseDoes) {
  BrowserRun run;
  createMaps(run.dir, 12);
  run.runUntilIdle(Next::scanMaps);
  run.showSlot(1, 1, 1);
  run.inputs({Input::ofKey(kF1), kWheelDown, kWheelUp, releaseAt(5, 5), mouseAt(Kind::motion, 5, 6)});
  run.runUntilIdle(Next::keyLoop);
  EXPECT_TRUE(helpShows(run));

  // The press is taken by the help screen: the bar stays where it was.
  run.inputs({pressAt(10, 70, 1, 2)});
  run.runUntilIdle(Next::showHelp);
  EXPECT_FALSE(helpShows(run));
  EXPECT_EQ(run.state.currentPage, 1);
  EXPECT_EQ(run.state.cursorColumn, 1);
  EXPECT_EQ(run.state.cursorRow, 1);
  EXPECT_TRUE(run.attributesAre(3, 17, 32, 79));
}

// The second press of the double click on the hint came before help showed:
// it is no answer to help. A click begun after it is.
TEST(MouseOnTheHelpHint, ADoubleClickLeavesHelpShowing) {
  BrowserRun run;
  createMaps(run.dir, 12);
  run.runUntilIdle(Next::scanMaps);
  run.host.clockMs = 1050;  // help shows after the first press
  run.inputs({pressAt(kHelpHintRow, 10, 1000), releaseAt(kHelpHintRow, 10, 1040),
              laterPressAt(kHelpHintRow, 10, 1120, 1000)});
  run.runUntilIdle(Next::keyLoop);
  EXPECT_TRUE(helpShows(run));

  run.inputs({pressAt(kHelpHintRow, 10, 1900)});
  run.runUntilIdle(Next::showHelp);
  EXPECT_FALSE(helpShows(run));
}

// A launch that plays nothing waits at its prompt; a press answers it, the
// wheel does not.
TEST(MouseAtTheLaunchPrompt, APressReturnsToThePage) {
  BrowserRun run;
  run.dir.create("LEVEL1.MAP", "level one");
  run.runUntilIdle(Next::scanMaps);
  run.host.pushAfterDiscard(kWheelDown);
  run.inputs({pressAt(2, 5, 0), pressAt(2, 5, 100)});
  run.runUntilIdle(Next::keyLoop);
  EXPECT_EQ(run.text(2, 1, 40), "Press any key to return to the map list ");

  // The third press of a triple click, begun before the prompt showed.
  run.host.clockMs = 150;
  run.host.pushAfterDiscard(laterPressAt(2, 5, 200, 0));
  run.runUntilIdle(Next::launchMap);
  EXPECT_EQ(run.text(2, 1, 40), "Press any key to return to the map list ");

  run.host.pushAfterDiscard(pressAt(2, 5, 5000));
  run.runUntilIdle(Next::launchMap);
  EXPECT_EQ(run.text(1, 18, 10), "MIRVALDOTH");
  EXPECT_EQ(run.state.selectedSlot, "LEVEL1.MAP  ");
}

}  // namespace
}  // namespace mb::test
