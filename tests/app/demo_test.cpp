// The demo end to end, as a newcomer meets it: scripts/demo on a real
// terminal, one map played through the stand-in game, and every file of the
// demo directory back under its own name afterwards.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>

#include "support/app_support.h"
#include "support/pty_session.h"

namespace mb::test {
namespace {

namespace fs = std::filesystem;

std::string firstLine(const fs::path& path) {
  std::string line;
  std::ifstream file(path, std::ios::binary);
  std::getline(file, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

TEST(Demo, PlaysAMapAndPutsEveryFileBack) {
  TempDir temp;
  const fs::path game = fs::path(temp.path()) / "demo-game";
  // The same demo, made on the side: what the directory must hold again.
  const fs::path reference = fs::path(temp.path()) / "reference";
  ASSERT_EQ(runBuiltProgram({MB_MAKE_DEMO, reference.string(), MB_STANDIN_GAME}, temp.path()).status, 0);

  PtyOptions options;
  options.workingDirectory = temp.path();
  options.setEnvironment = {{"BUILD_DIR", MB_BUILD_DIR}, {"DEMO_DIR", game.string()}};
  PtySession s({MB_DEMO_SCRIPT}, options);

  // The first page: 150 maps, two pages, names in 8.3 form, aliases
  // included; the bar on the first slot, the first of the listing.
  ASSERT_TRUE(s.waitForText("Maps found: 150 ", 120s)) << s.dump();
  EXPECT_TRUE(s.rowText(23).starts_with("  Page: 1 / 2 ")) << s.dump();
  EXPECT_TRUE(s.rowText(2).starts_with("ANCIEN~1.MAP    ARENA01.MAP     ARENA02.MAP")) << s.dump();
  EXPECT_TRUE(s.contains("CASTLE01.MAP")) << s.dump();
  EXPECT_FALSE(s.contains("NEWBOARD")) << s.dump();
  EXPECT_TRUE(fs::exists(game / "newboard.vok"));

  // P plays it: the stand-in game gets it as LEV1.map, with "/1".
  s.send("p");
  ASSERT_TRUE(s.waitForText("Press a key to go back", 30s)) << s.dump();
  EXPECT_TRUE(s.contains("Arguments:   /1")) << s.dump();
  EXPECT_TRUE(s.contains("It begins:   Demo map: ancient_library.map")) << s.dump();
  EXPECT_EQ(firstLine(game / "LEV1.map"), "Demo map: ancient_library.map");
  EXPECT_EQ(firstLine(game / "LEV1.vok"), "Demo map: LEV1.map, the game's own first level");

  // A key ends the game; the page comes back.
  s.send("x");
  ASSERT_TRUE(s.waitFor([&] { return !s.contains("Press a key") && s.contains("Maps found: 150 "); }, 30s))
      << s.dump();
  EXPECT_TRUE(s.rowText(2).starts_with("ANCIEN~1.MAP")) << s.dump();

  s.send("\x1b");
  const auto status = s.waitExit(30s);
  ASSERT_TRUE(exitedWith(status, 0)) << describeStatus(status) << "\n" << s.dump();

  // Every demo file under its own name with its own bytes; the batch file
  // is the one thing added.
  auto after = listing(game);
  EXPECT_EQ(after.erase("psrunmap.bat"), 1u);
  EXPECT_EQ(after, listing(reference));
}

}  // namespace
}  // namespace mb::test
