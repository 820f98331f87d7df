// The start-up scan and the page view, read back from the screen cells.
#include <gtest/gtest.h>

#include "browser/page_view.h"
#include "browser_support.h"
#include "catalogue/commands.h"
#include "catalogue/scan.h"
#include "console/failure.h"

namespace mb::test {
namespace {

// The row of slots 5*(row-2)+1 .. on a page whose first name is `first`.
std::string slotRow(int first, int count) {
  std::string row;
  // Each name takes 16 columns, so five fill the 80. A count of 0 gives a blank row, as expected
  // on page 2 when there are exactly 105 maps.
  for (int i = 0; i < count; ++i) row += padded(mapName(first + i), 16);
  return padded(row, 80);
}

TEST(PageView, TitleBarAndStatusRowsOfAnEmptyDirectory) {
  BrowserRun run;
  run.runUntilIdle(Next::scanMaps);

  // The title is 45 characters with its closing blank, and 17 blanks before it and 18 after make
  // up the 80 columns.
  EXPECT_EQ(run.screen.rowText(1),
            std::string(17, ' ') + "MIRVALDOTH MAP BROWSER 1.0 by map team, 1995 " + std::string(18, ' '));
  EXPECT_TRUE(run.attributesAre(1, 1, 80, 0x6E));
  EXPECT_EQ(run.text(1, 18, 45), "MIRVALDOTH MAP BROWSER 1.0 by map team, 1995 ");

  // An empty page: black rows but for the bar on the first slot.
  for (int row = 2; row <= 22; ++row) EXPECT_EQ(run.screen.rowText(row), std::string(80, ' '));
  // The bar is shown even where there is no map: 80 is its attribute on an empty slot, 79 on a
  // named one.
  EXPECT_TRUE(run.attributesAre(2, 1, 16, 80));
  EXPECT_TRUE(run.attributesAre(2, 17, 80, 0x07));
  EXPECT_TRUE(run.attributesAre(22, 1, 80, 0x07));

  EXPECT_EQ(run.text(23, 1, 14), "  Page: 1 / 1 ");
  EXPECT_TRUE(run.attributesAre(23, 1, 14, 0x1E));
  // The gaps between the three fields of row 23 have an attribute of their own, so these checks
  // also catch a field that paints past its end.
  EXPECT_TRUE(run.attributesAre(23, 15, 31, 0x10));
  EXPECT_EQ(run.text(23, 32, 14), "Maps found: 0 ");
  EXPECT_TRUE(run.attributesAre(23, 32, 45, 0x1B));
  EXPECT_TRUE(run.attributesAre(23, 46, 61, 0x10));
  EXPECT_EQ(run.text(23, 62, 19), "Size: -----        ");
  // The size field covers 18 columns, 62 to 79. Column 80 is outside it and keeps the attribute of
  // the gaps.
  EXPECT_TRUE(run.attributesAre(23, 62, 79, 0x17));
  EXPECT_EQ(run.screen.attrAt(23, 80), 0x10);
  EXPECT_EQ(run.screen.rowText(24), padded("  Press [F1] for Help", 80));
  EXPECT_TRUE(run.attributesAre(24, 1, 21, 0x1C));
  EXPECT_TRUE(run.attributesAre(24, 22, 80, 0x10));
  EXPECT_EQ(run.screen.rowText(25), std::string(80, ' '));
  EXPECT_TRUE(run.attributesAre(25, 1, 80, 0x07));

  // No maps still make one page, which is why row 23 reads 1 / 1 and the bar has a slot to stand
  // on.
  EXPECT_EQ(run.state.pageCount, 1);
  EXPECT_EQ(run.state.mapCount, 0u);
  EXPECT_EQ(run.state.highlight, 80);
}

// The row texts are compared whole with 14 and 16 columns of the screen, so they must keep their
// blanks, and a map count of other than three digits would need a different width.
struct PageCase {
  int maps;
  int pageCount;
  const char* pageRow;   // row 23 from column 1
  const char* countRow;  // row 23 from column 32
};

void PrintTo(const PageCase& c, std::ostream* out) { *out << c.maps << " maps"; }

class FirstPage : public ::testing::TestWithParam<PageCase> {};

// A page is 21 rows of five, 105 names. The page count is already 2 at exactly 105, because a page
// that fills up opens the next one even if nothing follows. At 106 the second page holds the
// single name M0106.MAP.
TEST_P(FirstPage, LaysNamesFiveToARow) {
  const PageCase& c = GetParam();
  BrowserRun run;
  createMaps(run.dir, c.maps);
  run.runUntilIdle(Next::scanMaps);

  EXPECT_EQ(run.state.pageCount, c.pageCount);
  EXPECT_EQ(run.state.mapCount, static_cast<std::uint64_t>(c.maps));
  EXPECT_EQ(run.text(23, 1, 14), c.pageRow);
  EXPECT_EQ(run.text(23, 32, 16), c.countRow);
  // The title survives: a full page does not scroll the screen.
  EXPECT_EQ(run.text(1, 18, 10), "MIRVALDOTH");
  EXPECT_EQ(run.screen.rowText(2), slotRow(1, 5));
  // Row 22 is the page's 21st row, so it starts at number 20 * 5 + 1 = 101.
  EXPECT_EQ(run.screen.rowText(22), slotRow(101, 5));
  EXPECT_TRUE(run.attributesAre(2, 1, 16, 79));
  EXPECT_TRUE(run.attributesAre(22, 1, 80, 0x07));
  // The selected slot's text is 12 characters here, the name and three blanks, and not the full 16
  // columns of the slot on screen.
  EXPECT_EQ(run.state.selectedSlot, "M0001.MAP   ");

  // The second page holds whatever is left.
  run.keys({kPageDown});
  run.runUntilIdle(Next::keyLoop);
  EXPECT_EQ(run.state.currentPage, 2);
  // The count is 0 or 1 for the two cases, so with 105 maps this requires the first row of page 2
  // to be blank.
  EXPECT_EQ(run.screen.rowText(2), slotRow(106, c.maps - 105));
  EXPECT_EQ(run.text(23, 1, 14), std::string("  Page: 2 / 2 "));
}

INSTANTIATE_TEST_SUITE_P(
    Counts, FirstPage,
    ::testing::Values(
        PageCase{.maps = 105, .pageCount = 2, .pageRow = "  Page: 1 / 2 ", .countRow = "Maps found: 105 "},
        PageCase{.maps = 106, .pageCount = 2, .pageRow = "  Page: 1 / 2 ", .countRow = "Maps found: 106 "}),
    [](const auto& caseInfo) { return "maps" + std::to_string(caseInfo.param.maps); });

// The scratch map must be renamed before the names are listed. If it were moved later, the count
// would be 3 and the page would offer a file that no longer exists.
TEST(PageView, ScratchMapIsMovedAsideBeforeTheListing) {
  BrowserRun run;
  createMaps(run.dir, 2);
  run.dir.create("newboard.map", "scratch");
  run.runUntilIdle(Next::scanMaps);
  EXPECT_EQ(run.state.mapCount, 2u);
  EXPECT_TRUE(run.dir.exists("newboard.vok"));
  EXPECT_FALSE(run.dir.exists("newboard.map"));
  EXPECT_TRUE(run.dir.exists("dirlist.vok"));
}

// More than 50 pages' worth: every name is counted, only 50 pages are made.
class FullPageTable : public ::testing::TestWithParam<int> {};

// 5250 is exactly 50 pages of 105. There the full last page must not open a page 51, as it would
// lower down; at 5300, 50 names are left over.
TEST_P(FullPageTable, StopsAtPageFiftyAndCountsEveryName) {
  const int maps = GetParam();
  BrowserRun run;
  createMaps(run.dir, maps);
  run.runUntilIdle(Next::scanMaps);
  EXPECT_EQ(run.state.pageCount, 50);
  EXPECT_EQ(run.state.mapCount, static_cast<std::uint64_t>(maps));
  EXPECT_EQ(run.text(23, 32, 17), "Maps found: " + std::to_string(maps) + " ");

  run.keys({kEnd});
  run.runUntilIdle(Next::keyLoop);
  EXPECT_EQ(run.text(23, 1, 16), "  Page: 50 / 50 ");
  // The last row of page 50 starts at number 49 * 105 + 20 * 5 + 1 = 5246.
  EXPECT_EQ(run.screen.rowText(22), slotRow(5246, 5));

  run.keys({kPageDown});
  run.runUntilIdle(Next::keyLoop);
  EXPECT_EQ(run.state.currentPage, 1);

  // The names past the last page are kept, as their slots, for find.
  const std::string& beyond = run.state.namesBeyondLastPage;
  // The names are stored end to end in slots of equal width, so the size alone gives their number:
  // none for 5250 maps, when the loop below does not run, and 50 for 5300.
  ASSERT_EQ(beyond.size(), static_cast<std::size_t>(maps - 5250) * kSlotWidth);
  for (std::size_t i = 0; i < beyond.size() / kSlotWidth; ++i) {
    EXPECT_EQ(beyond.substr(i * kSlotWidth, kSlotWidth), slotText(mapName(5251 + static_cast<int>(i))));
  }
}

// The pages are what the listing file holds, read field by field, for
// names of every kind: aliases, DOS's punctuation, a name as long as one
// gets, short ones padded less.
TEST(PageView, PagesHoldTheListingFileAsReadBack) {
  BrowserRun run;
  for (const char* name : {"castle.map", "a long lower-case name.map", "another long name.map", "O'NEIL.MAP",
                           "{X}~1.map", "A.MAP", "ABCDEFGH.MAP", "x y z.map", "semi;colon.map"}) {
    run.dir.create(name, name);
  }
  // With the nine names above this makes 129 maps, enough to run over onto a second page.
  createMaps(run.dir, 120);
  run.runUntilIdle(Next::scanMaps);

  FieldReader listing = openForReading(run.dos, "dirlist.vok");
  // Pages are numbered from 1, so entry 0 stays empty. Slots 0 to 104 go to entry 1, and slot 105
  // is the first in entry 2.
  std::array<std::string, BrowserState::kPageTableEntries> pages{};
  int slots = 0;
  while (!listing.atEnd()) pages[1 + slots++ / BrowserState::kSlotsOnAPage] += slotText(listing.readField());
  EXPECT_EQ(run.state.mapCount, static_cast<std::uint64_t>(slots));
  // The whole table is compared, so entries for pages that are not in use must be empty as well.
  EXPECT_EQ(run.state.pageText, pages);
}

INSTANTIATE_TEST_SUITE_P(Counts, FullPageTable, ::testing::Values(5250, 5300),
                         [](const auto& caseInfo) { return "maps" + std::to_string(caseInfo.param); });

struct SlotCase {
  std::string name;
  std::string slot;
};

// The padding is the smaller of 12 and 16 less the name's length. An empty name gives only 12
// blanks and "A.M" comes to 15 characters, both short of a full slot; from four characters on the
// result is 16 wide, as with the nine of "MYMAP.MAP" and seven blanks.
TEST(SlotText, PadsToSixteenColumnsWithAtMostTwelveBlanks) {
  const SlotCase cases[] = {
      {"", std::string(12, ' ')},
      {"A.M", "A.M" + std::string(12, ' ')},
      {"AB.M", "AB.M" + std::string(12, ' ')},
      {"MYMAP.MAP", "MYMAP.MAP       "},
      {"ABCDEFGHIJKLM", "ABCDEFGHIJKLM   "},
      {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
  };
  for (const SlotCase& c : cases) EXPECT_EQ(slotText(c.name), c.slot) << c.name;
  // Seventeen characters would need a padding of -1, which must raise a Failure. ADD_FAILURE is
  // reached only if the call returns.
  try {
    slotText("ABCDEFGHIJKLMNOPQ");
    ADD_FAILURE() << "a 17-character name was padded";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.text(), "Illegal function call");
  }
}

}  // namespace
}  // namespace mb::test
