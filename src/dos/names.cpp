#include "dos/names.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace mb {

namespace {

constexpr std::size_t kBaseBytes = 8;
constexpr std::size_t kExtensionBytes = 3;

bool isBadNameByte(char byte) {
  const auto code = static_cast<unsigned char>(byte);
  if (code < 32 || code == 127) return true;
  return std::strchr("\"+,:;<=>[]|/\\", byte) != nullptr;
}

bool isWildcard(char byte) { return byte == '*' || byte == '?'; }

// The alias reading of one byte of a host name: upper-cased, every byte DOS
// does not allow made "_"; 0 for a blank or a dot, which are dropped.
char aliasByte(char c) {
  c = upperAscii(c);
  if (c == ' ' || c == '.') return 0;
  return isDosNameByte(c) ? c : '_';
}

// The alias reading of one part of a host name.
std::string cleanForAlias(std::string_view part) {
  std::string out;
  out.reserve(part.size());
  for (const char c : part) {
    if (const char cleaned = aliasByte(c)) out.push_back(cleaned);
  }
  return out;
}

// A pattern part as DOS compares it: fixed width, "*" filling the rest with
// "?", names padded with blanks. On the stack: the listing compares every
// file with its pattern.
template <std::size_t Width>
std::array<char, Width> templateOf(std::string_view part) {
  std::array<char, Width> out;
  out.fill(' ');
  std::size_t at = 0;
  for (char c : part) {
    if (at == Width) break;
    if (c == '*') {
      std::fill(out.begin() + static_cast<long>(at), out.end(), '?');
      break;
    }
    out[at++] = c;
  }
  return out;
}

template <std::size_t Width>
bool templateMatches(const std::array<char, Width>& pattern, const std::array<char, Width>& name) {
  for (std::size_t i = 0; i < Width; ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

void splitAtFirstDot(std::string_view name, std::string_view& base, std::string_view& extension,
                     bool& hasDot) {
  const std::size_t dot = name.find('.');
  hasDot = dot != std::string_view::npos;
  base = hasDot ? name.substr(0, dot) : name;
  extension = hasDot ? name.substr(dot + 1) : std::string_view{};
}

}  // namespace

namespace {

// Every name of the directory is tested byte by byte: one look each.
constexpr std::array<bool, 256> kDosNameBytes = [] {
  std::array<bool, 256> table{};
  for (int c = 'A'; c <= 'Z'; ++c) table[static_cast<std::size_t>(c)] = true;
  for (int c = 'a'; c <= 'z'; ++c) table[static_cast<std::size_t>(c)] = true;
  for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = true;
  for (const char c : std::string_view("!#$%&'()-@^_`{}~")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

}  // namespace

bool isDosNameByte(char byte) { return kDosNameBytes[static_cast<unsigned char>(byte)]; }

bool isValidDosName(std::string_view name) {
  std::string_view base;
  std::string_view extension;
  bool hasDot = false;
  splitAtFirstDot(name, base, extension, hasDot);
  if (base.empty() || base.size() > kBaseBytes) return false;
  if (hasDot && (extension.empty() || extension.size() > kExtensionBytes)) return false;
  return std::all_of(base.begin(), base.end(), isDosNameByte) &&
         std::all_of(extension.begin(), extension.end(), isDosNameByte);
}

std::string hostExtension(std::string_view hostName) {
  const std::size_t dot = hostName.rfind('.');
  if (dot == std::string_view::npos) return "";
  return cleanForAlias(hostName.substr(dot + 1));
}

namespace {

// Numbers of one digit count share their alias prefix (the base cut to fit
// "~n"), so the families that cut to the same prefix share one counter,
// found by a key of fixed size: the prefix, the extension and the count
// of digits, zero-padded (none of them holds a zero byte).
class AliasNumbering {
 public:
  // The next alias of the host's prefixes that nothing holds, or "" when
  // every number up to the last is held.
  template <class Held>
  std::string next(std::string_view hostName, const Held& held) {
    const AliasStem stem = aliasStem(hostName);
    int first = 1;
    for (int digits = 1; first <= kLastAliasNumber; ++digits, first *= 10) {
      const int last = std::min(first * 10 - 1, kLastAliasNumber);
      const std::size_t keep = std::min<std::size_t>(6, kBaseBytes - 1 - digits);
      Key key{};
      std::memcpy(key.bytes.data(), stem.base.data(), std::min(keep, stem.base.size()));
      std::memcpy(key.bytes.data() + 6, stem.extension.data(), stem.extension.size());
      key.bytes[9] = static_cast<char>('0' + digits);
      int& n = counterOf(key, first);
      while (n <= last) {
        std::string alias = aliasFor(stem, n++);
        if (!held(alias)) return alias;
      }
    }
    return "";
  }

 private:
  struct Key {
    std::array<char, 10> bytes;
    bool operator==(const Key&) const = default;
  };
  struct Counter {
    Key key;
    int next;
  };

  static std::size_t hashOf(const Key& key) {
    std::uint64_t head = 0;
    std::uint16_t tail = 0;
    std::memcpy(&head, key.bytes.data(), sizeof head);
    std::memcpy(&tail, key.bytes.data() + 8, sizeof tail);
    return static_cast<std::size_t>((head ^ (std::uint64_t{tail} << 48) ^ tail) * 0x9e3779b97f4a7c15ull >>
                                    20);
  }

  // Open addressing, kept at most half full.
  int& counterOf(const Key& key, int first) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hashOf(key) & mask;; slot = (slot + 1) & mask) {
      Counter& counter = slots_[slot];
      if (counter.next == 0) {
        counter = {key, first};
        ++used_;
        return counter.next;
      }
      if (counter.key == key) return counter.next;
    }
  }

  void grow() {
    std::vector<Counter> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(64, old.size() * 2), Counter{});
    const std::size_t mask = slots_.size() - 1;
    for (const Counter& counter : old) {
      if (counter.next == 0) continue;
      std::size_t slot = hashOf(counter.key) & mask;
      while (slots_[slot].next != 0) slot = (slot + 1) & mask;
      slots_[slot] = counter;
    }
  }

  std::vector<Counter> slots_;  // next 0: free (a counter starts at 1 and only grows)
  std::size_t used_ = 0;
};

}  // namespace

AliasStem aliasStem(std::string_view hostName) {
  return {cleanForAlias(hostName.substr(0, hostName.rfind('.'))),
          hostExtension(hostName).substr(0, kExtensionBytes)};
}

std::string aliasFor(const AliasStem& stem, int n) {
  if (n < 1 || n > kLastAliasNumber) return "";
  // Built in place: GCC 12 warns falsely (-Wrestrict) on "~" + a temporary.
  std::string tail(1, '~');
  tail += std::to_string(n);
  const std::size_t keep = std::min<std::size_t>(6, kBaseBytes - tail.size());
  std::string alias(stem.base.substr(0, keep));
  alias += tail;
  if (!stem.extension.empty()) {
    alias += '.';
    alias += stem.extension;
  }
  return alias;
}

namespace {

// A DOS name as two numbers that order as its twelve zero-padded bytes do,
// so that sorting compares numbers, and the host it goes to.
using Named = GivenDosName;

Named namedOf(const std::array<char, 12>& dos, std::size_t index, bool alias) {
  return {orderWord<std::uint64_t>(dos.data()), orderWord<std::uint32_t>(dos.data() + 8),
          static_cast<std::uint32_t>(index), alias};
}

Named namedOf(std::string_view dosName, std::size_t index, bool alias) {
  std::array<char, 12> dos{};
  std::copy(dosName.begin(), dosName.begin() + static_cast<long>(std::min<std::size_t>(dosName.size(), 12)),
            dos.begin());
  return namedOf(dos, index, alias);
}

bool dosBefore(const Named& a, const Named& b) {
  if (a.head() != b.head()) return a.head() < b.head();
  return a.tail() < b.tail();
}

bool sameDos(const Named& a, const Named& b) { return a.head() == b.head() && a.tail() == b.tail(); }

// The host names, read straight from their store.
struct Hosts {
  std::string_view store;
  const std::vector<HostSpan>& spans;
  std::string_view operator()(std::size_t i) const { return store.substr(spans[i].offset, spans[i].size); }
};

using Wanting = std::vector<std::pair<std::string_view, std::uint32_t>>;  // host, index

// Sorts by DOS name, keeping the order given among equal names: a radix
// sort of the twelve bytes, least significant first, which at a million
// names takes about a third of a comparison sort's time. A byte that every
// name shares costs no pass.
void sortByDosName(std::vector<Named>& named) {
  constexpr int kKeyBytes = 12;
  auto byteOf = [](const Named& n, int at) -> unsigned {
    return static_cast<unsigned>(at < 4 ? (n.tail() >> (8 * at)) & 0xffu
                                        : (n.head() >> (8 * (at - 4))) & 0xffu);
  };
  std::array<std::array<std::uint32_t, 256>, kKeyBytes> counts{};
  for (const Named& n : named) {
    for (int at = 0; at < kKeyBytes; ++at) ++counts[at][byteOf(n, at)];
  }
  std::vector<Named> spare;
  for (int at = 0; at < kKeyBytes; ++at) {
    std::array<std::uint32_t, 256>& count = counts[at];
    if (std::find(count.begin(), count.end(), named.size()) != count.end()) continue;
    if (spare.empty()) spare.resize(named.size(), Named(0, 0, 0, false));
    std::uint32_t start = 0;
    for (std::uint32_t& c : count) start += std::exchange(c, start);
    for (const Named& n : named) spare[count[byteOf(n, at)]++] = n;
    named.swap(spare);
  }
}

// The host name upper-cased into dos when it is a valid DOS name (a base of
// 1-8 allowed bytes, optionally "." and 1-3 more): the test and the copy in
// one pass, as every name of the directory goes through it.
bool validUpperCased(std::string_view host, std::array<char, 12>& dos) {
  if (host.empty() || host.size() > 12) return false;
  std::size_t dot = host.size();
  for (std::size_t j = 0; j < host.size(); ++j) {
    const char c = host[j];
    if (c == '.' && dot == host.size()) {
      dot = j;
    } else if (!isDosNameByte(c)) {
      return false;
    }
    dos[j] = upperAscii(c);
  }
  const std::size_t extension = dot == host.size() ? 0 : host.size() - dot - 1;
  return dot >= 1 && dot <= 8 && (dot == host.size() || (extension >= 1 && extension <= 3));
}

// The valid names made into DOS names in the order given and sorted once,
// of equal ones the host first in byte order first; the rest want aliases.
// anyTilde: some valid name has a "~", as aliases do.
std::vector<Named> validNames(const Hosts& hosts, Wanting& wanting, bool& anyTilde) {
  const std::size_t count = hosts.spans.size();
  std::vector<Named> valid;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view host = hosts(i);
    std::array<char, 12> dos{};
    if (validUpperCased(host, dos)) {
      if (valid.empty()) valid.reserve(count - i);  // grown by doubling it would peak at twice the size
      valid.push_back(namedOf(dos, i, false));
      anyTilde = anyTilde || host.find('~') != std::string_view::npos;
    } else {
      wanting.emplace_back(host, static_cast<std::uint32_t>(i));
    }
  }
  sortByDosName(valid);
  // Equal DOS names differ only in letter case: their hosts' bytes decide.
  for (auto run = valid.begin(); run != valid.end();) {
    const auto end = std::find_if(run + 1, valid.end(), [&](const Named& n) { return !sameDos(n, *run); });
    if (end - run > 1) {
      std::sort(run, end,
                [&](const Named& a, const Named& b) { return hosts(a.index()) < hosts(b.index()); });
    }
    run = end;
  }
  return valid;
}

// Of each DOS name the first host keeps it, unless a file from before
// holds it; the others join those wanting aliases.
void keepFirstOfEach(std::vector<Named>& valid, const Hosts& hosts, const IsDosName& held, Wanting& wanting) {
  std::size_t given = 0;
  char spelled[13];
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const bool first = i == 0 || !sameDos(valid[i], valid[i - 1]);
    if (first && !(held && held(valid[i].spell(spelled)))) {
      valid[given++] = valid[i];
    } else {
      wanting.emplace_back(hosts(valid[i].index()), static_cast<std::uint32_t>(valid[i].index()));
    }
  }
  valid.resize(given);
}

// Aliases, in byte order of the hosts that want them, sorted by DOS name: an
// alias string belongs to one prefix and number only, so aliases given here
// never meet each other; only names held, reserved or given as valid names
// are skipped.
std::vector<Named> aliasNames(Wanting wanting, const std::vector<Named>& valid, bool anyTilde,
                              const IsDosName& held, const IsDosName& reserved) {
  std::sort(wanting.begin(), wanting.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Every alias has a "~": only a valid name with one can be an alias too,
  // and most directories have none, so the valid names are seldom looked
  // through.
  auto givenValid = [&](std::string_view alias) {
    if (!anyTilde) return false;
    const Named wanted = namedOf(alias, 0, false);
    return std::binary_search(valid.begin(), valid.end(), wanted, dosBefore);
  };
  auto taken = [&](const std::string& alias) {
    return (reserved && reserved(alias)) || (held && held(alias)) || givenValid(alias);
  };
  AliasNumbering numbering;
  std::vector<Named> aliases;
  aliases.reserve(wanting.size());
  for (const auto& [host, index] : wanting) {
    const std::string alias = numbering.next(host, taken);
    if (!alias.empty()) aliases.push_back(namedOf(alias, index, true));
  }
  Wanting().swap(wanting);
  sortByDosName(aliases);
  return aliases;
}

// The two runs, each in DOS order and no name in both, merged from the
// back into the first when it has the room (its reserve usually does).
std::vector<Named> inDosOrder(std::vector<Named> valid, const std::vector<Named>& aliases) {
  if (aliases.empty()) return valid;
  if (valid.capacity() < valid.size() + aliases.size()) valid.reserve(valid.size() + aliases.size());
  std::size_t v = valid.size();
  std::size_t a = aliases.size();
  valid.resize(v + a, Named(0, 0, 0, false));
  for (std::size_t out = v + a; a > 0;) {
    if (v > 0 && dosBefore(aliases[a - 1], valid[v - 1])) {
      valid[--out] = valid[--v];
    } else {
      valid[--out] = aliases[--a];
    }
  }
  return valid;
}

}  // namespace

std::vector<GivenDosName> assignDosNames(std::string_view store, const std::vector<HostSpan>& spans,
                                         const IsDosName& held, const IsDosName& reserved) {
  const Hosts hosts{store, spans};
  Wanting wanting;
  bool anyTilde = false;
  std::vector<Named> valid = validNames(hosts, wanting, anyTilde);
  keepFirstOfEach(valid, hosts, held, wanting);
  const std::vector<Named> aliases = aliasNames(std::move(wanting), valid, anyTilde, held, reserved);
  return inDosOrder(std::move(valid), aliases);
}

std::optional<std::string> normaliseDosName(std::string_view given, bool allowWildcards) {
  given = withoutTrailingBlanks(given);
  if (given.empty()) return std::nullopt;
  for (char c : given) {
    if (isBadNameByte(c) || (!allowWildcards && isWildcard(c))) return std::nullopt;
  }
  const std::string upper = upperAscii(given);
  std::string_view base;
  std::string_view extension;
  bool hasDot = false;
  splitAtFirstDot(upper, base, extension, hasDot);
  if (base.empty()) return std::nullopt;
  std::string name(base.substr(0, kBaseBytes));
  // In a pattern a bare dot stays: "*." lists only names without extension.
  if (!extension.empty() || (hasDot && allowWildcards)) {
    name += ".";
    name += extension.substr(0, kExtensionBytes);
  }
  return name;
}

std::string spelledDosName(std::string_view given) {
  given = withoutTrailingBlanks(given);
  std::string_view base;
  std::string_view extension;
  bool hasDot = false;
  splitAtFirstDot(given, base, extension, hasDot);
  std::string name(base.substr(0, kBaseBytes));
  if (!extension.empty()) {
    name += ".";
    name += extension.substr(0, kExtensionBytes);
  }
  return name;
}

bool matchesPattern(std::string_view pattern, std::string_view dosName) {
  return DosPattern(pattern).matches(dosName);
}

DosPattern::DosPattern(std::string_view pattern) {
  std::string_view base;
  std::string_view extension;
  bool dot = false;
  splitAtFirstDot(pattern, base, extension, dot);
  base_ = templateOf<kBaseBytes>(base);
  extension_ = templateOf<kExtensionBytes>(extension);
  anyExtension_ = !dot;
  anyBase_ = std::all_of(base_.begin(), base_.end(), [](char c) { return c == '?'; });
}

bool DosPattern::matches(std::string_view dosName) const {
  if (anyBase_) {
    // "*.MAP", as the listing asks of every file: only the extension counts.
    if (anyExtension_) return true;
    const std::size_t dot = dosName.find('.');
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view{} : dosName.substr(dot + 1);
    return templateMatches(extension_, templateOf<kExtensionBytes>(extension));
  }
  std::string_view base;
  std::string_view extension;
  bool dot = false;
  splitAtFirstDot(dosName, base, extension, dot);
  if (!templateMatches(base_, templateOf<kBaseBytes>(base))) return false;
  return anyExtension_ || templateMatches(extension_, templateOf<kExtensionBytes>(extension));
}

bool hostExtensionMatches(std::string_view pattern, std::string_view hostName) {
  // The listing asks this of every file: the cleaned extension is spelled
  // on the stack, only as far as the comparison reads it.
  const std::size_t patternDot = pattern.find('.');
  if (patternDot == std::string_view::npos) return true;
  const std::size_t wanted = pattern.size() - patternDot - 1;
  std::array<char, 8> cleaned;
  if (wanted >= cleaned.size()) return extensionMatches(pattern, hostExtension(hostName));
  std::size_t size = 0;
  const std::size_t dot = hostName.rfind('.');
  if (dot != std::string_view::npos) {
    for (const char c : hostName.substr(dot + 1)) {
      const char byte = aliasByte(c);
      if (byte == 0) continue;
      cleaned[size++] = byte;
      if (size > wanted) break;  // too long to match, whatever follows
    }
  }
  return extensionMatches(pattern, std::string_view(cleaned.data(), size));
}

bool extensionMatches(std::string_view pattern, std::string_view extension) {
  const std::size_t dot = pattern.find('.');
  if (dot == std::string_view::npos) return true;
  const std::string_view wanted = pattern.substr(dot + 1);
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (wanted[i] == '*') return true;
    if (i >= extension.size()) {
      if (wanted[i] != '?') return false;
      continue;
    }
    if (wanted[i] != '?' && wanted[i] != extension[i]) return false;
  }
  return extension.size() <= wanted.size();
}

}  // namespace mb
