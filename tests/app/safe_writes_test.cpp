// The browser's own written files: a link planted under their names is
// replaced, never written through; a start-up listing that cannot be made
// whole ends the run with the error report.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/browser.h"
#include "browser/browser_support.h"
#include "catalogue/commands.h"
#include "console/failure.h"

namespace {
// Set by a test: every directory read fails with EIO after this many entries.
int entriesBeforeFailure = -1;
}  // namespace

// Stands in for the C library's readdir in this test program, so that a
// directory can fail part-way as a failing disk does.
extern "C" dirent* readdir(DIR* stream) {
  using Readdir = dirent* (*)(DIR*);
  static const Readdir real = reinterpret_cast<Readdir>(dlsym(RTLD_NEXT, "readdir"));
  static DIR* current = nullptr;
  static int served = 0;
  if (stream != current) {
    current = stream;
    served = 0;
  }
  if (entriesBeforeFailure >= 0 && served++ >= entriesBeforeFailure) {
    errno = EIO;
    return nullptr;
  }
  return real(stream);
}

namespace mb::test {
namespace {

std::string screenText(const Screen& screen) {
  std::string text;
  for (int row = 1; row <= 25; ++row) text += screen.rowText(row);
  return text;
}

struct Planted {
  const char* name;
  bool symbolic;
};

class PlantedLink : public ::testing::TestWithParam<Planted> {};

TEST_P(PlantedLink, IsReplacedAndTheOutsideFileKeepsItsBytes) {
  TempDir outside;
  outside.create("victim", "the player's own file");
  BrowserRun run;
  createMaps(run.dir, 2);
  const std::string name = GetParam().name;
  const std::string victim = outside.file("victim");
  const std::string planted = run.dir.file(name);
  ASSERT_EQ(
      GetParam().symbolic ? symlink(victim.c_str(), planted.c_str()) : link(victim.c_str(), planted.c_str()),
      0);

  if (name == "dirlist.vok") {
    runCommand(run.dos, "dir /b *.map>dirlist.vok");
    EXPECT_EQ(run.dir.read(name), mapName(1) + "\r\n" + mapName(2) + "\r\n");
  } else {
    writeLines(run.dos, name, {"@ECHO OFF"});
    EXPECT_EQ(run.dir.read(name), "@ECHO OFF\r\n");
  }
  EXPECT_EQ(outside.read("victim"), "the player's own file");
  struct stat info {};
  ASSERT_EQ(lstat(planted.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_nlink, 1u);
  // Nothing half-written or hidden is left beside it.
  auto files = run.dir.contents();
  files.erase(name);
  EXPECT_EQ(files, (std::map<std::string, std::string>{{mapName(1), mapName(1)}, {mapName(2), mapName(2)}}));
}

INSTANTIATE_TEST_SUITE_P(BrowserFiles, PlantedLink,
                         ::testing::Values(Planted{"psrunmap.bat", true}, Planted{"psrunmap.bat", false},
                                           Planted{"dirlist.vok", true}, Planted{"dirlist.vok", false}),
                         [](const auto& testInfo) {
                           return std::string(testInfo.param.name[0] == 'p' ? "Batch" : "Listing") +
                                  (testInfo.param.symbolic ? "Symlink" : "HardLink");
                         });

TEST(BrowserFiles, ADirectoryOfTheBatchFilesNameIsAnAccessError) {
  BrowserRun run;
  ASSERT_EQ(mkdir(run.dir.file("psrunmap.bat").c_str(), 0755), 0);
  try {
    writeLines(run.dos, "psrunmap.bat", {"@ECHO OFF"});
    FAIL() << "written";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.text(), "Path/File access error");
  }
}

TEST(StartFailure, ADirectoryReadFailingPartWayIsADiskMediaError) {
  BrowserRun run;
  createMaps(run.dir, 5);
  run.dir.create("newboard.map", "scratch");
  entriesBeforeFailure = 4;
  const int status = runBrowser(run.context, Next::scanMaps);
  entriesBeforeFailure = -1;
  EXPECT_EQ(status, 0);
  EXPECT_NE(screenText(run.screen).find("Disk-media error in module "), std::string::npos)
      << screenText(run.screen);
  EXPECT_EQ(run.state.mapCount, 0);
  EXPECT_FALSE(run.dir.exists("dirlist.vok"));
}

// A game directory on a file system with no room left: the listing cannot
// be written, and the journal refuses the scratch map's rename first.
TEST(StartFailure, AFullDiskIsReportedAndNothingIsRenamed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  TempDir mountPoint;
  if (mount("tmpfs", mountPoint.path().c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{mountPoint.path()};
  {
    std::ofstream(mountPoint.file("newboard.map")) << "scratch";
    std::ofstream(mountPoint.file("a.map")) << "A";
    std::ofstream filler(mountPoint.file("filler"), std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size())) {
    }
  }
  std::map<std::string, std::string> before;
  for (const char* name : {"newboard.map", "a.map"}) {
    std::ifstream in(mountPoint.file(name));
    before[name] = std::string(std::istreambuf_iterator<char>(in), {});
  }

  ScriptedHost host;
  Screen screen(host);
  Dos dos(screen, mountPoint.path());
  BrowserContext context{screen, dos};
  EXPECT_EQ(runBrowser(context, Next::scanMaps), 0);
  EXPECT_NE(screenText(screen).find("Disk full in module "), std::string::npos) << screenText(screen);

  std::map<std::string, std::string> after;
  for (const auto& entry : std::filesystem::directory_iterator(mountPoint.path())) {
    const std::string name = entry.path().filename().string();
    if (name == "filler") continue;
    std::ifstream in(entry.path());
    after[name] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace mb::test
