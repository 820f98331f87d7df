/*
 * Drives a Screen against a scripted host and checks its cursor, cell bytes, attributes, number
 * text, argument checks and key reading. Layout behaviour is table-driven: a case's operations run
 * on a fresh MarkedScreen, then the cursor and the listed rows are compared with what the case
 * expects. The row markers make untouched rows recognisable, so a wrong scroll or a stray write
 * fails the comparison. Column 81 recurs throughout as the state after a row's last cell is
 * written, when the move to the next row is still pending.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/failure.h"
#include "support/rows.h"
#include "support/scripted_host.h"

namespace mb {
namespace {

using test::padded;

// Byte offset of a 1-based cell: two bytes per cell, the character at the even offset and its
// attribute after it, so 160 per row. Row 25, column 80 gives 24 * 160 + 158 = 3998.
int offsetOf(int row, int column) { return (row - 1) * 160 + (column - 1) * 2; }

// A screen with a marker on every row (its row letter in column 1), so
// that a scroll or a stray write shows.
struct MarkedScreen {
  // Must stay declared before screen, which is constructed from it.
  test::ScriptedHost host;
  Screen screen{host};
  MarkedScreen() {
    for (int row = 1; row <= 25; ++row) {
      // Poking sets the marker without moving the cursor or touching the attribute byte.
      screen.pokeByte(offsetOf(row, 1), static_cast<std::uint8_t>('a' + row - 1));
    }
  }
};

// Layout cases: run the operations, then check where the cursor is and what
// one row holds.
struct LayoutCase {
  const char* name;
  std::function<void(Screen&)> run;
  int row;
  // 81 means the row is full and the wrap still pending.
  int column;
  // Rows not listed go unchecked, so cases also list neighbours that must keep their marker.
  std::vector<std::pair<int, std::string>> rows;  // row number, its 80 characters
};

const std::string kLine(80, 'x');

const std::vector<LayoutCase> kLayouts = {
    {"80 bytes then a newline: one row down",
     [](Screen& s) {
       // The newline uses up the pending wrap; a wrap plus a newline would end on row 7.
       s.moveTo(5, 1);
       s.write(kLine);
       s.newline();
     },
     6,
     1,
     {{5, kLine}, {6, padded("f")}}},
    {"three 80-byte lines",
     [](Screen& s) {
       s.moveTo(1, 1);
       for (int i = 0; i < 3; ++i) s.writeLine(kLine);
     },
     4,
     1,
     {{1, kLine}, {3, kLine}, {4, padded("d")}}},
    {"a 1680-byte text from row 2 fills rows 2-22",
     [](Screen& s) {
       // 1680 is 21 * 80, so the text ends exactly at the end of row 22 and the closing newline
       // adds no blank row.
       s.moveTo(2, 1);
       s.writeLine(std::string(1680, 'y'));
     },
     23,
     1,
     {{1, padded("a")}, {2, std::string(80, 'y')}, {22, std::string(80, 'y')}, {23, padded("w")}}},
    {"21 items of 80 from row 2",
     [](Screen& s) {
       s.moveTo(2, 1);
       for (int i = 0; i < 21; ++i) s.write(std::string(80, static_cast<char>('A' + i)));
     },
     22,
     81,
     {{1, padded("a")}, {2, std::string(80, 'A')}, {22, std::string(80, 'U')}, {23, padded("w")}}},
    {"5 bytes at column 78 start the next row",
     [](Screen& s) {
       // An item that doesn't fit in the rest of the row moves down whole: 78 + 5 - 1 = 82 is past
       // 80, and row 3 stays as it was.
       s.moveTo(3, 78);
       s.write("12345");
     },
     4,
     6,
     {{3, padded("c")}, {4, padded("12345")}}},
    {"5 bytes at column 76 stay on the row",
     [](Screen& s) {
       // The last byte lands on 76 + 5 - 1 = 80, an exact fit, so nothing wraps yet.
       s.moveTo(3, 76);
       s.write("12345");
     },
     3,
     81,
     {{3, padded("c").substr(0, 75) + "12345"}, {4, padded("d")}}},
    {"an empty item at column 81 fits",
     [](Screen& s) {
       s.moveTo(3, 76);
       s.write("12345");
       s.write("");
     },
     3,
     81,
     {{4, padded("d")}}},
    {"tabTo(18) at column 1",
     [](Screen& s) {
       // Tabbing writes blanks over columns 1-17, which erases the marker f.
       s.moveTo(6, 1);
       s.tabTo(18);
       s.write("N");
     },
     6,
     19,
     {{6, std::string(17, ' ') + padded("N").substr(0, 63)}}},
    {"tabTo(18) at column 30 goes to the next row first",
     [](Screen& s) {
       s.moveTo(6, 30);
       s.tabTo(18);
     },
     7,
     18,
     {{6, padded("f")}, {7, std::string(80, ' ')}}},
    {"tabTo(1) at column 1 writes nothing",
     [](Screen& s) {
       s.moveTo(6, 1);
       s.tabTo(1);
     },
     6,
     1,
     {{6, padded("f")}}},
    {"tabTo counts columns modulo 80, negatives as column 1",
     [](Screen& s) {
       // -5 counts as column 1, where the cursor already is; 98 - 80 = 18 then blanks columns
       // 1-17.
       s.moveTo(6, 1);
       s.tabTo(-5);
       s.tabTo(98);
     },
     6,
     18,
     {{6, std::string(80, ' ')}}},
    {"a newline on row 24 scrolls rows 1-24 only",
     [](Screen& s) {
       s.moveTo(24, 5);
       s.newline();
     },
     24,
     1,
     {{1, padded("b")}, {23, padded("x")}, {24, std::string(80, ' ')}, {25, padded("y")}}},
    {"a newline on row 25 scrolls the same and lands on row 24",
     [](Screen& s) {
       s.moveTo(25, 3);
       s.write("zz");
       s.newline();
     },
     24,
     1,
     {{1, padded("b")}, {24, std::string(80, ' ')}, {25, padded("y zz")}}},
    {"writeNumber of 0 and -3",
     [](Screen& s) {
       // The second argument asks for a newline after the number, so only the second call moves to
       // row 9.
       s.moveTo(8, 1);
       s.writeNumber(0, false);
       s.writeNumber(-3, true);
     },
     9,
     1,
     {{8, padded(" 0 -3 ")}}},
};

TEST(Screen, Layout) {
  for (const auto& c : kLayouts) {
    MarkedScreen m;
    c.run(m.screen);
    EXPECT_EQ(m.screen.cursorRow(), c.row) << c.name;
    EXPECT_EQ(m.screen.cursorColumn(), c.column) << c.name;
    for (const auto& [row, text] : c.rows)
      EXPECT_EQ(m.screen.rowText(row), text) << c.name << ", row " << row;
  }
}

TEST(Screen, Attributes) {
  struct Case {
    int foreground, background;
    std::uint8_t attribute;
  };
  // The low four bits hold the foreground, bits 4-6 the background modulo 8, and bit 7 is set for
  // foregrounds from 16 up. For 17 on 9: 0x80 + 0x10 + 0x01 = 0x91.
  const Case cases[] = {{14, 4, 0x4E}, {0, 7, 0x70}, {1, 7, 0x71},  {7, 1, 0x17},
                        {14, 6, 0x6E}, {7, 0, 0x07}, {17, 9, 0x91}, {31, 15, 0xFF}};
  for (const auto& c : cases) {
    test::ScriptedHost host;
    Screen screen(host);
    screen.setColours(c.foreground, c.background);
    EXPECT_EQ(screen.attribute(), c.attribute) << c.foreground << " on " << c.background;
  }
}

TEST(Screen, ClearFillsEveryCellInTheCurrentAttribute) {
  MarkedScreen m;
  m.screen.moveTo(9, 9);
  m.screen.setColours(14, 4);
  EXPECT_EQ(m.screen.attrAt(1, 2), 0x07) << "setColours alone changes nothing on screen";
  m.screen.clear();
  // 25 rows of 160 bytes make 4000. ASSERT stops at the first wrong cell instead of reporting
  // thousands.
  for (int offset = 0; offset < 4000; offset += 2) {
    ASSERT_EQ(m.screen.peekByte(offset), 32) << offset;
    ASSERT_EQ(m.screen.peekByte(offset + 1), 0x4E) << offset;
  }
  EXPECT_EQ(m.screen.cursorRow(), 1);
  EXPECT_EQ(m.screen.cursorColumn(), 1);
}

TEST(Screen, OutputUsesTheCurrentAttributeAndReadsBack) {
  MarkedScreen m;
  m.screen.setColours(14, 6);
  m.screen.moveTo(7, 9);
  m.screen.write("Q");
  EXPECT_EQ(m.screen.peekByte(offsetOf(7, 9)), 'Q');
  EXPECT_EQ(m.screen.peekByte(offsetOf(7, 9) + 1), 0x6E);
  m.screen.setColours(7, 1);
  m.screen.moveTo(12, 1);
  m.screen.tabTo(18);
  // The blanks a tab writes carry the current colours; column 18, where it stops, keeps its old
  // attribute.
  for (int column = 1; column <= 17; ++column) EXPECT_EQ(m.screen.attrAt(12, column), 0x17) << column;
  EXPECT_EQ(m.screen.attrAt(12, 18), 0x07);
  // A scroll blanks row 24 in the current attribute.
  m.screen.moveTo(24, 1);
  m.screen.newline();
  EXPECT_EQ(m.screen.attrAt(24, 40), 0x17);
  // pokeByte leaves cursor and colours alone.
  m.screen.pokeByte(offsetOf(3, 3) + 1, 0x4F);
  EXPECT_EQ(m.screen.attrAt(3, 3), 0x4F);
  EXPECT_EQ(m.screen.cursorRow(), 24);
  EXPECT_EQ(m.screen.attribute(), 0x17);
}

TEST(Screen, NumberText) {
  // Zero and positive numbers get a space in place of the minus sign, and a space follows the
  // number in either case.
  const std::pair<long long, std::string> cases[] = {
      {0, " 0 "}, {-3, "-3 "}, {105, " 105 "}, {9999999, " 9999999 "}, {-9999999, "-9999999 "}};
  for (const auto& [number, text] : cases) EXPECT_EQ(numberText(number), text) << number;
}

TEST(Screen, BadArgumentsAreIllegalFunctionCallsAndChangeNothing) {
  const std::vector<std::pair<const char*, std::function<void(Screen&)>>> cases = {
      {"foreground -1", [](Screen& s) { s.setColours(-1, 0); }},
      {"foreground 32", [](Screen& s) { s.setColours(32, 0); }},
      {"background -1", [](Screen& s) { s.setColours(7, -1); }},
      {"background 16", [](Screen& s) { s.setColours(7, 16); }},
      {"row 0", [](Screen& s) { s.moveTo(0, 1); }},
      {"row 26", [](Screen& s) { s.moveTo(26, 1); }},
      {"column 0", [](Screen& s) { s.moveTo(1, 0); }},
      {"column 81", [](Screen& s) { s.moveTo(1, 81); }},
  };
  for (const auto& [name, run] : cases) {
    MarkedScreen m;
    m.screen.setColours(14, 1);
    // Column 81 can be reached only by writing, since moveTo refuses it. Starting there shows
    // whether a refused call loses the pending wrap.
    m.screen.moveTo(10, 80);
    m.screen.write("x");  // column 81 pending
    const CellBuffer before = m.screen.cells();
    try {
      run(m.screen);
      // Records the failure without leaving the test, so the state checks below still run for this
      // case.
      ADD_FAILURE() << name << ": accepted";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.text(), "Illegal function call") << name;
    }
    EXPECT_EQ(m.screen.cells(), before) << name;
    EXPECT_EQ(m.screen.cursorRow(), 10) << name;
    EXPECT_EQ(m.screen.cursorColumn(), 81) << name;
    EXPECT_EQ(m.screen.attribute(), 0x1E) << name;
    EXPECT_EQ(m.screen.foreground(), 14) << name;
    EXPECT_EQ(m.screen.background(), 1) << name;
  }
}

TEST(Screen, WaitKeyPassesKeysOnInOrder) {
  // The explicit length keeps the leading zero byte; built from the bare literal, the string would
  // end there and be empty. It also keeps the two-byte "\0P" distinct from the plain letter P.
  test::ScriptedHost host({std::string("\0Q", 2), std::string("\0P", 2), "P", "\x1b"});
  Screen screen(host);
  EXPECT_EQ(screen.waitKey(), std::string("\0Q", 2));
  EXPECT_EQ(screen.waitKey(), std::string("\0P", 2));
  EXPECT_EQ(screen.waitKey(), "P");
  EXPECT_EQ(screen.waitKey(), "\x1b");
  EXPECT_THROW(screen.waitKey(), test::ScriptExhausted) << "no key left";
}

}  // namespace
}  // namespace mb
