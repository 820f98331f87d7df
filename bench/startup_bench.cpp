// Start-up, a launch and memory, each beside a floor measured in the same
// run on the same directory:
//  - first page: exec until the first full page is on a pseudo-terminal,
//    against a program that reads the directory with readdir and writes
//    the names to a file, and against nnn listing the same directory when
//    it is installed (--nnn);
//  - P, pressed half a second after the first page as a player reads it,
//    until the game has started, and the game's end until the page is
//    back, against a shell doing the same renames with mv around the game;
//    the end is timed twice, for a game that wrote nothing and for one
//    that wrote its save file;
//  - in-process, the start-up scan against readdir writing a file, and the
//    launch batch's four renames against four plain renames;
//  - the first key, a cursor move sent the moment the first page shows,
//    until the program answers, against the same move sent once the page
//    has been read (the key at rest);
//  - peak resident memory, and the bytes sent to the terminal from start
//    to the first page and from Esc to the end (16 colours).
// A tenth of the maps have long lower-case names, so aliases are handed
// out. Prints figures only; medians of interleaved runs.
//
//   startup_bench [--runs N] [--root DIR] [--old PROGRAM] [--nnn] [--cold]
//                 [--fs ext4,xfs,btrfs,fat,tmpfs] [MAPS...]
//
// The default sizes are quick; a million maps is startup_bench 1000000.
// --root keeps the directories (DIR/maps-N) for the next run, which makes
// them once; without it they are made in the temporary directory and
// removed. --old measures another build of the program beside this one,
// interleaved, so that before and after share the machine's state; the
// listing each build leaves (dirlist.vok) is compared byte for byte.
// --cold drops the kernel's caches before every timed run (root only).
// --fs runs the sizes again on each named file system, made on a loop
// image (FAT through fusefat, which holds up to 20,000 maps here; tmpfs in
// memory); a file
// system the machine cannot make or mount is skipped with a message.

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/commands.h"
#include "catalogue/scan.h"
#include "console/screen.h"
#include "dos/dos.h"
#include "map_directory.h"
#include "null_host.h"
#include "support/pty_session.h"

extern char** environ;

namespace {

using bench::createFile;
using bench::makeMapDirectory;

using Clock = std::chrono::steady_clock;
const std::string kFirstLong = "dungeon level 0001.map";

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int runs = 5;
bool cold = false;
constexpr auto kReadingTime = std::chrono::milliseconds(500);
constexpr const char* kRight = "\x1b[C";
constexpr const char* kLeft = "\x1b[D";

// Every cached page, dentry and inode dropped, as after a reboot.
void dropCaches() {
  if (!cold) return;
  sync();
  std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
}

// argv run and waited for, its output thrown away; its exit status, or -1.
int runTool(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string contentsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The benchmarks' map directory (map_directory.h), and the stand-in game as
// PS in it.
std::string makeGameDirectory(int maps, const std::string& root) {
  const std::string path = makeMapDirectory(maps, root, "mbstartup");
  // Written byte by byte: fusefat has no file copy of its own, and will not
  // write over the copy mtools made.
  const std::string game = contentsOf(MB_STAND_IN_GAME);
  if (contentsOf(path + "/PS") != game) {
    createFile(path + "/PS", game);
    chmod((path + "/PS").c_str(), 0755);
  }
  return path;
}

mb::test::PtySession start(const std::vector<std::string>& argv, const std::string& directory) {
  mb::test::PtyOptions options;
  options.workingDirectory = directory;
  options.unsetEnvironment = {"COLORTERM"};
  return mb::test::PtySession(argv, options);
}

void require(bool ok, const char* what, const mb::test::PtySession& session) {
  if (ok) return;
  std::fprintf(stderr, "startup_bench: %s\n%s\n", what, session.dump().c_str());
  std::exit(1);
}

bool outputHas(const mb::test::PtySession& session, std::size_t from, const char* text) {
  return session.output().find(text, from) != std::string::npos;
}

double readdirFloorMs(const std::string& directory) {
  dropCaches();
  const auto startTime = Clock::now();
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  char* argv[] = {const_cast<char*>(MB_READDIR_FLOOR), nullptr};
  if (posix_spawn(&pid, MB_READDIR_FLOOR, &actions, nullptr, argv, environ) != 0) std::exit(1);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  const double ms = msSince(startTime);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
  std::filesystem::remove(directory + "/floor-list.txt");
  return ms;
}

struct ProgramRun {
  double firstPageMs = 0;
  double gameStartMs = 0;
  double pageBackMs = 0;
  double pageBackAfterSaveMs = 0;
  double firstKeyMs = 0;
  double restKeyMs = 0;
  long peakKb = 0;
  std::string listing;  // dirlist.vok as the scan left it
  std::size_t bytesToFirstPage = 0;
  std::size_t bytesFromEsc = 0;
};

ProgramRun timeProgram(const std::string& program, const std::string& directory, int maps) {
  // Each run's game saves anew, as the first save of a session does.
  std::filesystem::remove(directory + "/SAVEGAME.DAT");
  ProgramRun run;
  const std::string found = "Maps found: " + std::to_string(maps) + " ";
  auto fullPage = [&](const mb::test::PtySession& s) {
    return s.rowText(23).find(found) != std::string::npos &&
           s.rowText(23).find("Size:") != std::string::npos &&
           s.cell(2, 1).background == mb::test::TermColour::indexedColour(1) &&
           s.cell(24, 80).background == mb::test::TermColour::indexedColour(4);
  };
  dropCaches();
  auto startTime = Clock::now();
  mb::test::PtySession s = start({program}, directory);
  require(s.waitFor([&] { return fullPage(s); }, std::chrono::seconds(60)), "no first page", s);
  run.firstPageMs = msSince(startTime);
  run.bytesToFirstPage = s.output().size();
  const std::string page = s.screenText();
  run.listing = contentsOf(directory + "/dirlist.vok");

  // A key the moment the page shows, answered when the bar has moved.
  auto bar = [&] {
    std::vector<mb::test::TermColour> colours;
    for (int row = 2; row <= 22; ++row) {
      for (int column = 1; column <= 80; ++column) colours.push_back(s.cell(row, column).background);
    }
    return colours;
  };
  auto timeKey = [&](const char* key) {
    const std::vector<mb::test::TermColour> before = bar();
    const auto sent = Clock::now();
    s.send(key);
    require(s.waitFor([&] { return bar() != before; }, std::chrono::seconds(60)), "no answer to a key", s);
    const double ms = msSince(sent);
    s.waitFor([] { return false; }, std::chrono::milliseconds(20));  // the rest of the answer
    return ms;
  };
  run.firstKeyMs = timeKey(kRight);

  // A player reads the page before choosing a map; what the program does
  // meanwhile is not part of the wait after P.
  s.waitFor([] { return false; }, kReadingTime);
  run.restKeyMs = timeKey(kLeft);
  s.waitFor([] { return false; }, kReadingTime);

  std::size_t mark = s.output().size();
  startTime = Clock::now();
  s.send("p");
  require(s.waitFor([&] { return outputHas(s, mark, "GAME STARTED"); }, std::chrono::seconds(60)),
          "the game did not start", s);
  run.gameStartMs = msSince(startTime);

  startTime = Clock::now();
  s.send("\r");
  require(s.waitFor([&] { return fullPage(s) && s.screenText() == page; }, std::chrono::seconds(60)),
          "the page did not come back", s);
  run.pageBackMs = msSince(startTime);

  // Again, with a game that writes a file into the directory.
  mark = s.output().size();
  s.send("p");
  require(s.waitFor([&] { return outputHas(s, mark, "GAME STARTED"); }, std::chrono::seconds(60)),
          "the game did not start again", s);
  startTime = Clock::now();
  s.send("s\r");
  require(s.waitFor([&] { return fullPage(s) && s.screenText() == page; }, std::chrono::seconds(60)),
          "the page did not come back after a save", s);
  run.pageBackAfterSaveMs = msSince(startTime);

  mark = s.output().size();
  s.send("\x1b");
  require(mb::test::exitedWith(s.waitExit(std::chrono::seconds(60)), 0), "no clean exit", s);
  run.bytesFromEsc = s.output().size() - mark;
  run.peakKb = s.peakResidentKb();
  return run;
}

// nnn's first page in the same directory: its status line shows the first
// entry's mode once the listing is drawn.
struct NnnRun {
  double firstPageMs = 0;
  long peakKb = 0;
};

NnnRun timeNnn(const std::string& directory) {
  NnnRun run;
  dropCaches();
  const auto startTime = Clock::now();
  mb::test::PtyOptions options;
  options.workingDirectory = directory;
  options.term = "xterm";
  mb::test::PtySession s({"nnn", directory}, options);
  require(
      s.waitFor([&] { return s.rowText(25).find(" -rw") != std::string::npos; }, std::chrono::seconds(60)),
      "nnn showed no listing", s);
  run.firstPageMs = msSince(startTime);
  s.send("q");
  require(mb::test::exitedWith(s.waitExit(std::chrono::seconds(60)), 0), "nnn did not end", s);
  run.peakKb = s.peakResidentKb();
  return run;
}

struct ShellRun {
  double gameStartMs = 0;
  double backMs = 0;
};

// end: what is typed to end the game ("\r", or "s\r" to have it save).
ShellRun runShellFloor(const std::string& directory, const char* end) {
  const std::string script = "mv LEV1.MAP LEV1.vok; mv '" + kFirstLong +
                             "' LEV1.MAP; ./PS /1; mv LEV1.MAP '" + kFirstLong + "'; mv LEV1.vok LEV1.MAP";
  ShellRun run;
  dropCaches();
  auto startTime = Clock::now();
  mb::test::PtySession s = start({"/bin/sh", "-c", script}, directory);
  require(s.waitFor([&] { return outputHas(s, 0, "GAME STARTED"); }, std::chrono::seconds(60)),
          "the shell did not start the game", s);
  run.gameStartMs = msSince(startTime);
  startTime = Clock::now();
  s.send(end);
  require(mb::test::exitedWith(s.waitExit(std::chrono::seconds(60)), 0), "the shell failed", s);
  run.backMs = msSince(startTime);
  return run;
}

// The in-process scan as the program runs it, without a terminal.
double scanMs(const std::string& directory, std::string& firstSlot) {
  dropCaches();
  const auto startTime = Clock::now();
  mb::bench::NullHost host;
  mb::Screen screen(host);
  mb::Dos dos(screen, directory);
  mb::BrowserContext context{screen, dos};
  mb::scanMaps(context);
  const double ms = msSince(startTime);
  firstSlot = context.state.pageText[1].substr(0, 12);
  while (!firstSlot.empty() && firstSlot.back() == ' ') firstSlot.pop_back();
  return ms;
}

double inProcessReaddirMs(const std::string& directory) {
  dropCaches();
  const auto startTime = Clock::now();
  DIR* stream = opendir(directory.c_str());
  std::FILE* out = std::fopen((directory + "/floor-list.txt").c_str(), "w");
  while (dirent* entry = readdir(stream)) {
    std::fputs(entry->d_name, out);
    std::fputs("\r\n", out);
  }
  closedir(stream);
  std::fclose(out);
  const double ms = msSince(startTime);
  std::filesystem::remove(directory + "/floor-list.txt");
  return ms;
}

// The launch batch without the game, in a Dos that has made the listing,
// against the same four renames done plainly.
void batchAndFloorMs(const std::string& directory, const std::string& slot, double& batchMs,
                     double& floorMs) {
  mb::bench::NullHost host;
  mb::Screen screen(host);
  mb::Dos dos(screen, directory);
  mb::runCommand(dos, "dir /b *.map>dirlist.vok");
  mb::writeLines(dos, "psrunmap.bat",
                 {"@ECHO OFF", "REN LEV1.map LEV1.vok", "REN " + slot + " LEV1.map", "REN LEV1.map " + slot,
                  "REN LEV1.vok LEV1.map"});
  std::vector<double> batches;
  for (int i = 0; i < runs; ++i) {
    const auto startTime = Clock::now();
    mb::runCommand(dos, "PSRUNMAP.bat");
    batches.push_back(msSince(startTime));
  }
  mb::runCommand(dos, "del dirlist.vok");
  mb::runCommand(dos, "del psrunmap.bat");
  batchMs = median(batches);

  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  const std::string steps[][2] = {
      {"LEV1.MAP", "LEV1.vok"}, {kFirstLong, "LEV1.MAP"}, {"LEV1.MAP", kFirstLong}, {"LEV1.vok", "LEV1.MAP"}};
  std::vector<double> floors;
  for (int i = 0; i < runs; ++i) {
    const auto startTime = Clock::now();
    for (const auto& step : steps) renameat(fd, step[0].c_str(), fd, step[1].c_str());
    floors.push_back(msSince(startTime));
  }
  close(fd);
  floorMs = median(floors);
}

struct Measured {
  std::vector<double> first, game, back, backAfterSave, firstKey, restKey;
  ProgramRun last;
};

// A file system on a loop image, mounted for the run and taken down after.
class LoopMount {
 public:
  // staged: directories to copy onto the image before it is mounted (FAT
  // only: fusefat makes each file in a time that grows with the
  // directory, mtools does not).
  LoopMount(const std::string& kind, const std::string& holder, const std::string& staged = "")
      : kind_(kind) {
    image_ = holder + "/mbbench-" + kind + ".img";
    path_ = holder + "/mbbench-" + kind;
    std::filesystem::create_directories(path_);
    if (geteuid() != 0) {
      skip_ = "mounting needs root";
      return;
    }
    const bool fat = kind == "fat";
    if (kind == "tmpfs") {
      // In memory: no image to make.
      if (runTool({"mount", "-t", "tmpfs", "-o", "size=8g", "tmpfs", path_}) != 0 || !isMountPoint()) {
        skip_ = "tmpfs cannot be mounted here";
        return;
      }
      mounted_ = true;
      return;
    }
    if (kind != "ext4" && kind != "xfs" && kind != "btrfs" && !fat) {
      skip_ = "unknown file system";
      return;
    }
    // Sparse: only what the maps take is written. Big enough for a million
    // maps of a block each.
    std::filesystem::remove(image_);
    std::ofstream(image_, std::ios::binary).close();
    // FAT small enough for fusefat, which looks through the whole table
    // for each cluster it gives: 20,000 maps of a cluster each fit.
    std::filesystem::resize_file(image_, fat ? (128ull << 20) : (16ull << 30));
    const std::vector<std::string> mkfs =
        kind == "ext4"    ? std::vector<std::string>{"mkfs.ext4", "-q", "-F", "-N", "1200000", image_}
        : kind == "xfs"   ? std::vector<std::string>{"mkfs.xfs", "-q", "-f", image_}
        : kind == "btrfs" ? std::vector<std::string>{"mkfs.btrfs", "-q", "-f", image_}
                          : std::vector<std::string>{"mkfs.fat", image_};
    if (runTool(mkfs) != 0) {
      skip_ = mkfs[0] + " is missing or failed";
      return;
    }
    if (!staged.empty()) {
      std::vector<std::string> copy = {"mcopy", "-s", "-Q", "-i", image_};
      for (const auto& entry : std::filesystem::directory_iterator(staged)) {
        copy.push_back(entry.path().string());
      }
      copy.push_back("::/");
      if (runTool(copy) != 0) {
        skip_ = "mcopy (mtools) is missing or failed";
        return;
      }
    }
    const int mounted = fat ? runTool({"fusefat", "-o", "rw+", image_, path_})
                            : runTool({"mount", "-o", "loop", image_, path_});
    // fusefat returns before the mount shows.
    for (int i = 0; i < 100 && mounted == 0 && !isMountPoint(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (mounted != 0 || !isMountPoint()) {
      skip_ = fat ? "fusefat is missing or cannot mount here" : "the loop image cannot be mounted";
      return;
    }
    mounted_ = true;
    fuse_ = fat;
  }
  ~LoopMount() { takeDown(); }
  LoopMount(const LoopMount&) = delete;
  LoopMount& operator=(const LoopMount&) = delete;

  // Unmounted and removed; also on the way out of a run that failed, which
  // ends with std::exit.
  void takeDown() {
    if (path_.empty()) return;
    if (mounted_) {
      if (fuse_) {
        if (runTool({"fusermount", "-u", path_}) != 0) umount2(path_.c_str(), MNT_DETACH);
      } else if (umount(path_.c_str()) != 0) {
        umount2(path_.c_str(), MNT_DETACH);
      }
    }
    std::error_code ignored;
    std::filesystem::remove(image_, ignored);
    std::filesystem::remove(path_, ignored);
    path_.clear();
  }

  const std::string& skipped() const { return skip_; }
  const std::string& path() const { return path_; }
  // FAT holds 65,536 directory entries, a long name taking several.
  int mostMaps() const { return kind_ == "fat" ? 20000 : 0; }

 private:
  bool isMountPoint() const {
    struct stat here {};
    struct stat above {};
    return stat(path_.c_str(), &here) == 0 && stat((path_ + "/..").c_str(), &above) == 0 &&
           here.st_dev != above.st_dev;
  }

  std::string kind_, image_, path_, skip_;
  bool mounted_ = false;
  bool fuse_ = false;
};

// Every size in one place (root, or the temporary directory when empty),
// its rows printed as they are measured; the in-process rows are kept for
// the end.
void measureSizes(const std::vector<int>& sizes, const std::string& root, const std::string& where,
                  const std::vector<std::pair<std::string, std::string>>& programs, bool withNnn,
                  std::vector<std::string>& inProcess) {
  for (int maps : sizes) {
    const std::string directory = makeGameDirectory(maps, root);
    std::vector<double> floor, shellStart, shellBack, shellBackAfterSave, nnnFirst;
    long nnnPeakKb = 0;
    std::vector<Measured> measured(programs.size());
    for (int i = 0; i < runs; ++i) {
      floor.push_back(readdirFloorMs(directory));
      for (std::size_t p = 0; p < programs.size(); ++p) {
        Measured& m = measured[p];
        m.last = timeProgram(programs[p].second, directory, maps);
        m.first.push_back(m.last.firstPageMs);
        m.game.push_back(m.last.gameStartMs);
        m.back.push_back(m.last.pageBackMs);
        m.backAfterSave.push_back(m.last.pageBackAfterSaveMs);
        m.firstKey.push_back(m.last.firstKeyMs);
        m.restKey.push_back(m.last.restKeyMs);
      }
      if (withNnn) {
        const NnnRun nnn = timeNnn(directory);
        nnnFirst.push_back(nnn.firstPageMs);
        nnnPeakKb = std::max(nnnPeakKb, nnn.peakKb);
      }
      const ShellRun shell = runShellFloor(directory, "\r");
      shellStart.push_back(shell.gameStartMs);
      shellBack.push_back(shell.backMs);
      // Its save made anew, as the program's runs make it: fusefat can
      // lose track of a file written over in place.
      std::filesystem::remove(directory + "/SAVEGAME.DAT");
      shellBackAfterSave.push_back(runShellFloor(directory, "s\r").backMs);
    }
    auto cell = [](double ms, double floorMs) {
      char text[64];
      std::snprintf(text, sizeof text, "%7.1f/%7.1f ms %5.2fx", ms, floorMs, ms / floorMs);
      return std::string(text);
    };
    for (std::size_t p = 0; p < programs.size(); ++p) {
      const Measured& m = measured[p];
      char nnnRatio[16] = "     -";
      char peak[32];
      if (withNnn) {
        std::snprintf(nnnRatio, sizeof nnnRatio, "%5.2fx", median(m.first) / median(nnnFirst));
        std::snprintf(peak, sizeof peak, "%6.1f / %6.1f", static_cast<double>(m.last.peakKb) / 1024.0,
                      static_cast<double>(nnnPeakKb) / 1024.0);
      } else {
        std::snprintf(peak, sizeof peak, "%6.1f /      -", static_cast<double>(m.last.peakKb) / 1024.0);
      }
      // The listing is the same file whichever build made it.
      const char* same = p == 0 ? "" : m.last.listing == measured[0].last.listing ? " same" : " DIFF";
      std::printf("%-5s %7d %4s | %s | %s | %s | %s | %s | %s | %s | %9zu | %9zu |%s\n", where.c_str(), maps,
                  programs[p].first.c_str(), cell(median(m.first), median(floor)).c_str(), nnnRatio, peak,
                  cell(median(m.firstKey), median(m.restKey)).c_str(),
                  cell(median(m.game), median(shellStart)).c_str(),
                  cell(median(m.back), median(shellBack)).c_str(),
                  cell(median(m.backAfterSave), median(shellBackAfterSave)).c_str(), m.last.bytesToFirstPage,
                  m.last.bytesFromEsc, same);
    }
    std::fflush(stdout);

    std::vector<double> scans, readdirs;
    std::string slot;
    for (int i = 0; i < runs; ++i) {
      scans.push_back(scanMs(directory, slot));
      readdirs.push_back(inProcessReaddirMs(directory));
      // The scan leaves its listing; the program's quit would remove it.
      std::filesystem::remove(directory + "/dirlist.vok");
    }
    double batchMs = 0;
    double renameMs = 0;
    batchAndFloorMs(directory, slot, batchMs, renameMs);
    char line[200];
    std::snprintf(line, sizeof line,
                  "%-5s %7d | scan %7.2f / readdir %6.2f ms %5.2fx | launch renames %7.3f / rename %6.3f ms "
                  "%6.1fx",
                  where.c_str(), maps, median(scans), median(readdirs), median(scans) / median(readdirs),
                  batchMs, renameMs, batchMs / renameMs);
    inProcess.push_back(line);
    std::filesystem::remove(directory + "/SAVEGAME.DAT");
    if (root.empty()) std::filesystem::remove_all(directory);
  }
}

std::vector<std::string> splitAtCommas(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// The file system mounted now, taken down by std::exit too.
LoopMount* mountUp = nullptr;

}  // namespace

// The games the runs play record their last map: in a folder of the run's
// own, not in the state folder of whoever runs the benchmark.
std::string stateHome = std::filesystem::temp_directory_path().string() + "/mbstate-XXXXXX";

int main(int argc, char** argv) {
  std::atexit([] {
    if (mountUp != nullptr) mountUp->takeDown();
  });
  if (mkdtemp(stateHome.data()) != nullptr) {
    setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
    std::atexit([] { std::filesystem::remove_all(stateHome); });
  }
  std::vector<int> sizes;
  std::string root;
  std::vector<std::pair<std::string, std::string>> programs = {{"new", MB_PROGRAM}};
  std::vector<std::string> fileSystems;
  bool withNnn = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (argument == "--root" && i + 1 < argc) {
      root = std::filesystem::absolute(argv[++i]).string();
    } else if (argument == "--old" && i + 1 < argc) {
      programs.emplace_back("old", std::filesystem::absolute(argv[++i]).string());
    } else if (argument == "--nnn") {
      withNnn = true;
    } else if (argument == "--cold") {
      cold = true;
    } else if (argument == "--fs" && i + 1 < argc) {
      fileSystems = splitAtCommas(argv[++i]);
    } else if (std::atoi(argument.c_str()) > 0) {
      sizes.push_back(std::atoi(argument.c_str()));
    } else {
      std::fprintf(stderr,
                   "usage: startup_bench [--runs N] [--root DIR] [--old PROGRAM] [--nnn] [--cold] "
                   "[--fs ext4,xfs,btrfs,fat,tmpfs] [MAPS...]\n");
      return 2;
    }
  }
  if (sizes.empty()) sizes = {5000, 5250, 20000};
  setvbuf(stdout, nullptr, _IOLBF, 0);  // each row as it is measured
  if (cold && geteuid() != 0) {
    std::fprintf(stderr, "startup_bench: --cold drops the kernel's caches, which needs root\n");
    return 2;
  }

  std::printf("%-5s %7s %4s | %27s | %6s | %15s | %27s | %27s | %27s | %27s | %9s | %9s | %s\n", "fs", "maps",
              "", "first page / floor", "/ nnn", "peak MB / nnn", "first key / key at rest",
              "P->game / shell", "game->page / shell", "saved->page / shell", "bytes 1st", "bytes Esc",
              "dirlist.vok");
  std::vector<std::string> inProcess;
  if (fileSystems.empty()) {
    measureSizes(sizes, root, "here", programs, withNnn, inProcess);
  }
  const std::string holder = root.empty() ? std::filesystem::temp_directory_path().string() : root;
  for (const std::string& kind : fileSystems) {
    // FAT's directories are made beside it and copied on whole.
    std::string staged;
    if (kind == "fat") {
      staged = holder + "/mbbench-fat-staged";
      for (int maps : sizes) {
        if (maps <= 20000) makeGameDirectory(maps, staged);
      }
    }
    LoopMount mount(kind, holder, staged);
    if (!staged.empty()) std::filesystem::remove_all(staged);
    if (!mount.skipped().empty()) {
      std::printf("%-5s skipped: %s\n", kind.c_str(), mount.skipped().c_str());
      std::fflush(stdout);
      continue;
    }
    std::vector<int> fitting;
    for (int maps : sizes) {
      if (mount.mostMaps() == 0 || maps <= mount.mostMaps()) {
        fitting.push_back(maps);
      } else {
        std::printf("%-5s %7d skipped: more maps than one directory holds there\n", kind.c_str(), maps);
      }
    }
    mountUp = &mount;
    measureSizes(fitting, mount.path(), kind, programs, withNnn, inProcess);
    mountUp = nullptr;
  }
  std::printf("\nin-process (no terminal):\n");
  for (const std::string& line : inProcess) std::printf("%s\n", line.c_str());
  return 0;
}
