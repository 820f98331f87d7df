// The built program's command line: what it prints, its exit status, and
// that answering touches no file of the directory it was started in.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "safekeeping/program_runner.h"
#include "support/app_support.h"
#include "support/pty_session.h"

namespace mb::test {
namespace {

TEST(Arguments, AnswersWithoutTouchingTheDirectory) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* outHolds;  // nullptr: nothing on stdout
    const char* errHolds;  // nullptr: nothing on stderr
  };
  const std::vector<Case> cases = {
      {.arguments = {"--help"}, .status = 0, .outHolds = "Usage: mapbrowser", .errHolds = nullptr},
      {.arguments = {"--version"},
       .status = 0,
       .outHolds = "mapbrowser " MB_VERSION "\n",
       .errHolds = nullptr},
      {.arguments = {"--bogus"},
       .status = 2,
       .outHolds = nullptr,
       .errHolds = "mapbrowser: unknown option '--bogus'"},
      // A directory to start in that is not one, or one too many: one line,
      // before the terminal is even looked at (stdin is /dev/null here).
      {.arguments = {"castle.map"},
       .status = 2,
       .outHolds = nullptr,
       .errHolds = "mapbrowser: cannot start in 'castle.map': Not a directory\n"},
      {.arguments = {"no-such-game"},
       .status = 2,
       .outHolds = nullptr,
       .errHolds = "mapbrowser: cannot start in 'no-such-game': No such file or directory\n"},
      {.arguments = {".", "."},
       .status = 2,
       .outHolds = nullptr,
       .errHolds = "mapbrowser: takes one directory, not 2 arguments\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    // A game directory with the files the browser would rename and write.
    TempDir game;
    game.create("newboard.map", "scratch");
    game.create("castle.map", "castle");
    const auto before = listing(game.path());

    std::vector<std::string> argv = {MB_PROGRAM};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const auto result = runBuiltProgram(argv, game.path());
    EXPECT_EQ(result.status, c.status);
    if (c.outHolds == nullptr) {
      EXPECT_EQ(result.out, "");
    } else {
      EXPECT_NE(result.out.find(c.outHolds), std::string::npos) << result.out;
    }
    if (c.errHolds == nullptr) {
      EXPECT_EQ(result.err, "");
    } else if (c.arguments[0].starts_with("-")) {
      EXPECT_NE(result.err.find(c.errHolds), std::string::npos) << result.err;
    } else {
      EXPECT_EQ(result.err, c.errHolds);
    }
    EXPECT_EQ(listing(game.path()), before);
  }
}

// Started elsewhere with the game's directory as its argument, it does all
// it does there: the listing, the lock, the batch file, and the game runs
// there with PWD saying so. The directory it was started in stays as it was.
TEST(Arguments, StartsInTheDirectoryGiven) {
  TempDir game, elsewhere, flags;
  game.create("castle.map", "castle");
  game.create("PS", "#!/bin/sh\n{ pwd -P; tr '\\0' '\\n' < /proc/$$/environ | grep '^PWD='; } > '" +
                        flags.file("ran") + "'\n");
  chmod(game.file("PS").c_str(), 0755);
  elsewhere.create("other.map", "other");
  const auto untouched = listing(elsewhere.path());

  PtyOptions options;
  options.workingDirectory = elsewhere.path();
  PtySession s({MB_PROGRAM, game.path()}, options);
  ASSERT_TRUE(s.waitForText("Maps found: 1 ")) << s.dump();
  EXPECT_TRUE(s.contains("CASTLE.MAP")) << s.dump();
  EXPECT_TRUE(game.exists("dirlist.vok"));
  const int handOvers = s.cursorShows();
  s.send("p");
  ASSERT_TRUE(s.waitForTerminalBack(handOvers)) << s.dump();
  ASSERT_TRUE(s.waitFor([&] { return flags.exists("ran") && s.contains("Maps found: 1 "); })) << s.dump();
  s.send(keys::kEsc);
  const auto status = s.waitExit();
  ASSERT_TRUE(exitedWith(status, 0)) << describeStatus(status) << s.dump();

  const std::string real = std::filesystem::canonical(game.path()).string();
  EXPECT_EQ(flags.read("ran"), real + "\nPWD=" + real + "\n");
  EXPECT_TRUE(game.exists("psrunmap.bat"));
  EXPECT_FALSE(game.exists("dirlist.vok"));
  EXPECT_EQ(listing(elsewhere.path()), untouched);
}

// A terminal that cannot move the cursor would get a screen of escape codes.
TEST(Arguments, RefusesATerminalThatCannotMoveTheCursor) {
  TempDir game;
  game.create("newboard.map", "scratch");
  const auto before = listing(game.path());
  PtyOptions options;
  options.term = "dumb";
  options.workingDirectory = game.path();
  PtySession s({MB_PROGRAM}, options);
  const auto status = s.waitExit();
  EXPECT_TRUE(exitedWith(status, 1)) << describeStatus(status);
  EXPECT_NE(s.output().find("mapbrowser: the terminal (TERM=dumb) cannot move the cursor"), std::string::npos)
      << s.output();
  EXPECT_EQ(s.output().find('\x1b'), std::string::npos) << "escape codes sent";
  EXPECT_EQ(listing(game.path()), before);
}

// The gate a game passes on its way to run answers only to the browser's
// own pipes: started by hand with its marker, a file where the go pipe
// belongs (which would hand it a byte) or too few arguments start nothing
// and say why. With pipes as the browser makes them, the game runs.
TEST(Arguments, TheStartGateRunsNothingWithoutTheBrowsersPipes) {
  enum class Go { file, pipe };
  struct Case {
    const char* name;
    Go go;
    bool complete;
    int status;
    bool ran;
  } const cases[] = {
      {"a file for the go pipe", Go::file, true, 2, false},
      {"too few arguments", Go::pipe, false, 2, false},
      {"the browser's pipes", Go::pipe, true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir game;
    game.create("go", "x");
    int goFds[2] = {-1, -1};
    if (c.go == Go::pipe) {
      ASSERT_EQ(pipe(goFds), 0);
      ASSERT_EQ(write(goFds[1], "x", 1), 1);
      close(goFds[1]);
    } else {
      goFds[0] = open(game.file("go").c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(goFds[0], 0);
    }
    int errorFds[2];
    ASSERT_EQ(pipe2(errorFds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, goFds[0], 3);
    posix_spawn_file_actions_adddup2(&actions, errorFds[1], 4);
    posix_spawn_file_actions_addopen(&actions, 5, game.path().c_str(), O_RDONLY | O_DIRECTORY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, game.file("err").c_str(), O_WRONLY | O_CREAT, 0600);
    std::vector<std::string> words = {MB_PROGRAM, kStartGateMarker, "3",     "4",  "5",
                                      "c",        "/usr/bin/touch", "touch", "ran"};
    if (!c.complete) words.resize(3);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, MB_PROGRAM, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(goFds[0]);
    close(errorFds[1]);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(errorFds[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_EQ(std::filesystem::exists(game.file("ran")), c.ran);
    const std::string err = readBytes(game.file("err"));
    if (c.ran) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_NE(err.find("mapbrowser: that argument is the browser's own"), std::string::npos) << err;
    }
  }
}

}  // namespace
}  // namespace mb::test
