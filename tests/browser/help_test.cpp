// Help: driven through the key loop on a temporary game directory.
#include <gtest/gtest.h>

#include "browser_support.h"

namespace mb::test {
namespace {

// F1 goes in through the key loop, and the browser is then left waiting inside help, so these
// checks see the help screen itself and not the page that follows it.
TEST(Help, PaintsTheKeySummaryOverThePageArea) {
  BrowserRun run;
  createMaps(run.dir, 3);
  run.runUntilIdle(Next::scanMaps);
  run.keys({kF1});
  run.runUntilIdle(Next::keyLoop);

  EXPECT_EQ(run.text(1, 18, 10), "MIRVALDOTH");
  const char* const rows[] = {
      "",
      "",
      "  [PAGE DN/UP] = go to next/prev page",
      "    [HOME/END] = go to first/last page",
      "        [CRSR] = move around screen",
      "",
      "           [P] = play map",
      "         [ESC] = quit",
  };
  // Rows 2 to 22 are the 21 slot rows of the page. The index runs from 0 to 20 but the table has
  // only 8 entries, so rows 10 to 22 are expected blank: row 4 reads entry 2, the PAGE DN/UP line,
  // and row 10 would be entry 8. A blank row must still carry the help colour over its full width.
  for (int row = 2; row <= 22; ++row) {
    const int index = row - 2;
    EXPECT_EQ(run.screen.rowText(row), padded(index < 8 ? rows[index] : "")) << "row " << row;
    EXPECT_TRUE(run.attributesAre(row, 1, 80, 0x71)) << "row " << row;
  }
  // Row 23 is left as it was; row 24 carries the prompt after "  Press ".
  EXPECT_EQ(run.text(23, 1, 14), "  Page: 1 / 1 ");
  EXPECT_EQ(run.text(23, 62, 10), "Size: 0 KB");
  EXPECT_EQ(run.screen.rowText(24), padded("  Press any key to continue..."));
  // The prompt is 30 characters long with its two leading blanks, so its colour ends on the last
  // dot and the rest of the row keeps the bar's plain attribute.
  EXPECT_TRUE(run.attributesAre(24, 1, 30, 0x1C));
  EXPECT_TRUE(run.attributesAre(24, 31, 80, 0x10));
}

struct KeyCase {
  const char* name;
  std::string key;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in place
// of the struct's contents, which hold raw key codes.
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class HelpClosesOn : public ::testing::TestWithParam<KeyCase> {};

// Both keys are queued before the run, so the key loop takes F1 and help must take the second. If
// that key leaked through to the page, Down would move the bar off row 1 and F1 would open help
// again, leaving the other prompt on row 24.
TEST_P(HelpClosesOn, AnyKeyTakenWhole) {
  BrowserRun run;
  createMaps(run.dir, 12);
  run.runUntilIdle(Next::scanMaps);
  run.showSlot(1, 1, 1);
  run.keys({kF1, GetParam().key});
  run.runUntilIdle(Next::keyLoop);

  // Back on the page, the cursor where it was, the key consumed by help.
  EXPECT_EQ(run.screen.rowText(2), padded(padded(mapName(1), 16) + padded(mapName(2), 16) +
                                          padded(mapName(3), 16) + padded(mapName(4), 16) + mapName(5)));
  // Slot (1, 1) lies on screen row 3, columns 17 to 32. With 12 maps it holds number 7, so the bar
  // has the attribute of a named slot.
  EXPECT_TRUE(run.attributesAre(3, 17, 32, 79));
  EXPECT_EQ(run.state.cursorColumn, 1);
  EXPECT_EQ(run.state.cursorRow, 1);
  EXPECT_EQ(run.screen.rowText(24), padded("  Press [F1] for Help"));
}

INSTANTIATE_TEST_SUITE_P(Keys, HelpClosesOn,
                         ::testing::Values(KeyCase{"Letter", "x"}, KeyCase{"Esc", kEsc},
                                           KeyCase{"Down", kDown}, KeyCase{"F1", kF1}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace mb::test
