// The bar after a move that takes it to another page, on a real terminal:
// the next key moves on from the slot shown there, and the size field
// shows that slot's file.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "browser_support.h"
#include "pty_bar.h"
#include "support/pty_session.h"

namespace mb::test {
namespace {

// What is sent, and what shows once the browser has taken it.
struct Step {
  std::string send;
  std::string shows;
};

struct BarMoveCase {
  const char* label;
  std::vector<std::string> arguments;
  std::vector<Step> steps;  // they leave the bar on M0107.MAP, page 2
};

void PrintTo(const BarMoveCase& c, std::ostream* out) { *out << c.label; }

class BarOnAnotherPage : public ::testing::TestWithParam<BarMoveCase> {};

TEST_P(BarOnAnotherPage, TheNextKeyReadsTheSlotShown) {
  const BarMoveCase& c = GetParam();
  // Pages of 105 and 5; the slots page 1 shows where page 2 shows
  // M0107.MAP and M0108.MAP hold maps of other sizes.
  TempDir dir;
  createMaps(dir, 110);
  dir.create("M0002.MAP", std::string(2048, 'x'));
  dir.create("M0003.MAP", std::string(3072, 'x'));
  dir.create("M0107.MAP", std::string(7168, 'x'));
  dir.create("M0108.MAP", std::string(8192, 'x'));
  PtyOptions options;
  options.workingDirectory = dir.path();
  options.unsetEnvironment = {"COLORTERM", "NO_COLOR"};
  options.term = "xterm";
  std::vector<std::string> arguments = c.arguments;
  arguments.insert(arguments.begin(), MB_BROWSER_PROGRAM);
  PtySession s(arguments, options);

  ASSERT_TRUE(s.waitForText("Maps found: 110")) << s.dump();
  for (const Step& step : c.steps) {
    s.send(step.send);
    ASSERT_TRUE(s.waitForText(step.shows)) << step.shows << "\n" << s.dump();
  }
  s.send(keys::kRight);
  EXPECT_TRUE(s.waitFor([&] {
    return barLooksAt(s, 2, 33, true) && s.contains("Page: 2 / 2") && s.rowText(2).starts_with("M0106.MAP") &&
           s.rowText(23).find("Size: 8 KB") != std::string::npos;
  })) << s.dump();

  s.send(keys::kEsc);
  EXPECT_TRUE(exitedWith(s.waitExit(), 0)) << s.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Moves, BarOnAnotherPage,
    ::testing::Values(
        BarMoveCase{"Find", {}, {{"/", "Find: _"}, {"M0107", "Find: M0107_"}, {"\r", "[F1] for Help"}}},
        BarMoveCase{"Select", {"--select", "m0107.map"}, {}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.label); });

}  // namespace
}  // namespace mb::test
