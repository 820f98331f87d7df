// The mouse on the browser's screens, driven through the key loop with a
// scripted mouse: presses on slots, double presses, the wheel, the help
// hint and the help screen. Presses that play are the program's tests.
#include <gtest/gtest.h>

#include "browser/page_view.h"
#include "browser_support.h"
#include "mouse_on_the_page.h"

namespace mb::test {
namespace {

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

}  // namespace
}  // namespace mb::test
