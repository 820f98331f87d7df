// The slot cursor: moves and their wraps, the bar, the selection and the
// size field, driven through the key loop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "browser/cursor.h"
#include "browser_support.h"
#include "console/screen.h"

namespace mb::test {
namespace {

struct MoveCase {
  const char* label;
  int maps;
  int page, column, row;  // where the cursor starts
  std::string key;
  int toPage, toColumn, toRow;
};

void PrintTo(const MoveCase& c, std::ostream* out) { *out << c.label; }

// Name shown in a slot of a page (1-based map number), 0 for none.
int mapInSlot(int maps, int page, int column, int row) {
  const int number = (page - 1) * 105 + row * 5 + column + 1;
  return number <= maps ? number : 0;
}

class CursorMove : public ::testing::TestWithParam<MoveCase> {};

TEST_P(CursorMove, LandsOnTheSlotAndPage) {
  const MoveCase& c = GetParam();
  BrowserRun run;
  createMaps(run.dir, c.maps);
  run.runUntilIdle(Next::scanMaps);
  run.showSlot(c.page, c.column, c.row);

  run.keys({c.key});
  run.runUntilIdle(Next::keyLoop);

  EXPECT_EQ(run.state.currentPage, c.toPage);
  EXPECT_EQ(run.state.cursorColumn, c.toColumn);
  EXPECT_EQ(run.state.cursorRow, c.toRow);
  EXPECT_EQ(run.text(23, 1, 14), "  Page:" + numberText(c.toPage) + "/" + numberText(run.state.pageCount));

  const int screenRow = c.toRow + 2;
  const int firstColumn = 16 * c.toColumn + 1;
  const int shown = mapInSlot(c.maps, c.toPage, c.toColumn, c.toRow);
  EXPECT_TRUE(run.attributesAre(screenRow, firstColumn, firstColumn + 15, shown ? 79 : 80));
  if (shown) {
    EXPECT_EQ(run.state.selectedSlot, mapName(shown) + "   ");
    EXPECT_EQ(run.text(23, 62, 10), "Size: 0 KB");
  } else {
    EXPECT_EQ(run.text(23, 62, 11), "Size: -----");
  }
  // Exactly one bar on the page: every other slot is grey again.
  int barCells = 0;
  for (int row = 2; row <= 22; ++row) {
    for (int column = 1; column <= 80; ++column) barCells += run.screen.attrAt(row, column) != 7;
  }
  EXPECT_EQ(barCells, 16);
}

// 211 names: pages of 105, 105 and 1.
INSTANTIATE_TEST_SUITE_P(
    Moves, CursorMove,
    ::testing::Values(MoveCase{"RightOnLastColumn", 211, 1, 4, 5, kRight, 1, 0, 6},
                      MoveCase{"LeftOnFirstColumn", 211, 1, 0, 5, kLeft, 1, 4, 4},
                      MoveCase{"RightWithinRow", 211, 2, 1, 3, kRight, 2, 2, 3},
                      MoveCase{"DownOnBottomRow", 211, 1, 2, 20, kDown, 2, 2, 0},
                      MoveCase{"DownOnBottomRowOfLastPage", 211, 3, 2, 20, kDown, 1, 2, 0},
                      MoveCase{"UpOnTopRow", 211, 2, 3, 0, kUp, 1, 3, 20},
                      MoveCase{"UpOnTopRowOfFirstPage", 211, 1, 3, 0, kUp, 3, 3, 20},
                      MoveCase{"RightOnLastSlot", 211, 1, 4, 20, kRight, 2, 0, 0},
                      MoveCase{"RightOnLastSlotOfLastPage", 211, 3, 4, 20, kRight, 1, 0, 0},
                      MoveCase{"LeftOnFirstSlot", 211, 2, 0, 0, kLeft, 1, 4, 20},
                      MoveCase{"LeftOnFirstSlotOfFirstPage", 211, 1, 0, 0, kLeft, 3, 4, 20},
                      MoveCase{"PageDown", 211, 1, 2, 7, kPageDown, 2, 2, 7},
                      MoveCase{"PageDownOnLastPage", 211, 3, 2, 7, kPageDown, 1, 2, 7},
                      MoveCase{"PageUpOnFirstPage", 211, 1, 0, 0, kPageUp, 3, 0, 0},
                      MoveCase{"Home", 211, 3, 1, 1, kHome, 1, 1, 1},
                      MoveCase{"HomeOnFirstPage", 211, 1, 1, 1, kHome, 1, 1, 1},
                      MoveCase{"End", 211, 1, 1, 1, kEnd, 3, 1, 1},
                      MoveCase{"EndOnLastPage", 211, 3, 1, 1, kEnd, 3, 1, 1},
                      MoveCase{"PageUpOnSinglePage", 3, 1, 1, 0, kPageUp, 1, 1, 0},
                      MoveCase{"PageDownOnSinglePage", 3, 1, 1, 0, kPageDown, 1, 1, 0},
                      MoveCase{"DownOnSinglePage", 3, 1, 1, 20, kDown, 1, 1, 0},
                      MoveCase{"OtherKeyOnlyRedrawsTheBar", 3, 1, 2, 0, "x", 1, 2, 0},
                      MoveCase{"PlayOnEmptySlotIsIgnored", 3, 1, 4, 0, "P", 1, 4, 0},
                      MoveCase{"ExtendedKeyWithScanCodeOfPIsNoPlay", 3, 1, 1, 0, extendedKey('P'), 1, 1, 1}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.label); });

TEST(Cursor, KeysTypedAheadAreTakenInOrder) {
  BrowserRun run;
  createMaps(run.dir, 12);
  run.runUntilIdle(Next::scanMaps);
  run.keys({kRight, kRight, kDown, kLeft});
  run.runUntilIdle(Next::keyLoop);
  EXPECT_EQ(run.state.cursorColumn, 1);
  EXPECT_EQ(run.state.cursorRow, 1);
  EXPECT_EQ(run.state.selectedSlot, mapName(7) + "   ");
}

TEST(Cursor, SlotStartingWithABlankCountsAsEmpty) {
  BrowserRun run;
  run.runUntilIdle(Next::scanMaps);
  // Slot (1, 0) shows " ABC.MAP": it starts with a blank.
  const std::string shown = " ABC.MAP";
  for (std::size_t i = 0; i < shown.size(); ++i) {
    run.screen.pokeByte(160 + 32 + 2 * static_cast<int>(i), static_cast<std::uint8_t>(shown[i]));
  }
  run.state.cursorColumn = 1;
  updateCursor(run.context);
  EXPECT_EQ(run.state.highlight, 80);
  EXPECT_EQ(run.state.selectedSlot, " ABC.MAP    ");
  EXPECT_EQ(run.text(23, 62, 11), "Size: -----");
}

struct SizeCase {
  const char* label;
  std::uint64_t sizeBytes;
  const char* field;  // row 23, columns 62-80
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.label; }

class SizeField : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeField, ShowsTheRoundedSize) {
  const SizeCase& c = GetParam();
  BrowserRun run;
  run.dir.create("BIG.MAP");
  // Sparse, so that gigabytes cost nothing on disk.
  ASSERT_EQ(truncate(run.dir.file("BIG.MAP").c_str(), static_cast<off_t>(c.sizeBytes)), 0);
  run.runUntilIdle(Next::scanMaps);

  EXPECT_EQ(run.state.selectedSize, c.sizeBytes);
  EXPECT_EQ(run.text(23, 62, 19), c.field);
  EXPECT_TRUE(run.attributesAre(23, 62, 79, 0x17));
  // The rest of the status rows keep their places.
  EXPECT_EQ(run.text(23, 1, 14), "  Page: 1 / 1 ");
  EXPECT_EQ(run.text(23, 32, 14), "Maps found: 1 ");
  EXPECT_EQ(run.screen.rowText(24), padded("  Press [F1] for Help"));
  EXPECT_EQ(run.screen.rowText(25), std::string(80, ' '));
}

INSTANTIATE_TEST_SUITE_P(Sizes, SizeField,
                         ::testing::Values(SizeCase{"HalfKbRoundsDownToEven", 512, "Size: 0 KB         "},
                                           SizeCase{"OneAndAHalfRoundsUp", 1536, "Size: 2 KB         "},
                                           SizeCase{"TwoAndAHalfRoundsDown", 2560, "Size: 2 KB         "},
                                           SizeCase{"TenKb", 10240, "Size: 10 KB        "},
                                           SizeCase{"FortyMegabytes", 40ull << 20, "Size: 40960 KB     "},
                                           SizeCase{"WidestKbFigureFillsTheRow", 9'999'999ull * 1024,
                                                    "Size: 9999999 KB   "},
                                           SizeCase{"TwentyGigabytes", 20ull << 30, "Size: 20480 MB     "}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.label); });

TEST(SizeFigure, SwitchesUnitOnlyWhenTheKbFigureNoLongerFits) {
  struct Case {
    std::uint64_t sizeBytes;
    long long figure;
    std::string_view unit;
  };
  const Case cases[] = {
      {0, 0, "KB   "},
      {33'553'919, 32767, "KB   "},
      {33'553'920, 32768, "KB   "},
      {9'999'999ull * 1024, 9'999'999, "KB   "},
      {9'999'999ull * 1024 + 511, 9'999'999, "KB   "},
      // 9,999,999.5 KB rounds to 10,000,000, one digit too many: 9766 MB.
      {9'999'999ull * 1024 + 512, 9766, "MB   "},
      {~std::uint64_t{0}, 16384, "PB   "},
  };
  for (const Case& c : cases) {
    const SizeFigure size = sizeFigure(c.sizeBytes);
    EXPECT_EQ(size.figure, c.figure) << c.sizeBytes;
    EXPECT_EQ(size.unit, c.unit) << c.sizeBytes;
  }
}

TEST(WrappedCursor, StepsPastAnEdgeOntoTheNeighbouringRowOrPage) {
  struct Case {
    int column, row;
    CursorPlace place;
  };
  const Case cases[] = {
      {2, 7, {2, 7, 0}},     // inside: unchanged
      {5, 3, {0, 4, 0}},     // past the last column: next row's first slot
      {-1, 3, {4, 2, 0}},    // before the first column: previous row's last slot
      {2, 21, {2, 0, 1}},    // below the bottom row: next page, top row
      {2, -1, {2, 20, -1}},  // above the top row: previous page, bottom row
      {5, 20, {0, 0, 1}},    // past the last slot: next page's first slot
      {-1, 0, {4, 20, -1}},  // before the first slot: previous page's last slot
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wrappedCursor(c.column, c.row), c.place) << c.column << ", " << c.row;
  }
}

TEST(SizeFieldText, FigureAndUnitAfterTheLabelWithinTheRow) {
  struct Case {
    std::uint64_t sizeBytes;
    std::string_view text;
  };
  const Case cases[] = {
      {0, "Size: 0 KB   "},
      {1536, "Size: 2 KB   "},
      {9'999'999ull * 1024, "Size: 9999999 KB   "},
      {20ull << 30, "Size: 20480 MB   "},
      {~std::uint64_t{0}, "Size: 16384 PB   "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sizeFieldText(c.sizeBytes), c.text) << c.sizeBytes;
    EXPECT_LE(c.text.size(), 19u) << "runs past column 80";
  }
  EXPECT_EQ(kNoSizeField.size(), 18u);
}

// Row 24 holds 48 characters of a real name (columns 32-79): one of 48 shows
// whole, one more is cut with » in the last column.
TEST(LongName, ShowsWholeUpToTheFieldWidthAndIsCutWithAMarkPastIt) {
  for (const std::size_t length : {std::size_t{48}, std::size_t{49}}) {
    BrowserRun run;
    const std::string name = std::string(length - 4, 'a') + ".map";
    run.dir.create(name);
    run.runUntilIdle(Next::scanMaps);
    ASSERT_EQ(run.state.selectedSlot, "AAAAAA~1.MAP") << length;
    EXPECT_TRUE(run.attributesAre(24, 32, 79, 0x17)) << length;
    if (length == 48) {
      EXPECT_EQ(run.text(24, 32, 48), name);
    } else {
      EXPECT_EQ(run.text(24, 32, 47), name.substr(0, 47));
      EXPECT_EQ(run.screen.charAt(24, 79), 175) << "no » in column 79";
    }
    EXPECT_EQ(run.screen.charAt(24, 80), ' ');
  }
}

}  // namespace
}  // namespace mb::test
