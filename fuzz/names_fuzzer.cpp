// Host names are whatever the game directory holds. Each line of the input
// is a host name, or with a leading byte 1 a DOS name already taken, or
// with 2 one reserved for its file that is away; the DOS names given must
// be valid, distinct and the same in any order. Each line is also checked
// as a name typed to a command.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dos/command_line.h"
#include "dos/names.h"
#include "fuzz/check.h"
#include "tests/support/name_assignment.h"

namespace {

void checkAssignment(const std::vector<std::string>& hosts, const std::vector<std::string>& taken,
                     const std::vector<std::string>& reserved) {
  const std::vector<mb::test::NameAssignment> given = mb::test::assignDosNames(hosts, taken, reserved);
  MB_FUZZ_CHECK(given.size() == hosts.size());
  // The names come in order of DOS names, and are those of the plain
  // one-host-at-a-time naming.
  for (std::size_t i = 1; i < given.size(); ++i) MB_FUZZ_CHECK(given[i - 1].dosName < given[i].dosName);
  std::vector<mb::test::NameAssignment> byHostName = given;
  std::sort(byHostName.begin(), byHostName.end(),
            [](const auto& a, const auto& b) { return a.hostName < b.hostName; });
  const std::vector<mb::test::NameAssignment> reference = mb::test::referenceDosNames(hosts, taken, reserved);
  MB_FUZZ_CHECK(reference.size() == byHostName.size());
  for (std::size_t i = 0; i < reference.size(); ++i) {
    MB_FUZZ_CHECK(reference[i].hostName == byHostName[i].hostName);
    MB_FUZZ_CHECK(reference[i].dosName == byHostName[i].dosName);
  }

  const std::set<std::string> takenSet(taken.begin(), taken.end());
  const std::set<std::string> reservedSet(reserved.begin(), reserved.end());
  std::set<std::string> hostsSeen;
  std::set<std::string> dosSeen;
  for (const mb::test::NameAssignment& assignment : given) {
    const std::string& dos = assignment.dosName;
    MB_FUZZ_CHECK(mb::isValidDosName(dos));
    MB_FUZZ_CHECK(mb::upperAscii(dos) == dos);
    MB_FUZZ_CHECK(dosSeen.insert(dos).second);
    MB_FUZZ_CHECK(takenSet.count(dos) == 0);
    MB_FUZZ_CHECK(hostsSeen.insert(assignment.hostName).second);
    const bool ownName = dos == mb::upperAscii(assignment.hostName);
    MB_FUZZ_CHECK(assignment.alias == !ownName);
    if (ownName) MB_FUZZ_CHECK(mb::isValidDosName(assignment.hostName));
    if (!ownName) MB_FUZZ_CHECK(reservedSet.count(dos) == 0);
  }
  MB_FUZZ_CHECK(hostsSeen == std::set<std::string>(hosts.begin(), hosts.end()));

  // A valid name keeps itself unless it is taken or an earlier host name
  // (in byte order) has it in another case.
  std::set<std::string> validFirst;
  std::vector<std::string> sorted = hosts;
  std::sort(sorted.begin(), sorted.end());
  for (const std::string& host : sorted) {
    if (!mb::isValidDosName(host)) continue;
    const std::string upper = mb::upperAscii(host);
    if (takenSet.count(upper) != 0 || !validFirst.insert(upper).second) continue;
    const auto it = std::find_if(given.begin(), given.end(),
                                 [&](const mb::test::NameAssignment& a) { return a.hostName == host; });
    MB_FUZZ_CHECK(it != given.end() && it->dosName == upper);
  }

  // The same names in another order give the same result.
  std::vector<std::string> reversed(hosts.rbegin(), hosts.rend());
  std::vector<mb::test::NameAssignment> again = mb::test::assignDosNames(reversed, taken, reserved);
  auto byHost = [](const mb::test::NameAssignment& a, const mb::test::NameAssignment& b) {
    return a.hostName < b.hostName;
  };
  std::vector<mb::test::NameAssignment> first = given;
  std::sort(first.begin(), first.end(), byHost);
  std::sort(again.begin(), again.end(), byHost);
  MB_FUZZ_CHECK(first.size() == again.size());
  for (std::size_t i = 0; i < first.size(); ++i) MB_FUZZ_CHECK(first[i].dosName == again[i].dosName);
}

void checkTyped(const std::string& given) {
  const mb::AliasStem stem = mb::aliasStem(given);
  for (int n : {1, 9, 10, 12345, 999999}) MB_FUZZ_CHECK(mb::isValidDosName(mb::aliasFor(stem, n)));

  const std::optional<std::string> normalised = mb::normaliseDosName(given, false);
  if (normalised) {
    const std::string& name = *normalised;
    MB_FUZZ_CHECK(!name.empty());
    MB_FUZZ_CHECK(mb::upperAscii(name) == name);
    // Normalising is done once and for all, and the spelled form is the
    // same name in the case it was typed. (A blank inside a name stays, so
    // the cut may leave one at the end, which a second pass would drop.)
    if (name.find(' ') == std::string::npos) {
      MB_FUZZ_CHECK(mb::normaliseDosName(name, false) == name);
    }
    MB_FUZZ_CHECK(mb::upperAscii(mb::spelledDosName(given)) == name);
    MB_FUZZ_CHECK(mb::matchesPattern(name, name));
  }
  const std::optional<std::string> pattern = mb::normaliseDosName(given, true);
  if (normalised) MB_FUZZ_CHECK(pattern.has_value());
  if (pattern) {
    for (std::string_view dos : {"A", "MAP.MAP", "LEV1.VOK", "~1", "A.B"}) {
      (void)mb::matchesPattern(*pattern, dos);
    }
    MB_FUZZ_CHECK(mb::matchesPattern("*.*", *pattern));
    // The listing's check without the made extension answers as with it.
    for (std::string_view host :
         {std::string_view(given), std::string_view("notes.mapx"), std::string_view("a.m p")}) {
      MB_FUZZ_CHECK(mb::hostExtensionMatches(*pattern, host) ==
                    mb::extensionMatches(*pattern, mb::hostExtension(host)));
    }
    // The listing reads the host name of aliases only: for a host name that
    // is its own DOS name, the DOS name's match answers for the extension,
    // when the pattern has no blank (a pattern with one reads them all).
    for (std::string_view host : {std::string_view(given), std::string_view("lev1.map"),
                                  std::string_view("a.m"), std::string_view("noext")}) {
      if (pattern->find(' ') == std::string::npos && mb::isValidDosName(host) &&
          mb::DosPattern(*pattern).matches(mb::upperAscii(host))) {
        MB_FUZZ_CHECK(mb::hostExtensionMatches(*pattern, host));
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> hosts;
  std::vector<std::string> taken;
  std::vector<std::string> reserved;
  for (std::string& line : mb::batchLines(std::string_view(reinterpret_cast<const char*>(data), size))) {
    checkTyped(line);
    if (!line.empty() && line[0] == '\x01') {
      taken.push_back(line.substr(1));
    } else if (!line.empty() && line[0] == '\x02') {
      reserved.push_back(line.substr(1));
    } else if (!line.empty() && std::find(hosts.begin(), hosts.end(), line) == hosts.end()) {
      hosts.push_back(std::move(line));  // a directory holds each name once
    }
  }
  checkAssignment(hosts, taken, reserved);
  return 0;
}
