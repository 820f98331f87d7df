// What a key costs in the find field, in-process on a temporary game
// directory: a text the pages hold, one only a map past the last page holds,
// one nothing holds, each typed and taken back; and the one key that first
// searches the maps past the last page (it folds their names). Prints
// figures, each against a find that the pages answer at the same size.
// Usage: find_bench [maps...] (default 5300 and 1000000).

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "app/browser.h"
#include "console/screen.h"
#include "dos/dos.h"
#include "null_host.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keys from a list, then Esc twice (out of the field, then quit); the time
// each key took is from the wait that handed it out to the next wait.
class TimedKeys : public mb::test::StandInHost {
 public:
  explicit TimedKeys(std::deque<std::string> keys) : keys_(std::move(keys)) {}
  mb::Input waitInput() override {
    const Clock::time_point now = Clock::now();
    if (handedOut_) took_.push_back(std::chrono::duration<double, std::micro>(now - handedAt_).count());
    handedOut_ = !keys_.empty();
    handedAt_ = now;
    if (keys_.empty()) return mb::Input::ofKey("\x1b");
    std::string key = keys_.front();
    keys_.pop_front();
    return mb::Input::ofKey(std::move(key));
  }
  void discardTypeAhead() override {}
  const std::vector<double>& took() const { return took_; }

 private:
  std::deque<std::string> keys_;
  std::vector<double> took_;
  bool handedOut_ = false;
  Clock::time_point handedAt_;
};

std::string makeGameDirectory(int maps) {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/mapbrowser-find-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  for (int i = 1; i <= maps; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/M%07d.MAP", i);
    const int fd = ::open((pattern + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) {
      std::perror("open");
      std::exit(1);
    }
    ::close(fd);
  }
  return pattern;
}

// The keys' times, those of "/" and of the typed prefix left out.
std::vector<double> keyTimes(const std::string& directory, const std::string& prefix,
                             const std::vector<std::string>& cycle, int cycles) {
  std::deque<std::string> keys{"/"};
  for (char c : prefix) keys.emplace_back(1, c);
  for (int i = 0; i < cycles; ++i) keys.insert(keys.end(), cycle.begin(), cycle.end());
  TimedKeys host(std::move(keys));
  mb::Screen screen(host);
  mb::Dos dos(screen, directory);
  mb::runBrowser(screen, dos);
  std::vector<double> took = host.took();
  took.erase(took.begin(), took.begin() + static_cast<std::ptrdiff_t>(1 + prefix.size()));
  return took;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {5300, 1000000};
  constexpr int kCycles = 300;
  const std::string backspace = "\b";
  for (int maps : sizes) {
    const std::string directory = makeGameDirectory(maps);
    // A text the pages hold (M0000120 on page 2), as a find answers it.
    const double onPage = median(keyTimes(directory, "m00001", {"2", backspace}, kCycles));
    // Past the last page only (M0999990 and on at a million maps).
    const double beyond = median(keyTimes(directory, "m09999", {"9", backspace}, kCycles));
    // Nowhere (the same text again each time).
    const double nowhere = median(keyTimes(directory, "m0", {"q", backspace}, kCycles));
    // Each key a text never sought before in this field, that no map holds:
    // the whole list past page 50 searched, the most one key can cost.
    std::vector<std::string> fresh;
    for (char a = 'a'; a <= 'z'; ++a) {
      fresh.emplace_back(1, a);
      fresh.push_back(backspace);
    }
    std::vector<double> freshTimes = keyTimes(directory, "m0", fresh, 1);
    std::vector<double> freshKeys;
    for (std::size_t i = 0; i < freshTimes.size(); i += 2) freshKeys.push_back(freshTimes[i]);
    const double first = freshKeys.empty() ? 0 : freshKeys.front();
    freshKeys.erase(freshKeys.begin());
    const double worst = freshKeys.empty() ? 0 : *std::max_element(freshKeys.begin(), freshKeys.end());
    const double typical = median(freshKeys);
    std::printf(
        "%7d maps: a key the pages answer %8.1f us; only past page 50 %8.1f us (%.2fx); nowhere %8.1f us "
        "(%.2fx); a text never sought %8.1f us (%.2fx), at worst %8.1f us (%.2fx); the key that first looks "
        "past page 50 %9.1f us\n",
        maps, onPage, beyond, beyond / onPage, nowhere, nowhere / onPage, typical, typical / onPage, worst,
        worst / onPage, first);
    std::filesystem::remove_all(directory);
  }
  return 0;
}
