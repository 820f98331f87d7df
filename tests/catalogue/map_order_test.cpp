// The orders a player may ask for, over the maps' sizes and times.
#include "catalogue/map_order.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <string_view>

#include "catalogue/commands.h"
#include "catalogue/scan.h"
#include "console/screen.h"
#include "dos/dos.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

// Looks at maps (by a name ending in .map, in any case) while counted.
namespace {
// Looks come from several threads at once.
std::atomic<bool> countLooks = false;
std::atomic<int> mapLooks = 0;
void noteLook(const char* name) {
  const std::string_view n(name);
  if (countLooks && n.size() > 4 && (n.ends_with(".map") || n.ends_with(".MAP"))) ++mapLooks;
}
}  // namespace

extern "C" int fstatat(int fd, const char* name, struct stat* info, int flags) {
  using Real = int (*)(int, const char*, struct stat*, int);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fstatat"));
  noteLook(name);
  return real(fd, name, info, flags);
}

extern "C" int statx(int fd, const char* name, int flags, unsigned mask, struct statx* info) {
  using Real = int (*)(int, const char*, int, unsigned, struct statx*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "statx"));
  noteLook(name);
  return real(fd, name, flags, mask, info);
}

namespace mb {
namespace {

OrderedMap map(const char* name, std::uint64_t size, std::int64_t time, bool known = true) {
  return OrderedMap{name, size, time, known};
}

std::vector<std::string> namesOf(const std::vector<OrderedMap>& maps, std::size_t count) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count && i < maps.size(); ++i) names.emplace_back(maps[i].dosName);
  return names;
}

TEST(MapOrder, EachOrderWithTiesByDosName) {
  // In listing order; B and D tie on size, C and E on time; GONE was not
  // there to be looked at.
  const std::vector<OrderedMap> listed = {
      map("A.MAP", 10, 500), map("B.MAP", 30, 100),        map("C.MAP", 20, 900), map("D.MAP", 30, 300),
      map("E.MAP", 5, 900),  map("GONE.MAP", 0, 0, false), map("F.MAP", 1, 50),
  };
  using V = std::vector<std::string>;
  const struct {
    MapOrder order;
    V names;
  } cases[] = {
      {MapOrder::dosName, {"A.MAP", "B.MAP", "C.MAP", "D.MAP", "E.MAP", "GONE.MAP", "F.MAP"}},
      {MapOrder::newest, {"C.MAP", "E.MAP", "A.MAP", "D.MAP", "B.MAP", "F.MAP", "GONE.MAP"}},
      {MapOrder::largest, {"B.MAP", "D.MAP", "C.MAP", "A.MAP", "E.MAP", "F.MAP", "GONE.MAP"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(namesOf(orderedMaps(listed, c.order), listed.size()), c.names) << static_cast<int>(c.order);
    // Only the first shown need their places; those come the same.
    const std::vector<OrderedMap> firstThree = orderedMaps(listed, c.order, 3);
    EXPECT_EQ(namesOf(firstThree, 3), V(c.names.begin(), c.names.begin() + 3));
    EXPECT_EQ(firstThree.size(), listed.size());
  }
}

TEST(MapOrder, NamesAndNotes) {
  EXPECT_EQ(mapOrderNamed("newest"), MapOrder::newest);
  EXPECT_EQ(mapOrderNamed("largest"), MapOrder::largest);
  EXPECT_EQ(mapOrderNamed("name"), MapOrder::dosName);
  EXPECT_EQ(mapOrderNamed("Newest"), std::nullopt);
  EXPECT_EQ(orderNote(MapOrder::newest), "Order: newest first");
  EXPECT_EQ(orderNote(MapOrder::largest), "Order: largest first");
  EXPECT_EQ(orderNote(MapOrder::dosName), "");
}

// The maps as the start lists and looks at them, and a listing that is not
// in the directory's order: every map there is still looked at.
TEST(MapOrder, LooksAtEveryListedMap) {
  test::TempDir dir;
  dir.create("a.map", "a");
  dir.create("a-b.map", "abc");
  dir.create("b.map", "bb");
  dir.create("my long name.map", "abcd");
  test::ScriptedHost host;
  Screen screen(host);
  Dos dos(screen, dir.path());
  static_cast<void>(runCommand(dos, "dir /b *.map>dirlist.vok"));
  FieldReader listing = openForReading(dos, "dirlist.vok");
  std::vector<std::string> names;
  while (!listing.atEnd()) names.push_back(listing.readField());
  ASSERT_EQ(names, (std::vector<std::string>{"A-B.MAP", "A.MAP", "B.MAP", "MYLONG~1.MAP"}));
  using Views = std::vector<std::string_view>;
  EXPECT_EQ(inMapOrder(dos, names, MapOrder::largest, 5250),
            (Views{"MYLONG~1.MAP", "A-B.MAP", "B.MAP", "A.MAP"}));
  EXPECT_EQ(inMapOrder(dos, names, MapOrder::dosName, 5250), Views(names.begin(), names.end()));
  // A name the directory does not hold goes last; the rest are looked at.
  names.insert(names.begin() + 1, "NOSUCH.MAP");
  std::swap(names[3], names[4]);
  EXPECT_EQ(inMapOrder(dos, names, MapOrder::largest, 5250),
            (Views{"MYLONG~1.MAP", "A-B.MAP", "B.MAP", "A.MAP", "NOSUCH.MAP"}));
}

// 5,300 maps, M0001.MAP the oldest: newest first, the 50 pages show the
// newest 5,250; a plain start looks at none of them, an order at each.
TEST(MapOrder, ThePagesHoldTheFirstInTheOrderAndOnlyAnOrderLooksAtTheMaps) {
  test::TempDir dir;
  constexpr int kMaps = 5300;
  for (int i = 1; i <= kMaps; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "M%04d.MAP", i);
    dir.create(name, name);
    const timespec times[2] = {{1'000'000 + i, 0}, {1'000'000 + i, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.file(name).c_str(), times, 0), 0);
  }
  for (const MapOrder order : {MapOrder::dosName, MapOrder::newest}) {
    test::ScriptedHost host;
    Screen screen(host);
    Dos dos(screen, dir.path());
    BrowserContext context{screen, dos};
    context.start.order = order;
    mapLooks = 0;
    countLooks = true;
    scanMaps(context);
    countLooks = false;
    const BrowserState& state = context.state;
    EXPECT_EQ(state.mapCount, static_cast<std::uint64_t>(kMaps));
    EXPECT_EQ(state.pageCount, 50);
    const std::string& last = state.pageText[50];
    if (order == MapOrder::dosName) {
      EXPECT_EQ(mapLooks, 0);
      EXPECT_TRUE(state.pageText[1].starts_with("M0001.MAP       M0002.MAP"))
          << state.pageText[1].substr(0, 32);
      EXPECT_EQ(last.substr(last.size() - 16), "M5250.MAP       ");
    } else {
      EXPECT_GE(mapLooks, kMaps);
      EXPECT_TRUE(state.pageText[1].starts_with("M5300.MAP       M5299.MAP"))
          << state.pageText[1].substr(0, 32);
      EXPECT_EQ(last.substr(last.size() - 16), "M0051.MAP       ");
    }
  }
}

}  // namespace
}  // namespace mb
