#include "catalogue/map_order.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "console/failure.h"
#include "dos/dos.h"
#include "dos/files.h"

namespace mb {

std::optional<MapOrder> mapOrderNamed(std::string_view word) {
  if (word == "name") return MapOrder::dosName;
  if (word == "newest") return MapOrder::newest;
  if (word == "largest") return MapOrder::largest;
  return std::nullopt;
}

std::string_view orderNote(MapOrder order) {
  switch (order) {
    case MapOrder::newest:
      return "Order: newest first";
    case MapOrder::largest:
      return "Order: largest first";
    case MapOrder::dosName:
      break;
  }
  return "";
}

namespace {

// Whether a goes before b in the order asked.
bool before(const OrderedMap& a, const OrderedMap& b, MapOrder order) {
  if (a.known != b.known) return a.known;
  if (a.known && order == MapOrder::newest && a.modifiedNs != b.modifiedNs)
    return a.modifiedNs > b.modifiedNs;
  if (a.known && order == MapOrder::largest && a.sizeBytes != b.sizeBytes) return a.sizeBytes > b.sizeBytes;
  return a.dosName < b.dosName;
}

}  // namespace

std::vector<OrderedMap> orderedMaps(std::vector<OrderedMap> maps, MapOrder order, std::size_t shown) {
  if (order == MapOrder::dosName) return maps;
  const auto goesBefore = [order](const OrderedMap& a, const OrderedMap& b) { return before(a, b, order); };
  // A million maps show 5,250 of them: only those need sorting.
  const std::size_t placed = std::min(shown, maps.size());
  std::partial_sort(maps.begin(), maps.begin() + static_cast<std::ptrdiff_t>(placed), maps.end(), goesBefore);
  return maps;
}

namespace {

// The host name of each listed DOS name (empty for one no file holds). The
// listing is in the order of the directory's DOS names, so one walk along
// both finds them all, as the view holds them: valid while nothing asks the
// view anything more. A listing out of that order (not the view's own) has
// its other names looked up one by one, and every name copied into owned,
// since a lookup may read the directory again.
struct HostNames {
  std::vector<std::string_view> names;
  std::vector<std::string> owned;
};

void hostNamesOf(Dos& dos, const std::vector<std::string>& dosNames, HostNames& hosts) {
  hosts.names.assign(dosNames.size(), {});
  std::size_t next = 0;
  std::size_t matched = 0;
  dos.files().forEachFile([&](std::string_view dosName, std::string_view hostName, bool) {
    while (next < dosNames.size() && dosNames[next] < dosName) ++next;
    if (next < dosNames.size() && dosNames[next] == dosName) {
      hosts.names[next++] = hostName;
      ++matched;
    }
  });
  if (matched == dosNames.size()) return;
  hosts.owned.assign(hosts.names.begin(), hosts.names.end());
  for (std::size_t i = 0; i < dosNames.size(); ++i) {
    if (!hosts.owned[i].empty()) continue;
    try {
      hosts.owned[i] = dos.files().fileNamed(normalisedOrThrow(dosNames[i])).value_or("");
    } catch (const Failure&) {
      // Not a name any file could have: nothing to look at.
    }
  }
  for (std::size_t i = 0; i < dosNames.size(); ++i) hosts.names[i] = hosts.owned[i];
}

// Each map's size and time, looked up by its host name (links followed, as
// the size field follows them).
void lookAtMaps(int directoryFd, const std::vector<std::string_view>& hosts, std::vector<OrderedMap>& maps,
                std::size_t from, std::size_t to) {
  std::string name;
  for (std::size_t i = from; i < to; ++i) {
    if (hosts[i].empty()) continue;
    name.assign(hosts[i]);
    struct stat info {};
    if (fstatat(directoryFd, name.c_str(), &info, 0) != 0) continue;
    maps[i].known = true;
    maps[i].sizeBytes = static_cast<std::uint64_t>(info.st_size);
    maps[i].modifiedNs =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  }
}

}  // namespace

std::vector<std::string_view> inMapOrder(Dos& dos, const std::vector<std::string>& dosNames, MapOrder order,
                                         std::size_t shown) {
  std::vector<std::string_view> ordered(dosNames.begin(), dosNames.end());
  if (order == MapOrder::dosName) return ordered;
  HostNames hostNames;
  hostNamesOf(dos, dosNames, hostNames);
  const std::vector<std::string_view>& hosts = hostNames.names;
  std::vector<OrderedMap> maps(dosNames.size());
  for (std::size_t i = 0; i < dosNames.size(); ++i) maps[i].dosName = dosNames[i];

  // A look costs a path lookup in the kernel, about a microsecond: a
  // million of them on one thread would take longer than the whole plain
  // start. They touch nothing but their own slice of maps.
  constexpr std::size_t kLooksPerThread = 2048;
  constexpr unsigned kMostThreads = 12;
  const int directoryFd = dos.files().directoryFd();
  const std::size_t threads =
      std::clamp<std::size_t>(maps.size() / kLooksPerThread, 1,
                              std::max(1u, std::min(kMostThreads, std::thread::hardware_concurrency())));
  if (threads == 1) {
    lookAtMaps(directoryFd, hosts, maps, 0, maps.size());
  } else {
    std::vector<std::thread> lookers;
    const std::size_t slice = (maps.size() + threads - 1) / threads;
    std::size_t t = 1;
    try {
      for (; t < threads; ++t) {
        lookers.emplace_back(lookAtMaps, directoryFd, std::cref(hosts), std::ref(maps),
                             std::min(maps.size(), t * slice), std::min(maps.size(), (t + 1) * slice));
      }
    } catch (const std::system_error&) {
      // No thread to be had: this one looks at the rest.
      lookAtMaps(directoryFd, hosts, maps, std::min(maps.size(), t * slice), maps.size());
    }
    lookAtMaps(directoryFd, hosts, maps, 0, std::min(maps.size(), slice));
    for (std::thread& looker : lookers) looker.join();
  }

  maps = orderedMaps(std::move(maps), order, shown);
  for (std::size_t i = 0; i < maps.size(); ++i) ordered[i] = maps[i].dosName;
  return ordered;
}

}  // namespace mb
