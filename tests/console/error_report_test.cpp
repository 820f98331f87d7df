// The error report, through a scripted host.

#include "console/error_report.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <utility>

#include "support/rows.h"
#include "support/scripted_host.h"

namespace mb::test {
namespace {

// A fixed segment and an offset from the text: the same failure always
// gives the same address.
TEST(ErrorReport, AddressIsFourHexDigitsEachAndStable) {
  const std::pair<const char*, const char*> cases[] = {
      {"File not found", "1F3A:9FC6"},
      {"Overflow", "1F3A:2B8B"},
      {"Illegal function call", "1F3A:EC85"},
      {"", "1F3A:9DC5"},
  };
  for (const auto& [text, address] : cases) EXPECT_EQ(reportAddress(text), address) << text;
  EXPECT_EQ(reportLine("Overflow"), "Overflow in module MAPBROWS at address 1F3A:2B8B");
}

// Writes at the output position in the current colours, and finishes.
TEST(ErrorReport, NotInteractiveWritesTheLineAndAwaitsNoKey) {
  ScriptedHost host({"x"});
  Screen screen(host);
  screen.setColours(15, 1);
  screen.clear();
  screen.moveTo(4, 10);
  screen.write("abc");
  screen.setColours(14, 6);
  reportError(screen, Failure("File not found"));

  const std::string line = "File not found in module MAPBROWS at address 1F3A:9FC6";
  EXPECT_EQ(screen.rowText(4), padded(std::string(9, ' ') + "abc"));
  EXPECT_EQ(screen.rowText(5), padded(line));
  EXPECT_EQ(screen.attrAt(5, 1), 0x6E);
  EXPECT_EQ(screen.attrAt(5, 80), 0x1F) << "the rest of the row keeps its colours";
  EXPECT_EQ(screen.cursorRow(), 6);
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(host.keysWaitedFor, 0);
  EXPECT_EQ(host.pausedMs, 0);
  EXPECT_EQ(host.waitKey(), "x") << "no key taken";
  EXPECT_TRUE(host.finished);
  EXPECT_EQ(host.lastFrame, screen.cells()) << "the last frame was sent";
}

// On row 25 the report scrolls the upper rows, as any output there does;
// a key typed before the prompt does not answer it, and a hang-up during
// the wait for the key just ends it.
TEST(ErrorReport, InteractiveAsksForAKeyAndAHangupEndsTheWait) {
  ScriptedHost host({"typed ahead"});
  host.interactive_ = true;
  host.hangUpWhenIdle(SIGHUP);
  Screen screen(host);
  screen.moveTo(25, 1);
  screen.write("bottom");
  reportError(screen, Failure("Overflow"));

  EXPECT_EQ(screen.rowText(25), padded("bottom"));
  EXPECT_EQ(screen.rowText(21), padded(reportLine("Overflow")));
  EXPECT_EQ(screen.rowText(22).find_first_not_of(' '), std::string::npos);
  EXPECT_EQ(screen.rowText(23), padded("Hit any key to return to system"));
  EXPECT_EQ(screen.cursorRow(), 24);
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(host.pausedMs, 500) << "the report stays readable before a key can end it";
  EXPECT_EQ(host.keysWaitedFor, 1);
  EXPECT_EQ(host.keysTaken, 0) << "a key typed before the prompt answered it";
  EXPECT_TRUE(host.finished);
}

}  // namespace
}  // namespace mb::test
