#pragma once
// A Host for in-process tests: keys and mouse events come from a script,
// frames are counted, and a hang-up can be simulated.

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/host.h"
#include "support/stand_in_host.h"

namespace mb::test {

// Thrown by waitKey when the script has run out: a test that expected the
// program to leave by itself has gone wrong.
struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("key script exhausted") {}
};

class ScriptedHost : public StandInHost {
 public:
  ScriptedHost() = default;
  explicit ScriptedHost(const std::vector<std::string>& keys) {
    for (const std::string& key : keys) pushKey(key);
  }

  void pushKey(std::string key) { inputs_.push_back(Input::ofKey(std::move(key))); }
  void pushMouse(const MouseEvent& event) { inputs_.push_back(Input::ofMouse(event)); }
  void push(Input input) { inputs_.push_back(std::move(input)); }
  // Input typed once the next discardTypeAhead() has dropped the rest: what
  // a user gives at a prompt that drops keys typed before it showed.
  void pushAfterDiscard(Input input) { afterDiscard_.push_back(std::move(input)); }
  // The next waitKey after the remaining keys throws Hangup.
  void hangUpWhenIdle(int signalNumber) { hangupSignal_ = signalNumber; }

  void present(const CellBuffer& cells, int row, int column) override;
  Input waitInput() override;
  void discardTypeAhead() override {
    inputs_ = std::move(afterDiscard_);
    afterDiscard_.clear();
  }
  // Takes no time: only counts what a terminal would have waited.
  void pause(int milliseconds) override { pausedMs += milliseconds; }
  bool interactive() const override { return interactive_; }
  void suspend(int, int) override { ++suspends; }
  void resume() override { ++resumes; }
  void endMouse() override { mouseEnded = true; }
  std::int64_t nowMs() const override { return clockMs; }
  void restCursorOn(int row, int column) override {
    cursorRestRow = row;
    cursorRestColumn = column;
  }
  void finish(int row, int column) override;

  bool interactive_ = false;
  int frames = 0;
  int suspends = 0;
  int resumes = 0;
  bool finished = false;
  bool mouseEnded = false;
  int keysWaitedFor = 0;
  int keysTaken = 0;  // keys and mouse events waitInput handed out
  int pausedMs = 0;
  std::int64_t clockMs = 0;  // what nowMs() says; tests set it
  int cursorRestRow = 0;
  int cursorRestColumn = 0;
  CellBuffer lastFrame{};

 private:
  std::deque<Input> inputs_;
  std::deque<Input> afterDiscard_;
  int hangupSignal_ = 0;
};

}  // namespace mb::test
