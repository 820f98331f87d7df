#pragma once
// A Host for in-process tests: keys come from a script, frames are counted,
// and a hang-up can be simulated.

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/host.h"

namespace mb::test {

// Thrown by waitKey when the script has run out: a test that expected the
// program to leave by itself has gone wrong.
struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("key script exhausted") {}
};

class ScriptedHost : public Host {
 public:
  ScriptedHost() = default;
  explicit ScriptedHost(std::vector<std::string> keys) : keys_(keys.begin(), keys.end()) {}

  void pushKey(std::string key) { keys_.push_back(std::move(key)); }
  // The next waitKey after the remaining keys throws Hangup.
  void hangUpWhenIdle(int signalNumber) { hangupSignal_ = signalNumber; }

  void present(const CellBuffer& cells, int row, int column) override;
  std::string waitKey() override;
  void discardTypeAhead() override { keys_.clear(); }
  // Takes no time: only counts what a terminal would have waited.
  void pause(int milliseconds) override { pausedMs += milliseconds; }
  bool interactive() const override { return interactive_; }
  void suspend(int, int) override { ++suspends; }
  void resume() override { ++resumes; }
  void finish(int row, int column) override;

  bool interactive_ = false;
  int frames = 0;
  int suspends = 0;
  int resumes = 0;
  bool finished = false;
  int keysWaitedFor = 0;
  int keysTaken = 0;  // keys waitKey handed out
  int pausedMs = 0;
  CellBuffer lastFrame{};

 private:
  std::deque<std::string> keys_;
  int hangupSignal_ = 0;
};

}  // namespace mb::test
