// The demo directory: what a newcomer gets, the same on every run, and a
// directory that is not a demo never removed.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "support/app_support.h"

namespace mb::test {
namespace {

namespace fs = std::filesystem;

// The program runs in the parent directory, which exists even when the demo directory is still to
// be made.
ProgramResult makeDemo(const fs::path& directory) {
  return runBuiltProgram({MB_MAKE_DEMO, directory.string(), MB_STANDIN_GAME}, directory.parent_path());
}

// A file that cannot be opened gives an empty line. A '\r' at the end is kept, which does no harm
// to the prefix comparison below.
std::string firstLine(const fs::path& path) {
  std::string line;
  std::ifstream file(path, std::ios::binary);
  std::getline(file, line);
  return line;
}

TEST(MakeDemo, MakesVariedMapsAndTheGame) {
  TempDir temp;
  const fs::path demo = fs::path(temp.path()) / "game";
  const auto made = makeDemo(demo);
  ASSERT_EQ(made.status, 0) << made.err;

  int maps = 0;
  std::uintmax_t smallest = UINTMAX_MAX, largest = 0;
  for (const auto& entry : fs::directory_iterator(demo)) {
    const std::string name = entry.path().filename().string();
    // The length check comes first: for a name like "PS", size() - 4 would wrap around and substr
    // would throw.
    if (name.size() < 4 ||
        (name.substr(name.size() - 4) != ".map" && name.substr(name.size() - 4) != ".MAP")) {
      continue;
    }
    ++maps;
    smallest = std::min(smallest, entry.file_size());
    largest = std::max(largest, entry.file_size());
    // rfind with position 0 can match only at the start, so this tests a prefix: castle4.map must
    // begin with "Demo map: castle4.map".
    EXPECT_EQ(firstLine(entry.path()).rfind("Demo map: " + name, 0), 0u) << name;
  }
  // Two pages of 105 once newboard.map is hidden.
  EXPECT_GT(maps - 1, 105);
  // Together the two bounds allow 106 to 210 listed maps: more than one full page, at most two.
  EXPECT_LT(maps - 1, 211);
  EXPECT_LT(smallest, 1000u);
  EXPECT_GT(largest, 100u * 1024u);
  for (const char* name : {"LEV1.map", "LEVEL1.MAP", "newboard.map", "my map.map", "dungeon_level_one.map",
                           "CASTLE01.MAP", "castle4.map"}) {
    EXPECT_TRUE(fs::is_regular_file(demo / name)) << name;
  }
  struct stat game {};
  ASSERT_EQ(stat((demo / "PS").c_str(), &game), 0);
  EXPECT_TRUE(game.st_mode & S_IXUSR);
  EXPECT_EQ(readBytes(demo / "PS"), readBytes(MB_STANDIN_GAME));
}

TEST(MakeDemo, MadeAnewTheSameEveryTime) {
  TempDir temp;
  const fs::path demo = fs::path(temp.path()) / "game";
  ASSERT_EQ(makeDemo(demo).status, 0);
  const auto first = listing(demo);
  // What a demo run leaves behind, and a map renamed by hand.
  std::ofstream(demo / "psrunmap.bat") << "@ECHO OFF\r\n";
  // LEV1.map is now missing and two extra names are present, so the second run must both restore
  // and remove files to match the first listing.
  fs::rename(demo / "LEV1.map", demo / "LEV1.vok");
  ASSERT_EQ(makeDemo(demo).status, 0);
  EXPECT_EQ(listing(demo), first);
}

TEST(MakeDemo, RefusesADirectoryItDidNotMake) {
  TempDir temp;
  const fs::path game = fs::path(temp.path()) / "realgame";
  fs::create_directory(game);
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // the listing is taken.
  std::ofstream(game / "LEV1.map") << "a player's own level";
  const auto before = listing(game);
  const auto made = makeDemo(game);
  EXPECT_NE(made.status, 0);
  EXPECT_NE(made.err.find("refusing"), std::string::npos) << made.err;
  EXPECT_EQ(listing(game), before);
}

}  // namespace
}  // namespace mb::test
