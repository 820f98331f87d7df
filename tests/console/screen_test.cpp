#include "console/screen.h"

#include <gtest/gtest.h>

#include "console/failure.h"
#include "support/scripted_host.h"

namespace mb {
namespace {

TEST(Screen, EightyByteLinesFillOneRowEach) {
  test::ScriptedHost host;
  Screen screen(host);
  screen.clear();
  const std::string line(80, 'x');
  for (int i = 0; i < 3; ++i) screen.writeLine(line);
  EXPECT_EQ(screen.cursorRow(), 4);
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(screen.rowText(3), line);
  EXPECT_EQ(screen.rowText(4), std::string(80, ' '));
}

}  // namespace
}  // namespace mb
