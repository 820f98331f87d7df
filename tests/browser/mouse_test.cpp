// The mouse on the browser's screens, driven through the key loop with a
// scripted mouse: presses on slots, double presses, the wheel, the help
// hint and the help screen. Presses that play are the program's tests.
#include <gtest/gtest.h>

#include "browser/page_view.h"
#include "browser_support.h"
#include "mouse_on_the_page.h"

namespace mb::test {
namespace {

// A press at (row, column) should land on slot column (column - 1) / 16 and slot row row - 2: (5,
// 40) gives column 2, row 3, and (22, 80) gives column 4, row 20. Page 3 holds one name, so its
// other slots serve as the empty ones. Presses 501 ms apart are already too far apart for a double
// press. The wheel keeps the bar's slot and goes round at both ends, from page 3 to 1 and from 1
// to 3. No case sets `played`, so each also requires that the game left no log.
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

// Row 24 tells the help prompt from the page's F1 hint, and row 4 shows that the key summary was
// painted too. Prefixes are compared because rowText gives the row with its trailing blanks.
bool helpShows(const BrowserRun& run) {
  return run.screen.rowText(24).starts_with("  Press any key to continue...") &&
         run.screen.rowText(4).starts_with("  [PAGE DN/UP] = go to next/prev page");
}

// The first and last columns of the hint must both work. The hint spans columns 9 to 21 of row 24,
// and the page cases press columns 8 and 22 to show that the cells just outside it do nothing.
TEST(MouseOnTheHelpHint, OpensTheHelpScreen) {
  for (int column : {kHelpHintFirstColumn, kHelpHintLastColumn}) {
    // Help is left open at the end of each pass, so each column gets a browser of its own.
    BrowserRun run;
    createMaps(run.dir, 12);
    run.runUntilIdle(Next::scanMaps);
    // This ties the constants to what is painted: if the hint's text or place changed without
    // them, the presses below would test the wrong cells.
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
  // Twelve maps put a name in slot (1, 1), so the bar's attribute at the end is 79. The empty slot
  // under the closing press would show 80 if the bar had moved there.
  BrowserRun run;
  createMaps(run.dir, 12);
  run.runUntilIdle(Next::scanMaps);
  run.showSlot(1, 1, 1);
  // F1 opens help and the other inputs follow in the same run, so they reach the help screen. If
  // one of them counted as an answer, the page would be back when the run stops.
  run.inputs({Input::ofKey(kF1), kWheelDown, kWheelUp, releaseAt(5, 5), mouseAt(Kind::motion, 5, 6)});
  run.runUntilIdle(Next::keyLoop);
  EXPECT_TRUE(helpShows(run));

  // The press is taken by the help screen: the bar stays where it was.
  run.inputs({pressAt(10, 70, 1, 2)});
  // The browser stopped while waiting in help, so the run takes up again at showHelp and not at
  // the key loop. The press uses button 2, which does nothing on the page but does close help.
  run.runUntilIdle(Next::showHelp);
  EXPECT_FALSE(helpShows(run));
  EXPECT_EQ(run.state.currentPage, 1);
  EXPECT_EQ(run.state.cursorColumn, 1);
  EXPECT_EQ(run.state.cursorRow, 1);
  // Help painted over this row, so finding the bar here shows that the page was drawn again and
  // not merely that the state was kept.
  EXPECT_TRUE(run.attributesAre(3, 17, 32, 79));
}

// The second press of the double click on the hint came before help showed:
// it is no answer to help. A click begun after it is, and so is one
// elsewhere soon after: a series keeps to one cell.
TEST(MouseOnTheHelpHint, ADoubleClickLeavesHelpShowing) {
  // The first answer is on the hint's own cell but 780 ms after the press at 1120, so it starts a
  // new click. The second comes only 180 ms after that press but on another cell, so it is no part
  // of the double click either.
  for (const Input& answer : {pressAt(kHelpHintRow, 10, 1900), pressAt(10, 10, 1300)}) {
    BrowserRun run;
    createMaps(run.dir, 12);
    run.runUntilIdle(Next::scanMaps);
    // All three inputs go in together: the press at 1000 opens help, and the one at 1120 arrives
    // while help is showing and must be ignored.
    run.inputs({pressAt(kHelpHintRow, 10, 1000), releaseAt(kHelpHintRow, 10, 1040),
                pressAt(kHelpHintRow, 10, 1120)});
    run.runUntilIdle(Next::keyLoop);
    EXPECT_TRUE(helpShows(run));

    run.inputs({answer});
    run.runUntilIdle(Next::showHelp);
    EXPECT_FALSE(helpShows(run));
  }
}

// The presses of a series after the first one closed help (or the launch
// prompt) do nothing on the page: the second does not move the bar, the
// third does not play. A series ends at a longer pause.
TEST(MouseAfterHelp, TheLatePressesOfATripleClickDoNothing) {
  // The bar starts on slot (1, 1) in every case, so an end position of 1, 1 means the later
  // presses were swallowed.
  struct Case {
    const char* name;
    std::vector<Input> presses;  // after F1; the first closes help
    int toColumn, toRow;
  };
  // The pause is measured from one press to the next, not from the first: 1000, 1450 and 1900 are
  // one series although it lasts 900 ms, while 1501 after 1000 starts a new one and moves the bar
  // to slot (2, 3). Columns 40, 41 and 44 all lie in slot column 2, which spans 33 to 48, so
  // changing cells within a slot does not end the series here. Column 60 belongs to slot column 3,
  // so that press moves the bar at once.
  const Case cases[] = {
      {"triple click", {pressAt(5, 40, 1000), pressAt(5, 40, 1120), pressAt(5, 40, 1240)}, 1, 1},
      {"on two cells of one slot", {pressAt(5, 40, 1000), pressAt(5, 41, 1120), pressAt(5, 44, 1240)}, 1, 1},
      {"slow, each within the time",
       {pressAt(5, 40, 1000), pressAt(5, 40, 1450), pressAt(5, 40, 1900)},
       1,
       1},
      {"after a longer pause", {pressAt(5, 40, 1000), pressAt(5, 40, 1501)}, 2, 3},
      {"elsewhere", {pressAt(5, 40, 1000), pressAt(5, 60, 1100)}, 3, 3},
  };
  for (const Case& c : cases) {
    BrowserRun run;
    // 105 names fill page 1, so the pressed slots all have a map: (2, 3) is number 18. A late
    // press wrongly taken as a double press would then have something to play.
    createMaps(run.dir, 105);
    createGame(run.dir);
    run.runUntilIdle(Next::scanMaps);
    run.showSlot(1, 1, 1);
    run.inputs({Input::ofKey(kF1)});
    // Help is opened in a run of its own so that the check below can confirm it is showing before
    // the timed presses are sent.
    run.runUntilIdle(Next::keyLoop);
    ASSERT_TRUE(helpShows(run)) << c.name;
    run.inputs(c.presses);
    // The run starts in help, where the first press closes it, and carries on into the key loop,
    // where the remaining presses of the case are handled.
    run.runUntilIdle(Next::showHelp);
    EXPECT_FALSE(helpShows(run)) << c.name;
    EXPECT_EQ(run.state.cursorColumn, c.toColumn) << c.name;
    EXPECT_EQ(run.state.cursorRow, c.toRow) << c.name;
    EXPECT_FALSE(run.dir.exists("ps.log")) << c.name;
  }
}

}  // namespace
}  // namespace mb::test
