// The first page with an order asked for (--order newest, --order largest)
// beside a plain start's in the same directory, interleaved, on a
// pseudo-terminal: an order looks at every map, which a plain start never
// does. Prints medians and each order's ratio to the plain start.
//
//   order_bench [--runs N] [--root DIR] [MAPS...]
//
// --root keeps the directories (DIR/maps-N, as startup_bench makes them)
// for the next run; without it they are made in the temporary directory
// and removed.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "map_directory.h"
#include "support/pty_session.h"

namespace {

using bench::makeMapDirectory;

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double firstPageMs(const std::vector<std::string>& arguments, const std::string& directory, int maps) {
  std::vector<std::string> argv = {MB_PROGRAM};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  mb::test::PtyOptions options;
  options.workingDirectory = directory;
  options.unsetEnvironment = {"COLORTERM"};
  const std::string found = "Maps found: " + std::to_string(maps) + " ";
  const auto start = Clock::now();
  mb::test::PtySession s(argv, options);
  const bool shown = s.waitFor(
      [&] {
        return s.rowText(23).find(found) != std::string::npos &&
               s.rowText(23).find("Size:") != std::string::npos &&
               s.cell(2, 1).background == mb::test::TermColour::indexedColour(1);
      },
      std::chrono::seconds(120));
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!shown) {
    std::fprintf(stderr, "order_bench: no first page\n%s\n", s.dump().c_str());
    std::exit(1);
  }
  s.send("\x1b");
  if (!mb::test::exitedWith(s.waitExit(std::chrono::seconds(60)), 0)) std::exit(1);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::string root;
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (argument == "--root" && i + 1 < argc) {
      root = std::filesystem::absolute(argv[++i]).string();
    } else if (std::atoi(argument.c_str()) > 0) {
      sizes.push_back(std::atoi(argument.c_str()));
    } else {
      std::fprintf(stderr, "usage: order_bench [--runs N] [--root DIR] [MAPS...]\n");
      return 2;
    }
  }
  if (sizes.empty()) sizes = {5250, 20000};
  const std::vector<std::vector<std::string>> orders = {{}, {"--order", "newest"}, {"--order", "largest"}};
  std::printf("   maps | first page: plain |   newest        / plain |  largest        / plain\n");
  for (const int maps : sizes) {
    const std::string directory = makeMapDirectory(maps, root, "mborder");
    std::vector<std::vector<double>> times(orders.size());
    firstPageMs({}, directory, maps);  // the directory into the cache
    for (int run = 0; run < runs; ++run) {
      for (std::size_t o = 0; o < orders.size(); ++o)
        times[o].push_back(firstPageMs(orders[o], directory, maps));
    }
    const double plain = median(times[0]);
    std::printf("%7d | %12.1f ms | %9.1f ms  %6.2fx | %9.1f ms  %6.2fx\n", maps, plain, median(times[1]),
                median(times[1]) / plain, median(times[2]), median(times[2]) / plain);
    std::fflush(stdout);
    if (root.empty()) std::filesystem::remove_all(directory);
  }
  return 0;
}
