#include <gtest/gtest.h>

#include <filesystem>

#include "dos/dos.h"
#include "safekeeping/program_runner.h"
#include "support/dos_steps.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace mb {
namespace {

using test::runCommand;
using test::writeLines;

// A real DOS program in real DOSBox, headless: the swap must give it the
// chosen map as LEV1.MAP and "/1" as its command tail, and every name must
// come back afterwards.
TEST(DosBox, LaunchBatchPlaysTheChosenMapInDosBox) {
  const std::string game = FAKE_DOS_GAME_PATH;
  if (game.empty()) GTEST_SKIP() << "nasm is not installed";
  if (!findDosBox()) GTEST_SKIP() << "DOSBox is not installed";

  test::TempDir dir;
  test::TempDir home;  // DOSBox writes its configuration there, not in the real home
  setenv("HOME", home.path().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  dir.create("lev1.map", "first level");
  dir.create("Dungeon Level One.map", "the dungeon");
  dir.create("castle.map", "the castle");
  std::filesystem::copy_file(game, dir.file("ps.com"));
  const auto before = dir.contents();

  test::ScriptedHost host;
  Screen screen(host);
  Dos dos(screen, dir.path());
  writeLines(dos, "psrunmap.bat",
             {"@ECHO OFF", "REN LEV1.map LEV1.vok", "REN DUNGEO~1.MAP LEV1.map", "PS /1",
              "REN LEV1.map DUNGEO~1.MAP", "REN LEV1.vok LEV1.map"});
  runCommand(dos, "PSRUNMAP.bat");

  EXPECT_EQ(host.suspends, 1);
  ASSERT_TRUE(dir.exists("RESULT.TXT")) << screen.rowText(1);
  EXPECT_EQ(dir.read("RESULT.TXT"), " /1|the dungeon");
  auto expected = before;
  expected["psrunmap.bat"] = dir.read("psrunmap.bat");
  expected["RESULT.TXT"] = dir.read("RESULT.TXT");
  EXPECT_EQ(dir.contents(), expected);
}

}  // namespace
}  // namespace mb
