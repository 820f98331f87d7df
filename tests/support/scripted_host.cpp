#include "support/scripted_host.h"

#include "console/failure.h"

namespace mb::test {

void ScriptedHost::present(const CellBuffer& cells, int, int) {
  lastFrame = cells;
  ++frames;
}

std::string ScriptedHost::waitKey() {
  ++keysWaitedFor;
  if (keys_.empty()) {
    if (hangupSignal_ != 0) throw Hangup{hangupSignal_};
    throw ScriptExhausted();
  }
  std::string key = keys_.front();
  keys_.pop_front();
  ++keysTaken;
  return key;
}

void ScriptedHost::finish(int, int) { finished = true; }

}  // namespace mb::test
