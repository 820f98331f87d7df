#pragma once
// A host with no terminal and no keys, for benchmarks that only need the
// screen's cells.

#include <string>

#include "console/host.h"

namespace mb::bench {

class NullHost : public Host {
 public:
  void present(const CellBuffer&, int, int) override {}
  Input waitInput() override { return {}; }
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

}  // namespace mb::bench
