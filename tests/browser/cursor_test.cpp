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

// One key pressed on a known slot and the slot it must reach. Pages count from 1; columns run from
// 0 to 4 and rows from 0 to 20, which makes the 105 slots of a page. The starting slot may be
// empty: with 211 maps the third page holds a single name, yet some cases start on its row 20,
// since the cursor crosses empty slots too.
struct MoveCase {
  const char* label;
  int maps;
  int page, column, row;  // where the cursor starts
  // One keypress, either a plain character such as "x" or a string that extendedKey builds from a
  // scan code. The two kinds must not be confused: a typed P asks for play, while the extended key
  // with scan code 'P' moves the cursor down a row.
  std::string key;
  // The place after wrapping. Down on row 20 of page 1 gives page 2, row 0 with 211 maps, but page
  // 1, row 0 with 3 maps, where the only page is its own neighbour.
  int toPage, toColumn, toRow;
};

// GoogleTest finds this overload through the namespace of the type, so it has to stay beside the
// struct; a failing case is then reported by its label instead of a dump of its bytes.
void PrintTo(const MoveCase& c, std::ostream* out) { *out << c.label; }

// Name shown in a slot of a page (1-based map number), 0 for none.
int mapInSlot(int maps, int page, int column, int row) {
  // A page is 21 rows of 5 slots, filled row by row. Page 2, column 2, row 0 gives 105 + 0 + 2 + 1
  // = 108. Page 3, column 1, row 1 gives 210 + 5 + 1 + 1 = 217, which is past 211 maps, so that
  // slot is empty and the result is 0.
  const int number = (page - 1) * 105 + row * 5 + column + 1;
  return number <= maps ? number : 0;
}

// Carries nothing but the parameter: the test body builds its own BrowserRun, so no case inherits
// the directory, screen or cursor of another.
class CursorMove : public ::testing::TestWithParam<MoveCase> {};

// Checks a move in three places that have to agree: the cursor in the state, the page figure in
// the status row, and the attributes of the cells that make up the bar.
TEST_P(CursorMove, LandsOnTheSlotAndPage) {
  const MoveCase& c = GetParam();
  BrowserRun run;
  createMaps(run.dir, c.maps);
  // The maps have to be on disk before this scan finds them. With no keys in the script, the run
  // ends at the browser's first wait for input.
  run.runUntilIdle(Next::scanMaps);
  run.showSlot(c.page, c.column, c.row);

  // Queued only now, because both runs above read keys until the script is empty; a key pushed
  // earlier would be taken before the cursor stood on the starting slot.
  run.keys({c.key});
  run.runUntilIdle(Next::keyLoop);

  EXPECT_EQ(run.state.currentPage, c.toPage);
  EXPECT_EQ(run.state.cursorColumn, c.toColumn);
  EXPECT_EQ(run.state.cursorRow, c.toRow);
  // numberText puts a blank on each side of the figure, so page 2 of 3 reads "  Page: 2 / 3 ", 14
  // characters in all.
  EXPECT_EQ(run.text(23, 1, 14), "  Page:" + numberText(c.toPage) + "/" + numberText(run.state.pageCount));

  // The slots begin on screen row 2 and each is 16 cells wide. Column 4, row 20 is therefore
  // screen row 22, columns 65 to 80.
  const int screenRow = c.toRow + 2;
  const int firstColumn = 16 * c.toColumn + 1;
  const int shown = mapInSlot(c.maps, c.toPage, c.toColumn, c.toRow);
  // The bar has one attribute over a name, 79, and another over an empty slot, 80. Both cover the
  // full 16 cells, not just the characters of the name.
  EXPECT_TRUE(run.attributesAre(screenRow, firstColumn, firstColumn + 15, shown ? 79 : 80));
  if (shown) {
    // selectedSlot has 12 characters, the length of a full 8.3 name with its dot, so these
    // 9-character names are followed by three blanks.
    EXPECT_EQ(run.state.selectedSlot, mapName(shown) + "   ");
    // createMaps writes the 9-character name into the file, and 9 bytes round down to 0 KB.
    EXPECT_EQ(run.text(23, 62, 10), "Size: 0 KB");
  } else {
    // An empty slot has dashes in place of a figure, which tells it apart from a real file that
    // rounds to 0 KB.
    EXPECT_EQ(run.text(23, 62, 11), "Size: -----");
  }
  // Exactly one bar on the page: every other slot is grey again.
  int barCells = 0;
  // Rows 2 to 22 are the 21 rows of slots, and 7 is their plain attribute. An old bar left behind
  // would make the count 32, which the check of the landing slot alone would not notice.
  for (int row = 2; row <= 22; ++row) {
    for (int column = 1; column <= 80; ++column) barCells += run.screen.attrAt(row, column) != 7;
  }
  EXPECT_EQ(barCells, 16);
}

// 211 names: pages of 105, 105 and 1.
INSTANTIATE_TEST_SUITE_P(Moves, CursorMove,
                         ::testing::Values(MoveCase{.label = "RightOnLastColumn",
                                                    .maps = 211,
                                                    .page = 1,
                                                    .column = 4,
                                                    .row = 5,
                                                    .key = kRight,
                                                    .toPage = 1,
                                                    .toColumn = 0,
                                                    .toRow = 6},
                                           MoveCase{.label = "LeftOnFirstColumn",
                                                    .maps = 211,
                                                    .page = 1,
                                                    .column = 0,
                                                    .row = 5,
                                                    .key = kLeft,
                                                    .toPage = 1,
                                                    .toColumn = 4,
                                                    .toRow = 4},
                                           MoveCase{.label = "RightWithinRow",
                                                    .maps = 211,
                                                    .page = 2,
                                                    .column = 1,
                                                    .row = 3,
                                                    .key = kRight,
                                                    .toPage = 2,
                                                    .toColumn = 2,
                                                    .toRow = 3},
                                           MoveCase{.label = "DownOnBottomRow",
                                                    .maps = 211,
                                                    .page = 1,
                                                    .column = 2,
                                                    .row = 20,
                                                    .key = kDown,
                                                    .toPage = 2,
                                                    .toColumn = 2,
                                                    .toRow = 0},
                                           MoveCase{.label = "DownOnBottomRowOfLastPage",
                                                    .maps = 211,
                                                    .page = 3,
                                                    .column = 2,
                                                    .row = 20,
                                                    .key = kDown,
                                                    .toPage = 1,
                                                    .toColumn = 2,
                                                    .toRow = 0},
                                           MoveCase{.label = "UpOnTopRow",
                                                    .maps = 211,
                                                    .page = 2,
                                                    .column = 3,
                                                    .row = 0,
                                                    .key = kUp,
                                                    .toPage = 1,
                                                    .toColumn = 3,
                                                    .toRow = 20},
                                           MoveCase{.label = "UpOnTopRowOfFirstPage",
                                                    .maps = 211,
                                                    .page = 1,
                                                    .column = 3,
                                                    .row = 0,
                                                    .key = kUp,
                                                    .toPage = 3,
                                                    .toColumn = 3,
                                                    .toRow = 20},
                                           MoveCase{.label = "RightOnLastSlot",
                                                    .maps = 211,
                                                    .page = 1,
                                                    .column = 4,
                                                    .row = 20,
                                                    .key = kRight,
                                                    .toPage = 2,
                                                    .toColumn = 0,
                                                    .toRow = 0},
                                           MoveCase{.label = "RightOnLastSlotOfLastPage",
                                                    .maps = 211,
                                                    .page = 3,
                                                    .column = 4,
                                                    .row = 20,
                                                    .key = kRight,
                                                    .toPage = 1,
                                                    .toColumn = 0,
                                                    .toRow = 0},
                                           MoveCase{.label = "LeftOnFirstSlot",
                                                    .maps = 211,
                                                    .page = 2,
                                                    .column = 0,
                                                    .row = 0,
                                                    .key = kLeft,
                                                    .toPage = 1,
                                                    .toColumn = 4,
                                                    .toRow = 20},
                                           MoveCase{.label = "LeftOnFirstSlotOfFirstPage",
                                                    .maps = 211,
                                                    .page = 1,
                                                    .column = 0,
                                                    .row = 0,
                                                    .key = kLeft,
                                                    .toPage = 3,
                                                    .toColumn = 4,
                                                    .toRow = 20},
                                           MoveCase{.label = "PageDown",
                                                    .maps = 211,
                                                    .page = 1,
                                                    .column = 2,
                                                    .row = 7,
                                                    .key = kPageDown,
                                                    .toPage = 2,
                                                    .toColumn = 2,
                                                    .toRow = 7},
                                           MoveCase{.label = "PageDownOnLastPage",
                                                    .maps = 211,
                                                    .page = 3,
                                                    .column = 2,
                                                    .row = 7,
                                                    .key = kPageDown,
                                                    .toPage = 1,
                                                    .toColumn = 2,
                                                    .toRow = 7},
                                           MoveCase{.label = "PageUpOnFirstPage",
                                                    .maps = 211,
                                                    .page = 1,
                                                    .column = 0,
                                                    .row = 0,
                                                    .key = kPageUp,
                                                    .toPage = 3,
                                                    .toColumn = 0,
                                                    .toRow = 0},
                                           MoveCase{.label = "Home",
                                                    .maps = 211,
                                                    .page = 3,
                                                    .column = 1,
                                                    .row = 1,
                                                    .key = kHome,
                                                    .toPage = 1,
                                                    .toColumn = 1,
                                                    .toRow = 1},
                                           MoveCase{.label = "HomeOnFirstPage",
                                                    .maps = 211,
                                                    .page = 1,
                                                    .column = 1,
                                                    .row = 1,
                                                    .key = kHome,
                                                    .toPage = 1,
                                                    .toColumn = 1,
                                                    .toRow = 1},
                                           MoveCase{.label = "End",
                                                    .maps = 211,
                                                    .page = 1,
                                                    .column = 1,
                                                    .row = 1,
                                                    .key = kEnd,
                                                    .toPage = 3,
                                                    .toColumn = 1,
                                                    .toRow = 1},
                                           MoveCase{.label = "EndOnLastPage",
                                                    .maps = 211,
                                                    .page = 3,
                                                    .column = 1,
                                                    .row = 1,
                                                    .key = kEnd,
                                                    .toPage = 3,
                                                    .toColumn = 1,
                                                    .toRow = 1},
                                           MoveCase{.label = "PageUpOnSinglePage",
                                                    .maps = 3,
                                                    .page = 1,
                                                    .column = 1,
                                                    .row = 0,
                                                    .key = kPageUp,
                                                    .toPage = 1,
                                                    .toColumn = 1,
                                                    .toRow = 0},
                                           MoveCase{.label = "PageDownOnSinglePage",
                                                    .maps = 3,
                                                    .page = 1,
                                                    .column = 1,
                                                    .row = 0,
                                                    .key = kPageDown,
                                                    .toPage = 1,
                                                    .toColumn = 1,
                                                    .toRow = 0},
                                           MoveCase{.label = "DownOnSinglePage",
                                                    .maps = 3,
                                                    .page = 1,
                                                    .column = 1,
                                                    .row = 20,
                                                    .key = kDown,
                                                    .toPage = 1,
                                                    .toColumn = 1,
                                                    .toRow = 0},
                                           MoveCase{.label = "OtherKeyOnlyRedrawsTheBar",
                                                    .maps = 3,
                                                    .page = 1,
                                                    .column = 2,
                                                    .row = 0,
                                                    .key = "x",
                                                    .toPage = 1,
                                                    .toColumn = 2,
                                                    .toRow = 0},
                                           MoveCase{.label = "PlayOnEmptySlotIsIgnored",
                                                    .maps = 3,
                                                    .page = 1,
                                                    .column = 4,
                                                    .row = 0,
                                                    .key = "P",
                                                    .toPage = 1,
                                                    .toColumn = 4,
                                                    .toRow = 0},
                                           MoveCase{.label = "ExtendedKeyWithScanCodeOfPIsNoPlay",
                                                    .maps = 3,
                                                    .page = 1,
                                                    .column = 1,
                                                    .row = 0,
                                                    .key = extendedKey('P'),
                                                    .toPage = 1,
                                                    .toColumn = 1,
                                                    .toRow = 1}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.label); });

// The one move of the bar paints it only on the page the screen shows;
// on another page it leaves the screen alone and asks for the redraw, even
// when a caller has set the page itself, and the redraw then paints it. (A
// step off the page shown takes the old bar away first, as it always has.)
struct BarMoveCase {
  // A direct call of moveBar: the state it starts from, the place it is given, what it must return
  // and where the bar ends up.
  const char* label;
  // Any value but 0 overwrites currentPage without drawing, so the state names one page while the
  // screen still has another.
  int pageSetBefore;  // 0: the page shown
  // Passed to moveBar as it stands, and may lie just past an edge: {1, 2, 21} is the row below the
  // bottom row of page 1.
  BarPlace place;
  // keyLoop means the bar is already painted; redrawPage means the caller has to run the redraw
  // before the bar can be seen.
  Next next;
  // The place once any redraw has run, with the wrap applied, so {1, 2, 21} ends as {2, 2, 0}.
  BarPlace lands;
};

void PrintTo(const BarMoveCase& c, std::ostream* out) { *out << c.label; }

class BarMove : public ::testing::TestWithParam<BarMoveCase> {};

// Calls moveBar itself instead of pressing a key, so that the screen can be compared between its
// return and the redraw it asks for.
TEST_P(BarMove, PaintsOnlyOnThePageShown) {
  const BarMoveCase& c = GetParam();
  BrowserRun run;
  createMaps(run.dir, 211);
  run.runUntilIdle(Next::scanMaps);
  // The scan has drawn page 1, and this changes only the number in the state. A moveBar that
  // compared the target with currentPage would take page 2 for the page on screen and paint over
  // page 1.
  if (c.pageSetBefore != 0) run.state.currentPage = c.pageSetBefore;
  // Takes rows 1 to 24 as one string, the 80 characters and then the 80 attributes of each.
  // Attributes must be included because a bar can change the colour of a slot and leave its text
  // as it was.
  const auto cells = [&] {
    std::string all;
    for (int row = 1; row <= 24; ++row) {
      all += run.screen.rowText(row);
      for (int column = 1; column <= 80; ++column) all += static_cast<char>(run.screen.attrAt(row, column));
    }
    return all;
  };
  // Has to be taken after the scan and before moveBar, or the comparison would not isolate what
  // moveBar painted.
  const std::string before = cells();

  // Stops the case on a wrong answer, since the checks below depend on whether a redraw is run.
  ASSERT_EQ(moveBar(run.context, c.place), c.next);
  // Tests the page asked for, not the page reached. The case that wraps off row 20 asks for page 1
  // and is left out, because taking the old bar away changes cells there.
  if (c.place.page != 1) {
    EXPECT_TRUE(cells() == before) << "painted on the page shown";
  }
  // Does what the returned value asks for. In the keyLoop case nothing is run, so the checks below
  // see only moveBar's own painting.
  if (c.next == Next::redrawPage) run.runUntilIdle(Next::redrawPage);

  EXPECT_EQ(barHere(run.state), c.lands);
  // After the redraw the page on screen has caught up with the page of the cursor, which is the
  // agreement the next move relies on.
  EXPECT_EQ(run.state.pageShown, c.lands.page);
  const int shown = mapInSlot(211, c.lands.page, c.lands.column, c.lands.row);
  // No empty slot needs handling here: the landing places hold maps 24, 107 and 108, all within
  // the 211 created.
  EXPECT_EQ(run.state.selectedSlot, mapName(shown) + "   ");
  const int firstColumn = 16 * c.lands.column + 1;
  EXPECT_TRUE(run.attributesAre(c.lands.row + 2, firstColumn, firstColumn + 15, 79));
}

// Page 1 is on screen in each case. {1, 3, 4} stays there and lands on map 4 * 5 + 3 + 1 = 24. {2,
// 1, 0} is map 107, reached once with the state still on page 1 and once with it already set to 2;
// the result must be the same.
INSTANTIATE_TEST_SUITE_P(
    Places, BarMove,
    ::testing::Values(BarMoveCase{"OnThePageShown", 0, {1, 3, 4}, Next::keyLoop, {1, 3, 4}},
                      BarMoveCase{"OnAnotherPage", 0, {2, 1, 0}, Next::redrawPage, {2, 1, 0}},
                      BarMoveCase{"WrapsOffThePageShown", 0, {1, 2, 21}, Next::redrawPage, {2, 2, 0}},
                      BarMoveCase{"ThePageSetButNotDrawn", 2, {2, 1, 0}, Next::redrawPage, {2, 1, 0}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.label); });

// All four keys are in the script before the loop starts. From column 0, row 0 they lead to (1,
// 0), (2, 0), (2, 1) and (1, 1), and that last slot holds map 1 * 5 + 1 + 1 = 7.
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

// The directory is empty, so the name exists only in the cells written here. That selectedSlot
// still receives it shows that the slot is read back from the screen, and its first character
// alone decides that it counts as empty.
TEST(Cursor, SlotStartingWithABlankCountsAsEmpty) {
  BrowserRun run;
  run.runUntilIdle(Next::scanMaps);
  // Slot (1, 0) shows " ABC.MAP": it starts with a blank.
  const std::string shown = " ABC.MAP";
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // A cell takes two bytes, the character first, and a row takes 160. Skipping one row and 16
    // cells, 160 + 32, reaches row 2, column 17, the start of slot (1, 0). Stepping by two leaves
    // the attribute bytes alone.
    run.screen.pokeByte(160 + 32 + 2 * static_cast<int>(i), static_cast<std::uint8_t>(shown[i]));
  }
  // Only the column is changed; barHere then reads the whole place from the state, so moveBar is
  // asked for the slot just written.
  run.state.cursorColumn = 1;
  EXPECT_EQ(moveBar(run.context, barHere(run.state)), Next::keyLoop);
  EXPECT_EQ(run.state.highlight, 80);
  // The text is kept even though the slot counts as empty: 8 characters, leading blank included,
  // and four blanks to fill the 12.
  EXPECT_EQ(run.state.selectedSlot, " ABC.MAP    ");
  EXPECT_EQ(run.text(23, 62, 11), "Size: -----");
}

// A file length and the exact text expected for it. The field is 19 characters, trailing blanks
// included, so remains of a longer earlier text would show up as a mismatch.
struct SizeCase {
  const char* label;
  std::uint64_t sizeBytes;
  const char* field;  // row 23, columns 62-80
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.label; }

class SizeField : public ::testing::TestWithParam<SizeCase> {};

// Goes the whole way from a file on disk to the status row, where the tests of sizeFigure and
// sizeFieldText below call the functions alone.
TEST_P(SizeField, ShowsTheRoundedSize) {
  const SizeCase& c = GetParam();
  BrowserRun run;
  run.dir.create("BIG.MAP");
  // Sparse, so that gigabytes cost nothing on disk.
  ASSERT_EQ(truncate(run.dir.file("BIG.MAP").c_str(), static_cast<off_t>(c.sizeBytes)), 0);
  // The file gets its length before this scan, and as the only map it is in the first slot, so the
  // bar is on it without a key being pressed.
  run.runUntilIdle(Next::scanMaps);

  // The state keeps the exact byte count; rounding happens only for the text.
  EXPECT_EQ(run.state.selectedSize, c.sizeBytes);
  EXPECT_EQ(run.text(23, 62, 19), c.field);
  // The checked colour runs to column 79, while the text compared above also includes column 80,
  // the last of the row.
  EXPECT_TRUE(run.attributesAre(23, 62, 79, 0x17));
  // The rest of the status rows keep their places.
  EXPECT_EQ(run.text(23, 1, 14), "  Page: 1 / 1 ");
  // Fixed columns are compared so that a size field that started too early or ran on into the next
  // row would be caught.
  EXPECT_EQ(run.text(23, 32, 14), "Maps found: 1 ");
  EXPECT_EQ(run.screen.rowText(24), padded("  Press [F1] for Help"));
  EXPECT_EQ(run.screen.rowText(25), std::string(80, ' '));
}

// Halves go to the even figure: 512 bytes are 0.5 KB and give 0, 1536 are 1.5 and give 2, and 2560
// are 2.5 and also give 2. Twenty gigabytes would be 20971520 KB, eight digits where seven fit, so
// the figure changes to 20480 MB.
INSTANTIATE_TEST_SUITE_P(
    Sizes, SizeField,
    ::testing::Values(
        SizeCase{.label = "HalfKbRoundsDownToEven", .sizeBytes = 512, .field = "Size: 0 KB         "},
        SizeCase{.label = "OneAndAHalfRoundsUp", .sizeBytes = 1536, .field = "Size: 2 KB         "},
        SizeCase{.label = "TwoAndAHalfRoundsDown", .sizeBytes = 2560, .field = "Size: 2 KB         "},
        SizeCase{.label = "TenKb", .sizeBytes = 10240, .field = "Size: 10 KB        "},
        SizeCase{.label = "FortyMegabytes", .sizeBytes = 40ull << 20, .field = "Size: 40960 KB     "},
        SizeCase{.label = "WidestKbFigureFillsTheRow",
                 .sizeBytes = 9'999'999ull * 1024,
                 .field = "Size: 9999999 KB   "},
        SizeCase{.label = "TwentyGigabytes", .sizeBytes = 20ull << 30, .field = "Size: 20480 MB     "}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.label); });

// The unit changes on the rounded figure, not on the byte count. With 511 bytes over, 9,999,999 KB
// still rounds down and stays; one byte more is a tie, goes to the even 10,000,000 and no longer
// fits.
TEST(SizeFigure, SwitchesUnitOnlyWhenTheKbFigureNoLongerFits) {
  struct Case {
    std::uint64_t sizeBytes;
    // Wide enough for the figures past 32767: 33,553,920 bytes are exactly 32767.5 KB, which
    // rounds to the even 32768 and must stay positive.
    long long figure;
    std::string_view unit;
  };
  // The largest 64-bit count rounds to 2 to the power of 64. In TB that would be 16,777,216, still
  // eight digits, so it ends as 16384 PB. It also checks that rounding up does not overflow the
  // byte count.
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

// The column is settled first and may carry into the row, which may then carry into the page. (5,
// 20) becomes column 0 of row 21, and so row 0 one page on; (-1, 0) becomes column 4 of row -1,
// and so row 20 one page back.
TEST(WrappedCursor, StepsPastAnEdgeOntoTheNeighbouringRowOrPage) {
  struct Case {
    int column, row;
    // Column, row and a page step of -1, 0 or 1. The step is relative: wrappedCursor is given no
    // page number, so going from the last page round to the first is not decided here.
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
    // The input goes into the message because these cases have no labels.
    EXPECT_EQ(wrappedCursor(c.column, c.row), c.place) << c.column << ", " << c.row;
  }
}

// Here the text ends with the unit's own padding, so its length varies with the digits; the blanks
// that fill the rest of the field on screen are not part of it.
TEST(SizeFieldText, FigureAndUnitAfterTheLabelWithinTheRow) {
  struct Case {
    std::uint64_t sizeBytes;
    std::string_view text;
  };
  // The longest case is "Size: " with 6 characters, 7 digits, a blank and the 5 of the padded
  // unit, 19 together.
  const Case cases[] = {
      {0, "Size: 0 KB   "},
      {1536, "Size: 2 KB   "},
      {9'999'999ull * 1024, "Size: 9999999 KB   "},
      {20ull << 30, "Size: 20480 MB   "},
      {~std::uint64_t{0}, "Size: 16384 PB   "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sizeFieldText(c.sizeBytes), c.text) << c.sizeBytes;
    // The field starts in column 62, so 19 characters end exactly in column 80. The length is
    // taken from the expected text, which the line above has compared with the real one.
    EXPECT_LE(c.text.size(), 19u) << "runs past column 80";
  }
  // From column 62, 18 characters reach column 79.
  EXPECT_EQ(kNoSizeField.size(), 18u);
}

// Row 24 holds 48 characters of a real name (columns 32-79): one of 48 shows
// whole, one more is cut with » in the last column.
TEST(LongName, ShowsWholeUpToTheFieldWidthAndIsCutWithAMarkPastIt) {
  // The two lengths on either side of the limit, each in a fresh browser so that the first name
  // cannot remain on the screen of the second.
  for (const std::size_t length : {std::size_t{48}, std::size_t{49}}) {
    BrowserRun run;
    // The extension is part of the length: 44 letters and ".map" make 48, 45 letters make 49.
    const std::string name = std::string(length - 4, 'a') + ".map";
    run.dir.create(name);
    run.runUntilIdle(Next::scanMaps);
    // The slot holds the short 8.3 form, while row 24 has the long name in its own lower case.
    // Were the short form wrong, the checks of the row would say little, hence the assertion.
    ASSERT_EQ(run.state.selectedSlot, "AAAAAA~1.MAP") << length;
    EXPECT_TRUE(run.attributesAre(24, 32, 79, 0x17)) << length;
    if (length == 48) {
      EXPECT_EQ(run.text(24, 32, 48), name);
    } else {
      // Of the 49 characters 47 remain, ending in ".m", because the mark takes the 48th place
      // instead of being added after it.
      EXPECT_EQ(run.text(24, 32, 47), name.substr(0, 47));
      // The screen holds code page 437 bytes, where » is 175, so the cell is compared by number
      // and not with a character from the source text.
      EXPECT_EQ(run.screen.charAt(24, 79), 175) << "no » in column 79";
    }
    // The column after the field stays blank for both lengths, so neither the name nor the mark
    // runs over.
    EXPECT_EQ(run.screen.charAt(24, 80), ' ');
  }
}

}  // namespace
}  // namespace mb::test
