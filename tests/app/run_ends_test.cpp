// The ways a run ends besides Esc: a hang-up or termination signal while
// any screen waits, and a failure that ends in the error report.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>

#include "app/browser.h"
#include "browser/browser_support.h"

namespace mb::test {
namespace {

struct WaitCase {
  // Becomes the end of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  std::vector<std::string> keys;  // typed before the hang-up
};

// GoogleTest finds this by argument-dependent lookup; otherwise it would print the struct as raw
// bytes.
void PrintTo(const WaitCase& c, std::ostream* out) { *out << c.name; }

class HangUpWhile : public ::testing::TestWithParam<WaitCase> {};

TEST_P(HangUpWhile, WaitingRunsTheQuitCleanUp) {
  BrowserRun run;
  createMaps(run.dir, 2);
  run.dir.create("newboard.map", "scratch");
  run.keys(GetParam().keys);
  // Has to be arranged before runBrowser, which returns only when the run is over.
  run.host.hangUpWhenIdle(SIGTERM);
  // A run ended by a signal returns 128 plus its number, as shells report it: 143 for SIGTERM,
  // which is 15.
  EXPECT_EQ(runBrowser(run.context, Next::scanMaps), 128 + SIGTERM);
  EXPECT_TRUE(run.host.finished);
  EXPECT_FALSE(run.dir.exists("dirlist.vok"));
  EXPECT_FALSE(run.dir.exists("newboard.vok"));
  EXPECT_EQ(run.dir.read("newboard.map"), "scratch");
}

INSTANTIATE_TEST_SUITE_P(Screens, HangUpWhile,
                         ::testing::Values(WaitCase{"OnThePage", {}}, WaitCase{"AfterMoves", {kDown, kRight}},
                                           WaitCase{"OnTheHelpScreen", {kF1}}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(ErrorReport, SelectedFileThatVanishedEndsTheRunWithNothingUndone) {
  BrowserRun run;
  createMaps(run.dir, 2);
  run.dir.create("newboard.map", "scratch");
  // Brings the page up first, so the map is already listed when its file is removed. The second
  // run enters at the key loop and not at the scan, which would list the maps afresh.
  run.runUntilIdle(Next::scanMaps);
  ASSERT_EQ(std::remove(run.dir.file(mapName(2)).c_str()), 0);
  run.keys({kRight});
  EXPECT_EQ(runBrowser(run.context, Next::keyLoop), 0);

  std::string screenText;
  for (int row = 1; row <= 25; ++row) screenText += run.screen.rowText(row);
  EXPECT_NE(screenText.find("File not found in module "), std::string::npos);
  EXPECT_TRUE(run.host.finished);
  // Unlike the quit clean-up, the error report leaves the listing and the renamed scratch board
  // where they are, and the status is still 0.
  EXPECT_TRUE(run.dir.exists("dirlist.vok"));
  EXPECT_TRUE(run.dir.exists("newboard.vok"));
}

TEST(ErrorReport, ListingThatCannotBeOpened) {
  BrowserRun run;
  createMaps(run.dir, 2);
  // A directory under the listing's name makes opening it as a file fail.
  ASSERT_EQ(mkdir(run.dir.file("dirlist.vok").c_str(), 0755), 0);
  EXPECT_EQ(runBrowser(run.context, Next::scanMaps), 0);
  std::string screenText;
  // Joins all 25 rows, so the message is found whichever row it lands on.
  for (int row = 1; row <= 25; ++row) screenText += run.screen.rowText(row);
  EXPECT_NE(screenText.find("Path/File access error in module "), std::string::npos) << screenText;
  EXPECT_TRUE(run.host.finished);
}

}  // namespace
}  // namespace mb::test
