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
//  - peak resident memory, and the bytes sent to the terminal from start
//    to the first page and from Esc to the end (16 colours).
// A tenth of the maps have long lower-case names, so aliases are handed
// out. Prints figures only; medians of interleaved runs.
//
//   startup_bench [--runs N] [--root DIR] [--old PROGRAM] [--nnn] [MAPS...]
//
// The default sizes are quick; a million maps is startup_bench 1000000.
// --root keeps the directories (DIR/maps-N) for the next run, which makes
// them once; without it they are made in the temporary directory and
// removed. --old measures another build of the program beside this one,
// interleaved, so that before and after share the machine's state.

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/commands.h"
#include "catalogue/scan.h"
#include "console/screen.h"
#include "dos/dos.h"
#include "null_host.h"
#include "support/pty_session.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
const std::string kFirstLong = "dungeon level 0001.map";

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void createFile(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::perror(path.c_str());
    std::exit(1);
  }
  close(fd);
}

int runs = 5;
constexpr auto kReadingTime = std::chrono::milliseconds(500);

// maps map files (LEV1.MAP among them), a tenth of them long names, and the
// stand-in game as PS. Under root a directory made before is used again: a
// million files take a while to make.
std::string makeGameDirectory(int maps, const std::string& root) {
  std::string path;
  if (root.empty()) {
    path = std::filesystem::temp_directory_path().string() + "/mbstartup-XXXXXX";
    if (mkdtemp(path.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
  } else {
    path = root + "/maps-" + std::to_string(maps);
  }
  const std::string made = path + ".complete";
  if (root.empty() || !std::filesystem::exists(made)) {
    std::filesystem::create_directories(path);
    createFile(path + "/LEV1.MAP", "first level");
    for (int i = 1; i < maps; ++i) {
      char name[40];
      if (i % 10 == 0) {
        std::snprintf(name, sizeof name, "dungeon level %04d.map", i / 10);
      } else {
        std::snprintf(name, sizeof name, "M%05d.MAP", i);
      }
      createFile(path + "/" + name, name);
    }
    if (!root.empty()) createFile(made, "");
  }
  // Written, not copied, and only when it is not there as it is: a FUSE
  // FAT (fusefat, for --root on a FAT image) has no copy_file_range, cuts
  // no file short, and can take minutes to remove a file it did not write.
  std::ifstream game(MB_STAND_IN_GAME, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(game), {});
  std::error_code unknown;
  if (std::filesystem::file_size(path + "/PS", unknown) != bytes.size()) {
    std::filesystem::remove(path + "/PS");
    createFile(path + "/PS", bytes);
    static_cast<void>(chmod((path + "/PS").c_str(), 0755));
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
  long peakKb = 0;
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
  auto startTime = Clock::now();
  mb::test::PtySession s = start({program}, directory);
  require(s.waitFor([&] { return fullPage(s); }, std::chrono::seconds(60)), "no first page", s);
  run.firstPageMs = msSince(startTime);
  run.bytesToFirstPage = s.output().size();
  const std::string page = s.screenText();

  // A player reads the page before choosing a map; what the program does
  // meanwhile is not part of the wait after P.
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
  std::vector<double> first, game, back, backAfterSave;
  ProgramRun last;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  std::string root;
  std::vector<std::pair<std::string, std::string>> programs = {{"new", MB_PROGRAM}};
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
    } else if (std::atoi(argument.c_str()) > 0) {
      sizes.push_back(std::atoi(argument.c_str()));
    } else {
      std::fprintf(stderr,
                   "usage: startup_bench [--runs N] [--root DIR] [--old PROGRAM] [--nnn] [MAPS...]\n");
      return 2;
    }
  }
  if (sizes.empty()) sizes = {5000, 5250, 20000};

  std::printf("%7s %4s | %27s | %6s | %15s | %21s | %21s | %21s | %9s | %9s\n", "maps", "",
              "first page / floor", "/ nnn", "peak MB / nnn", "P->game / shell", "game->page / shell",
              "saved->page / shell", "bytes 1st", "bytes Esc");
  std::vector<std::string> inProcess;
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
      std::printf("%7d %4s | %s | %s | %s | %s | %s | %s | %9zu | %9zu\n", maps, programs[p].first.c_str(),
                  cell(median(m.first), median(floor)).c_str(), nnnRatio, peak,
                  cell(median(m.game), median(shellStart)).c_str(),
                  cell(median(m.back), median(shellBack)).c_str(),
                  cell(median(m.backAfterSave), median(shellBackAfterSave)).c_str(), m.last.bytesToFirstPage,
                  m.last.bytesFromEsc);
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
                  "%7d | scan %7.2f / readdir %6.2f ms %5.2fx | launch renames %7.3f / rename %6.3f ms "
                  "%6.1fx",
                  maps, median(scans), median(readdirs), median(scans) / median(readdirs), batchMs, renameMs,
                  batchMs / renameMs);
    inProcess.push_back(line);
    std::filesystem::remove(directory + "/SAVEGAME.DAT");
    if (root.empty()) std::filesystem::remove_all(directory);
  }
  std::printf("\nin-process (no terminal):\n");
  for (const std::string& line : inProcess) std::printf("%s\n", line.c_str());
  return 0;
}
