// The map last played, kept in the player's state folder: what a later
// run finds of it, and the file itself.
#include "catalogue/last_map.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "catalogue/state_file.h"
#include "console/screen.h"
#include "dos/dos.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace mb {
namespace {

using Found = LastMap::Found;

// A game directory and a run of the browser over it.
struct BrowserRunOver {
  // Host and screen are declared before dos, so they are ready when it is built from them. The
  // objects share nothing but the directory and the environment, so two runs can be open at once.
  explicit BrowserRunOver(const test::TempDir& dir) : dos(screen, dir.path()) {}
  test::ScriptedHost host;
  Screen screen{host};
  Dos dos;
};

// Gives a test two game directories and a state home of its own. The helpers and directories are
// public because the case table's lambdas, which are not members, work on them through a
// reference.
class LastMapPlayed : public ::testing::Test {
 public:
  LastMapPlayed() {
    // Both directories hold the same names and contents, so a record of one would seem to fit the
    // other; only the directory it names tells them apart.
    for (const test::TempDir* dir : {&game, &other}) {
      dir->create("LEV1.map", "first level");
      dir->create("castle.map", "the castle");
      dir->create("tower.map", "the tower");
      dir->create("dungeon level 1.map", "the dungeon");
    }
    // The value is copied, as the pointer from getenv may not survive the setenv that follows.
    if (const char* old = std::getenv("XDG_STATE_HOME")) saved_ = old;
    useStateHome(home.path());
  }
  ~LastMapPlayed() override {
    // An unset variable and an empty one are different states, so the optional decides whether to
    // set it back or remove it. The environment belongs to the whole process, and later tests
    // would otherwise see this home.
    if (saved_) {
      setenv("XDG_STATE_HOME", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_STATE_HOME");
    }
  }

  static void useStateHome(const std::string& path) { setenv("XDG_STATE_HOME", path.c_str(), 1); }
  // A game ends in a run of its own.
  static void play(const test::TempDir& dir, const std::string& dosName) {
    // The run ends with this function, so a later one has only the state file to go by.
    BrowserRunOver run(dir);
    rememberLastMap(run.dos, dosName);
  }
  // What a later run finds, the pages showing these maps.
  static LastMap later(const test::TempDir& dir, const std::vector<std::string>& shown) {
    BrowserRunOver run(dir);
    return lastMapPlayed(run.dos, shown);
  }
  std::string folder() const { return home.file("mapbrowser"); }
  std::string stateFileOf(const test::TempDir& dir) const {
    // The name is derived from the canonical path, so a temporary directory reached through a link
    // still leads to the file the browser writes.
    return folder() + "/" + lastMapFileName(std::filesystem::canonical(dir.path()).string());
  }

  test::TempDir home;
  test::TempDir game;
  test::TempDir other;

 private:
  std::optional<std::string> saved_;
};

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The list stays fixed while the cases change the files. KEEP.MAP is there for the cases that
// rename castle.map, and CASTLE.MAP stays listed even after its file is removed.
const std::vector<std::string> kShown = {"CASTLE.MAP", "DUNGEO~1.MAP", "KEEP.MAP", "LEV1.MAP", "TOWER.MAP"};

struct StateCase {
  const char* label;
  std::function<void(LastMapPlayed&)> happen;  // games and what befell their maps since
  Found found;
  std::string dosName;
};

// GoogleTest finds this by the argument's namespace and uses it to show a case by its label;
// otherwise it would print the raw bytes of the struct.
void PrintTo(const StateCase& c, std::ostream* out) { *out << c.label; }

// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class StateFile : public LastMapPlayed, public ::testing::WithParamInterface<StateCase> {};

TEST_P(StateFile, ALaterRunFindsWhatWasPlayed) {
  GetParam().happen(*this);
  const LastMap last = later(game, kShown);
  EXPECT_EQ(last.found, GetParam().found);
  EXPECT_EQ(last.dosName, GetParam().dosName);
}

void plant(const std::string& path, const std::string& bytes, mode_t mode) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The umask could leave a new folder open to group writes, which alone might get the record
  // refused. With the folder at 0700, the planted bytes and mode decide the result.
  std::filesystem::permissions(std::filesystem::path(path).parent_path(), std::filesystem::perms::owner_all);
  FILE* file = std::fopen(path.c_str(), "w");
  std::fputs(bytes.c_str(), file);
  std::fclose(file);
  // Set explicitly, since the umask takes bits away from the mode a new file gets.
  chmod(path.c_str(), mode);
}

// The cases separate three outcomes: none when there is no record that can be used, gone when the
// record is good but its map cannot be found, and here with the DOS name the map has now.
INSTANTIATE_TEST_SUITE_P(
    Cases, StateFile,
    ::testing::Values(StateCase{"NoGameYet", [](LastMapPlayed&) {}, Found::none, ""},
                      StateCase{"FirstGame", [](LastMapPlayed& m) { m.play(m.game, "CASTLE.MAP"); },
                                Found::here, "CASTLE.MAP"},
                      StateCase{"ASecondGameReplacesIt",
                                [](LastMapPlayed& m) {
                                  m.play(m.game, "CASTLE.MAP");
                                  m.play(m.game, "TOWER.MAP");
                                },
                                Found::here, "TOWER.MAP"},
                      StateCase{"AGameElsewhereLeavesIt",
                                [](LastMapPlayed& m) {
                                  m.play(m.game, "CASTLE.MAP");
                                  m.play(m.other, "TOWER.MAP");
                                },
                                Found::here, "CASTLE.MAP"},
                      StateCase{"TwoBrowsersOfTwoDirectories",
                                [](LastMapPlayed& m) {
                                  // Both runs stay open and take turns writing. The second still
                                  // finds TOWER.MAP after the first has written twice, which holds
                                  // only if the directories do not share one record.
                                  BrowserRunOver here(m.game);
                                  BrowserRunOver there(m.other);
                                  rememberLastMap(here.dos, "CASTLE.MAP");
                                  rememberLastMap(there.dos, "TOWER.MAP");
                                  rememberLastMap(here.dos, "DUNGEO~1.MAP");
                                  EXPECT_EQ(lastMapPlayed(there.dos, kShown).dosName, "TOWER.MAP");
                                },
                                Found::here, "DUNGEO~1.MAP"},
                      StateCase{"AnAliasedMap", [](LastMapPlayed& m) { m.play(m.game, "DUNGEO~1.MAP"); },
                                Found::here, "DUNGEO~1.MAP"},
                      StateCase{"RenamedSince",
                                [](LastMapPlayed& m) {
                                  m.play(m.game, "CASTLE.MAP");
                                  // A rename keeps the file's inode and contents, so the map can
                                  // be recognised under its new name.
                                  std::filesystem::rename(m.game.file("castle.map"), m.game.file("keep.map"));
                                },
                                Found::here, "KEEP.MAP"},
                      StateCase{"RenamedAndAnotherTookItsName",
                                [](LastMapPlayed& m) {
                                  m.play(m.game, "CASTLE.MAP");
                                  std::filesystem::rename(m.game.file("castle.map"), m.game.file("keep.map"));
                                  // Now the recorded name and the recorded file point to different
                                  // maps. The name wins: CASTLE.MAP is found although its contents
                                  // are new and the old map lives on as keep.map.
                                  m.game.create("castle.map", "a new castle");
                                },
                                Found::here, "CASTLE.MAP"},
                      StateCase{"RenamedAndChanged",
                                [](LastMapPlayed& m) {
                                  m.play(m.game, "CASTLE.MAP");
                                  std::filesystem::rename(m.game.file("castle.map"), m.game.file("keep.map"));
                                  // Neither trace is left: the old name is missing, and keep.map
                                  // now has 18 bytes where the record says 10.
                                  m.game.create("keep.map", "the castle, edited");
                                },
                                Found::gone, ""},
                      StateCase{"Gone",
                                [](LastMapPlayed& m) {
                                  m.play(m.game, "CASTLE.MAP");
                                  std::filesystem::remove(m.game.file("castle.map"));
                                },
                                Found::gone, ""},
                      StateCase{"AFolderThatCannotBeWritten",
                                [](LastMapPlayed& m) {
                                  // A plain file stands where the state home should be, so no
                                  // folder can be made under it. The game must still end normally:
                                  // an exception from play would fail the test.
                                  m.home.create("not-a-folder");
                                  m.useStateHome(m.home.file("not-a-folder"));
                                  m.play(m.game, "CASTLE.MAP");
                                },
                                Found::none, ""},
                      StateCase{"CorruptFile",
                                [](LastMapPlayed& m) {
                                  m.play(m.game, "CASTLE.MAP");
                                  const std::string path = m.stateFileOf(m.game);
                                  std::string bytes = readWhole(path);
                                  // The offset skips the line feed, the M and the blank, so the x
                                  // lands in front of the first number, turning 2049 into x2049,
                                  // for example.
                                  bytes.insert(bytes.find("\nM ") + 3, "x");
                                  plant(path, bytes, 0600);
                                },
                                Found::none, ""},
                      StateCase{"CorruptFileWrittenAnewByTheNextGame",
                                [](LastMapPlayed& m) {
                                  // The planted file breaks off after its directory line, so it
                                  // holds no map. Remembering a game must replace such a file
                                  // rather than depend on reading it.
                                  plant(m.stateFileOf(m.game), "mapbrowser last map 1\nD 4 /tmp\n", 0600);
                                  m.play(m.game, "TOWER.MAP");
                                },
                                Found::here, "TOWER.MAP"},
                      StateCase{"AnotherDirectorysRecordUnderItsName",
                                [](LastMapPlayed& m) {
                                  m.play(m.other, "CASTLE.MAP");
                                  // The copy is a well-formed record under the right file name,
                                  // and this directory has a castle.map too, but the record still
                                  // names the other directory.
                                  std::filesystem::copy_file(m.stateFileOf(m.other), m.stateFileOf(m.game));
                                },
                                Found::none, ""},
                      StateCase{"AFileOthersMayWrite",
                                [](LastMapPlayed& m) {
                                  m.play(m.game, "CASTLE.MAP");
                                  chmod(m.stateFileOf(m.game).c_str(), 0666);
                                },
                                Found::none, ""},
                      StateCase{"AFolderOthersMayWrite",
                                [](LastMapPlayed& m) {
                                  m.play(m.game, "CASTLE.MAP");
                                  // Whoever can write in a folder can replace the files in it
                                  // whatever their own modes are, so the folder's mode counts as
                                  // well as the file's.
                                  chmod(m.folder().c_str(), 0777);
                                },
                                Found::none, ""},
                      StateCase{"ALinkInPlaceOfTheFile",
                                [](LastMapPlayed& m) {
                                  m.play(m.other, "CASTLE.MAP");
                                  const std::string path = m.stateFileOf(m.game);
                                  std::filesystem::create_symlink(m.stateFileOf(m.other), path);
                                },
                                Found::none, ""}));

TEST_F(LastMapPlayed, TheFileIsThePlayersAloneAndHoldsTheRecord) {
  play(game, "DUNGEO~1.MAP");
  struct stat info {};
  ASSERT_EQ(stat(folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  const std::string path = stateFileOf(game);
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  // The new file it was written under is gone: one file a directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), 1);

  const std::optional<LastMapRecord> record = parseLastMapFile(readWhole(path));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->directory, std::filesystem::canonical(game.path()).string());
  // The game was given the alias DUNGEO~1.MAP, but the record keeps the long host name.
  EXPECT_EQ(record->hostName, "dungeon level 1.map");
  struct stat map {};
  ASSERT_EQ(stat(game.file("dungeon level 1.map").c_str(), &map), 0);
  // Device and inode together identify a file on the host, which is what lets a renamed map be
  // found again.
  EXPECT_EQ(record->identity, (FileIdentity{map.st_dev, map.st_ino}));
  EXPECT_EQ(record->sizeBytes, 11u);
  // The value itself is left open; the check only shows that one was filled in.
  EXPECT_NE(record->fingerprint, 0u);
}

TEST_F(LastMapPlayed, WritesNothingInTheGameDirectory) {
  const auto before = game.contents();
  // With the state home set to the game directory, the state folder would land among the maps.
  // Nothing may be written there, so the later run finds no game.
  useStateHome(game.path());
  play(game, "CASTLE.MAP");
  EXPECT_EQ(game.contents(), before);
  EXPECT_EQ(later(game, kShown).found, Found::none);
}

TEST_F(LastMapPlayed, AFileOfAnotherUserIsNotTrusted) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  play(game, "CASTLE.MAP");
  // Root can read the file whoever owns it, so a failed read cannot explain the result; the
  // changed owner must.
  ASSERT_EQ(chown(stateFileOf(game).c_str(), 12345, 12345), 0);
  EXPECT_EQ(later(game, kShown).found, Found::none);
}

TEST(LastMapFile, ReadsBackExactlyWhatIsWritten) {
  // Both names contain a line feed. The byte counts written before them, 22 and 8, tell the reader
  // where a name ends, so a line feed inside one does not end it.
  const LastMapRecord record{"/home/p/games/maps\nnew", "a b\n.map", FileIdentity{2049, 77}, 4096, 123};
  const std::string bytes = lastMapFileBytes(record);
  EXPECT_EQ(bytes, "mapbrowser last map 1\nD 22 /home/p/games/maps\nnew\nM 2049 77 4096 123 8 a b\n.map\n");
  EXPECT_EQ(parseLastMapFile(bytes), record);
  // Anything but those bytes is no record.
  const std::string notRecords[] = {
      "",
      bytes.substr(0, bytes.size() - 1),
      bytes + "\n",
      "mapbrowser last map 2\nD 22 /home/p/games/maps\nnew\nM 2049 77 4096 123 8 a b\n.map\n",
      "mapbrowser last map 1\nD 22 /home/p/games/maps\nnew\nM 02049 77 4096 123 8 a b\n.map\n",
      "mapbrowser last map 1\nD 4 maps\nM 2049 77 4096 123 5 x.map\n",
      "mapbrowser last map 1\nD 5 /maps\nM 2049 77 4096 123 9 ../x.map\n",
      "mapbrowser last map 1\nD 5 /maps\nM 2049 77 4096 18446744073709551616 5 x.map\n",
  };
  // Among the refused texts are a last line without its line feed, an extra one after it, another
  // number in the heading, a leading zero in 02049, a directory that does not start at the root,
  // and 18446744073709551616, which is one more than 64 bits can hold.
  for (const std::string& notRecord : notRecords)
    EXPECT_EQ(parseLastMapFile(notRecord), std::nullopt) << notRecord;
}

}  // namespace
}  // namespace mb
