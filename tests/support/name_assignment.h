#pragma once
// DOS names handed out the way the directory view asks for them
// (assignDosNamesSorted), from plain lists: for the name tests and the
// names fuzz target.

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "dos/names.h"

namespace mb::test {

// One host name and the DOS name it was given.
struct NameAssignment {
  std::string hostName;
  std::string dosName;
};

// The host names (any order, repeats dropped) named around the DOS names
// taken by files kept from before, and those reserved from aliases, in the
// order the view is given them.
inline std::vector<NameAssignment> assignDosNames(std::vector<std::string> hostNames,
                                                  const std::vector<std::string>& taken,
                                                  const std::vector<std::string>& reserved = {}) {
  std::sort(hostNames.begin(), hostNames.end());
  hostNames.erase(std::unique(hostNames.begin(), hostNames.end()), hostNames.end());
  const std::unordered_set<std::string_view> held(taken.begin(), taken.end());
  const std::unordered_set<std::string_view> kept(reserved.begin(), reserved.end());
  std::vector<NameAssignment> out;
  assignDosNamesSorted(
      hostNames.size(), [&](std::size_t i) -> std::string_view { return hostNames[i]; },
      [&](std::string_view dos) { return held.count(dos) != 0; },
      [&](std::string_view dos) { return kept.count(dos) != 0; },
      [&](std::size_t i, std::string_view dos) {
        out.push_back({hostNames[i], std::string(dos)});
      });
  return out;
}

}  // namespace mb::test
