// The map swap as a player meets it when the world does not behave: a
// game that closes its descriptors or leaves a helper running, a browser
// killed mid-game, names changed by hand or by another program, a file that
// may not be renamed, a journal cut short or damaged, read-only files and
// file systems. Each case runs the whole program on a pseudo-terminal over
// a stand-in game that logs which map it got, then checks what the player
// saw and every file's name and bytes. Each runs in a directory of the
// test's own file system and again on FAT (a dosfstools image through
// fusefat), and the second-browser case through a bindfs mount as well;
// without FUSE those runs are skipped with the reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "safekeeping/directory_lock.h"
#include "safekeeping/host_files.h"
#include "safekeeping/journal.h"
#include "support/mounts.h"
#include "support/pty_session.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/whole_files.h"

namespace mb::test {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

const std::string kPrompt = "Press any key to return to the map list";
const std::string kListing = "CASTLE.MAP\r\nDUNGEO~1.MAP\r\nLEV1.MAP\r\n";
const std::string kCastleBatch =
    "@ECHO OFF\r\nREN LEV1.map LEV1.vok\r\nREN CASTLE.MAP LEV1.map\r\nPS /1\r\n"
    "REN LEV1.map CASTLE.MAP\r\nREN LEV1.vok LEV1.map\r\n";

/*** helpers ***/

enum class FileSystem { host, fat };

// A game directory with the standard maps and the stand-in game, on one
// kind of file system, and a folder outside it for the game's log and the
// test's flags.
class World {
 public:
  explicit World(FileSystem kind) : kind_(kind) {
    if (kind == FileSystem::fat) {
      game_ = holder_.file("fat");
      fs::create_directory(game_);
      skip_ = mountNewFatImage(holder_.file("fat.img"), game_);
      if (skip_.empty()) mounted_.push_back(game_);
    } else {
      game_ = holder_.file("game");
      fs::create_directory(game_);
    }
    if (!skip_.empty()) return;
    writeWholeFile(file("LEV1.map"), "first level");
    writeWholeFile(file("castle.map"), "the castle");
    writeWholeFile(file("dungeon_level_two.map"), "the dungeon");
    const std::string o = outside_.path();
    writeWholeFile(
        file("PS"),
        "#!/bin/sh\n"
        "trap '' HUP\n"
        "o='" +
            o +
            "'\n"
            // A launcher script: the real game, a program of its own name,
            // plays on in the background once PS has ended.
            "if [ -e \"$o/forks\" ] && [ \"${0##*/}\" = PS ]; then\n"
            "  cp \"$0\" \"$o/realgame\"; \"$o/realgame\" \"$@\" & exit 0\n"
            "fi\n"
            // It may work in the directory by another path to it.
            "if [ \"${0##*/}\" = realgame ] && [ -e \"$o/cd-to\" ]; then cd \"$(cat \"$o/cd-to\")\"; fi\n"
            "if [ \"${0##*/}\" = realgame ]; then sleep 0.3; fi\n"
            "echo $$ > \"$o/game.pid\"\n"
            "if [ -e \"$o/closes-fds\" ]; then exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; fi\n"
            "level=$(cat LEV1.map 2>/dev/null || echo '<none>')\n"
            "printf 'args:%s LEV1.map:%s\\n' \"$*\" \"$level\" >> \"$o/game.log\"\n"
            "if [ -e \"$o/makes\" ]; then printf 'made by the game' > \"$(cat \"$o/makes\")\"; fi\n"
            "if [ -e \"$o/removes\" ]; then rm -f \"$(cat \"$o/removes\")\"; fi\n"
            // A save as careful games make it: a new file renamed over the map.
            "if [ -e \"$o/saves-anew\" ]; then printf 'saved castle' > LEV1.new; mv LEV1.new LEV1.map; fi\n"
            "if [ -e \"$o/helper\" ]; then (cd / && exec sleep 60) & echo $! > \"$o/helper.pid\"; fi\n"
            "while [ -e \"$o/hold\" ]; do sleep 0.02; done\n");
    chmod(file("PS").c_str(), 0755);
  }

  ~World() {
    for (const char* pidFile : {"game.pid", "helper.pid", "player.pid"}) {
      const std::string pid = readWholeFile(outside_.file(pidFile));
      if (!pid.empty()) kill(std::stoi(pid), SIGKILL);
    }
    for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) {
      if (runTool({"fusermount", "-u", *it}) != 0) runTool({"fusermount", "-uz", *it});
      umount2(it->c_str(), MNT_DETACH);
    }
  }

  const std::string& skipReason() const { return skip_; }
  FileSystem kind() const { return kind_; }
  const std::string& game() const { return game_; }
  std::string file(const std::string& name) const { return game_ + "/" + name; }
  TempDir& outside() { return outside_; }
  std::string gameLog() const { return readWholeFile(outside_.file("game.log")); }
  void flag(const std::string& name, const std::string& bytes = "") { outside_.create(name, bytes); }
  void unflag(const std::string& name) { fs::remove(outside_.file(name)); }
  bool gameStarted() const { return !gameLog().empty(); }

  // Makes the game directory's file system read-only: FAT mounted again
  // without write access, else a read-only bind mount over it. False when
  // that cannot be done here.
  bool makeReadOnly() {
    if (kind_ == FileSystem::fat) {
      if (runTool({"fusermount", "-u", game_}) != 0) return false;
      mounted_.pop_back();
      if (runTool({"fusefat", "-o", "ro", holder_.file("fat.img"), game_}) != 0 ||
          !waitUntil([&] { return isMountPoint(game_); }, 5s)) {
        return false;
      }
      mounted_.push_back(game_);
      return true;
    }
    if (mount(game_.c_str(), game_.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    mounted_.push_back(game_);
    return mount(nullptr, game_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  }

  // FAT unmounted and mounted again, which numbers its files anew; no
  // change elsewhere. False when it cannot be mounted again.
  bool remount() {
    if (kind_ != FileSystem::fat) return true;
    if (runTool({"fusermount", "-u", game_}) != 0) return false;
    mounted_.pop_back();
    if (runTool({"fusefat", "-o", "rw+", holder_.file("fat.img"), game_}) != 0 ||
        !waitUntil([&] { return isMountPoint(game_); }, 5s)) {
      return false;
    }
    mounted_.push_back(game_);
    return true;
  }

  // The game directory seen through a bindfs mount, or a skip reason.
  std::string bindMount() {
    const std::string bound = holder_.file("bound");
    fs::create_directory(bound);
    if (runTool({"bindfs", game_, bound}) != 0 || !waitUntil([&] { return isMountPoint(bound); }, 5s)) {
      return "";
    }
    mounted_.push_back(bound);
    return bound;
  }

  // The game directory moved onto an ext4 image of its own, mounted
  // through a loop device, its files with it; the reason when that cannot
  // be done here.
  std::string onExt4Image() {
    const std::string image = holder_.file("ext4.img");
    if (runTool({"mkfs.ext4", "-q", "-d", game_, image, "16M"}) != 0 &&
        runTool({"/usr/sbin/mkfs.ext4", "-q", "-d", game_, image, "16M"}) != 0 &&
        runTool({"/sbin/mkfs.ext4", "-q", "-d", game_, image, "16M"}) != 0) {
      return "mkfs.ext4 is missing or failed";
    }
    if (runTool({"mount", "-o", "loop", image, game_}) != 0)
      return "cannot mount an image through a loop device here";
    mounted_.push_back(game_);
    fs::remove(file("lost+found"));
    return "";
  }

  // The image unmounted, which lets its loop device go, and mounted again
  // while another image holds that device, so that its file system comes
  // back under another device number. False when that cannot be done.
  bool attachAgainUnderAnotherNumber() {
    if (!waitUntil([&] { return umount(game_.c_str()) == 0; }, 5s)) return false;
    mounted_.pop_back();
    const std::string other = holder_.file("other.img");
    const std::string otherMount = holder_.file("other");
    fs::create_directory(otherMount);
    if (runTool({"mkfs.ext4", "-q", other, "1M"}) != 0 &&
        runTool({"/usr/sbin/mkfs.ext4", "-q", other, "1M"}) != 0 &&
        runTool({"/sbin/mkfs.ext4", "-q", other, "1M"}) != 0) {
      return false;
    }
    if (runTool({"mount", "-o", "loop", other, otherMount}) != 0) return false;
    mounted_.push_back(otherMount);
    if (runTool({"mount", "-o", "loop", holder_.file("ext4.img"), game_}) != 0) return false;
    mounted_.push_back(game_);
    return true;
  }

  // The game directory seen through an overlay (as a container sees it)
  // whose upper layer is on a tmpfs: the reason when that cannot be done.
  std::string onOverlay() {
    const std::string layers = holder_.file("layers");
    fs::create_directory(layers);
    if (mount("tmpfs", layers.c_str(), "tmpfs", 0, nullptr) != 0) return "cannot mount a tmpfs here";
    mounted_.push_back(layers);
    fs::create_directory(layers + "/upper");
    fs::create_directory(layers + "/work");
    overlayOptions_ = "lowerdir=" + game_ + ",upperdir=" + layers + "/upper,workdir=" + layers + "/work";
    if (mount("overlay", game_.c_str(), "overlay", 0, overlayOptions_.c_str()) != 0)
      return "cannot mount an overlay here";
    mounted_.push_back(game_);
    return "";
  }

  // The overlay unmounted and mounted again, its upper layer kept: its
  // files come back under other numbers. False when that cannot be done.
  bool remountOverlay() {
    if (!waitUntil([&] { return umount(game_.c_str()) == 0; }, 5s)) return false;
    mounted_.pop_back();
    if (mount("overlay", game_.c_str(), "overlay", 0, overlayOptions_.c_str()) != 0) return false;
    mounted_.push_back(game_);
    return true;
  }

  // The game directory through a kernel bind mount, or "".
  std::string kernelBindMount() {
    const std::string bound = holder_.file("kernel-bound");
    fs::create_directory(bound);
    if (mount(game_.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) != 0) return "";
    mounted_.push_back(bound);
    return bound;
  }

  PtySession start(const std::string& directory = "") const { return startWith({MB_PROGRAM}, directory); }

  // The program started by another one (argv), in the game directory.
  PtySession startWith(const std::vector<std::string>& argv, const std::string& directory = "") const {
    PtyOptions options;
    options.workingDirectory = directory.empty() ? game_ : directory;
    options.unsetEnvironment = {"COLORTERM"};
    return PtySession(argv, options);
  }

  // Every entry but the game: name to bytes; the journal's bytes are not
  // compared, only that it is there.
  Files files() const {
    Files out;
    for (const auto& entry : fs::directory_iterator(game_)) {
      const std::string name = entry.path().filename().string();
      if (name == "PS") continue;
      if (name == kJournalName || name == kLockFileName) {
        out[name] = name == kJournalName ? "<journal>" : "<lock>";
      } else if (entry.is_symlink()) {
        std::string target = fs::read_symlink(entry.path()).string();
        if (target.starts_with(outside_.path())) target = "<outside>" + target.substr(outside_.path().size());
        out[name] = "<link to " + target + ">";
      } else {
        out[name] = entry.is_directory() ? "<dir>" : readWholeFile(entry.path());
      }
    }
    return out;
  }

  // Waits until the game (and its helper) have ended.
  bool gameEnded() const {
    return waitUntil([&] {
      const std::string pid = readWholeFile(outside_.file("game.pid"));
      return pid.empty() || kill(std::stoi(pid), 0) != 0 || isZombie(std::stoi(pid));
    });
  }

 private:
  static bool isZombie(int pid) {
    const std::string stat = readWholeFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
  }

  FileSystem kind_;
  TempDir holder_;
  TempDir outside_;
  std::string game_;
  std::string skip_;
  std::vector<std::string> mounted_;
  std::string overlayOptions_;
};

const Files kStart = {
    {"LEV1.map", "first level"}, {"castle.map", "the castle"}, {"dungeon_level_two.map", "the dungeon"}};

Files with(Files files, const Files& changes) {
  for (const auto& [name, bytes] : changes) {
    if (bytes == "<gone>") {
      files.erase(name);
    } else {
      files[name] = bytes;
    }
  }
  return files;
}

// The page is up, with the bar on its first slot (CASTLE.MAP).
void waitForPage(PtySession& s) { ASSERT_TRUE(s.waitForText("Maps found: 3 ")) << s.dump(); }

// Plays CASTLE.MAP and waits for the game to have started, and for the
// terminal to show that it was handed over (the cursor shown).
void playCastleAndWait(World& w, PtySession& s) {
  waitForPage(s);
  const int handOvers = s.cursorShows();
  s.send("P");
  ASSERT_TRUE(waitUntil([&] { return w.gameStarted(); })) << s.dump();
  ASSERT_TRUE(s.waitFor([&] { return s.cursorShows() > handOvers; })) << s.dump();
}

// After playCastleAndWait: the page is shown again (the cursor hidden), by
// the same browser or a new one, and takes keys. The page's text alone
// would be the one still on the screen from before the game.
void waitForPageBack(PtySession& s) {
  ASSERT_TRUE(s.waitFor([&] { return !s.cursorVisible() && s.contains("Maps found: 3 "); })) << s.dump();
}

// The browser killed while CASTLE.MAP is being played; the game plays on
// until the test removes "hold".
void killedDuringTheGame(World& w) {
  w.flag("hold");
  PtySession s = w.start();
  playCastleAndWait(w, s);
  s.signal(SIGKILL);
  ASSERT_TRUE(s.waitExit().has_value());
}

// What the player saw: the screen text when the step ended.
struct Seen {
  std::string text;
  void add(const PtySession& s) { text += s.screenText() + "\n"; }
};

void quit(PtySession& s, Seen& seen) {
  s.send(keys::kEsc);
  const auto status = s.waitExit();
  EXPECT_TRUE(exitedWith(status, 0)) << describeStatus(status) << s.dump();
  seen.add(s);
}

// A start that is refused: status 1, its message seen.
void expectRefusedRun(Seen& seen, PtySession s) {
  const auto status = s.waitExit();
  EXPECT_TRUE(exitedWith(status, 1)) << describeStatus(status) << s.dump();
  seen.add(s);
}

void expectRefused(World& w, Seen& seen, const std::string& directory = "") {
  expectRefusedRun(seen, w.start(directory));
}

// Killed during the game: the next start is refused while the game plays
// on, and once it has ended puts every name back.
void refusedUntilTheGameEnds(World& w, Seen& seen) {
  killedDuringTheGame(w);
  expectRefused(w, seen);
  w.unflag("hold");
  ASSERT_TRUE(w.gameEnded());
  PtySession again = w.start();
  waitForPage(again);
  quit(again, seen);
}

// The process of that name working in the directory, by its number here.
std::optional<pid_t> processWorkingIn(const std::string& directory, const std::string& name) {
  const std::string wanted = fs::canonical(directory).string();
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    const fs::path cwd = fs::read_symlink(entry.path() / "cwd", error);
    if (error || cwd != wanted || readWholeFile(entry.path() / "comm") != name + "\n") continue;
    return std::stoi(pid);
  }
  return std::nullopt;
}

// Kills a process that is not the test's child and waits until it has
// ended with its descriptors closed: a zombie, or reaped.
void killAndWaitGone(pid_t pid) {
  kill(pid, SIGKILL);
  ASSERT_TRUE(waitUntil([&] {
    const std::string stat = readWholeFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || (close + 2 < stat.size() && stat[close + 2] == 'Z');
  }));
}

// A shell script starts the browser; the browser is killed during the
// game and, once the game has ended, the script goes on (at the flag "go")
// to start it again from the same session, which must show its page.
void killDuringTheGameAndStartAgainFrom(World& w, Seen& seen, const std::string& script,
                                        std::vector<std::string> arguments) {
  w.flag("hold");
  std::vector<std::string> argv = {"/bin/sh", "-c", script, MB_PROGRAM, w.outside().file("go")};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  PtySession s = w.startWith(argv);
  playCastleAndWait(w, s);
  const std::optional<pid_t> browser = processWorkingIn(w.game(), "mapbrowser");
  ASSERT_TRUE(browser) << s.dump();
  kill(*browser, SIGKILL);
  w.unflag("hold");
  ASSERT_TRUE(w.gameEnded());
  w.flag("go");
  waitForPageBack(s);
  quit(s, seen);
}

// The program in a PID namespace of its own, with /proc to match.
std::vector<std::string> inOwnPidNamespace(std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"unshare", "-fp", "--mount-proc"});
  return argv;
}

// The browser in a PID namespace of its own, holding the game ("hold" is
// flagged): the namespace's first process outlives the browser, so that
// the game plays on when the browser is killed there.
PtySession startInOwnPidNamespace(World& w) {
  w.flag("hold");
  return w.startWith(inOwnPidNamespace({"/bin/sh", "-c", "\"$0\"; while [ -e \"$1\" ]; do sleep 0.05; done",
                                        MB_PROGRAM, w.outside().file("hold")}));
}

// That browser killed during its game, whose number there is another
// process's here (so the test forgets it).
void killThereDuringTheGame(World& w, PtySession& s) {
  playCastleAndWait(w, s);
  fs::remove(w.outside().file("game.pid"));
  const std::optional<pid_t> browser = processWorkingIn(w.game(), "mapbrowser");
  ASSERT_TRUE(browser) << s.dump();
  killAndWaitGone(*browser);
}

// The prompt of a launch that played nothing, or left something to read.
// A key typed before the prompt has dropped what was typed ahead is not
// an answer, so one is sent until the prompt goes.
void answerPrompt(PtySession& s, Seen& seen, const std::string& then = "Maps found: 3 ") {
  ASSERT_TRUE(s.waitForText(kPrompt)) << s.dump();
  seen.add(s);
  for (int tries = 0; tries < 50 && s.contains(kPrompt); ++tries) {
    s.send("k");
    s.waitFor([&] { return !s.contains(kPrompt); }, 200ms);
  }
  ASSERT_TRUE(s.waitForText(then)) << s.dump();
}

// The error report: read, then a key ends the run (keys typed during its
// short pause do not count, so one is sent until it ends).
void answerErrorReport(PtySession& s, Seen& seen) {
  ASSERT_TRUE(s.waitForText("Hit any key to return to system")) << s.dump();
  seen.add(s);
  std::optional<int> status;
  for (int tries = 0; tries < 100 && !status; ++tries) {
    s.send("k");
    status = s.waitExit(100ms);
  }
  EXPECT_TRUE(exitedWith(status, 0)) << describeStatus(status) << s.dump();
}

// Takes the immutable attribute off again on every way out.
struct Immutable {
  std::string path;
  ~Immutable() { runTool({"chattr", "-i", path}); }
};

// A journal as a browser killed at that moment leaves it.
void plantJournal(World& w, const std::vector<std::tuple<std::string, std::string, std::string>>& renames,
                  std::size_t cutBytes = 0) {
  FileDescriptor fd(open(w.game().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::string bytes = journalHeader();
  for (const auto& [from, to, fileNow] : renames)
    bytes += journalRecord(from, to, identityOf(fd.get(), fileNow).value());
  writeWholeFile(w.file(kJournalName), bytes.substr(0, bytes.size() - cutBytes));
}

// The game saves by renaming a new file over LEV1.map and its browser is
// killed; once the game has ended and meanwhile has been done, the next
// start puts every name right, saying so in one line.
const std::string kSavedAnewLine =
    "\"LEV1.map\" held a file the game saved in place of \"castle.map\": it is \"castle.map\" again, and "
    "what "
    "was \"LEV1.vok\" is \"LEV1.map\" again.";

void savedAnewAndKilledThenStarted(World& w, Seen& seen, const std::function<void()>& meanwhile) {
  w.flag("saves-anew");
  killedDuringTheGame(w);
  w.unflag("hold");
  ASSERT_TRUE(w.gameEnded());
  meanwhile();
  if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) return;
  PtySession s = w.start();
  ASSERT_TRUE(s.waitForText("Press any key to go on.")) << s.dump();
  seen.add(s);
  s.send("k");
  ASSERT_TRUE(s.waitForText("Maps found: 3 ")) << s.dump();
  EXPECT_FALSE(s.contains("Not renamed back")) << s.dump();
  quit(s, seen);
}

/*** the situations ***/

struct Situation {
  const char* name;
  bool onFat;  // FAT cannot show it (no file modes, no attributes)
  std::function<void(World&, Seen&)> play;
  std::vector<std::string> shown;  // texts the player saw, in any order
  std::string gameLog;             // which map the game got, each time it ran
  Files after;                     // every file but the game, afterwards
};

void PrintTo(const Situation& c, std::ostream* out) { *out << c.name; }

const Situation kSituations[] = {
    // 1: the game closes the descriptor that held the lock; its browser is
    // killed. The next start is refused while the game runs, and after it
    // has ended puts every name back.
    {"GameClosesItsDescriptorsAndTheBrowserIsKilled",
     true,
     [](World& w, Seen& seen) {
       w.flag("closes-fds");
       refusedUntilTheGameEnds(w, seen);
     },
     {"the game started by an earlier mapbrowser is still running: pid", "(PS); start mapbrowser again when"},
     "args:/1 LEV1.map:the castle\n",
     with(kStart, {{"psrunmap.bat", kCastleBatch}})},

    // 2: after a kill the player puts the names right by hand and moves the
    // map on: the real first level is not renamed, one line says why.
    {"NamesPutRightByHandAfterAKill",
     true,
     [](World& w, Seen& seen) {
       killedDuringTheGame(w);
       w.unflag("hold");
       ASSERT_TRUE(w.gameEnded());
       fs::rename(w.file("LEV1.map"), w.file("mymap.map"));
       fs::rename(w.file("LEV1.vok"), w.file("LEV1.map"));
       fs::rename(w.file("mymap.map"), w.file("moved.map"));
       PtySession s = w.start();
       ASSERT_TRUE(s.waitForText("Press any key to go on.")) << s.dump();
       seen.add(s);
       s.send("k");
       ASSERT_TRUE(s.waitForText("Maps found: 3 ")) << s.dump();
       quit(s, seen);
     },
     {"Not renamed back: \"LEV1.map\" to \"castle.map\" (\"LEV1.map\" holds what was \"LEV1.map\", "
      "\"castle.map\" holds nothing); what was \"castle.map\" is under none of these names"},
     "args:/1 LEV1.map:the castle\n",
     with(kStart, {{"castle.map", "<gone>"},
                   {"moved.map", "the castle"},
                   {"psrunmap.bat", kCastleBatch},
                   {kJournalName, "<journal>"}})},

    // 3: killed between a record and its rename: the start is silent.
    {"KilledBetweenARecordAndItsRename",
     true,
     [](World& w, Seen& seen) {
       fs::rename(w.file("LEV1.map"), w.file("LEV1.vok"));
       plantJournal(w, {{"LEV1.map", "LEV1.vok", "LEV1.vok"}, {"castle.map", "LEV1.map", "castle.map"}});
       PtySession s = w.start();
       waitForPage(s);
       quit(s, seen);
     },
     {},
     "",
     kStart},

    // 4: a journal cut in its last record: the records before it go back.
    {"JournalCutInItsLastRecord",
     true,
     [](World& w, Seen& seen) {
       fs::rename(w.file("LEV1.map"), w.file("LEV1.vok"));
       plantJournal(w, {{"LEV1.map", "LEV1.vok", "LEV1.vok"}, {"castle.map", "LEV1.map", "castle.map"}}, 5);
       PtySession s = w.start();
       waitForPage(s);
       quit(s, seen);
     },
     {},
     "",
     kStart},

    // 5a: the first rename fails (a file that may not be renamed): no game.
    {"FirstLevelThatMayNotBeRenamed",
     false,
     [](World& w, Seen& seen) {
       if (runTool({"chattr", "+i", w.file("LEV1.map")}) != 0) GTEST_SKIP() << "chattr +i is refused here";
       const Immutable undo{w.file("LEV1.map")};
       PtySession s = w.start();
       waitForPage(s);
       s.send("P");
       answerPrompt(s, seen);
       quit(s, seen);
     },
     {"Cannot play CASTLE.MAP: \"LEV1.map\" is not that map, so the game was not started.",
      "Every name is as it was before P."},
     "",
     with(kStart, {{"psrunmap.bat", kCastleBatch}})},

    // 5b: the map renamed away behind the browser's back, then P.
    {"MapRenamedAwayBeforeP",
     true,
     [](World& w, Seen& seen) {
       PtySession s = w.start();
       waitForPage(s);
       fs::rename(w.file("castle.map"), w.file("elsewhere.map"));
       s.send("P");
       // The page then sizes the map under the bar, which is gone: the
       // error report, as for any map deleted while it is shown.
       answerPrompt(s, seen, "Hit any key to return to system");
       answerErrorReport(s, seen);
     },
     {"Cannot play CASTLE.MAP: it is not in the directory any more", "File not found in module"},
     "",
     with(kStart, {{"castle.map", "<gone>"}, {"elsewhere.map", "the castle"}, {"dirlist.vok", kListing}})},

    // 6a: something takes the played map's name during the game.
    {"PlayedMapsNameTakenDuringTheGame",
     true,
     [](World& w, Seen& seen) {
       w.flag("makes", "castle.map");
       PtySession s = w.start();
       waitForPage(s);
       s.send("P");
       answerPrompt(s, seen);
       quit(s, seen);
     },
     {"Not renamed back: \"LEV1.map\" to \"castle.map\" (\"LEV1.map\" holds what was \"castle.map\", "
      "\"castle.map\" holds another file)",
      "Not renamed back: \"LEV1.vok\" to \"LEV1.map\" (\"LEV1.vok\" holds what was \"LEV1.map\", "
      "\"LEV1.map\" holds what was \"castle.map\")"},
     "args:/1 LEV1.map:the castle\n",
     with(kStart, {{"LEV1.map", "the castle"},
                   {"LEV1.vok", "first level"},
                   {"castle.map", "made by the game"},
                   {"psrunmap.bat", kCastleBatch},
                   {kJournalName, "<journal>"}})},

    // 6b: the game removes the map it played, so the swap back cannot give
    // it its name: said then, and at the next start said again as what it
    // was, naming where each file is.
    {"SwapBackThatFailedIsToldAsSuchLater",
     true,
     [](World& w, Seen& seen) {
       w.flag("removes", "LEV1.map");
       {
         PtySession s = w.start();
         waitForPage(s);
         s.send("P");
         // The page then sizes the map under the bar, which is gone.
         answerPrompt(s, seen, "Hit any key to return to system");
         answerErrorReport(s, seen);
       }
       PtySession s = w.start();
       ASSERT_TRUE(s.waitForText("Press any key to go on.")) << s.dump();
       seen.add(s);
       s.send("k");
       ASSERT_TRUE(s.waitForText("Maps found: 2 ")) << s.dump();
       quit(s, seen);
     },
     {"An earlier game's swap back could not undo these renames:",
      "Not renamed back: \"LEV1.map\" to \"castle.map\" (\"LEV1.map\" holds what was \"LEV1.map\", "
      "\"castle.map\" holds nothing); what was \"castle.map\" is under none of these names",
      "rename the files by hand, or remove .mapbrowser-renames to stop this."},
     "args:/1 LEV1.map:the castle\n",
     with(kStart, {{"castle.map", "<gone>"}, {"psrunmap.bat", kCastleBatch}, {kJournalName, "<journal>"}})},

    // 6c: killed during the game, and the player moved the played map on:
    // what cannot be put back is told at each start until the names are
    // right.
    {"RenamesToldAgainUntilTheNamesAreRight",
     true,
     [](World& w, Seen& seen) {
       killedDuringTheGame(w);
       w.unflag("hold");
       ASSERT_TRUE(w.gameEnded());
       fs::rename(w.file("LEV1.map"), w.file("moved.map"));
       for (int start = 0; start < 2; ++start) {
         PtySession s = w.start();
         ASSERT_TRUE(s.waitForText("Press any key to go on.")) << s.dump();
         EXPECT_TRUE(s.contains("Not renamed back: \"LEV1.map\" to \"castle.map\"")) << s.dump();
         seen.add(s);
         s.send("k");
         ASSERT_TRUE(s.waitForText("Maps found: 3 ")) << s.dump();
         quit(s, seen);
       }
       fs::rename(w.file("moved.map"), w.file("castle.map"));
       PtySession s = w.start();
       waitForPage(s);
       EXPECT_FALSE(s.contains("Not renamed back")) << s.dump();
       quit(s, seen);
     },
     {"An earlier run was cut short, and these renames could not be undone:",
      "Not renamed back: \"LEV1.map\" to \"castle.map\" (\"LEV1.map\" holds what was \"LEV1.map\", "
      "\"castle.map\" holds nothing); what was \"castle.map\" is under none of these names"},
     "args:/1 LEV1.map:the castle\n",
     with(kStart, {{"psrunmap.bat", kCastleBatch}})},

    // 6d: killed during the game, and FAT mounted again, which numbers its
    // files anew: each file is known by its bytes and gets its name back.
    {"KilledAndRemountedWithFilesNumberedAnew",
     true,
     [](World& w, Seen& seen) {
       killedDuringTheGame(w);
       w.unflag("hold");
       ASSERT_TRUE(w.gameEnded());
       if (!w.remount()) GTEST_SKIP() << "cannot mount the FAT image again here";
       PtySession s = w.start();
       waitForPage(s);
       EXPECT_FALSE(s.contains("Not renamed back")) << s.dump();
       quit(s, seen);
     },
     {},
     "args:/1 LEV1.map:the castle\n",
     with(kStart, {{"psrunmap.bat", kCastleBatch}})},

    // 6e: killed during the game on a disk that then comes back under
    // another device number (a loop image attached again, a disk after a
    // reboot): its file system is known by its own identity, and every
    // file gets its name back.
    {"KilledAndTheDiskAttachedAgainUnderAnotherNumber",
     true,
     [](World& w, Seen& seen) {
       if (w.kind() == FileSystem::fat) GTEST_SKIP() << "the disk of this case is an ext4 image";
       if (const std::string why = w.onExt4Image(); !why.empty()) GTEST_SKIP() << why;
       killedDuringTheGame(w);
       w.unflag("hold");
       ASSERT_TRUE(w.gameEnded());
       struct stat before {};
       ASSERT_EQ(stat(w.game().c_str(), &before), 0);
       if (!w.attachAgainUnderAnotherNumber()) GTEST_SKIP() << "cannot attach the image again here";
       struct stat after {};
       ASSERT_EQ(stat(w.game().c_str(), &after), 0);
       if (after.st_dev == before.st_dev) GTEST_SKIP() << "the image came back under the same number";
       PtySession s = w.start();
       waitForPage(s);
       EXPECT_FALSE(s.contains("Not renamed back")) << s.dump();
       quit(s, seen);
     },
     {},
     "args:/1 LEV1.map:the castle\n",
     with(kStart, {{"psrunmap.bat", kCastleBatch}})},

    // 6f: the game saves by renaming a new file over LEV1.map and its
    // browser is killed; FAT is then mounted again, numbering its files
    // anew. Once the game has ended, the next start gives the save the
    // played map's name and the first level its own, and says so.
    {"GameSavedAnewAndTheBrowserKilled",
     true,
     [](World& w, Seen& seen) {
       savedAnewAndKilledThenStarted(w, seen, [&] {
         if (!w.remount()) GTEST_SKIP() << "cannot mount the FAT image again here";
       });
     },
     {kSavedAnewLine},
     "args:/1 LEV1.map:the castle\n",
     with(kStart, {{"castle.map", "saved castle"}, {"psrunmap.bat", kCastleBatch}})},

    // 6f': the same through an overlay whose upper layer is on tmpfs,
    // mounted again after the game: the first level is known by its bytes.
    {"GameSavedAnewOnAnOverlayMountedAgain",
     true,
     [](World& w, Seen& seen) {
       if (w.kind() == FileSystem::fat) GTEST_SKIP() << "the disk of this case is an overlay";
       if (const std::string why = w.onOverlay(); !why.empty()) GTEST_SKIP() << why;
       savedAnewAndKilledThenStarted(w, seen, [&] {
         struct stat before {};
         ASSERT_EQ(stat(w.file("LEV1.vok").c_str(), &before), 0);
         if (!w.remountOverlay()) GTEST_SKIP() << "cannot mount the overlay again here";
         struct stat after {};
         ASSERT_EQ(stat(w.file("LEV1.vok").c_str(), &after), 0);
         EXPECT_FALSE(after.st_dev == before.st_dev && after.st_ino == before.st_ino) << "the same numbers";
       });
     },
     {kSavedAnewLine},
     "args:/1 LEV1.map:the castle\n",
     with(kStart, {{"castle.map", "saved castle"}, {"psrunmap.bat", kCastleBatch}})},

    // 6g: on FAT, whose numbers a remount hands out anew under the same
    // device number, the number a record gives now names the first level,
    // and the bytes say it is not the map the record moved: the first
    // level is not taken for it.
    {"OnFatAFileNumberIsNotTrustedAlone",
     true,
     [](World& w, Seen& seen) {
       if (w.kind() != FileSystem::fat) GTEST_SKIP() << "elsewhere the numbers last";
       fs::remove(w.file("castle.map"));
       FileDescriptor fd(open(w.game().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
       const std::string castle = "the castle";
       writeWholeFile(w.file(kJournalName),
             journalHeader() + journalRecord("castle.map", "LEV1.map", identityOf(fd.get(), "LEV1.map").value(),
                                             {castle.size(), fingerprintOf(castle, FingerprintKind::lanes),
                                              FingerprintKind::lanes}));
       PtySession s = w.start();
       ASSERT_TRUE(s.waitForText("Press any key to go on.")) << s.dump();
       seen.add(s);
       s.send("k");
       ASSERT_TRUE(s.waitForText("Maps found: 2 ")) << s.dump();
       quit(s, seen);
     },
     {"Not renamed back: \"LEV1.map\" to \"castle.map\" (\"LEV1.map\" holds another file, \"castle.map\" holds "
      "nothing)"},
     "",
     with(kStart, {{"castle.map", "<gone>"}, {kJournalName, "<journal>"}})},

    // 7: a player's file of a like name is never removed.
    {"PlayersHiddenFileStays",
     true,
     [](World& w, Seen& seen) {
       writeWholeFile(w.file(".mapbrowser-new-notes"), "my notes");
       PtySession s = w.start();
       waitForPage(s);
       quit(s, seen);
     },
     {},
     "",
     with(kStart, {{".mapbrowser-new-notes", "my notes"}})},

    // 8: a helper the game left running holds the lock: the refusal names it.
    {"HelperOfTheGameHoldsTheLock",
     true,
     [](World& w, Seen& seen) {
       w.flag("helper");
       {
         PtySession s = w.start();
         waitForPage(s);
         const int handOvers = s.cursorShows();
         s.send("P");
         ASSERT_TRUE(waitUntil([&] { return w.outside().exists("helper.pid"); })) << s.dump();
         ASSERT_TRUE(s.waitForTerminalBack(handOvers)) << s.dump();
         ASSERT_TRUE(s.waitFor([&] { return s.contains("Maps found: 3 ") && !s.contains("Searching"); }));
         quit(s, seen);
       }
       expectRefused(w, seen);
     },
     {"is using this directory; it is held open by pid", "(sleep)"},
     "args:/1 LEV1.map:the castle\n",
     // The helper still holds the lock, and with it the token's file.
     with(kStart, {{"psrunmap.bat", kCastleBatch}, {kLockFileName, "<lock>"}})},

    // 9: P on the first level itself plays it as it is.
    {"PlayTheFirstLevelItself",
     true,
     [](World& w, Seen& seen) {
       PtySession s = w.start();
       waitForPage(s);
       s.send(keys::kRight);
       s.send(keys::kRight);
       ASSERT_TRUE(s.waitFor([&] { return s.rowText(2).substr(32, 8) == "LEV1.MAP"; })) << s.dump();
       const int handOvers = s.cursorShows();
       s.send("P");
       ASSERT_TRUE(waitUntil([&] { return w.gameStarted(); })) << s.dump();
       ASSERT_TRUE(s.waitForTerminalBack(handOvers)) << s.dump();
       ASSERT_TRUE(s.waitForText("Maps found: 3 ")) << s.dump();
       quit(s, seen);
     },
     {},
     "args:/1 LEV1.map:first level\n",
     kStart},

    // 10: two plays in a session and a second start, where file modes
    // cannot be kept (FAT).
    {"TwoPlaysAndAnotherStart",
     true,
     [](World& w, Seen& seen) {
       for (int run = 0; run < 2; ++run) {
         PtySession s = w.start();
         waitForPage(s);
         for (int play = 0; play < 2; ++play) {
           const std::size_t before = w.gameLog().size();
           const int handOvers = s.cursorShows();
           s.send("P");
           ASSERT_TRUE(waitUntil([&] { return w.gameLog().size() > before; })) << s.dump();
           ASSERT_TRUE(s.waitForTerminalBack(handOvers)) << s.dump();
           ASSERT_TRUE(s.waitForText("Maps found: 3 ")) << s.dump();
         }
         quit(s, seen);
       }
     },
     {},
     "args:/1 LEV1.map:the castle\nargs:/1 LEV1.map:the castle\nargs:/1 LEV1.map:the castle\n"
     "args:/1 LEV1.map:the castle\n",
     with(kStart, {{"psrunmap.bat", kCastleBatch}})},

    // 11a: a LEV1.vok another program made after the page was drawn (on
    // FAT the directory is read again; elsewhere the name is asked).
    {"Lev1VokMadeAfterThePageWasDrawn",
     true,
     [](World& w, Seen& seen) {
       PtySession s = w.start();
       waitForPage(s);
       writeWholeFile(w.file("LEV1.vok"), "made elsewhere");
       s.send("P");
       answerPrompt(s, seen);
       quit(s, seen);
     },
     {"Cannot play CASTLE.MAP: \"LEV1.vok\" is in the way of the map swap."},
     "",
     with(kStart, {{"LEV1.vok", "made elsewhere"}})},

    // 11b: a map re-spelt by another program is not played under its old name.
    {"MapReSpeltByAnotherProgram",
     true,
     [](World& w, Seen& seen) {
       PtySession s = w.start();
       waitForPage(s);
       s.send(keys::kRight);
       ASSERT_TRUE(s.waitFor([&] {
         return s.rowText(24).find("dungeon_level_two.map") != std::string::npos;
       })) << s.dump();
       fs::rename(w.file("dungeon_level_two.map"), w.file("Dungeon_Level_TWO.map"));
       s.send("P");
       answerPrompt(s, seen, "Hit any key to return to system");
       answerErrorReport(s, seen);
     },
     {"Cannot play DUNGEO~1.MAP: it is not in the directory any more", "File not found in module"},
     "",
     with(kStart, {{"dungeon_level_two.map", "<gone>"},
                   {"Dungeon_Level_TWO.map", "the dungeon"},
                   {"dirlist.vok", kListing}})},

    // 11c: a second browser through other mounts (bindfs, whose locks are
    // its own, and a kernel bind mount), on the first one's page and while
    // its game runs.
    {"SecondBrowserThroughABindMount",
     true,
     [](World& w, Seen& seen) {
       const std::string bound = w.bindMount();
       if (bound.empty()) GTEST_SKIP() << "bindfs is missing or cannot mount here";
       const std::string kernelBound = w.kernelBindMount();
       w.flag("hold");
       PtySession s = w.start();
       waitForPage(s);
       expectRefused(w, seen, bound);
       if (!kernelBound.empty()) expectRefused(w, seen, kernelBound);
       playCastleAndWait(w, s);
       expectRefused(w, seen, bound);
       w.unflag("hold");
       waitForPageBack(s);
       quit(s, seen);
     },
     {"is using this directory; it is held open by pid", "(mapbrowser)"},
     "args:/1 LEV1.map:the castle\n",
     with(kStart, {{"psrunmap.bat", kCastleBatch}})},

    // 12a: a damaged journal is refused before the screen is taken.
    {"DamagedJournal",
     true,
     [](World& w, Seen& seen) {
       writeWholeFile(w.file(kJournalName), journalHeader() + "R 1 x\n" + journalRecord("a", "b", {1, 2}));
       expectRefused(w, seen);
     },
     {"mapbrowser: the rename journal .mapbrowser-renames is damaged before its first rename, so nothing was "
      "renamed back. Look at what LEV1.map, LEV1.vok and the maps hold, put their names right by hand, then "
      "remove .mapbrowser-renames and start mapbrowser again"},
     "",
     with(kStart, {{kJournalName, "<journal>"}})},

    // 12b: a read-only file system (a write-protected disk): DOS's text.
    {"ReadOnlyFileSystem",
     true,
     [](World& w, Seen& seen) {
       if (!w.makeReadOnly()) GTEST_SKIP() << "cannot make a read-only mount here";
       PtySession s = w.start();
       answerErrorReport(s, seen);
     },
     {"Permission denied (read-only file system) in module "},
     "",
     kStart},

    // 12c: a read-only batch file is not replaced.
    {"ReadOnlyBatchFile",
     false,
     [](World& w, Seen& seen) {
       writeWholeFile(w.file("psrunmap.bat"), "@ECHO OFF\r\n");
       chmod(w.file("psrunmap.bat").c_str(), 0444);
       PtySession s = w.start();
       waitForPage(s);
       s.send("P");
       answerErrorReport(s, seen);
     },
     {"Path/File access error in module "},
     "",
     with(kStart, {{"psrunmap.bat", "@ECHO OFF\r\n"}, {"dirlist.vok", kListing}})},

    // 13a: the game played from another PID namespace and its browser
    // killed there: a browser outside finds the game under its number
    // here; one in a namespace of its own cannot see it and says so; once
    // it has ended the names go back.
    {"GameInAnotherPidNamespace",
     true,
     [](World& w, Seen& seen) {
       if (runTool(inOwnPidNamespace({"true"})) != 0)
         GTEST_SKIP() << "unshare -fp --mount-proc is refused here";
       w.flag("closes-fds");
       PtySession s = startInOwnPidNamespace(w);
       killThereDuringTheGame(w, s);
       expectRefused(w, seen);
       expectRefusedRun(seen, w.startWith(inOwnPidNamespace({MB_PROGRAM})));
       w.unflag("hold");
       ASSERT_TRUE(s.waitExit().has_value());
       PtySession again = w.start();
       waitForPage(again);
       quit(again, seen);
     },
     {"the game started by an earlier mapbrowser is still running: pid", "(PS); start mapbrowser again when",
      "the game started by an earlier mapbrowser (PS, pid",
      "of another PID namespace) cannot be seen from here"},
     "args:/1 LEV1.map:the castle\n",
     with(kStart, {{"psrunmap.bat", kCastleBatch}})},

    // 13b: the browser in a PID namespace of its own but the host's /proc,
    // where its game's number would name another process: refused.
    {"PidNamespaceWithoutItsOwnProc",
     true,
     [](World& w, Seen& seen) {
       if (runTool({"unshare", "-fp", "true"}) != 0) GTEST_SKIP() << "unshare -fp is refused here";
       expectRefusedRun(seen, w.startWith({"unshare", "-fp", MB_PROGRAM}));
     },
     {"mapbrowser: /proc is missing here or shows another PID namespace's processes (a namespace made without a "
      "/proc of its own), so the game could not be watched; start mapbrowser where /proc is mounted for its "
      "namespace (unshare --mount-proc)"},
     "",
     kStart},

    // 13c: the browser in a time namespace whose boot time is a day later
    // (every start time /proc shows there is shifted by it), killed
    // during the game: a browser outside still knows the game.
    {"GameFromAnotherTimeNamespace",
     true,
     [](World& w, Seen& seen) {
       const std::vector<std::string> laterBoot{"unshare", "-fT", "--boottime", "86400"};
       if (runTool({laterBoot[0], laterBoot[1], laterBoot[2], laterBoot[3], "true"}) != 0)
         GTEST_SKIP() << "unshare -fT --boottime is refused here";
       w.flag("hold");
       w.flag("closes-fds");
       std::vector<std::string> argv = laterBoot;
       argv.push_back(MB_PROGRAM);
       PtySession s = w.startWith(argv);
       playCastleAndWait(w, s);
       const std::optional<pid_t> browser = processWorkingIn(w.game(), "mapbrowser");
       ASSERT_TRUE(browser) << s.dump();
       kill(*browser, SIGKILL);
       ASSERT_TRUE(s.waitExit().has_value());
       expectRefused(w, seen);
       w.unflag("hold");
       ASSERT_TRUE(w.gameEnded());
       PtySession again = w.start();
       waitForPage(again);
       quit(again, seen);
     },
     {"the game started by an earlier mapbrowser is still running: pid", "(PS); start mapbrowser again when"},
     "args:/1 LEV1.map:the castle\n",
     with(kStart, {{"psrunmap.bat", kCastleBatch}})},

    // 14a: PS is a launcher script that starts the real game in the
    // background and ends: the swap back waits for the real game (which
    // reads LEV1.map a moment later). Its browser killed meanwhile, the
    // next start is refused naming the real game, and once it has ended
    // puts every name back.
    {"GameThatForksAndEnds",
     true,
     [](World& w, Seen& seen) {
       w.flag("forks");
       w.flag("closes-fds");
       refusedUntilTheGameEnds(w, seen);
     },
     {"the game started by an earlier mapbrowser is still running: pid", "(realgame); start mapbrowser"},
     "args:/1 LEV1.map:the castle\n",
     with(kStart, {{"psrunmap.bat", kCastleBatch}})},

    // 14e: the launcher script's real game works in the directory through
    // a bind mount: the swap back waits for it as well, so it reads the map
    // played.
    {"GameThatForksIntoABindMount",
     true,
     [](World& w, Seen& seen) {
       const std::string bound = w.kernelBindMount();
       if (bound.empty()) GTEST_SKIP() << "bind mounts are not allowed here";
       w.flag("forks");
       w.flag("closes-fds");
       w.flag("cd-to", bound);
       PtySession s = w.start();
       playCastleAndWait(w, s);
       ASSERT_TRUE(s.waitFor([&] { return s.contains("Maps found: 3 ") && !s.contains("Searching"); }))
           << s.dump();
       quit(s, seen);
     },
     {},
     "args:/1 LEV1.map:the castle\n",
     with(kStart, {{"psrunmap.bat", kCastleBatch}})},

    // 14b: the launcher script played from another PID namespace, its
    // browser killed there while the real game plays on: a browser outside
    // is refused, naming the real game, until it has ended.
    {"GameThatForksInAnotherPidNamespace",
     true,
     [](World& w, Seen& seen) {
       if (runTool(inOwnPidNamespace({"true"})) != 0)
         GTEST_SKIP() << "unshare -fp --mount-proc is refused here";
       w.flag("forks");
       w.flag("closes-fds");
       PtySession s = startInOwnPidNamespace(w);
       killThereDuringTheGame(w, s);
       expectRefused(w, seen);
       w.unflag("hold");
       ASSERT_TRUE(s.waitExit().has_value());
       ASSERT_TRUE(waitUntil([&] { return !processWorkingIn(w.game(), "realgame"); }));
       PtySession again = w.start();
       waitForPage(again);
       quit(again, seen);
     },
     {"the game started by an earlier mapbrowser is still running: pid", "(realgame); start mapbrowser"},
     "args:/1 LEV1.map:the castle\n",
     with(kStart, {{"psrunmap.bat", kCastleBatch}})},

    // 14c: killed during the game; once it has ended the player starts the
    // browser again from the same terminal through a script run in the
    // directory, which is no left-over of the game.
    {"StartedAgainThroughAScriptInTheSameSession",
     true,
     [](World& w, Seen& seen) {
       killDuringTheGameAndStartAgainFrom(
           w, seen, "\"$0\"; while [ ! -e \"$1\" ]; do sleep 0.05; done; /bin/sh -c '\"$0\"; exit $?' \"$0\"", {});
     },
     {},
     "args:/1 LEV1.map:the castle\n",
     with(kStart, {{"psrunmap.bat", kCastleBatch}})},

    // 14d: killed during the game; once it has ended, the shell it was
    // started from runs another program in the directory in the
    // background and starts the browser again: that program is the
    // player's, no left-over of the game.
    {"PlayersOwnProgramInTheSameSessionAfterAKill",
     true,
     [](World& w, Seen& seen) {
       killDuringTheGameAndStartAgainFrom(
           w, seen, "\"$0\"; while [ ! -e \"$1\" ]; do sleep 0.05; done; sleep 60 & echo $! > \"$2\"; \"$0\"",
           {w.outside().file("player.pid")});
     },
     {},
     "args:/1 LEV1.map:the castle\n",
     with(kStart, {{"psrunmap.bat", kCastleBatch}})},

    // 15: a map that is a symbolic link to the first level plays that
    // level as it is: nothing is renamed and the link stays as it was. One
    // to a map elsewhere plays that map, and stays a link.
    {"MapsThatAreLinks",
     false,
     [](World& w, Seen& seen) {
       fs::remove(w.file("castle.map"));
       fs::create_symlink("LEV1.map", w.file("castle.map"));
       w.flag("dungeon.map", "the dungeon elsewhere");
       fs::remove(w.file("dungeon_level_two.map"));
       fs::create_symlink(w.outside().file("dungeon.map"), w.file("dungeon_level_two.map"));
       PtySession s = w.start();
       playCastleAndWait(w, s);
       waitForPageBack(s);
       s.send(keys::kRight);
       ASSERT_TRUE(s.waitFor([&] {
         return s.rowText(24).find("dungeon_level_two.map") != std::string::npos;
       })) << s.dump();
       const int handOvers = s.cursorShows();
       s.send("P");
       ASSERT_TRUE(waitUntil([&] { return w.gameLog().find("elsewhere") != std::string::npos; })) << s.dump();
       ASSERT_TRUE(s.waitForTerminalBack(handOvers)) << s.dump();
       ASSERT_TRUE(s.waitForText("Maps found: 3 ")) << s.dump();
       quit(s, seen);
     },
     {},
     "args:/1 LEV1.map:first level\nargs:/1 LEV1.map:the dungeon elsewhere\n",
     with(kStart, {{"castle.map", "<link to LEV1.map>"},
                   {"dungeon_level_two.map", "<link to <outside>/dungeon.map>"},
                   {"psrunmap.bat",
                    "@ECHO OFF\r\nREN LEV1.map LEV1.vok\r\nREN DUNGEO~1.MAP LEV1.map\r\nPS /1\r\n"
                    "REN LEV1.map DUNGEO~1.MAP\r\nREN LEV1.vok LEV1.map\r\n"}})},
};

class SwapSituation : public ::testing::TestWithParam<std::tuple<Situation, FileSystem>> {};

TEST_P(SwapSituation, ThePlayerIsToldAndNoFileIsLost) {
  const auto& [situation, kind] = GetParam();
  if (kind == FileSystem::fat && !situation.onFat) GTEST_SKIP() << "FAT has no file modes or attributes";
  World w(kind);
  if (!w.skipReason().empty()) GTEST_SKIP() << w.skipReason();
  Seen seen;
  situation.play(w, seen);
  if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) return;
  // What the screen said, a row break allowed anywhere.
  std::string flat;
  for (const char c : seen.text) {
    if (c != '\n') flat += c;
  }
  std::string squeezed;
  for (std::size_t i = 0; i < flat.size(); ++i) {
    // Rows are padded with blanks to 80 columns: runs of blanks fold to one.
    if (flat[i] == ' ' && !squeezed.empty() && squeezed.back() == ' ') continue;
    squeezed += flat[i];
  }
  for (const std::string& text : situation.shown) {
    EXPECT_NE(squeezed.find(text), std::string::npos) << text << "\n" << seen.text;
  }
  EXPECT_EQ(w.gameLog(), situation.gameLog);
  ASSERT_TRUE(w.gameEnded());
  EXPECT_EQ(w.files(), situation.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, SwapSituation,
                         ::testing::Combine(::testing::ValuesIn(kSituations),
                                            ::testing::Values(FileSystem::host, FileSystem::fat)),
                         [](const auto& caseInfo) {
                           return std::string(std::get<0>(caseInfo.param).name) +
                                  (std::get<1>(caseInfo.param) == FileSystem::fat ? "OnFat" : "");
                         });

}  // namespace
}  // namespace mb::test
