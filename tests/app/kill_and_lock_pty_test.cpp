// A browser killed while its game runs, or while it writes the game's
// start down, a record of the start that fails, and a second browser in
// the same directory: the whole program on pseudo-terminals, with a
// stand-in game that runs until the test lets it end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/pty_session.h"
#include "support/run_tool.h"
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

// The browser under strace, which does to the third sync of the journal
// (the game's record; the two renames' come first) what inject says:
// "error=EIO", "delay_enter=5s". strace follows what the browser forks, so
// that it stays, and the terminal with it, while any of them lives: a
// browser that dies leaves its terminal to the shell, as it would.
PtySession startWithTheGamesRecordSync(const SleepingGame& game, const std::string& inject) {
  PtyOptions options;
  options.workingDirectory = game.dir.path();
  // The leak checker of a sanitizer build cannot work under a tracer.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  options.setEnvironment.emplace_back("ASAN_OPTIONS",
                                      std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0");
  return PtySession({"strace", "-f", "-o", "/dev/null", "-P", game.dir.file(".mapbrowser-renames"), "-e",
                     "trace=fsync", "-e", "inject=fsync:" + inject + ":when=3", MB_PROGRAM},
                    options);
}

bool straceWorks() { return runTool({"strace", "-o", "/dev/null", "true"}) == 0; }

// P on the long map, in the second slot.
void playTheLongMap(PtySession& browser) {
  ASSERT_TRUE(browser.waitForText("Maps found: 2 ")) << browser.dump();
  browser.send(keys::kRight);
  ASSERT_TRUE(browser.waitFor([&] {
    return browser.cell(2, 17).background != browser.cell(2, 40).background;
  })) << browser.dump();
  browser.send("P");
}

// The directory's files but those the browser writes for itself.
std::map<std::string, std::string> gameFiles(const SleepingGame& game) {
  auto files = game.dir.contents();
  for (const char* own : {"psrunmap.bat", "dirlist.vok", ".mapbrowser-lock"}) files.erase(own);
  return files;
}

std::vector<pid_t> childrenOf(pid_t pid) {
  std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (pid_t child = 0; list >> child;) children.push_back(child);
  return children;
}

TEST(GameRecordFails, TheReasonIsShownEveryNameGoesBackAndEscQuits) {
  if (!straceWorks()) GTEST_SKIP() << "strace cannot trace here";
  SleepingGame game;
  const auto before = gameFiles(game);
  PtySession browser = startWithTheGamesRecordSync(game, "error=EIO");
  playTheLongMap(browser);
  ASSERT_TRUE(browser.waitForText("Cannot play MYLONG~1.MAP: the game's start could not be recorded."))
      << browser.dump();
  EXPECT_TRUE(browser.contains("Disk-media error")) << browser.dump();
  EXPECT_TRUE(browser.contains("Every name is as it was before P.")) << browser.dump();
  // Keys typed before the prompt showed do not count: one is sent until it goes.
  const std::string prompt = "Press any key to return to the map list";
  for (int tries = 0; tries < 50 && browser.contains(prompt); ++tries) {
    browser.send("k");
    browser.waitFor([&] { return !browser.contains(prompt); }, 200ms);
  }
  ASSERT_TRUE(browser.waitForText("Maps found: 2 ")) << browser.dump();
  browser.send(keys::kEsc);
  EXPECT_TRUE(exitedWith(browser.waitExit(), 0)) << browser.dump();
  EXPECT_FALSE(game.flags.exists("started"));
  EXPECT_TRUE(game.unlocked());
  EXPECT_EQ(gameFiles(game), before);
}

// Killed after the fork, while the game's record is being synced (the
// kill takes effect when strace lets the sync go on): the process the game
// was to run in ends unrun, which frees the directory, and the next start
// puts the names back.
TEST(KilledBeforeTheGameMayRun, TheChildEndsUnrunAndTheNextStartPutsEveryNameBack) {
  if (!straceWorks()) GTEST_SKIP() << "strace cannot trace here";
  SleepingGame game;
  const auto before = gameFiles(game);
  PtySession browser = startWithTheGamesRecordSync(game, "delay_enter=5s");
  playTheLongMap(browser);
  // The game's record written, its sync held.
  ASSERT_TRUE(game.waitUntil([&] {
    return game.dir.exists(".mapbrowser-renames") &&
           game.dir.read(".mapbrowser-renames").find("\nP ") != std::string::npos;
  })) << browser.dump();
  const std::vector<pid_t> traced = childrenOf(browser.pid());
  ASSERT_EQ(traced.size(), 1u);
  const std::vector<pid_t> forked = childrenOf(traced[0]);
  ASSERT_EQ(forked.size(), 1u);
  kill(traced[0], SIGKILL);
  const bool freed = game.waitUntil([&] { return game.unlocked(); });
  // Whatever it did, nothing of this test stays behind.
  kill(forked[0], SIGKILL);
  EXPECT_TRUE(freed) << "the child waited on";
  browser.waitExit();
  EXPECT_FALSE(game.flags.exists("started"));

  PtySession again = game.start();
  ASSERT_TRUE(again.waitForText("Maps found: 2 ")) << again.dump();
  EXPECT_FALSE(again.contains("Not renamed back")) << again.dump();
  EXPECT_EQ(gameFiles(game), before);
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
