#include "dos/names.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

namespace mb {
namespace {

std::map<std::string, std::string> assigned(std::vector<std::string> hosts,
                                            std::vector<std::string> taken = {}) {
  std::map<std::string, std::string> out;
  for (const NameAssignment& a : assignDosNames(std::move(hosts), taken)) out[a.hostName] = a.dosName;
  return out;
}

TEST(DosNames, HostNamesGetTheirDosNames) {
  const std::string longName(255, 'x');
  const std::map<std::string, std::string> expected = {
      {"castle.map", "CASTLE.MAP"},
      {"LEV1.map", "LEV1.MAP"},
      {"PS", "PS"},
      {"a$b(c)~d.{_}", "A$B(C)~D.{_}"},
      {"Dungeon Level One.map", "DUNGEO~1.MAP"},
      {"my map.map", "MYMAP~1.MAP"},
      {"dungeon_level_one.map", "DUNGEO~2.MAP"},
      {"two.dots.map", "TWODOT~1.MAP"},
      {"notes.mapx", "NOTES~1.MAP"},
      {"a+b,c;d=e[f].map", "A_B_C_~1.MAP"},
      {"caf\xc3\xa9.map", "CAF__~1.MAP"},
      {"new\nline.map", "NEW_LI~1.MAP"},
      {"$(touch pwned).map", "$(TOUC~1.MAP"},
      {"noext.", "NOEXT~1"},
      {longName, "XXXXXX~1"},
      {"abcdef~1.map", "ABCDEF~1.MAP"},
      {"abcdefgh.txt.map", "ABCDEF~2.MAP"},
  };
  std::vector<std::string> hosts;
  for (const auto& [host, dos] : expected) hosts.push_back(host);
  EXPECT_EQ(assigned(hosts), expected);
}

TEST(DosNames, CaseCollisionsAndNumbersPastNine) {
  EXPECT_EQ(assigned({"castle.map", "CASTLE.MAP", "Castle.Map"}),
            (std::map<std::string, std::string>{
                {"CASTLE.MAP", "CASTLE.MAP"}, {"Castle.Map", "CASTLE~1.MAP"}, {"castle.map", "CASTLE~2.MAP"}}));

  std::vector<std::string> hosts;
  for (int i = 0; i < 12; ++i) hosts.push_back("longname" + std::string(1, static_cast<char>('a' + i)) + ".map");
  const auto names = assigned(hosts);
  EXPECT_EQ(names.at("longnamea.map"), "LONGNA~1.MAP");
  EXPECT_EQ(names.at("longnamei.map"), "LONGNA~9.MAP");
  EXPECT_EQ(names.at("longnamej.map"), "LONGN~10.MAP");
  EXPECT_EQ(names.at("longnamel.map"), "LONGN~12.MAP");
}

TEST(DosNames, TakenNamesAreAvoidedAndOrderIsStable) {
  EXPECT_EQ(assigned({"dungeon_level.map"}, {"DUNGEO~1.MAP"}).at("dungeon_level.map"), "DUNGEO~2.MAP");
  EXPECT_EQ(assigned({"castle.map"}, {"CASTLE.MAP"}).at("castle.map"), "CASTLE~1.MAP");
  // Reserved names keep aliases off, never a valid name.
  const auto withReserved = assignDosNames({"castle.map", "dungeon_level.map"}, {},
                                           {"CASTLE.MAP", "DUNGEO~1.MAP"});
  EXPECT_EQ(withReserved[0].dosName, "CASTLE.MAP");
  EXPECT_EQ(withReserved[1].dosName, "DUNGEO~2.MAP");
  // The same names in any order give the same aliases.
  EXPECT_EQ(assigned({"b long.map", "a long.map"}), assigned({"a long.map", "b long.map"}));
}

// Whatever bytes host names hold, every file gets a distinct, valid DOS
// name that a command can give back and find again.
TEST(DosNames, RandomHostNamesGetDistinctValidNames) {
  std::mt19937 random(12345);
  const std::string alphabet = "aAzZ09 .~_+,;=[]\"'`$()\t\n\x7f\xc3\xa9";
  std::set<std::string> hosts;
  while (hosts.size() < 3000) {
    std::string name;
    const std::size_t length = 1 + random() % 20;
    for (std::size_t i = 0; i < length; ++i) name += alphabet[random() % alphabet.size()];
    if (name[0] != '.') hosts.insert(name);
  }
  std::set<std::string> seen;
  for (const NameAssignment& a : assignDosNames({hosts.begin(), hosts.end()}, {})) {
    EXPECT_TRUE(isValidDosName(a.dosName)) << a.hostName << " -> " << a.dosName;
    EXPECT_EQ(upperAscii(a.dosName), a.dosName);
    EXPECT_TRUE(seen.insert(a.dosName).second) << a.dosName;
    const NormalisedName given = normaliseDosName(a.dosName, false);
    EXPECT_EQ(given.kind, NameKind::Good) << a.dosName;
    EXPECT_EQ(given.name, a.dosName);
  }
  EXPECT_EQ(seen.size(), hosts.size());
}

TEST(DosNames, AliasShortensBaseForLongNumbers) {
  EXPECT_EQ(aliasFor("dungeon.map", 1), "DUNGEO~1.MAP");
  EXPECT_EQ(aliasFor("dungeon.map", 10), "DUNGE~10.MAP");
  EXPECT_EQ(aliasFor("dungeon.map", 100), "DUNG~100.MAP");
  EXPECT_EQ(aliasFor("   .map", 1), "~1.MAP");
}

TEST(DosNames, NormalisingGivenNames) {
  struct Case {
    std::string given;
    bool wildcards;
    NameKind kind;
    std::string name;
  };
  const Case cases[] = {
      {"mymap.map   ", false, NameKind::Good, "MYMAP.MAP"},
      {"LEV1.vok", false, NameKind::Good, "LEV1.VOK"},
      {"dungeonlevel.mapx", false, NameKind::Good, "DUNGEONL.MAP"},
      {"my map.map", false, NameKind::Good, "MY MAP.MAP"},
      {"foo.", false, NameKind::Good, "FOO"},
      {"*.map", true, NameKind::Good, "*.MAP"},
      {"*.", true, NameKind::Good, "*."},
      {"*.map", false, NameKind::Bad, ""},
      {"a?.map", false, NameKind::Bad, ""},
      {"", false, NameKind::Bad, ""},
      {"   ", false, NameKind::Bad, ""},
      {".map", false, NameKind::Bad, ""},
      {"a\tb", false, NameKind::Bad, ""},
  };
  for (const Case& c : cases) {
    const NormalisedName n = normaliseDosName(c.given, c.wildcards);
    EXPECT_EQ(n.kind, c.kind) << c.given;
    if (c.kind == NameKind::Good) {
      EXPECT_EQ(n.name, c.name) << c.given;
    }
  }
  for (char bad : std::string("\"+,:;<=>[]|/\\\x01")) {
    EXPECT_EQ(normaliseDosName(std::string("a") + bad + "b.map", true).kind, NameKind::Bad) << bad;
  }
}

TEST(DosNames, Patterns) {
  struct Case {
    std::string pattern;
    std::string dosName;
    std::string hostExtension;
    bool matches;
  };
  const Case cases[] = {
      {"*.MAP", "CASTLE.MAP", "MAP", true},
      {"*.MAP", "NOTES~1.MAP", "MAPX", false},
      {"*.MAP", "README", "", false},
      {"*.MA*", "NOTES~1.MAP", "MAPX", true},
      {"*.*", "README", "", true},
      {"*", "CASTLE.MAP", "MAP", true},
      {"C?STLE.MAP", "CASTLE.MAP", "MAP", true},
      {"CAST????.MAP", "CASTLE.MAP", "MAP", true},
      {"CA*.MAP", "DUNGEO~1.MAP", "MAP", false},
      {"LEV?.MAP", "LEV10.MAP", "MAP", false},
      {"*.M?", "A.MAP", "MAP", false},
      {"*.M??", "A.M", "M", true},
      {"*.", "README", "", true},
      {"*.", "NOEXT~1", "", true},
      {"*.", "CASTLE.MAP", "MAP", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matchesPattern(c.pattern, c.dosName) && extensionMatches(c.pattern, c.hostExtension),
              c.matches)
        << c.pattern << " " << c.dosName;
  }
}

}  // namespace
}  // namespace mb
