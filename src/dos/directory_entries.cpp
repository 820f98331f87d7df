#include "dos/directory_entries.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <iterator>
#include <unordered_set>

#include "dos/names.h"

namespace mb {

namespace {

// Host names of the entries by hash, for one merge: open addressing over
// entry numbers, no node per name.
class HostIndex {
 public:
  template <class HostAt>
  HostIndex(std::size_t count, const HostAt& hostAt) {
    std::size_t size = 16;
    while (size < count * 2) size *= 2;
    slots_.assign(size, 0);
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t slot = hash(hostAt(i)) & (size - 1);
      while (slots_[slot] != 0) slot = (slot + 1) & (size - 1);
      slots_[slot] = static_cast<std::uint32_t>(i + 1);
    }
  }
  // The entry number of the host name, or -1.
  template <class HostAt>
  long find(std::string_view host, const HostAt& hostAt) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash(host) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
      const std::size_t i = slots_[slot] - 1;
      if (hostAt(i) == host) return static_cast<long>(i);
    }
    return -1;
  }

 private:
  static std::size_t hash(std::string_view text) { return std::hash<std::string_view>{}(text); }
  std::vector<std::uint32_t> slots_;
};

// Bytes as a number that orders as they do: most comparisons in the sorts
// end on one of these, without a call to memcmp.
template <class Word>
Word orderWord(const char* bytes) {
  Word word = 0;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::little) {
    if constexpr (sizeof(Word) == 8) return __builtin_bswap64(word);
    if constexpr (sizeof(Word) == 4) return __builtin_bswap32(word);
  }
  return word;
}

// The first eight bytes of a name, zeros past its end (names hold no zero byte).
std::uint64_t orderKey(std::string_view name) {
  char bytes[8] = {};
  std::memcpy(bytes, name.data(), std::min<std::size_t>(name.size(), 8));
  return orderWord<std::uint64_t>(bytes);
}

}  // namespace

/*** what a read found ***/

void HostEntries::addRegular(std::string_view hostName) {
  regular_.push_back(
      {static_cast<std::uint32_t>(names_.size()), static_cast<std::uint16_t>(hostName.size())});
  names_.append(hostName);
}

void HostEntries::addNonRegular(std::string_view hostName) {
  if (isValidDosName(hostName)) nonRegular_.emplace_back(upperAscii(hostName), hostName);
}

/*** merging ***/

void DirectoryEntries::mergeRead(HostEntries read) {
  auto existingHost = [&](std::size_t i) { return hostOf(entries_[i]); };
  const HostIndex index(entries_.size(), existingHost);
  std::vector<bool> present(entries_.size(), false);
  std::vector<Fresh> fresh;
  // On the first read every name is fresh: grown by doubling the list
  // would peak at half as much again.
  if (entries_.empty()) fresh.reserve(read.regular_.size());
  for (std::size_t i = 0; i < read.regular_.size(); ++i) {
    const std::string_view name = read.regularAt(i);
    const long known = index.find(name, existingHost);
    if (known >= 0) {
      present[static_cast<std::size_t>(known)] = true;
    } else {
      fresh.push_back({orderKey(name), read.regular_[i].offset, read.regular_[i].size});
    }
  }
  // Fresh holds what the merge needs of the read's list: given back before
  // the naming, the peak of a read.
  std::vector<HostEntries::Name>().swap(read.regular_);
  setNonRegular(std::move(read.nonRegular_));
  // The first read's names become the store whole rather than being held
  // twice.
  auto entryOfHost = [&](std::string_view host) { return index.find(host, existingHost); };
  if (entries_.empty() && hosts_.empty()) {
    hosts_ = std::move(read.names_);
    merge(present, hosts_, std::move(fresh), entryOfHost);
  } else {
    merge(present, read.names_, std::move(fresh), entryOfHost);
  }
}

void DirectoryEntries::mergeNamed(HostEntries seen, const std::vector<std::string>& touched) {
  const std::unordered_set<std::string_view> touchedNames(touched.begin(), touched.end());
  std::unordered_set<std::string_view> seenNames;
  for (std::size_t i = 0; i < seen.regular_.size(); ++i) seenNames.insert(seen.regularAt(i));
  std::vector<bool> present(entries_.size(), true);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const std::string_view host = hostOf(entries_[i]);
    if (touchedNames.count(host) != 0) {
      present[i] = seenNames.erase(host) != 0;
    }
  }
  std::vector<Fresh> fresh;
  for (std::size_t i = 0; i < seen.regular_.size(); ++i) {
    const std::string_view name = seen.regularAt(i);
    if (seenNames.count(name) == 0) continue;  // an entry had it
    fresh.push_back({orderKey(name), seen.regular_[i].offset, seen.regular_[i].size});
  }
  std::vector<std::pair<std::string, std::string>> nonRegular;
  for (auto& entry : nonRegular_) {
    if (touchedNames.count(entry.second) == 0) nonRegular.push_back(std::move(entry));
  }
  nonRegular.insert(nonRegular.end(), std::make_move_iterator(seen.nonRegular_.begin()),
                    std::make_move_iterator(seen.nonRegular_.end()));
  setNonRegular(std::move(nonRegular));
  // Only a name that went needs the entries by host name: built then.
  auto existingHost = [&](std::size_t i) { return hostOf(entries_[i]); };
  std::optional<HostIndex> index;
  auto entryOfHost = [&](std::string_view host) {
    if (!index) index.emplace(entries_.size(), existingHost);
    return index->find(host, existingHost);
  };
  merge(present, seen.names_, std::move(fresh), entryOfHost);
}

void DirectoryEntries::setNonRegular(std::vector<std::pair<std::string, std::string>> entries) {
  std::sort(entries.begin(), entries.end());
  nonRegular_ = std::move(entries);
}

void DirectoryEntries::merge(const std::vector<bool>& present, const std::string& store,
                             std::vector<Fresh> fresh,
                             const std::function<long(std::string_view)>& entryOfHost) {
  // The store is hosts_ itself for a first read: the fresh names are there
  // already, and an entry stored now would move them.
  const bool storeIsHosts = &store == &hosts_;
  auto freshHost = [&](const Fresh& f) { return std::string_view(store.data() + f.offset, f.size); };
  std::sort(fresh.begin(), fresh.end(), [&](const Fresh& a, const Fresh& b) {
    if (a.key != b.key) return a.key < b.key;
    return freshHost(a) < freshHost(b);
  });

  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (present[i]) continue;
    departed_.insert_or_assign(std::string(entries_[i].dosName()), std::string(hostOf(entries_[i])));
  }
  // An alias whose file is away (a played map is LEV1.map for now) stays
  // its own, so that the file can get it back.
  auto readNow = [&](std::string_view host) {
    const long known = entryOfHost(host);
    if (known >= 0) return static_cast<bool>(present[static_cast<std::size_t>(known)]);
    // Fresh is in byte order of names: its keys order as the names' first bytes.
    const auto it =
        std::lower_bound(fresh.begin(), fresh.end(), host,
                         [&](const Fresh& f, std::string_view name) { return freshHost(f) < name; });
    return it != fresh.end() && freshHost(*it) == host;
  };
  std::vector<std::string> reserved;
  for (const auto& [dos, host] : departed_) {
    if (!readNow(host)) reserved.push_back(dos);
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (present[i]) {
      entries_[kept++] = entries_[i];
    } else {
      deadHostBytes_ += entries_[i].hostSize;
    }
  }
  entries_.resize(kept);

  std::vector<Entry> named;
  named.reserve(fresh.size());
  assignDosNamesSorted(
      fresh.size(), [&](std::size_t i) { return freshHost(fresh[i]); },
      [&](std::string_view dos) { return hostOf(dos).has_value(); },
      [&](std::string_view dos) { return std::binary_search(reserved.begin(), reserved.end(), dos); },
      [&](std::size_t i, std::string_view dos) {
        named.push_back(storeIsHosts ? Entry::of(fresh[i].offset, fresh[i].size, dos)
                                     : storedEntry(dos, freshHost(fresh[i])));
      });
  // Fresh names left without any alias stay out of the DOS view.
  if (!departed_.empty()) {
    for (const Entry& entry : named) departed_.erase(std::string(entry.dosName()));
  }
  // DOS names are kept zero-padded, so their twelve bytes order as the names do.
  auto byDos = [](const Entry& a, const Entry& b) {
    const auto headA = orderWord<std::uint64_t>(a.dos.data());
    const auto headB = orderWord<std::uint64_t>(b.dos.data());
    if (headA != headB) return headA < headB;
    return orderWord<std::uint32_t>(a.dos.data() + 8) < orderWord<std::uint32_t>(b.dos.data() + 8);
  };
  std::sort(named.begin(), named.end(), byDos);
  if (storeIsHosts) {
    // Names read but left without an alias stay in the store, unused.
    std::size_t namedBytes = 0;
    for (const Entry& entry : named) namedBytes += entry.hostSize;
    deadHostBytes_ += hosts_.size() - namedBytes;
  }
  // The first read takes the table whole rather than holding it twice.
  if (entries_.empty()) {
    entries_ = std::move(named);
  } else {
    const std::size_t middle = entries_.size();
    entries_.insert(entries_.end(), named.begin(), named.end());
    std::inplace_merge(entries_.begin(), entries_.begin() + static_cast<long>(middle), entries_.end(), byDos);
  }
  if (deadHostBytes_ > hosts_.size() / 2) compactHosts();
}

// Host names of files that went, or were renamed, are dropped from the store.
void DirectoryEntries::compactHosts() {
  std::string kept;
  kept.reserve(hosts_.size() - deadHostBytes_);
  for (Entry& entry : entries_) {
    const std::string_view host = hostOf(entry);
    entry.hostOffset = static_cast<std::uint32_t>(kept.size());
    kept.append(host);
  }
  hosts_ = std::move(kept);
  deadHostBytes_ = 0;
}

/*** lookups ***/

std::vector<DirectoryEntries::Entry>::iterator DirectoryEntries::lowerBound(std::string_view dosName) {
  return std::lower_bound(entries_.begin(), entries_.end(), dosName,
                          [](const Entry& entry, std::string_view name) { return entry.dosName() < name; });
}

std::vector<DirectoryEntries::Entry>::const_iterator DirectoryEntries::lowerBound(
    std::string_view dosName) const {
  return std::lower_bound(entries_.begin(), entries_.end(), dosName,
                          [](const Entry& entry, std::string_view name) { return entry.dosName() < name; });
}

std::optional<std::string_view> DirectoryEntries::hostOf(std::string_view dosName) const {
  const auto it = lowerBound(dosName);
  if (it == entries_.end() || it->dosName() != dosName) return std::nullopt;
  return hostOf(*it);
}

bool DirectoryEntries::isNonRegular(std::string_view dosName) const {
  const auto it =
      std::lower_bound(nonRegular_.begin(), nonRegular_.end(), dosName,
                       [](const auto& entry, std::string_view name) { return entry.first < name; });
  return it != nonRegular_.end() && it->first == dosName;
}

std::optional<std::string> DirectoryEntries::departedHostOf(const std::string& dosName) const {
  const auto it = departed_.find(dosName);
  if (it == departed_.end()) return std::nullopt;
  return it->second;
}

bool DirectoryEntries::operator==(const DirectoryEntries& other) const {
  if (entries_.size() != other.entries_.size() || departed_ != other.departed_ ||
      nonRegular_ != other.nonRegular_) {
    return false;
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].dosName() != other.entries_[i].dosName() ||
        hostOf(entries_[i]) != other.hostOf(other.entries_[i])) {
      return false;
    }
  }
  return true;
}

/*** the interpreter's own changes ***/

DirectoryEntries::Entry DirectoryEntries::Entry::of(std::size_t hostOffset, std::size_t hostSize,
                                                    std::string_view dosName) {
  Entry entry{static_cast<std::uint32_t>(hostOffset),
              static_cast<std::uint16_t>(hostSize),
              static_cast<std::uint8_t>(dosName.size()),
              {}};
  std::copy(dosName.begin(), dosName.end(), entry.dos.begin());
  return entry;
}

DirectoryEntries::Entry DirectoryEntries::storedEntry(std::string_view dosName, std::string_view hostName) {
  const Entry entry = Entry::of(hosts_.size(), hostName.size(), dosName);
  hosts_.append(hostName);
  return entry;
}

void DirectoryEntries::added(const std::string& dosName, std::string_view hostName) {
  const auto it = lowerBound(dosName);
  if (it != entries_.end() && it->dosName() == dosName) {
    deadHostBytes_ += it->hostSize;
    *it = storedEntry(dosName, hostName);
  } else {
    entries_.insert(it, storedEntry(dosName, hostName));
  }
  departed_.erase(dosName);
}

void DirectoryEntries::removed(const std::string& dosName) {
  const auto it = lowerBound(dosName);
  if (it == entries_.end() || it->dosName() != dosName) return;
  departed_.insert_or_assign(dosName, std::string(hostOf(*it)));
  deadHostBytes_ += it->hostSize;
  entries_.erase(it);
}

}  // namespace mb
