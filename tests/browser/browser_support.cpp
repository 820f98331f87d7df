#include "browser_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace mb::test {

std::string extendedKey(int scanCode) {
  return std::string{'\0', static_cast<char>(scanCode)};
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/mapbrowser-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::create(const std::string& name, const std::string& bytes) const {
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + name);
}

bool TempDir::exists(const std::string& name) const {
  return std::filesystem::exists(std::filesystem::symlink_status(file(name)));
}

std::string TempDir::read(const std::string& name) const {
  std::ifstream in(file(name), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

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

void BrowserRun::runUntilIdle(Next first) {
  EXPECT_THROW(runScreens(context, first), ScriptExhausted);
}

void BrowserRun::showSlot(int page, int column, int row) {
  state.currentPage = page;
  state.cursorColumn = state.previousColumn = column;
  state.cursorRow = state.previousRow = row;
  runUntilIdle(Next::redrawPage);
}

std::string BrowserRun::text(int row, int column, int length) const {
  return screen.rowText(row).substr(static_cast<std::size_t>(column - 1),
                                    static_cast<std::size_t>(length));
}

bool BrowserRun::attributesAre(int row, int first, int last, std::uint8_t attribute) const {
  for (int column = first; column <= last; ++column) {
    if (screen.attrAt(row, column) != attribute) return false;
  }
  return true;
}

}  // namespace mb::test
