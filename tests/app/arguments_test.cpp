// The built program's command line: what it prints, its exit status, and
// that answering touches no file of the directory it was started in.

#include <gtest/gtest.h>

#include <fstream>

#include "app/app_support.h"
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
      {{"--help"}, 0, "Usage: mapbrowser", nullptr},
      {{"--version"}, 0, "mapbrowser " MB_VERSION "\n", nullptr},
      {{"--bogus"}, 2, nullptr, "mapbrowser: unknown option '--bogus'"},
      {{"castle.map"}, 2, nullptr, "mapbrowser: takes no arguments"},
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
    } else {
      EXPECT_NE(result.err.find(c.errHolds), std::string::npos) << result.err;
    }
    EXPECT_EQ(listing(game.path()), before);
  }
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

}  // namespace
}  // namespace mb::test
