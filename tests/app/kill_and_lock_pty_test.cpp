// A browser killed while its game runs, and a second browser in the same
// directory: the whole program on pseudo-terminals, with a stand-in game
// that runs until the test lets it end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/pty_session.h"
#include "support/temp_dir.h"

namespace mb::test {
namespace {

const char* const kInUse = "another mapbrowser, or the game it started, is using this directory";

// A game directory with a long-named map, the game's own first level and a
// PS that reports its start outside the directory, survives its browser's
// terminal going away, and ends when the test creates "release".
class SleepingGame {
 public:
  SleepingGame() {
    dir.create("LEV1.map", "first level");
    dir.create("my long map.map", "the long map");
    dir.create("PS", "#!/bin/sh\ntrap '' HUP\n: > '" + flags.file("started") + "'\nwhile [ ! -e '" +
                         flags.file("release") + "' ]; do sleep 0.02; done\n");
    chmod(dir.file("PS").c_str(), 0755);
  }

  PtySession start() const {
    PtyOptions options;
    options.workingDirectory = dir.path();
    return PtySession({MB_PROGRAM}, options);
  }

  // True once nobody (browser or game) holds the directory.
  bool unlocked() const {
    const int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) close(fd);
    return free;
  }

  bool waitUntil(const std::function<bool()>& pred) const {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  TempDir dir;
  TempDir flags;
};

// A second start: refused on stderr with status 1, nothing touched.
void expectRefused(const SleepingGame& game) {
  const auto before = game.dir.contents();
  PtySession second = game.start();
  const auto status = second.waitExit();
  EXPECT_TRUE(exitedWith(status, 1)) << describeStatus(status) << second.dump();
  EXPECT_TRUE(second.contains(kInUse)) << second.dump();
  EXPECT_EQ(game.dir.contents(), before);
}

TEST(KilledDuringAGame, NextStartPutsEveryNameBackAndTheOrphanKeepsOthersOut) {
  SleepingGame game;
  PtySession first = game.start();
  ASSERT_TRUE(first.waitForText("Maps found: 2 ")) << first.dump();
  const auto beforeLaunch = game.dir.contents();

  // LEV1.MAP, then MYLONG~1.MAP in the second slot.
  first.send(keys::kRight);
  ASSERT_TRUE(first.waitFor([&] { return first.cell(2, 17).background != first.cell(2, 40).background; }))
      << first.dump();
  first.send("P");
  ASSERT_TRUE(game.waitUntil([&] { return game.flags.exists("started"); })) << first.dump();
  ASSERT_EQ(game.dir.read("LEV1.map"), "the long map");

  first.signal(SIGKILL);
  ASSERT_TRUE(first.waitExit().has_value());
  expectRefused(game);

  game.flags.create("release");
  ASSERT_TRUE(game.waitUntil([&] { return game.unlocked(); }));
  ASSERT_EQ(game.dir.read("LEV1.map"), "the long map");

  PtySession again = game.start();
  ASSERT_TRUE(again.waitForText("Maps found: 2 ")) << again.dump();
  // Every name holds what it held before P; the launch batch stays, as always.
  auto now = game.dir.contents();
  EXPECT_EQ(now.erase("psrunmap.bat"), 1u);
  EXPECT_EQ(now, beforeLaunch);
  again.send(keys::kEsc);
  EXPECT_TRUE(exitedWith(again.waitExit(), 0));
}

TEST(SecondBrowser, RefusedWhileTheFirstRuns) {
  SleepingGame game;
  PtySession first = game.start();
  ASSERT_TRUE(first.waitForText("Maps found: 2 ")) << first.dump();
  expectRefused(game);
  first.send(keys::kEsc);
  EXPECT_TRUE(exitedWith(first.waitExit(), 0));
}

}  // namespace
}  // namespace mb::test
