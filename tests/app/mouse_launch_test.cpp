// The mouse where the browser plays: double presses that play a map, and
// the launch prompt.
#include <gtest/gtest.h>

#include "browser/browser_support.h"
#include "browser/mouse_on_the_page.h"

namespace mb::test {
namespace {

INSTANTIATE_TEST_SUITE_P(Inputs, MouseOnThePage,
                         ::testing::Values(MouseCase{.label = "DoublePressPlays",
                                                     .page = 1,
                                                     .column = 0,
                                                     .row = 0,
                                                     .inputs = {pressAt(2, 20, 1000), releaseAt(2, 20, 1080),
                                                                pressAt(2, 20, 1300)},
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
                                                     .played = 111}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.label); });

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
  run.host.pushAfterDiscard(pressAt(2, 5, 200));
  run.runUntilIdle(Next::launchMap);
  EXPECT_EQ(run.text(2, 1, 40), "Press any key to return to the map list ");

  run.host.pushAfterDiscard(pressAt(2, 5, 5000));
  run.runUntilIdle(Next::launchMap);
  EXPECT_EQ(run.text(1, 18, 10), "MIRVALDOTH");
  EXPECT_EQ(run.state.selectedSlot, "LEVEL1.MAP  ");
}

}  // namespace
}  // namespace mb::test
