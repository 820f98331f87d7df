// Start-up, a launch and memory at 5,000 and 20,000 maps, each beside a
// floor measured in the same run on the same directory:
//  - first page: exec until the first full page is on a pseudo-terminal,
//    against a program that reads the directory with readdir and writes
//    the names to a file;
//  - P until the game has started, and the game's end until the page is
//    back, against a shell doing the same renames with mv around the game;
//    the end is timed twice, for a game that wrote nothing and for one
//    that wrote its save file;
//  - in-process, the start-up scan against readdir writing a file, and the
//    launch batch's four renames against four plain renames;
//  - peak resident memory, and the bytes sent to the terminal from start
//    to the first page and from Esc to the end (16 colours).
// A tenth of the maps have long lower-case names, so aliases are handed
// out. Prints figures only; medians of a few runs.

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
constexpr int kRuns = 5;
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

// maps map files (LEV1.MAP among them), a tenth of them long names, and the
// stand-in game as PS.
std::string makeGameDirectory(int maps) {
  std::string path = std::filesystem::temp_directory_path().string() + "/mbstartup-XXXXXX";
  if (mkdtemp(path.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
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
  std::filesystem::copy_file(MB_STAND_IN_GAME, path + "/PS");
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

ProgramRun timeProgram(const std::string& directory, int maps) {
  ProgramRun run;
  const std::string found = "Maps found: " + std::to_string(maps) + " ";
  auto fullPage = [&](const mb::test::PtySession& s) {
    return s.rowText(23).find(found) != std::string::npos &&
           s.rowText(23).find("Size:") != std::string::npos &&
           s.cell(2, 1).background == mb::test::TermColour::indexedColour(1) &&
           s.cell(24, 80).background == mb::test::TermColour::indexedColour(4);
  };
  auto startTime = Clock::now();
  mb::test::PtySession s = start({MB_PROGRAM}, directory);
  require(s.waitFor([&] { return fullPage(s); }, std::chrono::seconds(60)), "no first page", s);
  run.firstPageMs = msSince(startTime);
  run.bytesToFirstPage = s.output().size();
  const std::string page = s.screenText();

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
  for (int i = 0; i < kRuns; ++i) {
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
  for (int i = 0; i < kRuns; ++i) {
    const auto startTime = Clock::now();
    for (const auto& step : steps) renameat(fd, step[0].c_str(), fd, step[1].c_str());
    floors.push_back(msSince(startTime));
  }
  close(fd);
  floorMs = median(floors);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {5000, 5250, 20000};

  std::printf("%6s | %21s | %21s | %21s | %21s | %8s | %9s | %9s\n", "maps", "first page / floor",
              "P->game / shell", "game->page / shell", "saved->page / shell", "peak KB", "bytes 1st",
              "bytes Esc");
  std::vector<std::string> inProcess;
  for (int maps : sizes) {
    const std::string directory = makeGameDirectory(maps);
    std::vector<double> floor, shellStart, shellBack, shellBackAfterSave, first, game, back, backAfterSave;
    ProgramRun last;
    for (int i = 0; i < kRuns; ++i) {
      floor.push_back(readdirFloorMs(directory));
      last = timeProgram(directory, maps);
      first.push_back(last.firstPageMs);
      game.push_back(last.gameStartMs);
      back.push_back(last.pageBackMs);
      backAfterSave.push_back(last.pageBackAfterSaveMs);
      const ShellRun shell = runShellFloor(directory, "\r");
      shellStart.push_back(shell.gameStartMs);
      shellBack.push_back(shell.backMs);
      shellBackAfterSave.push_back(runShellFloor(directory, "s\r").backMs);
    }
    auto cell = [](double ms, double floorMs) {
      char text[64];
      std::snprintf(text, sizeof text, "%6.1f/%6.1f ms %4.1fx", ms, floorMs, ms / floorMs);
      return std::string(text);
    };
    std::printf("%6d | %s | %s | %s | %s | %8ld | %9zu | %9zu\n", maps,
                cell(median(first), median(floor)).c_str(), cell(median(game), median(shellStart)).c_str(),
                cell(median(back), median(shellBack)).c_str(),
                cell(median(backAfterSave), median(shellBackAfterSave)).c_str(), last.peakKb,
                last.bytesToFirstPage, last.bytesFromEsc);

    std::vector<double> scans, readdirs;
    std::string slot;
    for (int i = 0; i < kRuns; ++i) {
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
                  "%6d | scan %6.2f / readdir %6.2f ms %5.1fx | launch renames %7.3f / rename %6.3f ms "
                  "%6.1fx",
                  maps, median(scans), median(readdirs), median(scans) / median(readdirs), batchMs, renameMs,
                  batchMs / renameMs);
    inProcess.push_back(line);
    std::filesystem::remove_all(directory);
  }
  std::printf("\nin-process (no terminal):\n");
  for (const std::string& line : inProcess) std::printf("%s\n", line.c_str());
  return 0;
}
