// The DOS view kept up to date in place: after the interpreter's own
// commands, and after a program, it is what reading the directory afresh
// gives.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "console/failure.h"
#include "console/screen.h"
#include "console/text.h"
#include "dos/files.h"
#include "dos/interpreter.h"
#include "dos/programs.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace {
int directoryReads = 0;
}  // namespace

// Stands in for the C library's fdopendir in this test program, which the
// directory view reads the whole directory through: counts the reads.
extern "C" DIR* fdopendir(int fd) {
  using Fdopendir = DIR* (*)(int);
  static const Fdopendir real = reinterpret_cast<Fdopendir>(dlsym(RTLD_NEXT, "fdopendir"));
  ++directoryReads;
  return real(fd);
}

namespace mb {
namespace {

using Listing = std::vector<std::pair<std::string, std::string>>;  // DOS name, host name

Listing listingOf(DosFiles& files) {
  Listing listing;
  files.forEachFile([&](std::string_view dos, std::string_view host, bool) {
    listing.emplace_back(std::string(dos), std::string(host));
  });
  return listing;
}

class ViewTest : public ::testing::Test {
 protected:
  void run(const std::string& line) { interpreter.runCommand(line); }
  Listing freshRead() {
    DosFiles fresh(dir.path());
    return listingOf(fresh);
  }

  // The fake game as PS; runs the line with the game doing act.
  void installGame() {
    std::filesystem::copy_file(FAKE_GAME_PATH, dir.file("PS"));
    chmod(dir.file("PS").c_str(), 0755);
  }
  void runWithGame(const std::string& line, const char* act) {
    setenv("MB_FAKE_GAME_RECORD", outside.file("record").c_str(), 1);
    setenv("MB_FAKE_GAME_ACT", act, 1);
    run(line);
    unsetenv("MB_FAKE_GAME_ACT");
    unsetenv("MB_FAKE_GAME_RECORD");
  }

  test::TempDir dir;
  test::TempDir outside;
  test::ScriptedHost host;
  Screen screen{host};
  DosFiles files{dir.path()};
  Programs programs{screen, files};
  Interpreter interpreter{screen, files, programs};
};

struct Sequence {
  const char* name;
  std::vector<std::string> commands;
  Listing expected;
};

class OwnCommands : public ViewTest, public ::testing::WithParamInterface<Sequence> {};

TEST_P(OwnCommands, LeaveTheViewAsAFreshReadSeesIt) {
  dir.create("dungeon level one.map", "one");
  dir.create("dungeon level two.map", "two");
  dir.create("lev1.map", "first");
  dir.create("castle.map", "castle");
  // Read once before the commands, as the browser's first page does.
  EXPECT_EQ(listingOf(files).size(), 4u);

  for (const std::string& command : GetParam().commands) run(command);

  const Listing inPlace = listingOf(files);
  EXPECT_EQ(inPlace, GetParam().expected);
  EXPECT_EQ(inPlace, freshRead());
}

const Listing kUntouched = {{"CASTLE.MAP", "castle.map"},
                            {"DUNGEO~1.MAP", "dungeon level one.map"},
                            {"DUNGEO~2.MAP", "dungeon level two.map"},
                            {"LEV1.MAP", "lev1.map"}};

INSTANTIATE_TEST_SUITE_P(
    Sequences, OwnCommands,
    ::testing::Values(Sequence{"LaunchSwapAndBack",
                               {"REN LEV1.map LEV1.vok", "REN DUNGEO~2.MAP LEV1.map",
                                "REN LEV1.map DUNGEO~2.MAP", "REN LEV1.vok LEV1.map"},
                               kUntouched},
                      // The alias freed by the rename goes to the next new file of that DOS name.
                      Sequence{"RenameFreesAnAliasANewFileTakesIt",
                               {"REN DUNGEO~1.MAP one.map", "echo new>DUNGEO~1.MAP"},
                               {{"CASTLE.MAP", "castle.map"},
                                {"DUNGEO~1.MAP", "dungeon level one.map"},
                                {"DUNGEO~2.MAP", "dungeon level two.map"},
                                {"LEV1.MAP", "lev1.map"},
                                {"ONE.MAP", "one.map"}}},
                      Sequence{"DeleteThenRedirectUnderTheAlias",
                               {"DEL DUNGEO~1.MAP", "dir /b *.map>list.vok", "echo more>>list.vok",
                                "echo again>DUNGEO~1.MAP"},
                               {{"CASTLE.MAP", "castle.map"},
                                {"DUNGEO~1.MAP", "dungeon level one.map"},
                                {"DUNGEO~2.MAP", "dungeon level two.map"},
                                {"LEV1.MAP", "lev1.map"},
                                {"LIST.VOK", "list.vok"}}},
                      Sequence{"RenamesAndDeletesOfShortNames",
                               {"REN castle.map fort.map", "echo x>NEW.MAP", "REN NEW.MAP castle.map",
                                "DEL fort.map", "DEL LEV1.MAP", "echo y>lev1.map"},
                               {{"CASTLE.MAP", "castle.map"},
                                {"DUNGEO~1.MAP", "dungeon level one.map"},
                                {"DUNGEO~2.MAP", "dungeon level two.map"},
                                {"LEV1.MAP", "lev1.map"}}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// A program's changes show after it, even one made right after a rename
// of ours, within the same tick of the directory's clock.
TEST_F(ViewTest, FileTheGameCreatesShowsAfterTheGame) {
  dir.create("lev1.map", "first");
  dir.create("castle.map", "castle");
  installGame();
  dir.create("play.bat", "@REN castle.map fort.map\r\n@PS\r\n");
  EXPECT_EQ(listingOf(files).size(), 4u);

  runWithGame("play", "save");

  ASSERT_EQ(host.suspends, 1);
  const Listing expected = {{"DUNGEO~1.MAP", "dungeon level two.map"},
                            {"FORT.MAP", "fort.map"},
                            {"LEV1.MAP", "lev1.map"},
                            {"PLAY.BAT", "play.bat"},
                            {"PS", "PS"}};
  EXPECT_EQ(listingOf(files), expected);
  EXPECT_EQ(listingOf(files), freshRead());
}

// A game that writes a save, rewrites a map, deletes a file, renames one and
// makes a directory: what it did is merged from inotify's names, with no
// read of the whole directory, and the view is what a fresh read gives.
TEST_F(ViewTest, AGameThatChangesFilesCostsAMergeNotARead) {
  dir.create("castle.map", "castle");
  dir.create("dungeon level one.map", "one");
  dir.create("lev1.map", "first");
  dir.create("old.sav", "old save");
  installGame();
  EXPECT_EQ(listingOf(files).size(), 5u);
  const int readsBefore = directoryReads;

  runWithGame("PS", "keep-saves");

  ASSERT_EQ(host.suspends, 1);
  const Listing expected = {{"DUNGEO~1.MAP", "dungeon level one.map"},
                            {"FORT.MAP", "fort.map"},
                            {"LEV1.MAP", "lev1.map"},
                            {"NEW.SAV", "new.sav"},
                            {"PS", "PS"}};
  EXPECT_EQ(listingOf(files), expected);
  EXPECT_EQ(directoryReads, readsBefore) << "the whole directory was read again";
  EXPECT_THROW(files.readFile("SAVES"), Failure) << "the new directory is not a file";
  EXPECT_EQ(listingOf(files), freshRead());
}

// More changes than inotify's queue holds: the overflow is seen, and the
// whole directory is read again, so the map the game wrote after them shows.
TEST_F(ViewTest, AGameThatOverflowsTheQueueIsFollowedByAWholeRead) {
  dir.create("lev1.map", "first");
  installGame();
  EXPECT_EQ(listingOf(files).size(), 2u);
  const int readsBefore = directoryReads;

  runWithGame("PS", "flood");

  ASSERT_EQ(host.suspends, 1);
  const Listing expected = {{"FLOODED.MAP", "flooded.map"}, {"LEV1.MAP", "lev1.map"}, {"PS", "PS"}};
  EXPECT_EQ(listingOf(files), expected);
  EXPECT_GT(directoryReads, readsBefore) << "the overflow was taken for a few names";
  EXPECT_EQ(listingOf(files), freshRead());
}

// The merge after a game looks up the names inotify gave, not every entry
// (a whole read looks at them all): a directory of 3,000 files and a game
// that saved one file and removed one; the names are those a read gives.
TEST(DirectoryEntriesMerge, AMergeOfTwoNamesLooksUpTwoNamesNotTheDirectory) {
  auto readOf = [](const std::vector<std::string>& names) {
    HostEntries read;
    for (const std::string& name : names) read.addRegular(name);
    return read;
  };
  auto listing = [](const DirectoryEntries& entries) {
    Listing out;
    entries.forEach([&](std::string_view dos, std::string_view host, bool) { out.emplace_back(dos, host); });
    return out;
  };
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) {
    names.push_back(i % 3 == 0 ? "long map name " + std::to_string(i) + ".map"
                               : "M" + std::to_string(i) + ".MAP");
  }
  DirectoryEntries merged;
  merged.mergeRead(readOf(names));
  merged.mergeRead(readOf(names));
  EXPECT_GE(merged.lastMergeLookups(), names.size());

  merged.prepareNamedMerges();  // as the view does while the first page is read
  merged.mergeNamed(readOf({"SAVEGAME.DAT"}), {"long map name 3.map", "SAVEGAME.DAT"});
  EXPECT_LE(merged.lastMergeLookups(), 4u);

  // What reading the whole directory again gives, aliases kept as they were.
  DirectoryEntries read;
  read.mergeRead(readOf(names));
  std::erase(names, "long map name 3.map");
  names.push_back("SAVEGAME.DAT");
  read.mergeRead(readOf(names));
  EXPECT_EQ(listing(merged), listing(read));
  EXPECT_TRUE(merged == read);
}

// A second whole read that brings new names, few (put in place one by one)
// or many (merged in one pass), some sorting before every name held and
// some after: each is found by its DOS name, the table stays in DOS order,
// and it is what one read of them all gives.
TEST(DirectoryEntriesMerge, NewNamesOfASecondReadAreFoundWhereverTheySort) {
  auto readOf = [](const std::vector<std::string>& names) {
    HostEntries read;
    for (const std::string& name : names) read.addRegular(name);
    return read;
  };
  for (const int added : {1, 16, 17, 24}) {
    std::vector<std::string> names;
    for (int i = 0; i < 26; ++i) names.push_back("M" + std::to_string(100 + i) + ".MAP");
    DirectoryEntries entries;
    entries.mergeRead(readOf(names));
    for (int i = 0; i < added; ++i) {
      // Alternately before the first name held and after the last, and a long one among them.
      names.push_back(i == 5 ? "a long new name.map" : (i % 2 == 0 ? "A" : "Z") + std::to_string(i) + ".MAP");
    }
    entries.mergeRead(readOf(names));

    std::vector<std::string> order;
    entries.forEach([&](std::string_view dos, std::string_view, bool) { order.emplace_back(dos); });
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << added << " added";
    std::size_t found = 0;
    for (const std::string& dos : order) found += entries.hostOf(dos).has_value() ? 1 : 0;
    EXPECT_EQ(found, names.size()) << added << " added";
    DirectoryEntries once;
    once.mergeRead(readOf(names));
    EXPECT_TRUE(entries == once) << added << " added";
  }
}

// The interpreter's removals and additions, renames among them, kept in
// place: after each step the names are those of a plain map of the same
// steps, whatever the distance between a rename's two names.
TEST(DirectoryEntriesChanges, RemovalsAndAdditionsKeepTheNamesInOrder) {
  struct Step {
    char op;  // '-' removed, '+' added
    const char* dos;
    const char* host;
  };
  const std::vector<std::vector<Step>> cases = {
      {{'-', "A1.MAP", ""}, {'+', "Z9.VOK", "z9.vok"}},                 // far forward
      {{'-', "Z1.MAP", ""}, {'+', "A0.VOK", "a0.vok"}},                 // far back
      {{'-', "M5.MAP", ""}, {'+', "M5.MAP", "m5.map"}},                 // back under its own name
      {{'-', "M5.MAP", ""}, {'+', "M6.MAP", "other m6.map"}},           // onto a held name
      {{'-', "M5.MAP", ""}, {'-', "M5.MAP", ""}, {'-', "B2.MAP", ""}},  // removals in a row
      {{'-', "LEV1.MAP", ""},
       {'+', "LEV1.VOK", "LEV1.vok"},
       {'-', "LONGMA~1.MAP", ""},
       {'+', "LEV1.MAP", "long map one.map"},
       {'-', "LEV1.MAP", ""},
       {'+', "LONGMA~1.MAP", "long map one.map"},
       {'-', "LEV1.VOK", ""},
       {'+', "LEV1.MAP", "LEV1.map"}},  // a launch's swap and back
  };
  for (const std::vector<Step>& steps : cases) {
    HostEntries read;
    std::map<std::string, std::string> model;
    for (const char* base : {"A", "B", "M", "Z"}) {
      for (int i = 1; i <= 9; ++i) {
        const std::string host = std::string(base) + std::to_string(i) + ".map";
        read.addRegular(host);
        model[upperAscii(host)] = host;
      }
    }
    read.addRegular("LEV1.map");
    model["LEV1.MAP"] = "LEV1.map";
    read.addRegular("long map one.map");
    model["LONGMA~1.MAP"] = "long map one.map";
    DirectoryEntries entries;
    entries.mergeRead(std::move(read));
    for (const Step& step : steps) {
      if (step.op == '-') {
        entries.removed(step.dos);
        model.erase(step.dos);
      } else {
        entries.added(step.dos, step.host);
        model[step.dos] = step.host;
      }
      std::map<std::string, std::string> now;
      std::vector<std::string> order;
      entries.forEach([&](std::string_view dos, std::string_view host, bool aliased) {
        order.emplace_back(dos);
        now.emplace(dos, host);
        EXPECT_EQ(aliased, upperAscii(host) != dos) << dos;
      });
      EXPECT_EQ(now, model) << step.op << step.dos;
      EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
      EXPECT_EQ(entries.size(), model.size());
      EXPECT_EQ(entries.hostOf(step.dos).has_value(), step.op == '+') << step.dos;
    }
    // A merge after them starts from the same names.
    entries.mergeNamed(HostEntries{}, {"nothing.tmp"});
    std::map<std::string, std::string> merged;
    entries.forEach([&](std::string_view dos, std::string_view host, bool) { merged.emplace(dos, host); });
    EXPECT_EQ(merged, model);
  }
}

}  // namespace
}  // namespace mb
