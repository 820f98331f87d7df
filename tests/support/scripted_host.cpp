/*
 * Plays queued input to the program under test and records its calls in public fields.
 */
#include "support/scripted_host.h"

#include "console/failure.h"

namespace mb::test {

void ScriptedHost::present(const CellBuffer& cells, int, int) {
  lastFrame = cells;
  ++frames;
}

Input ScriptedHost::waitInput() {
  // Counted before either throw, so a wait ending in Hangup raises this but not keysTaken.
  ++keysWaitedFor;
  if (inputs_.empty()) {
    if (hangupSignal_ != 0) throw Hangup{hangupSignal_};
    throw ScriptExhausted();
  }
  Input input = inputs_.front();
  inputs_.pop_front();
  ++keysTaken;
  return input;
}

void ScriptedHost::finish(int, int) { finished = true; }

}  // namespace mb::test
