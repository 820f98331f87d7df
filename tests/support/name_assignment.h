#pragma once
// DOS names handed out the way the directory view asks for them
// (assignDosNames), from plain lists, and the same naming done the plain
// way it is defined: for the name tests and the names fuzz target, which
// hold the two to the same result.

#include <algorithm>
#include <set>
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
  bool alias = false;  // as the naming said; the plain naming leaves it unset
};

// The host names (any order, repeats dropped) named around the DOS names
// taken by files kept from before, and those reserved from aliases, in the
// order the view is given them (DOS names). The names go in as given, as a
// directory read gives them.
inline std::vector<NameAssignment> assignDosNames(std::vector<std::string> hostNames,
                                                  const std::vector<std::string>& taken,
                                                  const std::vector<std::string>& reserved = {}) {
  std::unordered_set<std::string> seen;
  std::erase_if(hostNames, [&](const std::string& name) { return !seen.insert(name).second; });
  const std::unordered_set<std::string_view> held(taken.begin(), taken.end());
  const std::unordered_set<std::string_view> kept(reserved.begin(), reserved.end());
  std::string store;
  std::vector<mb::HostSpan> spans;
  for (const std::string& name : hostNames) {
    spans.push_back({static_cast<std::uint32_t>(store.size()), static_cast<std::uint16_t>(name.size())});
    store += name;
  }
  std::vector<NameAssignment> out;
  char spelled[13];
  for (const mb::GivenDosName& given : mb::assignDosNames(
           store, spans, [&](std::string_view dos) { return held.count(dos) != 0; },
           [&](std::string_view dos) { return kept.count(dos) != 0; })) {
    out.push_back({hostNames[given.index()], std::string(given.spell(spelled)), given.alias()});
  }
  return out;
}

// The naming as it is defined, one host at a time in byte order: a valid
// name keeps itself when no host before it has it in another case and no
// file holds it; every other host, again in byte order, gets the lowest
// numbered alias that is not held, reserved or given already. Slow, plain,
// and sorted by host name.
inline std::vector<NameAssignment> referenceDosNames(std::vector<std::string> hostNames,
                                                     const std::vector<std::string>& taken,
                                                     const std::vector<std::string>& reserved = {}) {
  std::sort(hostNames.begin(), hostNames.end());
  hostNames.erase(std::unique(hostNames.begin(), hostNames.end()), hostNames.end());
  const std::set<std::string> held(taken.begin(), taken.end());
  const std::set<std::string> kept(reserved.begin(), reserved.end());
  std::set<std::string> claimed;  // upper-cased valid names met so far
  std::set<std::string> given;
  std::vector<std::string> dosOf(hostNames.size());
  for (std::size_t i = 0; i < hostNames.size(); ++i) {
    if (!isValidDosName(hostNames[i])) continue;
    const std::string upper = upperAscii(hostNames[i]);
    if (!claimed.insert(upper).second || held.count(upper) != 0) continue;
    dosOf[i] = upper;
    given.insert(upper);
  }
  for (std::size_t i = 0; i < hostNames.size(); ++i) {
    if (!dosOf[i].empty()) continue;
    const AliasStem stem = aliasStem(hostNames[i]);
    for (int n = 1; n <= kLastAliasNumber; ++n) {
      const std::string alias = aliasFor(stem, n);
      if (held.count(alias) != 0 || kept.count(alias) != 0 || given.count(alias) != 0) continue;
      dosOf[i] = alias;
      given.insert(alias);
      break;
    }
  }
  std::vector<NameAssignment> out;
  for (std::size_t i = 0; i < hostNames.size(); ++i) {
    if (!dosOf[i].empty()) out.push_back({hostNames[i], dosOf[i]});
  }
  return out;
}

}  // namespace mb::test
