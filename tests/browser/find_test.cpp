// The find field: "/" (or a paste) on the page, the bar moving as the text
// is typed, Enter keeping it there and Esc putting it back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "browser/cursor.h"
#include "browser/find.h"
#include "browser_support.h"
#include "console/key_decoder.h"

namespace mb::test {
namespace {

const std::string kEnter = "\r";
const std::string kBackspace = "\b";

// 211 maps, M0001.MAP to M0211.MAP: pages of 105, 105 and 1; and one with a
// real name DOS shows under another, listed after them.
struct FindRun : BrowserRun {
  FindRun() {
    createMaps(dir, 211);
    dir.create("zebra lair.map", "the zebra");
    dir.create("PS", "#!/bin/sh\necho played >> ps.log\n");
    chmod(dir.file("PS").c_str(), 0755);
    runUntilIdle(Next::scanMaps);
  }
  // The map the bar is on, by number (0 for the long-named one).
  int barMap() const {
    const std::string& slot = state.selectedSlot;
    if (slot.starts_with("M0")) return std::stoi(slot.substr(1, 4));
    return 0;
  }
  std::string findRow() const { return screen.rowText(kFindRow); }
};

struct FindCase {
  const char* label;
  int startMap;  // where the bar is before "/"
  std::vector<Input> inputs;
  int barMap;       // where it is after them (0: the long-named map)
  std::string row;  // row 24 from column 1, or "" when the field is closed
};

void PrintTo(const FindCase& c, std::ostream* out) { *out << c.label; }

Input key(const std::string& k) { return Input::ofKey(k); }
std::vector<Input> typed(std::string_view text) {
  std::vector<Input> inputs{key("/")};
  for (char c : text) inputs.push_back(key(std::string(1, c)));
  return inputs;
}
std::vector<Input> operator+(std::vector<Input> a, const std::vector<Input>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string fieldRow(std::string_view text, bool noMatch = false) {
  std::string row = "  Find: " + std::string(text) + "_";
  row.resize(80, ' ');
  if (noMatch) row.replace(kFindNoteColumn - 1, kNoMatchNote.size(), kNoMatchNote);
  return row;
}

class FindField : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindField, MovesTheBar) {
  const FindCase& c = GetParam();
  FindRun run;
  const int start = c.startMap - 1;
  run.showSlot(start / 105 + 1, start % 5, start % 105 / 5);
  run.inputs(c.inputs);
  run.runUntilIdle(Next::keyLoop);

  EXPECT_EQ(run.barMap(), c.barMap);
  if (c.barMap > 0) {
    const int at = c.barMap - 1;
    EXPECT_EQ(run.state.currentPage, at / 105 + 1);
    EXPECT_EQ(run.state.cursorColumn, at % 5);
    EXPECT_EQ(run.state.cursorRow, at % 105 / 5);
    EXPECT_TRUE(run.attributesAre(at % 105 / 5 + 2, at % 5 * 16 + 1, at % 5 * 16 + 16, kBarOnName));
  }
  if (c.row.empty()) {
    EXPECT_TRUE(run.screen.rowText(kFindRow).starts_with("  Press [F1] for Help"))
        << run.screen.rowText(kFindRow);
  } else {
    EXPECT_EQ(run.screen.rowText(kFindRow), c.row);
  }
  EXPECT_FALSE(run.dir.exists("ps.log"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindField,
    ::testing::Values(
        FindCase{.label = "OnALaterPage",
                 .startMap = 1,
                 .inputs = typed("m0150"),
                 .barMap = 150,
                 .row = fieldRow("m0150")},
        FindCase{.label = "CaseFolded",
                 .startMap = 1,
                 .inputs = typed("M0003.mAP"),
                 .barMap = 3,
                 .row = fieldRow("M0003.mAP")},
        FindCase{.label = "AtTheBar",
                 .startMap = 5,
                 .inputs = typed("m000"),
                 .barMap = 5,
                 .row = fieldRow("m000")},
        FindCase{.label = "WrapsRound",
                 .startMap = 10,
                 .inputs = typed("m000"),
                 .barMap = 1,
                 .row = fieldRow("m000")},
        FindCase{.label = "InARealName",
                 .startMap = 1,
                 .inputs = typed("zebra l"),
                 .barMap = 0,
                 .row = fieldRow("zebra l")},
        FindCase{.label = "NoMatchLeavesTheBar",
                 .startMap = 7,
                 .inputs = typed("m01x"),
                 .barMap = 100,
                 .row = fieldRow("m01x", true)},
        FindCase{.label = "BackspaceFindsAgain",
                 .startMap = 1,
                 .inputs = typed("m015") + std::vector{key(kBackspace)},
                 .barMap = 100,
                 .row = fieldRow("m01")},
        FindCase{.label = "BackspaceToEmptyGoesBack",
                 .startMap = 7,
                 .inputs = typed("2") + std::vector{key(kBackspace)},
                 .barMap = 7,
                 .row = fieldRow("")},
        FindCase{.label = "EnterKeepsTheBar",
                 .startMap = 1,
                 .inputs = typed("m0150") + std::vector{key(kEnter)},
                 .barMap = 150,
                 .row = ""},
        FindCase{.label = "EscPutsTheBarBack",
                 .startMap = 7,
                 .inputs = typed("m0150") + std::vector{key(kEsc)},
                 .barMap = 7,
                 .row = ""},
        FindCase{
            .label = "EmptyEnterFindsTheLastAgain",
            .startMap = 1,
            .inputs = typed("m00") + std::vector{key(kEnter), key("/"), key(kEnter), key("/"), key(kEnter)},
            .barMap = 3,
            .row = ""},
        FindCase{.label = "PTypesAp", .startMap = 3, .inputs = typed("P"), .barMap = 3, .row = fieldRow("P")},
        FindCase{.label = "OtherKeysAreIgnored",
                 .startMap = 1,
                 .inputs = typed("m02") + std::vector{key(kDown), key(kF1), key(kPageDown)},
                 .barMap = 200,
                 .row = fieldRow("m02")},
        FindCase{.label = "APasteOpensTheField",
                 .startMap = 1,
                 .inputs = {Input::ofPaste("M0211")},
                 .barMap = 211,
                 .row = fieldRow("M0211")},
        FindCase{.label = "APasteLosesTheBlanksAroundIt",
                 .startMap = 1,
                 .inputs = {Input::ofPaste("  M0211.MAP       ")},
                 .barMap = 211,
                 .row = fieldRow("M0211.MAP")},
        FindCase{.label = "APasteInTheFieldIsTyped",
                 .startMap = 1,
                 .inputs = typed("m0") + std::vector{Input::ofPaste("15")},
                 .barMap = 150,
                 .row = fieldRow("m015")}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.label); });

// Esc gives back the very screen the field opened on; so does Enter where
// the bar did not move.
TEST(FindField, ClosesOnTheScreenItOpenedOn) {
  for (const std::string& closing : {kEsc, kEnter}) {
    FindRun run;
    run.showSlot(1, 2, 3);
    const CellBuffer before = run.screen.cells();
    run.inputs(typed(closing == kEsc ? "m0150" : "m0018") + std::vector{key(closing)});
    run.runUntilIdle(Next::keyLoop);
    EXPECT_EQ(run.screen.cells(), before) << (closing == kEsc ? "Esc" : "Enter");
  }
}

// While the field is open rows 1-23 are the page's: only the bar moves.
TEST(FindField, LeavesRowsAboveItAlone) {
  FindRun run;
  run.showSlot(1, 0, 0);
  run.keys({kDown});  // the bar on M0006, as the find will leave it
  run.runUntilIdle(Next::keyLoop);
  const CellBuffer moved = run.screen.cells();
  run.inputs(typed("m0006"));
  run.runUntilIdle(Next::keyLoop);
  for (int row = 1; row <= 23; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const int offset = cellOffset(row, column);
      ASSERT_EQ(run.screen.cells()[offset], moved[offset]) << row << "," << column;
      ASSERT_EQ(run.screen.cells()[offset + 1], moved[offset + 1]) << row << "," << column;
    }
  }
}

// The field is as wide as row 24 lets it be; more is not taken.
TEST(FindField, TakesNoMoreThanItsWidth) {
  FindRun run;
  run.inputs({Input::ofPaste(std::string(60, 'q'))});
  run.runUntilIdle(Next::keyLoop);
  EXPECT_EQ(run.screen.rowText(kFindRow), fieldRow(std::string(kFindTextLength, 'q'), true));
}

// Capitals with accents fold too: the PC's code page has both cases of
// these letters, and real names hold either.
TEST(FindField, FoldsAccentedCapitals) {
  struct Case {
    const char* realName;  // UTF-8, as on the disk: Éclair, ökobau
    const char* typed;     // code page 437, as the keys give it: éCLAIR, ÖKOBAU
  };
  for (const Case& c : {Case{"\303\211clair.map", "\202CLAIR"}, Case{"\303\266kobau.map", "\231KOBAU"}}) {
    BrowserRun run;
    createMaps(run.dir, 3);
    run.dir.create(c.realName, "x");
    run.runUntilIdle(Next::scanMaps);
    run.inputs(typed(c.typed));
    run.runUntilIdle(Next::keyLoop);
    EXPECT_FALSE(run.state.selectedSlot.starts_with("M0")) << c.realName << ": " << run.state.selectedSlot;
    EXPECT_EQ(run.screen.rowText(kFindRow).find(kNoMatchNote), std::string::npos) << c.realName;
  }
}

// UTF-8 as a terminal sends it: typed, through the decoder the terminal
// uses, or pasted.
std::vector<Input> typedUtf8(std::string_view text) {
  KeyDecoder decoder;
  return std::vector{key("/")} + decoder.feed(text, 0);
}
std::vector<Input> pastedUtf8(std::string_view text) {
  KeyDecoder decoder;
  return decoder.feed(std::string(kPasteStart) + std::string(text) + std::string(kPasteEnd), 0);
}

// A real name matches on the UTF-8 typed, folded by Unicode's simple case
// folding: CJK, and capitals the PC has no glyph for (nor for their small
// letters); the field shows the page's placeholder for those.
TEST(FindField, FindsRealNamesByTheirUtf8) {
  BrowserRun run;
  createMaps(run.dir, 3);
  run.dir.create("\345\237\216\345\240\241 ch\303\242teau.map", "castle");  // 城堡 château
  run.dir.create("\305\202\303\263d\305\272.map", "city");                  // łódź
  run.runUntilIdle(Next::scanMaps);
  struct Case {
    const char* label;
    std::vector<Input> inputs;
    const char* realName;  // where the bar ends (nullptr: no move)
    const char* field;     // row 24's text from column 9, in code page 437
  };
  const Case cases[] = {
      {"CJK typed", typedUtf8("\345\237\216\345\240\241"), "castle", "??_"},
      {"CJK pasted", pastedUtf8("  \345\237\216\345\240\241 CH\303\202TEAU.MAP "), "castle",
       "?? CH?TEAU.MAP_"},
      {"capital without a glyph", typedUtf8("CH\303\202TEAU"), "castle", "CH?TEAU_"},
      {"capitals beyond Latin-1", typedUtf8("\305\201\303\223D\305\271"), "city", "??D?_"},
      {"no DOS name matches the placeholder", typedUtf8("\305\275"), nullptr, "?_"},
  };
  for (const Case& c : cases) {
    run.showSlot(1, 0, 0);
    run.inputs(c.inputs);
    run.runUntilIdle(Next::keyLoop);
    if (c.realName == nullptr) {
      EXPECT_EQ(run.state.selectedSlot.substr(0, 5), "M0001") << c.label;
    } else {
      EXPECT_EQ(run.state.selectedSize, std::string(c.realName).size())
          << c.label << ": " << run.state.selectedSlot;
    }
    EXPECT_TRUE(run.screen.rowText(kFindRow).substr(kFindTextColumn - 1).starts_with(c.field))
        << c.label << ": " << run.screen.rowText(kFindRow);
    EXPECT_EQ(run.screen.rowText(kFindRow).find(kNoMatchNote) == std::string::npos, c.realName != nullptr)
        << c.label;
  }
}

// Past page 50 the page keys reach no map: the field says which one holds
// the text, by its real name; an empty Enter after a failed find says why
// again, with the text it sought.
TEST(FindField, SaysWhenTheMatchIsBeyondTheLastPage) {
  BrowserRun run;
  // M5251.MAP is the first past page 50; more than a thousand follow it,
  // so that the search skips whole runs of them.
  createMaps(run.dir, 6350);
  run.dir.create("zz long name.map", "zz");
  run.runUntilIdle(Next::scanMaps);
  ASSERT_EQ(run.state.namesBeyondLastPage.size(), 1101u * kSlotWidth);
  const auto note = [](std::string_view text, std::string_view name) {
    std::string row = fieldRow(text);
    const std::string said = std::string(kBeyondNote) + std::string(name);
    row.replace(row.size() - said.size(), said.size(), said);
    return row;
  };
  struct Case {
    const char* label;
    std::vector<Input> inputs;
    int page;         // where the bar ends
    std::string row;  // row 24, or "" for the hint
  };
  const Case cases[] = {
      {"DOS name (the bar where m525 put it)", typed("m5251"), 50, note("m5251", "M5251.MAP")},
      {"a later one, as the text grows (m5 put the bar on page 48)", typed("m5349"), 48,
       note("m5349", "M5349.MAP")},
      {"real name", typed("ZZ LONG"), 1, note("ZZ LONG", "zz long name.map")},
      {"on the last page first", typed("m525"), 50, ""},
      {"nowhere", typed("qq"), 1, fieldRow("qq", true)},
      {"an empty Enter after a failed find", typed("qq") + std::vector{key(kEnter), key("/"), key(kEnter)}, 1,
       fieldRow("qq", true)},
      {"an empty Enter after one beyond", typed("ZZ l") + std::vector{key(kEnter), key("/"), key(kEnter)}, 1,
       note("ZZ l", "zz long name.map")},
      {"then Enter closes it", typed("qq") + std::vector{key(kEnter), key("/"), key(kEnter), key(kEnter)}, 1,
       ""},
  };
  for (const Case& c : cases) {
    run.showSlot(1, 0, 0);
    run.inputs(c.inputs);
    if (c.row.empty()) run.inputs({key(kEnter)});
    run.runUntilIdle(Next::keyLoop);
    EXPECT_EQ(run.state.currentPage, c.page) << c.label;
    if (c.row.empty()) {
      EXPECT_TRUE(run.screen.rowText(kFindRow).starts_with("  Press [F1] for Help"))
          << c.label << ": " << run.screen.rowText(kFindRow);
    } else {
      EXPECT_EQ(run.screen.rowText(kFindRow), c.row) << c.label;
    }
  }
}

}  // namespace
}  // namespace mb::test
