#pragma once
// The mouse on the page, driven through the key loop with a scripted mouse:
// the browser's tests take the presses that move and page, the program's
// those that play (which reach the launcher).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <vector>

#include "browser_support.h"

namespace mb::test {

using Kind = MouseEvent::Kind;

inline Input mouseAt(Kind kind, int row, int column, std::int64_t atMs = 0, int button = 0) {
  return Input::ofMouse(MouseEvent{kind, button, row, column, atMs});
}
inline Input pressAt(int row, int column, std::int64_t atMs = 0, int button = 0) {
  return mouseAt(Kind::press, row, column, atMs, button);
}
inline Input releaseAt(int row, int column, std::int64_t atMs = 0) {
  return mouseAt(Kind::release, row, column, atMs, 0);
}
inline const Input kWheelUp = mouseAt(Kind::wheelUp, 10, 10);
inline const Input kWheelDown = mouseAt(Kind::wheelDown, 10, 10);

// A stand-in game that notes the level it was given.
inline void createGame(const TempDir& dir) {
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

inline void PrintTo(const MouseCase& c, std::ostream* out) { *out << c.label; }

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

}  // namespace mb::test
