#pragma once
// The order the pages show the maps in: the listing's own (by DOS name),
// or, when the player asks for it, newest or largest first. The ordering
// itself is pure, over the maps' sizes and times as gathered; gathering
// them is a look at every map, which only an asked-for order pays.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mb {

class Dos;

enum class MapOrder { dosName, newest, largest };

// The word the command line names each order by ("name", "newest",
// "largest"), and back.
std::optional<MapOrder> mapOrderNamed(std::string_view word);
// What row 24 says of an order that is not the listing's own ("Order:
// newest first"); empty for the listing's.
std::string_view orderNote(MapOrder order);

// One listed map with what an order goes by (its name held elsewhere).
// known: the file was there to be looked at; one that was not goes after
// all those that were.
struct OrderedMap {
  std::string_view dosName;
  std::uint64_t sizeBytes = 0;
  std::int64_t modifiedNs = 0;
  bool known = false;
};

// The maps in the order asked, ties (and the maps not known) by DOS name.
// Only the first `shown` need their places: those after them come in no
// particular order, as no page shows them.
std::vector<OrderedMap> orderedMaps(std::vector<OrderedMap> maps, MapOrder order,
                                    std::size_t shown = static_cast<std::size_t>(-1));

// The listed DOS names in the order asked (views of dosNames), each map
// looked at once, the looks shared among a few threads for a big
// directory. The listing's own order gives the names as they are.
std::vector<std::string_view> inMapOrder(Dos& dos, const std::vector<std::string>& dosNames, MapOrder order,
                                         std::size_t shown);

}  // namespace mb
