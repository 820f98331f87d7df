#pragma once
// The DOS names of the game directory's files, kept for the whole run so
// that aliases never change while the browser runs, and what reading the
// directory found merged into them. Pure: the reading is the directory
// view's (dos/directory_view.h); here only the names are handled, so the
// merge can be driven from any list of entries.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/names.h"

namespace mb {

// What a read of the directory, or of some of its names, found.
class HostEntries {
 public:
  // A regular, non-hidden file.
  void addRegular(std::string_view hostName);
  // Anything else (a directory, a device) whose name reads as a DOS name.
  void addNonRegular(std::string_view hostName);
  // Room for a read of a directory of this size, so that a big one is not
  // copied as it grows.
  void reserveFor(std::size_t directoryBytes);
  std::string_view regularAt(std::size_t i) const {
    return {names_.data() + regular_[i].offset, regular_[i].size};
  }

 private:
  friend class DirectoryEntries;
  using Name = HostSpan;
  std::string names_;  // the regular files' host names, back to back
  std::vector<Name> regular_;
  std::vector<std::pair<std::string, std::string>> nonRegular_;  // DOS name, host name
};

class DirectoryEntries {
 public:
  // A read of the whole directory: files it does not list have gone, the
  // new ones are named.
  void mergeRead(HostEntries read);
  // A read of the touched host names only (what changed, as inotify tells
  // it): those it does not list have gone, those it lists are there now;
  // every other entry stays as it was. Gives what mergeRead of the whole
  // directory would, at a cost that follows the names touched, not the
  // directory.
  void mergeNamed(HostEntries seen, const std::vector<std::string>& touched);

  // The host name of the file with this DOS name.
  [[nodiscard]] std::optional<std::string_view> hostOf(std::string_view dosName) const;
  // Every file in order of DOS names: visit(dosName, hostName, aliased).
  template <class Visit>
  void forEach(const Visit& visit) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (i != hole_) visit(entries_[i].dosName(), hostOf(entries_[i]), entries_[i].aliased);
    }
  }
  std::size_t size() const { return entries_.size() - (hole_ != kNoHole ? 1 : 0); }
  // Whether a non-regular entry reads as this DOS name.
  [[nodiscard]] bool isNonRegular(std::string_view dosName) const;
  // The host name the file that last held the DOS name in this run had.
  [[nodiscard]] std::optional<std::string> departedHostOf(const std::string& dosName) const;

  // The interpreter's own changes, made to the names in place.
  void added(const std::string& dosName, std::string_view hostName);
  void removed(const std::string& dosName);

  bool operator==(const DirectoryEntries& other) const;

  // Makes now what a merge of named entries looks them up by, which a big
  // directory takes a while to make; the first such merge makes it if not.
  void prepareNamedMerges();

  // How many host names the last merge looked up or hashed among the
  // entries it already had: all of them for a whole read after the first,
  // about the names touched for a merge of those.
  std::size_t lastMergeLookups() const { return lookups_; }

 private:
  // One file: its host name in hosts_, its DOS name in place.
  struct Entry {
    std::uint32_t hostOffset;
    std::uint16_t hostSize;
    std::uint8_t dosSize;
    // The DOS name is an alias, not the host name upper-cased: known
    // without reading the host name, which the listing would otherwise read
    // for every file, out of order.
    bool aliased;
    std::array<char, 12> dos;
    std::string_view dosName() const { return {dos.data(), dosSize}; }
    static Entry of(std::size_t hostOffset, std::size_t hostSize, std::string_view dosName, bool aliased);
  };
  using Names = std::vector<HostEntries::Name>;

  std::string_view hostOf(const Entry& entry) const {
    return {hosts_.data() + entry.hostOffset, entry.hostSize};
  }
  Entry storedEntry(std::string_view dosName, std::string_view hostName);
  std::vector<Entry>::iterator lowerBound(std::string_view dosName);
  std::vector<Entry>::const_iterator lowerBound(std::string_view dosName) const;
  // The entry with this host name, or end.
  std::vector<Entry>::iterator entryOfHost(std::string_view hostName);

  // The read's regular names that known(i) says the entries do not hold.
  template <class Known>
  static Names freshOf(const HostEntries& read, const Known& known);
  // The same for a whole read, marking in present the entries it lists.
  Names freshOfWholeRead(const HostEntries& read, std::vector<bool>& present);
  // Drops the entries a whole read did not list, noting them as departed.
  void dropAbsent(const std::vector<bool>& present);
  // Drops the entries whose touched host name the read of them did not find.
  void departTouchedGone(const HostEntries& seen, const std::vector<std::string>& touched);
  // The non-regular entries once those touched are replaced by those seen.
  std::vector<std::pair<std::string, std::string>> nonRegularAfter(
      std::vector<std::pair<std::string, std::string>> seen, const std::vector<std::string>& touched);
  void setNonRegular(std::vector<std::pair<std::string, std::string>> entries);
  // Notes the entry's DOS name as departed, its host name as dead bytes.
  void noteDeparted(const Entry& entry);
  // Drops the entry, noting its DOS name as departed.
  void depart(std::vector<Entry>::iterator entry);

  // Names the fresh host names, held in store, and adds them. On a first
  // read the store is hosts_ itself and the names are there already.
  using HostAt = std::function<std::string_view(std::size_t)>;
  void nameFresh(const std::string& store, const Names& fresh, bool firstRead);
  // The DOS names of departed files not read now, kept from the aliases.
  std::vector<std::string> aliasesOfAway(std::size_t freshCount, const HostAt& freshHost);
  // Each fresh name as an entry under its DOS name, in order of DOS names.
  std::vector<Entry> nameEach(const std::string& store, const Names& fresh,
                              const std::vector<std::string>& reserved, bool firstRead);
  // What the names given change beside the table: departed names, the
  // store's unused bytes, the aliases' index.
  void noteNamed(const std::vector<Entry>& named, bool firstRead);
  // Puts the named entries into the table, which stays in DOS order.
  void placeNamed(std::vector<Entry> named);
  void compactHosts();
  // Closes the hole a removal left.
  void settle();

  // The entries whose DOS name is not their host name upper-cased (the
  // aliases), by host name: open addressing over copies of them, so that a
  // host name finds its entry without a look at the others. The rest are
  // found by their own name.
  static bool isAlias(std::string_view dosName, std::string_view host);
  std::size_t aliasSlot(std::string_view hostName) const;
  void indexAlias(const Entry& entry);
  void unindexAlias(std::string_view hostName);
  void reindexAliases();
  void forgetAliasIndex();

  std::vector<Entry> entries_;  // sorted by DOS name
  // A removed entry left in place, its name kept for the order: a rename
  // (a removal, then an addition) then moves only the entries between its
  // two names, not all those after one of them.
  static constexpr std::size_t kNoHole = static_cast<std::size_t>(-1);
  std::size_t hole_ = kNoHole;
  std::string hosts_;  // every host name, back to back
  std::size_t deadHostBytes_ = 0;
  std::vector<Entry> aliasSlots_;  // dosSize 0: free, kRemoved: a removed one
  bool aliasesIndexed_ = false;
  std::size_t aliasesHeld_ = 0;
  std::size_t aliasSlotsUsed_ = 0;  // held and removed
  std::size_t lookups_ = 0;
  // DOS names whose file went in this run, with the host name it had.
  std::map<std::string, std::string, std::less<>> departed_;
  // DOS name and host name of each non-regular entry, by DOS name.
  std::vector<std::pair<std::string, std::string>> nonRegular_;
};

}  // namespace mb
