#pragma once
// A Host in the terminal's place: it shows nothing, takes no time, hands the
// terminal to nobody and has no user at it. The scripted host of the tests
// and the benchmarks' host build on it, overriding what they need.

#include <cstdint>

#include "console/host.h"

namespace mb::test {

class StandInHost : public Host {
 public:
  void present(const CellBuffer&, int, int) override {}
  void discardTypeAhead() override {}
  void pause(int) override {}
  bool interactive() const override { return false; }
  void suspend(int, int) override {}
  void resume() override {}
  void endMouse() override {}
  void finish(int, int) override {}
  std::int64_t nowMs() const override { return 0; }
  void restCursorOn(int, int) override {}
};

}  // namespace mb::test
