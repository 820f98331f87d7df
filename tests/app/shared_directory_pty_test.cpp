// A game directory that other users may add files to, played by one real
// user while another one's files lie in it: a sticky directory (mode 1777,
// as /tmp), a group directory whose members may rename each other's files,
// and a sticky group one, where they may not. Each case plants the other
// user's file, runs the whole program as the player on a pseudo-terminal,
// and checks what the player saw and every file's name and bytes. The two
// users (and their group) are made for the run and removed after it; where
// users cannot be made the cases are skipped with the reason.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>

#include "safekeeping/directory_lock.h"
#include "safekeeping/journal.h"
#include "support/pty_session.h"
#include "support/run_tool.h"
#include "support/whole_files.h"

namespace mb::test {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

const std::string kPrompt = "Press any key to return to the map list";
const std::string kCastleBatch =
    "@ECHO OFF\r\nREN LEV1.map LEV1.vok\r\nREN CASTLE.MAP LEV1.map\r\nPS /1\r\n"
    "REN LEV1.map CASTLE.MAP\r\nREN LEV1.vok LEV1.map\r\n";
const std::string kErrorReport = "Hit any key to return to system";
const std::string kPlayed = "args:/1 LEV1.map:the castle\n";

// The player, the other user, and a group of both, made for this run.
struct Users {
  std::string skip;
  std::string player, other, group;
  uid_t playerUid = 0, otherUid = 0;
  gid_t playerGid = 0, otherGid = 0, groupGid = 0;

  Users() {
    if (geteuid() != 0) {
      skip = "users can be made only as root";
      return;
    }
    const std::string tag = std::to_string(getpid() % 100000);
    player = "mbplayer" + tag;
    other = "mbother" + tag;
    group = "mbshare" + tag;
    if (runTool({"groupadd", group}) != 0 && runTool({"/usr/sbin/groupadd", group}) != 0) {
      skip = "groupadd is missing or refused here";
      return;
    }
    for (const std::string& user : {player, other}) {
      if (runTool({"useradd", "-M", "-U", "-G", group, "-s", "/bin/false", user}) != 0 &&
          runTool({"/usr/sbin/useradd", "-M", "-U", "-G", group, "-s", "/bin/false", user}) != 0) {
        skip = "useradd is missing or refused here";
        return;
      }
      made_.push_back(user);
    }
    // Each look-up reuses the library's buffer: copied at once.
    const passwd* p = getpwnam(player.c_str());
    if (p != nullptr) playerUid = p->pw_uid, playerGid = p->pw_gid;
    const passwd* o = getpwnam(other.c_str());
    if (o != nullptr) otherUid = o->pw_uid, otherGid = o->pw_gid;
    const struct group* g = getgrnam(group.c_str());
    if (g != nullptr) groupGid = g->gr_gid;
    if (p == nullptr || o == nullptr || g == nullptr) skip = "the users made cannot be looked up";
  }

  ~Users() {
    for (const std::string& user : made_) {
      if (runTool({"userdel", user}) != 0) runTool({"/usr/sbin/userdel", user});
    }
    if (!group.empty()) {
      if (runTool({"groupdel", group}) != 0) runTool({"/usr/sbin/groupdel", group});
    }
  }

 private:
  std::vector<std::string> made_;
};

Users* users = nullptr;

enum class Directory { sticky, group, stickyGroup };
enum class Game { native, dos, none };

// The game directory of one case, reachable by both users, with a folder
// beside it for the game's log and a stand-in DOSBox.
class Shared {
 public:
  Shared(Directory kind, Game game) {
    char pattern[] = "/tmp/mb-shared-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    base_ = pattern;
    chmod(base_.c_str(), 0755);
    game_ = base_ + "/game";
    outside_ = base_ + "/outside";
    fs::create_directories(outside_ + "/bin");
    chmod(outside_.c_str(), 0777);
    fs::create_directory(game_);
    if (kind == Directory::sticky) {
      chmod(game_.c_str(), 01777);
    } else {
      if (chown(game_.c_str(), users->playerUid, users->groupGid) != 0) throw std::runtime_error("chown");
      chmod(game_.c_str(), kind == Directory::group ? 02775 : 03775);
    }
    playersFile("LEV1.map", "first level");
    playersFile("castle.map", "the castle");
    if (game == Game::native) {
      playersFile("PS",
                  "#!/bin/sh\nprintf 'args:%s LEV1.map:%s\\n' \"$*\" \"$(cat LEV1.map)\" >> '" + outside_ +
                      "/game.log'\n",
                  0755);
    } else if (game == Game::dos) {
      playersFile("PS.EXE", "MZ a DOS game");
    }
    // DOSBox stood in for: it logs that it ran.
    writeWholeFile(outside_ + "/bin/dosbox", "#!/bin/sh\necho dosbox ran >> '" + outside_ + "/game.log'\n");
    chmod((outside_ + "/bin/dosbox").c_str(), 0755);
  }
  ~Shared() { fs::remove_all(base_); }

  std::string file(const std::string& name) const { return game_ + "/" + name; }
  const std::string& outside() const { return outside_; }

  void playersFile(const std::string& name, const std::string& bytes, mode_t mode = 0644) const {
    planted(name, bytes, users->playerUid, users->playerGid, mode);
  }
  void othersFile(const std::string& name, const std::string& bytes, mode_t mode = 0644) const {
    planted(name, bytes, users->otherUid, users->groupGid, mode);
  }

  // The browser run as the player.
  PtySession start(const std::string& path) const {
    PtyOptions options;
    options.workingDirectory = game_;
    options.unsetEnvironment = {"COLORTERM"};
    options.setEnvironment = {{"PATH", path.empty() ? outside_ + "/bin:/usr/bin:/bin" : path}};
    return PtySession({"/usr/bin/setpriv", "--reuid=" + std::to_string(users->playerUid),
                       "--regid=" + std::to_string(users->playerGid), "--init-groups", "--", MB_PROGRAM},
                      options);
  }

  std::string gameLog() const { return readWholeFile(outside_ + "/game.log"); }

  // Every entry but the native game: name to bytes (the journal and the
  // lock only as being there).
  Files files() const {
    Files out;
    for (const auto& entry : fs::directory_iterator(game_)) {
      const std::string name = entry.path().filename().string();
      if (name == "PS") continue;
      out[name] = name == kJournalName    ? "<journal>"
                  : name == kLockFileName ? "<lock>"
                                          : readWholeFile(entry.path());
    }
    return out;
  }

  // Whose the file is and its mode, as "player 644".
  std::string ownerAndMode(const std::string& name) const {
    struct stat info {};
    if (lstat(file(name).c_str(), &info) != 0) return "<none>";
    const std::string who = info.st_uid == users->playerUid  ? "player"
                            : info.st_uid == users->otherUid ? "other"
                                                             : std::to_string(info.st_uid);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%o", info.st_mode & 07777);
    return who + " " + mode;
  }

 private:
  void planted(const std::string& name, const std::string& bytes, uid_t uid, gid_t gid, mode_t mode) const {
    writeWholeFile(file(name), bytes);
    if (chown(file(name).c_str(), uid, gid) != 0) throw std::runtime_error("chown " + name);
    chmod(file(name).c_str(), mode);
  }

  std::string base_, game_, outside_;
};

// The first level and the castle swapped as a launch cut short leaves
// them, with the journal of that launch, the other user's.
void othersJournalOfASwap(const Shared& s) {
  fs::rename(s.file("LEV1.map"), s.file("LEV1.vok"));
  fs::rename(s.file("castle.map"), s.file("LEV1.map"));
  struct stat first {
  }, castle{};
  stat(s.file("LEV1.vok").c_str(), &first);
  stat(s.file("LEV1.map").c_str(), &castle);
  s.othersFile(kJournalName, journalHeader() +
                                 journalRecord("LEV1.map", "LEV1.vok", {first.st_dev, first.st_ino}) +
                                 journalRecord("castle.map", "LEV1.map", {castle.st_dev, castle.st_ino}));
}

const Files kStart = {{"LEV1.map", "first level"}, {"castle.map", "the castle"}};
const Files kSwapped = {{"LEV1.map", "the castle"}, {"LEV1.vok", "first level"}, {kJournalName, "<journal>"}};

Files with(Files files, const Files& changes) {
  for (const auto& [name, bytes] : changes) files[name] = bytes;
  return files;
}

struct Case {
  const char* name;
  Directory directory;
  Game game;
  std::function<void(const Shared&)> plant;
  bool refusedAtStart;
  std::vector<std::string> shown;  // "{other}" stands for the other user's name
  std::string gameLog;
  Files after;
  std::string batchOwnerAndMode = "";  // of psrunmap.bat afterwards, when it counts
  std::string path = "";               // PATH, when not the stand-in DOSBox's
};

const std::string kJournalNotFollowed =
    "mapbrowser: the rename journal .mapbrowser-renames is {other}'s, who cannot rename your files in this "
    "directory, so it was not followed: nothing was renamed, and no game starts in this directory while it "
    "is there. It records these renames: \"LEV1.map\" to \"LEV1.vok\"; \"castle.map\" to \"LEV1.map\". Ask "
    "{other} to start mapbrowser in this directory, which puts its names back and removes it; do not remove "
    "it yourself, which would leave the names as it says";

const Case kCases[] = {
    {"JournalInAStickyDirectory",
     Directory::sticky,
     Game::native,
     othersJournalOfASwap,
     true,
     {kJournalNotFollowed},
     "",
     kSwapped},
    {"JournalInAStickyGroupDirectory",
     Directory::stickyGroup,
     Game::native,
     othersJournalOfASwap,
     true,
     {kJournalNotFollowed},
     "",
     kSwapped},
    // A member who may rename the player's files anyway: the journal is
    // followed, silently, as the player's own would be.
    {"JournalInAGroupDirectory",
     Directory::group,
     Game::native,
     othersJournalOfASwap,
     false,
     {},
     kPlayed,
     with(kStart, {{"psrunmap.bat", kCastleBatch}})},

    {"LockInAStickyDirectory",
     Directory::sticky,
     Game::native,
     [](const Shared& s) { s.othersFile(kLockFileName, "0123456789abcdef0123456789abcdef\n"); },
     true,
     {"mapbrowser: the lock file .mapbrowser-lock in this directory is {other}'s, who cannot rename your "
      "files "
      "in this directory, so mapbrowser does not start here; it goes when {other}'s mapbrowser here ends, or "
      "{other} can remove it"},
     "",
     with(kStart, {{kLockFileName, "<lock>"}})},
    // Empty, as a power cut leaves it: stale, mended, and gone at the end.
    {"EmptyLockInAGroupDirectory",
     Directory::group,
     Game::native,
     [](const Shared& s) { s.othersFile(kLockFileName, "", 0664); },
     false,
     {},
     kPlayed,
     with(kStart, {{"psrunmap.bat", kCastleBatch}})},

    // The sticky bit keeps the player from replacing it: the error report
    // with DOS's words, no game, nothing renamed (the listing stays, as
    // after any error report).
    {"BatchInAStickyDirectory",
     Directory::sticky,
     Game::native,
     [](const Shared& s) { s.othersFile("psrunmap.bat", "@ECHO OFF\r\nREM planted\r\n", 0666); },
     false,
     {"Path/File access error in module"},
     "",
     with(kStart,
          {{"psrunmap.bat", "@ECHO OFF\r\nREM planted\r\n"}, {"dirlist.vok", "CASTLE.MAP\r\nLEV1.MAP\r\n"}}),
     "other 666"},
    // Replaced, the player's now, and writable by no one else.
    {"BatchInAGroupDirectory",
     Directory::group,
     Game::native,
     [](const Shared& s) { s.othersFile("psrunmap.bat", "@ECHO OFF\r\nREM planted\r\n", 0666); },
     false,
     {},
     kPlayed,
     with(kStart, {{"psrunmap.bat", kCastleBatch}}),
     "player 644"},

    {"DosboxConfInAStickyDirectory",
     Directory::sticky,
     Game::dos,
     [](const Shared& s) { s.othersFile("dosbox.conf", "[autoexec]\n"); },
     false,
     {"dosbox.conf, which DOSBox reads here on its own, is {other}'s, who cannot rename your files in this "
      "directory, so DOSBox was not started"},
     "",
     with(kStart,
          {{"PS.EXE", "MZ a DOS game"}, {"dosbox.conf", "[autoexec]\n"}, {"psrunmap.bat", kCastleBatch}})},
    {"DosboxConfInAGroupDirectory",
     Directory::group,
     Game::dos,
     [](const Shared& s) { s.othersFile("dosbox.conf", "[autoexec]\n"); },
     false,
     {},
     "dosbox ran\n",
     with(kStart,
          {{"PS.EXE", "MZ a DOS game"}, {"dosbox.conf", "[autoexec]\n"}, {"psrunmap.bat", kCastleBatch}})},

    {"NativePsBesideThePlayersExe",
     Directory::sticky,
     Game::dos,
     [](const Shared& s) { s.othersFile("PS", "#!/bin/sh\necho planted\n", 0755); },
     false,
     {"PS is {other}'s, who cannot rename your files in this directory, so it was not started"},
     "",
     with(kStart, {{"PS.EXE", "MZ a DOS game"}, {"psrunmap.bat", kCastleBatch}})},
    {"PsAndPsBesideThePlayersExe",
     Directory::sticky,
     Game::dos,
     [](const Shared& s) {
       s.othersFile("PS", "#!/bin/sh\necho planted\n", 0755);
       s.othersFile("ps", "#!/bin/sh\necho planted\n", 0755);
     },
     false,
     {"\"PS\" and \"ps\" both read as PS, so neither was started"},
     "",
     with(
         kStart,
         {{"PS.EXE", "MZ a DOS game"}, {"ps", "#!/bin/sh\necho planted\n"}, {"psrunmap.bat", kCastleBatch}})},
    {"LowerCaseBatch",
     Directory::sticky,
     Game::none,
     [](const Shared& s) { s.othersFile("ps.bat", "@ECHO planted\r\n"); },
     false,
     {"ps.bat is {other}'s, who cannot rename your files in this directory, so it was not started"},
     "",
     with(kStart, {{"ps.bat", "@ECHO planted\r\n"}, {"psrunmap.bat", kCastleBatch}})},
    // Both the player's: which one DOS would take cannot be told.
    {"TwoCasesOfThePlayersPs",
     Directory::group,
     Game::native,
     [](const Shared& s) { s.playersFile("ps", "#!/bin/sh\necho another\n", 0755); },
     false,
     {"\"PS\" and \"ps\" both read as PS, so neither was started"},
     "",
     with(kStart, {{"ps", "#!/bin/sh\necho another\n"}, {"psrunmap.bat", kCastleBatch}})},
    // An empty or relative PATH entry would find a dosbox in the game
    // directory: never taken, even the player's own.
    {"DosboxInTheGameDirectoryThroughPath",
     Directory::group,
     Game::dos,
     [](const Shared& s) {
       s.playersFile("dosbox", "#!/bin/sh\necho planted dosbox >> ../outside/game.log\n", 0755);
     },
     false,
     {"PS.EXE is a DOS program: install DOSBox to play it"},
     "",
     with(kStart, {{"PS.EXE", "MZ a DOS game"},
                   {"dosbox", "#!/bin/sh\necho planted dosbox >> ../outside/game.log\n"},
                   {"psrunmap.bat", kCastleBatch}}),
     "",
     "::.:bin"},

    // Another user's map is shown, but the sticky bit keeps it from being
    // renamed: DOS's words, every name back, no game.
    {"MapInAStickyDirectory",
     Directory::sticky,
     Game::native,
     [](const Shared& s) { s.othersFile("castle.map", "the castle"); },
     false,
     {"Path/File access error",
      "Cannot play CASTLE.MAP: \"LEV1.map\" is not there, so the game was not started",
      "Every name is as it was before P."},
     "",
     with(kStart, {{"psrunmap.bat", kCastleBatch}})},
};

class SharedDirectory : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() { users = new Users(); }
  static void TearDownTestSuite() {
    delete users;
    users = nullptr;
  }
};

std::string withNames(std::string text) {
  for (std::size_t at; (at = text.find("{other}")) != std::string::npos;) text.replace(at, 7, users->other);
  return text;
}

// The screen's text with row breaks taken out and runs of blanks folded.
std::string squeezed(const std::string& screens) {
  std::string out;
  for (const char c : screens) {
    if (c == '\n' || (c == ' ' && !out.empty() && out.back() == ' ')) continue;
    out += c;
  }
  return out;
}

TEST_P(SharedDirectory, OnlyWhatTheDirectoryGrantsIsBelieved) {
  if (!users->skip.empty()) GTEST_SKIP() << users->skip;
  const Case& c = GetParam();
  Shared shared(c.directory, c.game);
  c.plant(shared);
  std::string seen;
  {
    PtySession s = shared.start(c.path);
    if (c.refusedAtStart) {
      const auto status = s.waitExit();
      EXPECT_TRUE(exitedWith(status, 1)) << describeStatus(status) << s.dump();
      seen += s.screenText();
    } else {
      ASSERT_TRUE(s.waitForText("Maps found: 2 ")) << s.dump();
      s.send("P");
      ASSERT_TRUE(s.waitFor([&] {
        return s.contains(kPrompt) || s.contains(kErrorReport) ||
               (!shared.gameLog().empty() && s.contains("Maps found: 2 "));
      })) << s.dump();
      seen += s.screenText() + "\n";
      // A key typed before a prompt has dropped what was typed ahead is
      // not an answer, so one is sent until it goes.
      std::optional<int> status;
      for (int tries = 0; tries < 100 && s.contains(kErrorReport) && !status; ++tries) {
        s.send("k");
        status = s.waitExit(100ms);
      }
      if (!status) {
        for (int tries = 0; tries < 50 && s.contains(kPrompt); ++tries) {
          s.send("k");
          s.waitFor([&] { return !s.contains(kPrompt); }, 200ms);
        }
        ASSERT_TRUE(s.waitForText("Maps found: 2 ")) << s.dump();
        s.send(keys::kEsc);
        status = s.waitExit();
      }
      EXPECT_TRUE(exitedWith(status, 0)) << describeStatus(status) << s.dump();
    }
  }
  for (const std::string& text : c.shown)
    EXPECT_NE(squeezed(seen).find(withNames(text)), std::string::npos) << withNames(text) << "\n" << seen;
  EXPECT_EQ(shared.gameLog(), c.gameLog);
  EXPECT_EQ(shared.files(), c.after);
  if (!c.batchOwnerAndMode.empty()) {
    EXPECT_EQ(shared.ownerAndMode("psrunmap.bat"), c.batchOwnerAndMode);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SharedDirectory, ::testing::ValuesIn(kCases),
                         [](const auto& each) { return std::string(each.param.name); });

}  // namespace
}  // namespace mb::test
