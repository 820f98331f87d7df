// Time the browser takes on its own work, in-process on a temporary game
// directory: the start-up scan for small and full directories, and the
// work per key (a cursor step, a page redraw). Prints figures only.

#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/browser.h"
#include "console/key_decoder.h"
#include "console/screen.h"
#include "dos/dos.h"
#include "null_host.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keys from a list, then Esc.
class KeyFeeder : public mb::test::StandInHost {
 public:
  explicit KeyFeeder(std::deque<std::string> keys) : keys_(std::move(keys)) {}
  mb::Input waitInput() override {
    if (keys_.empty()) return mb::Input::ofKey("\x1b");
    std::string key = keys_.front();
    keys_.pop_front();
    return mb::Input::ofKey(std::move(key));
  }
  void discardTypeAhead() override { keys_.clear(); }

 private:
  std::deque<std::string> keys_;
};

std::string makeGameDirectory(int maps) {
  // mkdtemp overwrites the six X's in place, so from then on pattern holds the real path.
  std::string pattern = std::filesystem::temp_directory_path().string() + "/mapbrowser-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  for (int i = 1; i <= maps; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "M%04d.MAP", i);
    // The temporary stream closes at the end of the statement; each file holds its own name, 9
    // bytes for M0001.MAP.
    std::ofstream(pattern + "/" + name) << name;
  }
  return pattern;
}

// Milliseconds for one whole run: scan, the keys, quit.
double runMs(const std::string& directory, std::deque<std::string> keys) {
  KeyFeeder host(std::move(keys));
  mb::Screen screen(host);
  mb::Dos dos(screen, directory);
  // The clock starts after the screen and Dos are built, so their construction is not counted.
  const auto start = Clock::now();
  mb::runBrowser(screen, dos);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The fastest run is kept, as the one least disturbed by other load. Each run takes its own copy
// of keys, because the feeder empties its queue.
double bestOf(int times, const std::string& directory, const std::deque<std::string>& keys) {
  double best = 1e300;
  for (int i = 0; i < times; ++i) best = std::min(best, runMs(directory, keys));
  return best;
}

}  // namespace

int main() {
  const std::string right = mb::extendedKey(mb::scan::kRight);
  const std::string pageDown = mb::extendedKey(mb::scan::kPgDn);
  constexpr int kKeys = 2000;

  // An empty directory, exactly one full page of 105 names, and 5300 names, which need 51 pages.
  for (int maps : {0, 105, 5300}) {
    const std::string directory = makeGameDirectory(maps);
    const double idleMs = bestOf(5, directory, {});
    const double cursorMs = bestOf(3, directory, std::deque<std::string>(kKeys, right));
    const double pageMs = bestOf(3, directory, std::deque<std::string>(kKeys, pageDown));
    // Taking off the idle run leaves the cost of the keys alone: 30 ms against 10 ms idle is 20 ms
    // over 2000 keys, or 10 us each.
    std::printf("%5d maps: scan and quit %8.2f ms; cursor key %7.1f us; page key %7.1f us\n", maps, idleMs,
                (cursorMs - idleMs) * 1000.0 / kKeys, (pageMs - idleMs) * 1000.0 / kKeys);
    std::filesystem::remove_all(directory);
  }
  rusage usage{};
  // The peak is for the whole process, so one figure covers all the directory sizes.
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident memory: %ld KB\n", usage.ru_maxrss);
  return 0;
}
