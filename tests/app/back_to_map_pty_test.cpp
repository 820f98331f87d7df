// Where the player left off, on a real terminal: L and --last back to the
// map last played, --select on a map by name, --order's pages; and a plain
// start that stays as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "support/pty_session.h"
#include "support/temp_dir.h"

namespace mb::test {
namespace {

const TermColour kBarRed = TermColour::indexedColour(1);

bool barAt(const PtySession& s, int row, int column) {
  for (int c = column; c < column + 16; ++c) {
    if (s.cell(row, c).background != kBarRed) return false;
  }
  return true;
}

// Row 24 from column 32, where the notes and the order show.
std::string noteOf(const PtySession& s) {
  std::string note = s.rowText(24).substr(31);
  while (!note.empty() && note.back() == ' ') note.pop_back();
  return note;
}

// A game directory and the player's state folder beside it; PS ends at
// once, as a game the player quits.
class Game {
 public:
  Game() {
    dir.create("PS", "#!/bin/sh\nexit 0\n");
    chmod(dir.file("PS").c_str(), 0755);
  }
  // LEV1.MAP then M0001.MAP to M0211.MAP: pages of 105, 105 and 2.
  void createMaps() const {
    dir.create("LEV1.MAP", "first level");
    for (int i = 1; i <= 211; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "M%04d.MAP", i);
      dir.create(name, name);
    }
  }
  PtySession start(std::vector<std::string> arguments = {}) const {
    PtyOptions options;
    options.workingDirectory = dir.path();
    options.unsetEnvironment = {"COLORTERM"};
    options.setEnvironment = {{"XDG_STATE_HOME", state.path()}, {"PATH", dir.file("no-such-folder")}};
    arguments.insert(arguments.begin(), MB_PROGRAM);
    return PtySession(arguments, options);
  }
  TempDir dir;
  TempDir state;
};

void quit(PtySession& s) {
  s.send(keys::kEsc);
  EXPECT_TRUE(exitedWith(s.waitExit(), 0)) << s.dump();
}

// The record is made once the page is back; a hang-up during the game,
// which ends the run before the page comes back, still leaves it.
TEST(BackToMap, AHangUpDuringTheGameStillRecordsTheMap) {
  Game game;
  game.createMaps();
  game.dir.create("PS", "#!/bin/sh\n: > started\nsleep 1\nexit 0\n");
  chmod(game.dir.file("PS").c_str(), 0755);
  {
    PtySession s = game.start();
    ASSERT_TRUE(s.waitFor([&] { return s.contains("Maps found: 212 ") && barAt(s, 2, 1); })) << s.dump();
    s.send(keys::kRight);
    ASSERT_TRUE(s.waitFor([&] { return barAt(s, 2, 17); })) << s.dump();
    s.send("P");
    ASSERT_TRUE(s.waitFor([&] { return game.dir.exists("started"); })) << s.dump();
    s.signal(SIGHUP);
    ASSERT_TRUE(s.waitExit().has_value()) << s.dump();
  }
  PtySession s = game.start({"--last"});
  ASSERT_TRUE(s.waitFor([&] { return s.contains("Maps found: 212 ") && barAt(s, 2, 17); })) << s.dump();
  quit(s);
}

TEST(BackToMap, LAndLastGoBackToTheMapPlayedAcrossPages) {
  Game game;
  game.createMaps();
  PtySession s = game.start();
  ASSERT_TRUE(s.waitFor([&] { return s.contains("Maps found: 212 ") && barAt(s, 2, 1); })) << s.dump();
  const std::string firstPage = s.screenText();

  // Nothing played yet: row 24 says so until the next key.
  s.send("L");
  ASSERT_TRUE(s.waitFor([&] { return noteOf(s) == "No map has been played here yet"; })) << s.dump();
  EXPECT_TRUE(s.rowText(24).starts_with("  Press [F1] for Help")) << s.dump();
  s.send(keys::kRight);
  ASSERT_TRUE(s.waitFor([&] { return barAt(s, 2, 17) && noteOf(s).empty(); })) << s.dump();

  // Page 2, third row, first slot: the 116th name, M0115.MAP.
  s.send(keys::kPgDn);
  s.send(keys::kDown);
  s.send(keys::kDown);
  s.send(keys::kLeft);
  ASSERT_TRUE(s.waitFor([&] { return s.contains("Page: 2 / 3") && barAt(s, 4, 1); })) << s.dump();
  ASSERT_TRUE(s.rowText(4).starts_with("M0115.MAP ")) << s.dump();
  s.send("P");
  ASSERT_TRUE(s.waitFor([&] { return game.state.exists("mapbrowser"); })) << s.dump();
  s.send(keys::kPgDn);
  ASSERT_TRUE(s.waitFor([&] { return s.contains("Page: 3 / 3"); })) << s.dump();
  s.send("l");
  ASSERT_TRUE(s.waitFor([&] { return s.contains("Page: 2 / 3") && barAt(s, 4, 1); })) << s.dump();
  quit(s);

  // A later start goes there with --last; a plain one is as it always was.
  PtySession last = game.start({"--last"});
  ASSERT_TRUE(last.waitFor([&] { return last.contains("Page: 2 / 3") && barAt(last, 4, 1); })) << last.dump();
  EXPECT_EQ(noteOf(last), "");
  quit(last);
  PtySession plain = game.start();
  ASSERT_TRUE(plain.waitFor([&] { return plain.contains("Maps found: 212 ") && barAt(plain, 2, 1); }))
      << plain.dump();
  EXPECT_EQ(plain.screenText(), firstPage);
  quit(plain);

  // The map gone: --last starts as a plain start, and says why.
  std::filesystem::remove(game.dir.file("M0115.MAP"));
  PtySession gone = game.start({"--last"});
  ASSERT_TRUE(gone.waitFor([&] { return noteOf(gone) == "The map last played here is gone"; }))
      << gone.dump();
  EXPECT_TRUE(gone.contains("Page: 1 / 3") && barAt(gone, 2, 1)) << gone.dump();
  quit(gone);
}

struct SelectCase {
  const char* name;
  int row, column;  // of the bar on page 1
  std::string note;
};

TEST(BackToMap, SelectStartsOnTheMapByEitherName) {
  Game game;
  game.dir.create("castle.map", "the castle");
  game.dir.create("dungeon level 1.map", "the dungeon");
  game.dir.create("tower.map", "the tower");
  // CASTLE.MAP, DUNGEO~1.MAP, TOWER.MAP
  const SelectCase cases[] = {
      {"TOWER.MAP", 2, 33, ""},
      {"Tower.Map", 2, 33, ""},
      {"dungeon level 1.MAP", 2, 17, ""},
      {"DUNGEO~1.map", 2, 17, ""},
      {"dungeon level", 2, 1, "No map is named dungeon level"},
  };
  for (const SelectCase& c : cases) {
    PtySession s = game.start({"--select", c.name});
    ASSERT_TRUE(s.waitFor([&] { return s.contains("Maps found: 3 ") && barAt(s, c.row, c.column); }))
        << c.name << s.dump();
    ASSERT_TRUE(s.waitFor([&] { return noteOf(s) == c.note || noteOf(s) == "dungeon level 1.map"; }))
        << c.name << s.dump();
    if (!c.note.empty()) {
      EXPECT_EQ(noteOf(s), c.note) << s.dump();
    }
    quit(s);
  }
}

void setTimes(const TempDir& dir, const std::string& name, std::time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.file(name).c_str(), times, 0), 0);
}

struct OrderCase {
  std::vector<std::string> arguments;
  std::string row2;  // the first names on the page
  std::string note;  // row 24 from column 32, the bar on the first slot
};

TEST(BackToMap, EachOrderWithItsTiesAndTheListingInDosOrder) {
  Game game;
  // Sizes and times: A 9 bytes at 10 s, B and C 5 bytes at 20 s, D 1 byte
  // at 30 s.
  const struct {
    const char* name;
    std::string bytes;
    std::time_t time;
  } maps[] = {{"c.map", "ccccc", 20}, {"a.map", "aaaaaaaaa", 10}, {"d.map", "d", 30}, {"b.map", "bbbbb", 20}};
  for (const auto& map : maps) {
    game.dir.create(map.name, map.bytes);
    setTimes(game.dir, map.name, 1'000'000 + map.time);
  }
  auto row = [](std::vector<std::string> names) {
    std::string text;
    for (const std::string& name : names) text += name + std::string(16 - name.size(), ' ');
    return text;
  };
  const OrderCase cases[] = {
      {{}, row({"A.MAP", "B.MAP", "C.MAP", "D.MAP"}), ""},
      {{"--order", "name"}, row({"A.MAP", "B.MAP", "C.MAP", "D.MAP"}), ""},
      {{"--order", "newest"}, row({"D.MAP", "B.MAP", "C.MAP", "A.MAP"}), "Order: newest first"},
      {{"--order=largest"}, row({"A.MAP", "B.MAP", "C.MAP", "D.MAP"}), "Order: largest first"},
  };
  for (const OrderCase& c : cases) {
    PtySession s = game.start(c.arguments);
    ASSERT_TRUE(s.waitFor([&] { return s.contains("Maps found: 4 ") && barAt(s, 2, 1); })) << s.dump();
    EXPECT_EQ(s.rowText(2), row({}) + c.row2 + std::string(16, ' ')) << s.dump();
    EXPECT_EQ(noteOf(s), c.note) << s.dump();
    // The listing is the directory's, in the order of DOS names.
    EXPECT_EQ(game.dir.read("dirlist.vok"), "A.MAP\r\nB.MAP\r\nC.MAP\r\nD.MAP\r\n");
    quit(s);
  }
}

TEST(BackToMap, TheOrderGivesWayToARealNameAndLFollowsIt) {
  Game game;
  game.dir.create("small.map", "s");
  game.dir.create("my big map.map", "a big map");
  game.dir.create("middle.map", "middle");
  PtySession s = game.start({"--order", "largest"});
  // MY BIG~1.MAP, MIDDLE.MAP, SMALL.MAP: the bar on the first, an alias.
  ASSERT_TRUE(s.waitFor([&] { return s.contains("Maps found: 3 ") && noteOf(s) == "my big map.map"; }))
      << s.dump();
  s.send(keys::kRight);
  ASSERT_TRUE(s.waitFor([&] { return barAt(s, 2, 17) && noteOf(s) == "Order: largest first"; })) << s.dump();
  EXPECT_TRUE(s.rowText(2).substr(16).starts_with("MIDDLE.MAP")) << s.dump();
  s.send(keys::kRight);
  s.send("P");
  ASSERT_TRUE(s.waitFor([&] { return game.state.exists("mapbrowser"); })) << s.dump();
  quit(s);
  PtySession last = game.start({"--order", "largest", "--last"});
  ASSERT_TRUE(last.waitFor([&] { return barAt(last, 2, 33) && noteOf(last) == "Order: largest first"; }))
      << last.dump();
  EXPECT_TRUE(last.rowText(2).substr(32).starts_with("SMALL.MAP")) << last.dump();
  quit(last);
}

}  // namespace
}  // namespace mb::test
