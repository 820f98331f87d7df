/*
 * Checks how host file names are turned into 8.3 DOS names, and how names and patterns given by a
 * user are read. Most assignment tests pass a list of hosts through assignDosNames, directly or by
 * way of the assigned helper, and compare the result with exact names, so a change in numbering
 * order shows up as a failure. The later tests call the smaller steps on their own: building one
 * alias, normalising a given name, and matching a pattern against a DOS name together with the
 * host's own extension. The tests share no state and can run in any order.
 */
#include "dos/names.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "support/name_assignment.h"

namespace mb {
namespace {

using test::assignDosNames;
using test::NameAssignment;

// Keys the result by host name, so comparisons don't depend on the order in which assignments come
// back. Reserved names can't be passed through here; tests that need them call assignDosNames
// themselves.
std::map<std::string, std::string> assigned(std::vector<std::string> hosts,
                                            std::vector<std::string> taken = {}) {
  std::map<std::string, std::string> out;
  for (const NameAssignment& a : assignDosNames(std::move(hosts), taken)) out[a.hostName] = a.dosName;
  return out;
}

// Names that already fit 8.3 are only upper-cased; the rest get a stem of up to six characters, a
// tilde and a number. Making the stem drops spaces and all dots but the last, turns + , ; = and
// each non-ASCII or control byte into an underscore, and cuts the extension to three characters.
// So the two bytes of the accented letter in the caf name give CAF__~1.MAP.
TEST(DosNames, HostNamesGetTheirDosNames) {
  const std::string longName(255, 'x');
  // Some rows depend on each other. "Dungeon Level One.map" and "dungeon_level_one.map" share the
  // stem DUNGEO, and the capital D sorts first, so it gets ~1. "abcdefgh.txt.map" sorts before
  // "abcdef~1.map" but still gets ~2, because a name that is already valid keeps its place ahead
  // of any alias.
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
  // Comparing whole maps also catches a host that was left out or added, not just a wrong name.
  EXPECT_EQ(assigned(hosts), expected);
}

TEST(DosNames, CaseCollisionsAndNumbersPastNine) {
  // All three upper-case to CASTLE.MAP. Byte order decides who keeps it, not the order given:
  // "CASTLE.MAP" sorts first, then "Castle.Map", then "castle.map", which is why the first one
  // listed ends up with ~2.
  EXPECT_EQ(
      assigned({"castle.map", "CASTLE.MAP", "Castle.Map"}),
      (std::map<std::string, std::string>{
          {"CASTLE.MAP", "CASTLE.MAP"}, {"Castle.Map", "CASTLE~1.MAP"}, {"castle.map", "CASTLE~2.MAP"}}));

  // Twelve hosts, ending in a to l, share the stem LONGNA. The ninth, i, still fits as LONGNA~9;
  // for the tenth, j, the base loses a letter, because LONGNA~10 would be nine characters long.
  std::vector<std::string> hosts;
  for (int i = 0; i < 12; ++i)
    hosts.push_back("longname" + std::string(1, static_cast<char>('a' + i)) + ".map");
  const auto names = assigned(hosts);
  EXPECT_EQ(names.at("longnamea.map"), "LONGNA~1.MAP");
  EXPECT_EQ(names.at("longnamei.map"), "LONGNA~9.MAP");
  EXPECT_EQ(names.at("longnamej.map"), "LONGN~10.MAP");
  EXPECT_EQ(names.at("longnamel.map"), "LONGN~12.MAP");
}

TEST(DosNames, TakenNamesAreAvoidedAndOrderIsStable) {
  EXPECT_EQ(assigned({"dungeon_level.map"}, {"DUNGEO~1.MAP"}).at("dungeon_level.map"), "DUNGEO~2.MAP");
  // A taken name is barred even to a host whose own name is valid, so castle.map has to fall back
  // to an alias. Reserved names, below, are weaker.
  EXPECT_EQ(assigned({"castle.map"}, {"CASTLE.MAP"}).at("castle.map"), "CASTLE~1.MAP");
  // Reserved names keep aliases off, never a valid name.
  const auto withReserved =
      assignDosNames({"castle.map", "dungeon_level.map"}, {}, {"CASTLE.MAP", "DUNGEO~1.MAP"});
  // castle.map comes first both as given and in byte order, so these indexes hold under either
  // ordering.
  EXPECT_EQ(withReserved[0].dosName, "CASTLE.MAP");
  EXPECT_EQ(withReserved[1].dosName, "DUNGEO~2.MAP");
  // The same names in any order give the same aliases.
  EXPECT_EQ(assigned({"b long.map", "a long.map"}), assigned({"a long.map", "b long.map"}));
}

// Whatever bytes host names hold, every file gets a distinct, valid DOS
// name that a command can give back and find again.
TEST(DosNames, RandomHostNamesGetDistinctValidNames) {
  // The fixed seed gives the same names on each run, so a failure can be repeated.
  std::mt19937 random(12345);
  // Mixes characters DOS takes with ones it refuses, plus control bytes and two bytes above ASCII.
  // Bytes are drawn one by one, so those two can also turn up apart, as broken UTF-8. Slash is
  // left out because a host file name can't contain it.
  const std::string alphabet = "aAzZ09 .~_+,;=[]\"'`$()\t\n\x7f\xc3\xa9";
  std::set<std::string> hosts;
  // Counts distinct names: a repeated draw leaves the set as it was, and the loop goes on until
  // there are 3000.
  while (hosts.size() < 3000) {
    std::string name;
    const std::size_t length = 1 + random() % 20;
    for (std::size_t i = 0; i < length; ++i) name += alphabet[random() % alphabet.size()];
    // The length is at least 1, so the first character exists. Names starting with a dot are not
    // tried here.
    if (name[0] != '.') hosts.insert(name);
  }
  std::set<std::string> seen;
  for (const NameAssignment& a : assignDosNames({hosts.begin(), hosts.end()}, {})) {
    EXPECT_TRUE(isValidDosName(a.dosName)) << a.hostName << " -> " << a.dosName;
    EXPECT_EQ(upperAscii(a.dosName), a.dosName);
    EXPECT_TRUE(seen.insert(a.dosName).second) << a.dosName;
    // An assigned name must come through normalising unchanged, with wildcards off, or a user
    // typing the listed name would reach no file or another one.
    const std::optional<std::string> given = normaliseDosName(a.dosName, false);
    EXPECT_TRUE(given.has_value()) << a.dosName;
    EXPECT_EQ(given.value_or(""), a.dosName);
  }
  // With no duplicates reported above, equal sizes mean that each host got exactly one name.
  EXPECT_EQ(seen.size(), hosts.size());
}

// Families whose aliases shorten to the same prefix once the number grows
// (LEVEL0~9, then LEVEL~10 shared with LEVEL1... and the short LEVEL bases),
// beside valid names, taken and reserved ones: every name exactly as
// assigned so far, so that faster numbering changes no name.
TEST(DosNames, CollidingFamiliesKeepTheirAliases) {
  // Spaced names sort first and take LEVEL~1 to ~13, except ~4. In the LEVEL0 family,
  // "Level0~8.map" loses its own name to "LEVEL0~8.MAP" and takes ~1; level0003.map gets ~9, and
  // level0003.mapx, finding LEVEL~10 to ~13 used, gets LEVEL~14. The family runs on to LEVEL~99,
  // then LEVE~100, up to LEVE~133 for level0120.map. level1010.map, after LEVEL1~9, finds all of
  // these used and lands on LEVE~134.
  const std::map<std::string, std::string> expected = {
      {"level0001.map", "LEVEL0~2.MAP"},  {"level0002.map", "LEVEL0~4.MAP"},
      {"level0003.map", "LEVEL0~9.MAP"},  {"level0004.map", "LEVEL~16.MAP"},
      {"level0005.map", "LEVEL~17.MAP"},  {"level0006.map", "LEVEL~18.MAP"},
      {"level0007.map", "LEVEL~19.MAP"},  {"level0008.map", "LEVEL~20.MAP"},
      {"level0009.map", "LEVEL~21.MAP"},  {"level0010.map", "LEVEL~22.MAP"},
      {"level0011.map", "LEVEL~23.MAP"},  {"level0012.map", "LEVEL~24.MAP"},
      {"level0013.map", "LEVEL~25.MAP"},  {"level0014.map", "LEVEL~26.MAP"},
      {"level0015.map", "LEVEL~27.MAP"},  {"level0016.map", "LEVEL~28.MAP"},
      {"level0017.map", "LEVEL~29.MAP"},  {"level0018.map", "LEVEL~30.MAP"},
      {"level0019.map", "LEVEL~31.MAP"},  {"level0020.map", "LEVEL~32.MAP"},
      {"level0021.map", "LEVEL~33.MAP"},  {"level0022.map", "LEVEL~34.MAP"},
      {"level0023.map", "LEVEL~35.MAP"},  {"level0024.map", "LEVEL~36.MAP"},
      {"level0025.map", "LEVEL~37.MAP"},  {"level0026.map", "LEVEL~38.MAP"},
      {"level0027.map", "LEVEL~39.MAP"},  {"level0028.map", "LEVEL~40.MAP"},
      {"level0029.map", "LEVEL~41.MAP"},  {"level0030.map", "LEVEL~42.MAP"},
      {"level0031.map", "LEVEL~43.MAP"},  {"level0032.map", "LEVEL~44.MAP"},
      {"level0033.map", "LEVEL~45.MAP"},  {"level0034.map", "LEVEL~46.MAP"},
      {"level0035.map", "LEVEL~47.MAP"},  {"level0036.map", "LEVEL~48.MAP"},
      {"level0037.map", "LEVEL~49.MAP"},  {"level0038.map", "LEVEL~50.MAP"},
      {"level0039.map", "LEVEL~51.MAP"},  {"level0040.map", "LEVEL~52.MAP"},
      {"level0041.map", "LEVEL~53.MAP"},  {"level0042.map", "LEVEL~54.MAP"},
      {"level0043.map", "LEVEL~55.MAP"},  {"level0044.map", "LEVEL~56.MAP"},
      {"level0045.map", "LEVEL~57.MAP"},  {"level0046.map", "LEVEL~58.MAP"},
      {"level0047.map", "LEVEL~59.MAP"},  {"level0048.map", "LEVEL~60.MAP"},
      {"level0049.map", "LEVEL~61.MAP"},  {"level0050.map", "LEVEL~62.MAP"},
      {"level0051.map", "LEVEL~63.MAP"},  {"level0052.map", "LEVEL~64.MAP"},
      {"level0053.map", "LEVEL~65.MAP"},  {"level0054.map", "LEVEL~66.MAP"},
      {"level0055.map", "LEVEL~67.MAP"},  {"level0056.map", "LEVEL~68.MAP"},
      {"level0057.map", "LEVEL~69.MAP"},  {"level0058.map", "LEVEL~70.MAP"},
      {"level0059.map", "LEVEL~71.MAP"},  {"level0060.map", "LEVEL~72.MAP"},
      {"level0061.map", "LEVEL~73.MAP"},  {"level0062.map", "LEVEL~74.MAP"},
      {"level0063.map", "LEVEL~75.MAP"},  {"level0064.map", "LEVEL~76.MAP"},
      {"level0065.map", "LEVEL~77.MAP"},  {"level0066.map", "LEVEL~78.MAP"},
      {"level0067.map", "LEVEL~79.MAP"},  {"level0068.map", "LEVEL~80.MAP"},
      {"level0069.map", "LEVEL~81.MAP"},  {"level0070.map", "LEVEL~82.MAP"},
      {"level0071.map", "LEVEL~83.MAP"},  {"level0072.map", "LEVEL~84.MAP"},
      {"level0073.map", "LEVEL~85.MAP"},  {"level0074.map", "LEVEL~86.MAP"},
      {"level0075.map", "LEVEL~87.MAP"},  {"level0076.map", "LEVEL~88.MAP"},
      {"level0077.map", "LEVEL~89.MAP"},  {"level0078.map", "LEVEL~90.MAP"},
      {"level0079.map", "LEVEL~91.MAP"},  {"level0080.map", "LEVEL~92.MAP"},
      {"level0081.map", "LEVEL~93.MAP"},  {"level0082.map", "LEVEL~94.MAP"},
      {"level0083.map", "LEVEL~95.MAP"},  {"level0084.map", "LEVEL~96.MAP"},
      {"level0085.map", "LEVEL~97.MAP"},  {"level0086.map", "LEVEL~98.MAP"},
      {"level0087.map", "LEVEL~99.MAP"},  {"level0088.map", "LEVE~100.MAP"},
      {"level0089.map", "LEVE~102.MAP"},  {"level0090.map", "LEVE~103.MAP"},
      {"level0091.map", "LEVE~104.MAP"},  {"level0092.map", "LEVE~105.MAP"},
      {"level0093.map", "LEVE~106.MAP"},  {"level0094.map", "LEVE~107.MAP"},
      {"level0095.map", "LEVE~108.MAP"},  {"level0096.map", "LEVE~109.MAP"},
      {"level0097.map", "LEVE~110.MAP"},  {"level0098.map", "LEVE~111.MAP"},
      {"level0099.map", "LEVE~112.MAP"},  {"level0100.map", "LEVE~113.MAP"},
      {"level0101.map", "LEVE~114.MAP"},  {"level0102.map", "LEVE~115.MAP"},
      {"level0103.map", "LEVE~116.MAP"},  {"level0104.map", "LEVE~117.MAP"},
      {"level0105.map", "LEVE~118.MAP"},  {"level0106.map", "LEVE~119.MAP"},
      {"level0107.map", "LEVE~120.MAP"},  {"level0108.map", "LEVE~121.MAP"},
      {"level0109.map", "LEVE~122.MAP"},  {"level0110.map", "LEVE~123.MAP"},
      {"level0111.map", "LEVE~124.MAP"},  {"level0112.map", "LEVE~125.MAP"},
      {"level0113.map", "LEVE~126.MAP"},  {"level0114.map", "LEVE~127.MAP"},
      {"level0115.map", "LEVE~128.MAP"},  {"level0116.map", "LEVE~129.MAP"},
      {"level0117.map", "LEVE~130.MAP"},  {"level0118.map", "LEVE~131.MAP"},
      {"level0119.map", "LEVE~132.MAP"},  {"level0120.map", "LEVE~133.MAP"},
      {"level1001.map", "LEVEL1~1.MAP"},  {"level1002.map", "LEVEL1~2.MAP"},
      {"level1003.map", "LEVEL1~3.MAP"},  {"level1004.map", "LEVEL1~4.MAP"},
      {"level1005.map", "LEVEL1~5.MAP"},  {"level1006.map", "LEVEL1~6.MAP"},
      {"level1007.map", "LEVEL1~7.MAP"},  {"level1008.map", "LEVEL1~8.MAP"},
      {"level1009.map", "LEVEL1~9.MAP"},  {"level1010.map", "LEVE~134.MAP"},
      {"level1011.map", "LEVE~135.MAP"},  {"level1012.map", "LEVE~136.MAP"},
      {"level0001.mapx", "LEVEL0~3.MAP"}, {"level0002.mapx", "LEVEL0~6.MAP"},
      {"level0003.mapx", "LEVEL~14.MAP"}, {"level0001", "LEVEL0~1"},
      {"level0002", "LEVEL0~2"},          {"level0003", "LEVEL0~3"},
      {"l evel.map", "LEVEL~6.MAP"},      {"le vel.map", "LEVEL~9.MAP"},
      {"lev el.map", "LEVEL~11.MAP"},     {"leve l.map", "LEVEL~12.MAP"},
      {"level .map", "LEVEL~13.MAP"},     {"l e vel.map", "LEVEL~2.MAP"},
      {"l ev el.map", "LEVEL~3.MAP"},     {"l eve l.map", "LEVEL~5.MAP"},
      {"le v el.map", "LEVEL~7.MAP"},     {"le ve l.map", "LEVEL~8.MAP"},
      {"lev e l.map", "LEVEL~10.MAP"},    {"l e v el.map", "LEVEL~1.MAP"},
      {"level0~7.map", "LEVEL0~7.MAP"},   {"LEVEL0~8.MAP", "LEVEL0~8.MAP"},
      {"Level0~8.map", "LEVEL0~1.MAP"},
  };
  std::vector<std::string> hosts;
  for (const auto& [host, dos] : expected) hosts.push_back(host);
  std::map<std::string, std::string> got;
  // Each barred name leaves a gap in the numbers: LEVEL0~5 makes level0002.mapx take ~6, LEVEL~15
  // sends level0004.map to ~16, LEVEL~4 sends "l eve l.map" to ~5, and LEVE~101 sends
  // level0089.map to ~102.
  for (const NameAssignment& a :
       assignDosNames(hosts, {"LEVEL0~5.MAP", "LEVEL~15.MAP"}, {"LEVE~101.MAP", "LEVEL~4.MAP"})) {
    got[a.hostName] = a.dosName;
  }
  EXPECT_EQ(got, expected);
}

TEST(DosNames, AliasShortensBaseForLongNumbers) {
  // The base gets whatever the tilde and digits leave of eight characters: six for one digit, five
  // for two, four for three.
  EXPECT_EQ(aliasFor(aliasStem("dungeon.map"), 1), "DUNGEO~1.MAP");
  EXPECT_EQ(aliasFor(aliasStem("dungeon.map"), 10), "DUNGE~10.MAP");
  EXPECT_EQ(aliasFor(aliasStem("dungeon.map"), 100), "DUNG~100.MAP");
  // Dropping the spaces leaves an empty base, and the tilde and number then stand alone as a name.
  EXPECT_EQ(aliasFor(aliasStem("   .map"), 1), "~1.MAP");
  // The numbers end where a valid 8.3 alias does.
  EXPECT_EQ(aliasFor(aliasStem("dungeon.map"), 9'999'999), "~9999999.MAP");
  // The tilde and seven digits fill all eight characters, leaving none for the base. One more
  // digit can't fit, so the next number gives an empty string instead of a name.
  EXPECT_TRUE(isValidDosName(aliasFor(aliasStem("dungeon.map"), 9'999'999)));
  EXPECT_EQ(aliasFor(aliasStem("dungeon.map"), 10'000'000), "");
}

// A given name is cut to fit, not aliased: "dungeonlevel.mapx" becomes DUNGEONL.MAP with no
// number. Trailing spaces go but inner ones stay, so "my map.map" reads as MY MAP.MAP. The dot of
// "foo." is dropped, while "*." keeps its dot, because as a pattern it means names without an
// extension. A name with nothing before the dot is refused.
TEST(DosNames, NormalisingGivenNames) {
  struct Case {
    std::string given;
    // Whether * and ? are accepted; without it, a name containing either is refused.
    bool wildcards;
    bool good;  // a name DOS takes ("Bad file name" otherwise)
    // The expected result, compared only when the name is accepted.
    std::string name;
  };
  const Case cases[] = {
      {.given = "mymap.map   ", .wildcards = false, .good = true, .name = "MYMAP.MAP"},
      {.given = "LEV1.vok", .wildcards = false, .good = true, .name = "LEV1.VOK"},
      {.given = "dungeonlevel.mapx", .wildcards = false, .good = true, .name = "DUNGEONL.MAP"},
      {.given = "my map.map", .wildcards = false, .good = true, .name = "MY MAP.MAP"},
      {.given = "foo.", .wildcards = false, .good = true, .name = "FOO"},
      {.given = "*.map", .wildcards = true, .good = true, .name = "*.MAP"},
      {.given = "*.", .wildcards = true, .good = true, .name = "*."},
      {.given = "*.map", .wildcards = false, .good = false, .name = ""},
      {.given = "a?.map", .wildcards = false, .good = false, .name = ""},
      {.given = "", .wildcards = false, .good = false, .name = ""},
      {.given = "   ", .wildcards = false, .good = false, .name = ""},
      {.given = ".map", .wildcards = false, .good = false, .name = ""},
      {.given = "a\tb", .wildcards = false, .good = false, .name = ""},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> n = normaliseDosName(c.given, c.wildcards);
    EXPECT_EQ(n.has_value(), c.good) << c.given;
    if (c.good) {
      EXPECT_EQ(n.value_or(""), c.name) << c.given;
    }
  }
  // Each character is tried in the middle of an otherwise good name with wildcards allowed, so the
  // refusal can only come from that character.
  for (char bad : std::string("\"+,:;<=>[]|/\\\x01")) {
    EXPECT_EQ(normaliseDosName(std::string("a") + bad + "b.map", true), std::nullopt) << bad;
  }
}

// A file matches only if both its DOS name and its host extension fit the pattern. The alias
// NOTES~1.MAP alone looks like a .MAP file, but its host extension MAPX keeps it out of "*.MAP"
// while "*.MA*" still finds it.
TEST(DosNames, Patterns) {
  struct Case {
    std::string pattern;
    std::string dosName;
    // The host's extension in upper case at full length, not cut to three characters; empty when
    // there is none.
    std::string hostExtension;
    bool matches;
  };
  const Case cases[] = {
      {.pattern = "*.MAP", .dosName = "CASTLE.MAP", .hostExtension = "MAP", .matches = true},
      {.pattern = "*.MAP", .dosName = "NOTES~1.MAP", .hostExtension = "MAPX", .matches = false},
      {.pattern = "*.MAP", .dosName = "README", .hostExtension = "", .matches = false},
      {.pattern = "*.MA*", .dosName = "NOTES~1.MAP", .hostExtension = "MAPX", .matches = true},
      {.pattern = "*.*", .dosName = "README", .hostExtension = "", .matches = true},
      {.pattern = "*", .dosName = "CASTLE.MAP", .hostExtension = "MAP", .matches = true},
      {.pattern = "C?STLE.MAP", .dosName = "CASTLE.MAP", .hostExtension = "MAP", .matches = true},
      {.pattern = "CAST????.MAP", .dosName = "CASTLE.MAP", .hostExtension = "MAP", .matches = true},
      {.pattern = "CA*.MAP", .dosName = "DUNGEO~1.MAP", .hostExtension = "MAP", .matches = false},
      {.pattern = "LEV?.MAP", .dosName = "LEV10.MAP", .hostExtension = "MAP", .matches = false},
      {.pattern = "*.M?", .dosName = "A.MAP", .hostExtension = "MAP", .matches = false},
      {.pattern = "*.M??", .dosName = "A.M", .hostExtension = "M", .matches = true},
      {.pattern = "*.", .dosName = "README", .hostExtension = "", .matches = true},
      {.pattern = "*.", .dosName = "NOEXT~1", .hostExtension = "", .matches = true},
      {.pattern = "*.", .dosName = "CASTLE.MAP", .hostExtension = "MAP", .matches = false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matchesPattern(c.pattern, c.dosName) && extensionMatches(c.pattern, c.hostExtension), c.matches)
        << c.pattern << " " << c.dosName;
  }
}

// Holds the direct check on a host name to the two-step way, which first makes the extension and
// then matches it. Only agreement is tested, over every pairing of pattern and host; which answers
// are right is settled by the Patterns test.
TEST(HostExtensionMatches, AnswersAsTheMadeExtensionDoes) {
  // Covers the awkward extensions: too long, missing, empty after a dot, split by dots or spaces,
  // containing a +, and a name that is nothing but a dot and letters.
  const char* hosts[] = {"castle.map", "notes.mapx", "readme", "a.m",         "x.m.a.p",
                         "b.m a p",    "c.ma+",      "d.",     "e.mapmapmap", ".map"};
  // "*.MA_" is there to meet "c.ma+", since + becomes an underscore in aliases, and "*.MAPMAPMA"
  // stops one letter short of the extension in "e.mapmapmap".
  const char* patterns[] = {"*.MAP", "*.MA*", "*.*", "*", "*.", "*.M??", "*.M?", "*.MA_", "*.MAPMAPMA"};
  for (const char* pattern : patterns) {
    for (const char* host : hosts) {
      EXPECT_EQ(hostExtensionMatches(pattern, host), extensionMatches(pattern, hostExtension(host)))
          << pattern << " " << host;
    }
  }
}

}  // namespace
}  // namespace mb
