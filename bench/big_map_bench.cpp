// What a big map costs at P: the swap before the game and the swap back
// after it, with a 200 MB map against a 1 KB one, beside the floor of one
// `cat map > /dev/null` timed in the same run. Each record of a rename
// reads the map whole for its fingerprint, so the extra cost each way
// should stay near one reading of it. The game is a stand-in that notes
// when it started and ends at once, writing nothing.
//
//   big_map_bench [DIRECTORY ...]   (a fresh folder in each; TMPDIR's by default)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/commands.h"
#include "console/screen.h"
#include "dos/dos.h"
#include "null_host.h"

namespace {

constexpr std::size_t kBigBytes = 200u << 20;
constexpr int kRounds = 9;

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void writeFile(const std::string& path, std::size_t bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string block(1 << 20, '\0');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
  for (std::size_t left = bytes; left > 0;) {
    const std::size_t take = std::min(left, block.size());
    out.write(block.data(), static_cast<std::streamsize>(take));
    left -= take;
  }
}

// One `cat path > /dev/null`, as a whole process, in milliseconds.
double catMs(const std::string& path) {
  const std::int64_t start = nowNs();
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    execlp("cat", "cat", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return static_cast<double>(nowNs() - start) / 1e6;
}

struct Play {
  double beforeMs, afterMs;
};

// P on the map: until the game started, and from then until the batch ended.
Play play(mb::Dos& dos, const std::string& dosName, const std::string& stamp) {
  mb::writeLines(dos, "psrunmap.bat",
                 {"@ECHO OFF", "REN LEV1.map LEV1.vok", "REN " + dosName + " LEV1.map", "PS /1",
                  "REN LEV1.map " + dosName, "REN LEV1.vok LEV1.map"});
  const mb::FileIdentity chosen = *mb::fileIdentityOf(dos, dosName);
  const std::int64_t start = nowNs();
  mb::runLaunchBatch(dos, "PSRUNMAP.bat", mb::MapSwap{dosName, chosen});
  const std::int64_t end = nowNs();
  std::ifstream in(stamp);
  std::int64_t started = 0;
  in >> started;
  return {static_cast<double>(started - start) / 1e6, static_cast<double>(end - started) / 1e6};
}

int run(const std::string& parent, const char* self) {
  std::string base = parent + "/mbbigmap-XXXXXX";
  if (mkdtemp(base.data()) == nullptr) {
    std::perror(parent.c_str());
    return 1;
  }
  const std::string stamp =
      std::filesystem::temp_directory_path().string() + "/mbbigmap-stamp-" + std::to_string(getpid());
  writeFile(base + "/LEV1.map", 1024);
  writeFile(base + "/small.map", 1024);
  writeFile(base + "/big.map", kBigBytes);
  {
    std::ofstream ps(base + "/PS");
    ps << "#!/bin/sh\nexec '" << self << "' --stamp '" << stamp << "'\n";
  }
  chmod((base + "/PS").c_str(), 0755);
  std::vector<double> catFloor, smallBefore, smallAfter, bigBefore, bigAfter;
  {
    mb::bench::NullHost host;
    mb::Screen screen(host);
    mb::Dos dos(screen, base);
    play(dos, "BIG.MAP", stamp);  // warm the cache
    for (int round = 0; round < kRounds; ++round) {
      catFloor.push_back(catMs(base + "/big.map"));
      const Play small = play(dos, "SMALL.MAP", stamp);
      const Play big = play(dos, "BIG.MAP", stamp);
      smallBefore.push_back(small.beforeMs);
      smallAfter.push_back(small.afterMs);
      bigBefore.push_back(big.beforeMs);
      bigAfter.push_back(big.afterMs);
    }
  }
  std::filesystem::remove_all(base);
  std::filesystem::remove(stamp);
  const double floor = median(catFloor);
  const double before = median(bigBefore) - median(smallBefore);
  const double after = median(bigAfter) - median(smallAfter);
  std::printf(
      "%s: cat of 200 MB %.1f ms; P to game 1 KB %.1f ms, 200 MB %.1f ms: +%.1f ms = %.2fx cat; "
      "game to page 1 KB %.1f ms, 200 MB %.1f ms: +%.1f ms = %.2fx cat\n",
      parent.c_str(), floor, median(smallBefore), median(bigBefore), before, before / floor,
      median(smallAfter), median(bigAfter), after, after / floor);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--stamp") == 0) {
    std::ofstream(argv[2]) << nowNs() << "\n";
    return 0;
  }
  std::vector<std::string> directories(argv + 1, argv + argc);
  if (directories.empty()) directories.push_back(std::filesystem::temp_directory_path().string());
  int status = 0;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  for (const std::string& directory : directories) status |= run(directory, self.c_str());
  return status;
}
