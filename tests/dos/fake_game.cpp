// A native stand-in for the game: records its arguments and the bytes of
// its first level (found the way a DOS program would, whatever the case
// of the host name) to the file named by MB_FAKE_GAME_RECORD. Optionally
// signals the browser, saves a new map, writes, deletes and renames files as
// a game keeping its saves does, or crashes, to show that the batch still
// finishes.
#include <dirent.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  const char* act = std::getenv("MB_FAKE_GAME_ACT");
  std::string record;
  for (int i = 1; i < argc; ++i) record += std::string(argv[i]) + "\n";
  record += "--\n";
  std::string level = "<no first level>";
  if (DIR* dir = opendir(".")) {
    while (dirent* entry = readdir(dir)) {
      if (strcasecmp(entry->d_name, "lev1.map") == 0) {
        std::ifstream in(entry->d_name, std::ios::binary);
        level.assign(std::istreambuf_iterator<char>(in), {});
      }
    }
    closedir(dir);
  }
  record += level;
  if (act != nullptr && std::string(act) == "report-signals") {
    // What a game must find: every signal at its default and none blocked.
    bool clean = true;
    for (int signalNumber : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGPIPE, SIGCHLD}) {
      struct sigaction now {};
      sigaction(signalNumber, nullptr, &now);
      if (now.sa_handler != SIG_DFL) clean = false;
    }
    sigset_t blocked;
    sigprocmask(SIG_SETMASK, nullptr, &blocked);
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
      if (sigismember(&blocked, signalNumber) == 1) clean = false;
    }
    record += clean ? "\n--\nsignals clean" : "\n--\nsignals not clean";
  }
  if (const char* path = std::getenv("MB_FAKE_GAME_RECORD")) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << record;
  }
  const std::string action = act != nullptr ? act : "";
  if (action == "signal-browser") {
    kill(getppid(), SIGINT);
    kill(getppid(), SIGQUIT);
    kill(getppid(), SIGTERM);
    kill(getppid(), SIGHUP);
  } else if (action == "save") {
    // A game that writes a new map of its own while it runs.
    std::ofstream("dungeon level two.map", std::ios::binary) << "saved";
  } else if (action == "keep-saves") {
    std::ofstream("new.sav", std::ios::binary) << "new save";
    std::ofstream("dungeon level one.map", std::ios::binary | std::ios::trunc) << "rewritten";
    std::remove("old.sav");
    std::rename("castle.map", "fort.map");
    mkdir("SAVES", 0755);
  } else if (action == "flood") {
    // More changes than inotify's queue holds, then a new map: the queue
    // overflows, and only a read of the whole directory can find the map.
    long queued = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
    for (long i = 0; i < queued; ++i) {
      const std::string name = "flood" + std::to_string(i) + ".tmp";
      std::ofstream(name, std::ios::binary) << "x";
      std::remove(name.c_str());
    }
    std::ofstream("flooded.map", std::ios::binary) << "after the flood";
  } else if (action == "crash") {
    abort();
  }
  return 3;
}
