/*
 * Builds the numbered maps the tests run on, feeds scripted input to a simulated keyboard, runs
 * the screens until that script is used up, and reads the resulting cells back. Screen columns are
 * counted from 1, so reading text out of a row shifts by one, while slot columns and rows start at
 * 0.
 */
#include "browser_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace mb::test {

std::string mapName(int number) {
  char name[16];
  std::snprintf(name, sizeof name, "M%04d.MAP", number);
  return name;
}

void createMaps(const TempDir& dir, int count) {
  for (int i = 1; i <= count; ++i) dir.create(mapName(i), mapName(i));
}

void BrowserRun::keys(const std::vector<std::string>& keys) {
  for (const std::string& key : keys) host.pushKey(key);
}

void BrowserRun::inputs(const std::vector<Input>& inputs) {
  for (const Input& input : inputs) host.push(input);
}

// The exhausted script is the normal way out, so a run that returns without that exception fails
// the test.
void BrowserRun::runUntilIdle(Next first) {
  EXPECT_THROW(runScreensUnderTest(context, first), ScriptExhausted);
}

void BrowserRun::showSlot(int page, int column, int row) {
  state.currentPage = page;
  state.cursorColumn = state.previousColumn = column;
  state.cursorRow = state.previousRow = row;
  runUntilIdle(Next::redrawPage);
}

std::string BrowserRun::text(int row, int column, int length) const {
  return screen.rowText(row).substr(static_cast<std::size_t>(column - 1), static_cast<std::size_t>(length));
}

bool BrowserRun::attributesAre(int row, int first, int last, std::uint8_t attribute) const {
  for (int column = first; column <= last; ++column) {
    if (screen.attrAt(row, column) != attribute) return false;
  }
  return true;
}

}  // namespace mb::test
