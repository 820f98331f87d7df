// The page's key table: the order the key loop has always tested the keys
// in, and every row reachable (no row before it takes its key).
#include "browser/page_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/key_decoder.h"

namespace mb {
namespace {

// The key strings a row is pressed as: an extended key's, or its character
// (a letter in both cases).
std::vector<std::string> pressesOf(const PageKey& key) {
  if (key.scanCode != 0) return {extendedKey(key.scanCode)};
  std::vector<std::string> presses{std::string(1, key.character)};
  if (key.character >= 'a' && key.character <= 'z')
    presses.push_back(std::string(1, key.character - 'a' + 'A'));
  return presses;
}

TEST(PageKeys, InTheLoopsOrderAndEachReachable) {
  const std::vector<std::string> order = {extendedKey(scan::kPgUp),
                                          extendedKey(scan::kPgDn),
                                          extendedKey(scan::kHome),
                                          extendedKey(scan::kEnd),
                                          extendedKey(scan::kF1),
                                          extendedKey(scan::kDown),
                                          extendedKey(scan::kUp),
                                          extendedKey(scan::kLeft),
                                          extendedKey(scan::kRight),
                                          "\x1b",
                                          "p",
                                          "/",
                                          "l"};
  const auto keys = pageKeys();
  ASSERT_GE(keys.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_TRUE(keys[i].matches(order[i])) << "row " << i;

  for (std::size_t i = 0; i < keys.size(); ++i) {
    for (const std::string& press : pressesOf(keys[i])) {
      EXPECT_TRUE(keys[i].matches(press)) << "row " << i;
      for (std::size_t before = 0; before < i; ++before)
        EXPECT_FALSE(keys[before].matches(press)) << "row " << before << " takes row " << i << "'s key";
    }
  }
}

}  // namespace
}  // namespace mb
