#include "dos/directory_entries.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <new>
#include <unordered_set>
#include <utility>

#include "dos/names.h"

namespace mb {

namespace {

constexpr std::uint8_t kRemoved = 0xff;

std::size_t hashOf(std::string_view text) { return std::hash<std::string_view>{}(text); }

// Host names of the entries by hash, for one whole read: open addressing
// over entry numbers, no node per name.
class HostIndex {
 public:
  template <class HostAt>
  HostIndex(std::size_t count, const HostAt& hostAt) {
    std::size_t size = 16;
    while (size < count * 2) size *= 2;
    slots_.assign(size, 0);
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t slot = hashOf(hostAt(i)) & (size - 1);
      while (slots_[slot] != 0) slot = (slot + 1) & (size - 1);
      slots_[slot] = static_cast<std::uint32_t>(i + 1);
    }
  }
  // The entry number of the host name, or -1.
  template <class HostAt>
  long find(std::string_view host, const HostAt& hostAt) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hashOf(host) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
      const std::size_t i = slots_[slot] - 1;
      if (hostAt(i) == host) return static_cast<long>(i);
    }
    return -1;
  }

 private:
  std::vector<std::uint32_t> slots_;
};

// DOS names are kept zero-padded, so their twelve bytes order as the names do.
template <class E>
bool dosBefore(const E& a, const E& b) {
  const auto headA = orderWord<std::uint64_t>(a.dos.data());
  const auto headB = orderWord<std::uint64_t>(b.dos.data());
  if (headA != headB) return headA < headB;
  return orderWord<std::uint32_t>(a.dos.data() + 8) < orderWord<std::uint32_t>(b.dos.data() + 8);
}

}  // namespace

/*** what a read found ***/

void HostEntries::addRegular(std::string_view hostName) {
  regular_.push_back(
      {static_cast<std::uint32_t>(names_.size()), static_cast<std::uint16_t>(hostName.size())});
  names_.append(hostName);
}

void HostEntries::reserveFor(std::size_t directoryBytes) {
  // A directory's size is at least its names' bytes on the file systems
  // seen (ext4, xfs, btrfs, tmpfs, FAT), with a dozen bytes or more to an
  // entry; too much is only address space, as untouched pages cost nothing.
  // Capped (a million maps is about 40 MB of ext4 directory), and only a
  // head start: where the memory is not to be had the read grows as it goes.
  constexpr std::size_t kMost = std::size_t{64} << 20;
  const std::size_t bytes = std::min(directoryBytes, kMost);
  try {
    names_.reserve(bytes);
    regular_.reserve(bytes / 12);
  } catch (const std::bad_alloc&) {
  }
}

void HostEntries::addNonRegular(std::string_view hostName) {
  if (isValidDosName(hostName)) nonRegular_.emplace_back(upperAscii(hostName), hostName);
}

/*** merging ***/

void DirectoryEntries::mergeRead(HostEntries read) {
  settle();
  lookups_ = 0;
  const bool firstRead = entries_.empty() && hosts_.empty();
  setNonRegular(std::move(read.nonRegular_));
  if (firstRead) {
    // Every name is fresh, and the read's names become the store whole
    // rather than being held twice.
    hosts_ = std::move(read.names_);
    nameFresh(hosts_, read.regular_, firstRead);
    return;
  }
  std::vector<bool> present(entries_.size(), false);
  const Names fresh = freshOfWholeRead(read, present);
  // Given back before the naming, which holds the most at once.
  std::vector<HostEntries::Name>().swap(read.regular_);
  dropAbsent(present);
  nameFresh(read.names_, fresh, firstRead);
}

void DirectoryEntries::mergeNamed(HostEntries seen, const std::vector<std::string>& touched) {
  settle();
  lookups_ = 0;
  departTouchedGone(seen, touched);
  const Names fresh =
      freshOf(seen, [&](std::size_t i) { return entryOfHost(seen.regularAt(i)) != entries_.end(); });
  setNonRegular(nonRegularAfter(std::move(seen.nonRegular_), touched));
  nameFresh(seen.names_, fresh, false);
}

template <class Known>
DirectoryEntries::Names DirectoryEntries::freshOf(const HostEntries& read, const Known& known) {
  Names fresh;
  for (std::size_t i = 0; i < read.regular_.size(); ++i) {
    if (!known(i)) fresh.push_back(read.regular_[i]);
  }
  return fresh;
}

// One look-up by hash for each name read, whatever the directory holds.
DirectoryEntries::Names DirectoryEntries::freshOfWholeRead(const HostEntries& read,
                                                           std::vector<bool>& present) {
  auto existingHost = [&](std::size_t i) { return hostOf(entries_[i]); };
  const HostIndex index(entries_.size(), existingHost);
  lookups_ += entries_.size();
  return freshOf(read, [&](std::size_t i) {
    const long known = index.find(read.regularAt(i), existingHost);
    if (known >= 0) present[static_cast<std::size_t>(known)] = true;
    return known >= 0;
  });
}

void DirectoryEntries::dropAbsent(const std::vector<bool>& present) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (present[i]) {
      entries_[kept++] = entries_[i];
    } else {
      noteDeparted(entries_[i]);
    }
  }
  if (kept != entries_.size()) {
    entries_.resize(kept);
    forgetAliasIndex();
  }
}

void DirectoryEntries::departTouchedGone(const HostEntries& seen, const std::vector<std::string>& touched) {
  std::unordered_set<std::string_view> seenNames;
  for (std::size_t i = 0; i < seen.regular_.size(); ++i) seenNames.insert(seen.regularAt(i));
  for (const std::string& host : touched) {
    if (seenNames.count(host) != 0) continue;
    const auto known = entryOfHost(host);
    if (known != entries_.end()) depart(known);
  }
}

std::vector<std::pair<std::string, std::string>> DirectoryEntries::nonRegularAfter(
    std::vector<std::pair<std::string, std::string>> seen, const std::vector<std::string>& touched) {
  const std::unordered_set<std::string_view> touchedNames(touched.begin(), touched.end());
  std::vector<std::pair<std::string, std::string>> nonRegular;
  for (auto& entry : nonRegular_) {
    if (touchedNames.count(entry.second) == 0) nonRegular.push_back(std::move(entry));
  }
  nonRegular.insert(nonRegular.end(), std::make_move_iterator(seen.begin()),
                    std::make_move_iterator(seen.end()));
  return nonRegular;
}

void DirectoryEntries::setNonRegular(std::vector<std::pair<std::string, std::string>> entries) {
  std::sort(entries.begin(), entries.end());
  nonRegular_ = std::move(entries);
}

void DirectoryEntries::noteDeparted(const Entry& entry) {
  departed_.insert_or_assign(std::string(entry.dosName()), std::string(hostOf(entry)));
  deadHostBytes_ += entry.hostSize;
}

void DirectoryEntries::depart(std::vector<Entry>::iterator entry) {
  noteDeparted(*entry);
  if (entry->aliased) unindexAlias(hostOf(*entry));
  entries_.erase(entry);
}

void DirectoryEntries::nameFresh(const std::string& store, const Names& fresh, bool firstRead) {
  const HostAt freshHost = [&](std::size_t i) {
    return std::string_view(store.data() + fresh[i].offset, fresh[i].size);
  };
  const std::vector<std::string> reserved = aliasesOfAway(fresh.size(), freshHost);
  std::vector<Entry> named = nameEach(store, fresh, reserved, firstRead);
  noteNamed(named, firstRead);
  placeNamed(std::move(named));
  if (deadHostBytes_ > hosts_.size() / 2) compactHosts();
}

// An alias whose file is away (a played map is LEV1.map for now) stays its
// own, so that the file can get it back.
std::vector<std::string> DirectoryEntries::aliasesOfAway(std::size_t freshCount, const HostAt& freshHost) {
  std::vector<std::string> reserved;
  if (departed_.empty()) return reserved;
  std::vector<std::string_view> freshNames;
  freshNames.reserve(freshCount);
  for (std::size_t i = 0; i < freshCount; ++i) freshNames.push_back(freshHost(i));
  std::sort(freshNames.begin(), freshNames.end());
  for (const auto& [dos, host] : departed_) {
    const bool readNow = entryOfHost(host) != entries_.end() ||
                         std::binary_search(freshNames.begin(), freshNames.end(), std::string_view(host));
    if (!readNow) reserved.push_back(dos);
  }
  return reserved;
}

std::vector<DirectoryEntries::Entry> DirectoryEntries::nameEach(const std::string& store, const Names& fresh,
                                                                const std::vector<std::string>& reserved,
                                                                bool firstRead) {
  // A first read's table becomes the entries: room for the files made
  // next (the listing's own among them), or the first would double it.
  std::vector<Entry> named;
  named.reserve(entries_.empty() ? fresh.size() + fresh.size() / 256 + 64 : fresh.size());
  // Asked only of names a file may hold, or an alias may meet: none on a
  // first read.
  IsDosName held;
  if (!entries_.empty()) held = [&](std::string_view dos) { return hostOf(dos).has_value(); };
  IsDosName kept;
  if (!reserved.empty()) {
    kept = [&](std::string_view dos) { return std::binary_search(reserved.begin(), reserved.end(), dos); };
  }
  char spelled[13];
  for (const GivenDosName& given : assignDosNames(store, fresh, held, kept)) {
    const std::string_view dos = given.spell(spelled);
    const HostSpan& host = fresh[given.index()];
    // A first read's names are in the store already, and an entry stored
    // now would move them.
    named.push_back(firstRead ? Entry::of(host.offset, host.size, dos, given.alias())
                              : storedEntry(dos, std::string_view(store).substr(host.offset, host.size)));
  }
  return named;
}

void DirectoryEntries::noteNamed(const std::vector<Entry>& named, bool firstRead) {
  // Fresh names left without any alias stay out of the DOS view.
  if (!departed_.empty()) {
    for (const Entry& entry : named) departed_.erase(std::string(entry.dosName()));
  }
  if (firstRead) {
    // Names read but left without an alias stay in the store, unused.
    std::size_t namedBytes = 0;
    for (const Entry& entry : named) namedBytes += entry.hostSize;
    deadHostBytes_ += hosts_.size() - namedBytes;
  }
  if (firstRead) {
    // The merges after a program look aliases up by host name: the index is
    // made with the names, sized once, rather than while the first key
    // waits.
    std::size_t aliases = 0;
    for (const Entry& entry : named) aliases += entry.aliased ? 1 : 0;
    std::size_t size = 16;
    while ((aliases + 1) * 10 > size * 7) size *= 2;
    aliasSlots_.assign(size, Entry{});
    aliasSlotsUsed_ = 0;
    aliasesHeld_ = 0;
    aliasesIndexed_ = true;
  }
  if (aliasesIndexed_) {
    for (const Entry& entry : named) {
      if (entry.aliased) indexAlias(entry);
    }
  }
}

// Named in order of DOS names: the first read takes the table whole, a few
// new names go in place, more are merged in one pass.
void DirectoryEntries::placeNamed(std::vector<Entry> named) {
  if (entries_.empty()) {
    entries_ = std::move(named);
  } else if (named.size() <= 16) {
    for (const Entry& entry : named) entries_.insert(lowerBound(entry.dosName()), entry);
  } else {
    const std::size_t middle = entries_.size();
    entries_.insert(entries_.end(), named.begin(), named.end());
    std::inplace_merge(entries_.begin(), entries_.begin() + static_cast<long>(middle), entries_.end(),
                       dosBefore<Entry>);
  }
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
  forgetAliasIndex();
}

/*** the aliases by host name ***/

bool DirectoryEntries::isAlias(std::string_view dosName, std::string_view host) {
  if (host.size() != dosName.size()) return true;
  for (std::size_t i = 0; i < host.size(); ++i) {
    if (upperAscii(host[i]) != dosName[i]) return true;
  }
  return false;
}

// The slot holding the host name, or the free slot where it would go.
std::size_t DirectoryEntries::aliasSlot(std::string_view hostName) const {
  const std::size_t mask = aliasSlots_.size() - 1;
  for (std::size_t slot = hashOf(hostName) & mask;; slot = (slot + 1) & mask) {
    const Entry& entry = aliasSlots_[slot];
    if (entry.dosSize == 0) return slot;
    if (entry.dosSize != kRemoved && hostOf(entry) == hostName) return slot;
  }
}

void DirectoryEntries::indexAlias(const Entry& entry) {
  if (!aliasesIndexed_) return;
  // Kept at most 7/10 full, removed slots counted, so a probe ends soon.
  if ((aliasSlotsUsed_ + 1) * 10 > aliasSlots_.size() * 7) {
    std::size_t size = 16;
    while (size * 2 < (aliasesHeld_ + 1) * 3) size *= 2;
    std::vector<Entry> old = std::move(aliasSlots_);
    aliasSlots_.assign(size, Entry{});
    aliasSlotsUsed_ = 0;
    aliasesHeld_ = 0;
    for (const Entry& held : old) {
      if (held.dosSize != 0 && held.dosSize != kRemoved) indexAlias(held);
    }
  }
  Entry& slot = aliasSlots_[aliasSlot(hostOf(entry))];
  if (slot.dosSize == 0) {
    ++aliasSlotsUsed_;
    ++aliasesHeld_;
  }
  slot = entry;
}

void DirectoryEntries::unindexAlias(std::string_view hostName) {
  if (!aliasesIndexed_ || aliasSlots_.empty()) return;
  Entry& slot = aliasSlots_[aliasSlot(hostName)];
  if (slot.dosSize == 0) return;
  slot.dosSize = kRemoved;
  --aliasesHeld_;
}

// Made when first needed, before the first program if the view is told in
// time (prepareNamedMerges), and kept up to date from then on.
void DirectoryEntries::reindexAliases() {
  lookups_ += entries_.size();
  aliasSlots_.clear();
  aliasSlotsUsed_ = 0;
  aliasesHeld_ = 0;
  aliasesIndexed_ = true;
  for (const Entry& entry : entries_) {
    if (entry.aliased) indexAlias(entry);
  }
}

void DirectoryEntries::forgetAliasIndex() {
  std::vector<Entry>().swap(aliasSlots_);
  aliasSlotsUsed_ = 0;
  aliasesHeld_ = 0;
  aliasesIndexed_ = false;
}

void DirectoryEntries::prepareNamedMerges() {
  settle();
  if (!aliasesIndexed_) reindexAliases();
}

std::vector<DirectoryEntries::Entry>::iterator DirectoryEntries::entryOfHost(std::string_view hostName) {
  prepareNamedMerges();
  ++lookups_;
  if (isValidDosName(hostName)) {
    const auto it = lowerBound(upperAscii(hostName));
    if (it != entries_.end() && hostOf(*it) == hostName) return it;
  }
  if (aliasSlots_.empty()) return entries_.end();
  const Entry& alias = aliasSlots_[aliasSlot(hostName)];
  if (alias.dosSize == 0) return entries_.end();
  const auto it = lowerBound(alias.dosName());
  return it != entries_.end() && it->dosName() == alias.dosName() ? it : entries_.end();
}

/*** lookups ***/

std::vector<DirectoryEntries::Entry>::iterator DirectoryEntries::lowerBound(std::string_view dosName) {
  return entries_.begin() + (std::as_const(*this).lowerBound(dosName) - entries_.cbegin());
}

std::vector<DirectoryEntries::Entry>::const_iterator DirectoryEntries::lowerBound(
    std::string_view dosName) const {
  return std::lower_bound(entries_.begin(), entries_.end(), dosName,
                          [](const Entry& entry, std::string_view name) { return entry.dosName() < name; });
}

std::optional<std::string_view> DirectoryEntries::hostOf(std::string_view dosName) const {
  const auto it = lowerBound(dosName);
  if (it == entries_.end() || it->dosName() != dosName) return std::nullopt;
  if (static_cast<std::size_t>(it - entries_.begin()) == hole_) return std::nullopt;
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
  if (size() != other.size() || departed_ != other.departed_ || nonRegular_ != other.nonRegular_)
    return false;
  std::vector<std::pair<std::string_view, std::string_view>> mine;
  std::vector<std::pair<std::string_view, std::string_view>> theirs;
  forEach([&](std::string_view dos, std::string_view host, bool) { mine.emplace_back(dos, host); });
  other.forEach([&](std::string_view dos, std::string_view host, bool) { theirs.emplace_back(dos, host); });
  return mine == theirs;
}

/*** the interpreter's own changes ***/

DirectoryEntries::Entry DirectoryEntries::Entry::of(std::size_t hostOffset, std::size_t hostSize,
                                                    std::string_view dosName, bool aliased) {
  Entry entry{static_cast<std::uint32_t>(hostOffset),
              static_cast<std::uint16_t>(hostSize),
              static_cast<std::uint8_t>(dosName.size()),
              aliased,
              {}};
  std::copy(dosName.begin(), dosName.end(), entry.dos.begin());
  return entry;
}

DirectoryEntries::Entry DirectoryEntries::storedEntry(std::string_view dosName, std::string_view hostName) {
  const Entry entry = Entry::of(hosts_.size(), hostName.size(), dosName, isAlias(dosName, hostName));
  hosts_.append(hostName);
  return entry;
}

void DirectoryEntries::settle() {
  if (hole_ == kNoHole) return;
  entries_.erase(entries_.begin() + static_cast<long>(hole_));
  hole_ = kNoHole;
}

void DirectoryEntries::added(const std::string& dosName, std::string_view hostName) {
  auto it = lowerBound(dosName);
  const bool held = it != entries_.end() && it->dosName() == dosName &&
                    static_cast<std::size_t>(it - entries_.begin()) != hole_;
  if (held) {
    if (it->aliased) unindexAlias(hostOf(*it));
    deadHostBytes_ += it->hostSize;
    *it = storedEntry(dosName, hostName);
  } else if (hole_ != kNoHole) {
    // The hole moves to the new name's place, past the entries between.
    const auto hole = entries_.begin() + static_cast<long>(hole_);
    if (hole < it) {
      std::rotate(hole, hole + 1, it);
      --it;
    } else {
      std::rotate(it, hole, hole + 1);
    }
    hole_ = kNoHole;
    *it = storedEntry(dosName, hostName);
  } else {
    it = entries_.insert(it, storedEntry(dosName, hostName));
  }
  if (it->aliased) indexAlias(*it);
  departed_.erase(dosName);
}

void DirectoryEntries::removed(const std::string& dosName) {
  settle();
  const auto it = lowerBound(dosName);
  if (it == entries_.end() || it->dosName() != dosName) return;
  noteDeparted(*it);
  if (it->aliased) unindexAlias(hostOf(*it));
  hole_ = static_cast<std::size_t>(it - entries_.begin());
}

}  // namespace mb
