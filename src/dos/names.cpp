#include "dos/names.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <unordered_map>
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

bool isDosNameByte(char byte) {
  if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) {
    return true;
  }
  return byte != '\0' && std::strchr("!#$%&'()-@^_`{}~", byte) != nullptr;
}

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
// "~n"), so the families that cut to the same prefix share one counter.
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
      std::string key = stem.base.substr(0, keep);
      key += '/';
      key += stem.extension;
      key += static_cast<char>('0' + digits);
      int& n = next_.try_emplace(std::move(key), first).first->second;
      while (n <= last) {
        std::string alias = aliasFor(stem, n++);
        if (!held(alias)) return alias;
      }
    }
    return "";
  }

 private:
  std::unordered_map<std::string, int> next_;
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
struct Named {
  std::uint64_t head;
  std::uint32_t tail;
  std::uint32_t index;
  // The name, spelled into bytes (at least 13).
  std::string_view spell(char* bytes) const {
    std::uint64_t h = head;
    std::uint32_t t = tail;
    if constexpr (std::endian::native == std::endian::little) {
      h = __builtin_bswap64(h);
      t = __builtin_bswap32(t);
    }
    std::memcpy(bytes, &h, sizeof h);
    std::memcpy(bytes + 8, &t, sizeof t);
    bytes[12] = '\0';
    // The zero bytes past the name are the low ones of its numbers.
    const std::size_t size = tail != 0 ? 12 - static_cast<std::size_t>(__builtin_ctz(tail)) / 8
                                       : 8 - static_cast<std::size_t>(__builtin_ctzll(head)) / 8;
    return {bytes, size};
  }
};

Named namedOf(const std::array<char, 12>& dos, std::size_t index) {
  return {orderWord<std::uint64_t>(dos.data()), orderWord<std::uint32_t>(dos.data() + 8),
          static_cast<std::uint32_t>(index)};
}

Named namedOf(std::string_view dosName, std::size_t index) {
  std::array<char, 12> dos{};
  std::copy(dosName.begin(), dosName.begin() + static_cast<long>(std::min<std::size_t>(dosName.size(), 12)),
            dos.begin());
  return namedOf(dos, index);
}

bool dosBefore(const Named& a, const Named& b) {
  if (a.head != b.head) return a.head < b.head;
  return a.tail < b.tail;
}

bool sameDos(const Named& a, const Named& b) { return a.head == b.head && a.tail == b.tail; }

using HostAt = std::function<std::string_view(std::size_t)>;
using IsName = std::function<bool(std::string_view)>;
using Wanting = std::vector<std::pair<std::string_view, std::uint32_t>>;  // host, index

// Sorts by DOS name, keeping the order given among equal names: a radix
// sort of the twelve bytes, least significant first, which at a million
// names takes about a third of a comparison sort's time. A byte that every
// name shares costs no pass.
void sortByDosName(std::vector<Named>& named) {
  constexpr int kKeyBytes = 12;
  auto byteOf = [](const Named& n, int at) -> unsigned {
    return at < 4 ? (n.tail >> (8 * at)) & 0xffu : (n.head >> (8 * (at - 4))) & 0xffu;
  };
  std::array<std::array<std::uint32_t, 256>, kKeyBytes> counts{};
  for (const Named& n : named) {
    for (int at = 0; at < kKeyBytes; ++at) ++counts[at][byteOf(n, at)];
  }
  std::vector<Named> spare;
  for (int at = 0; at < kKeyBytes; ++at) {
    std::array<std::uint32_t, 256>& count = counts[at];
    if (std::find(count.begin(), count.end(), named.size()) != count.end()) continue;
    if (spare.empty()) spare.resize(named.size());
    std::uint32_t start = 0;
    for (std::uint32_t& c : count) start += std::exchange(c, start);
    for (const Named& n : named) spare[count[byteOf(n, at)]++] = n;
    named.swap(spare);
  }
}

// The valid names made into DOS names in the order given and sorted once,
// of equal ones the host first in byte order first; the rest want aliases.
std::vector<Named> validNames(std::size_t count, const HostAt& hostAt, Wanting& wanting) {
  std::vector<Named> valid;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view host = hostAt(i);
    if (isValidDosName(host)) {
      if (valid.empty()) valid.reserve(count - i);  // grown by doubling it would peak at twice the size
      std::array<char, 12> dos{};
      for (std::size_t j = 0; j < host.size(); ++j) dos[j] = upperAscii(host[j]);
      valid.push_back(namedOf(dos, i));
    } else {
      wanting.emplace_back(host, static_cast<std::uint32_t>(i));
    }
  }
  sortByDosName(valid);
  // Equal DOS names differ only in letter case: their hosts' bytes decide.
  for (auto run = valid.begin(); run != valid.end();) {
    const auto end = std::find_if(run + 1, valid.end(), [&](const Named& n) { return !sameDos(n, *run); });
    if (end - run > 1) {
      std::sort(run, end, [&](const Named& a, const Named& b) { return hostAt(a.index) < hostAt(b.index); });
    }
    run = end;
  }
  return valid;
}

// Of each DOS name the first host keeps it, unless a file from before
// holds it; the others join those wanting aliases.
void keepFirstOfEach(std::vector<Named>& valid, const HostAt& hostAt, const IsName& held, Wanting& wanting) {
  std::size_t given = 0;
  char spelled[13];
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const bool first = i == 0 || !sameDos(valid[i], valid[i - 1]);
    if (first && !held(valid[i].spell(spelled))) {
      valid[given++] = valid[i];
    } else {
      wanting.emplace_back(hostAt(valid[i].index), valid[i].index);
    }
  }
  valid.resize(given);
}

// Aliases, in byte order of the hosts that want them, sorted by DOS name: an
// alias string belongs to one prefix and number only, so aliases given here
// never meet each other; only names held, reserved or given as valid names
// are skipped.
std::vector<Named> aliasNames(Wanting wanting, const std::vector<Named>& valid, const IsName& held,
                              const IsName& reserved) {
  std::sort(wanting.begin(), wanting.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  auto givenValid = [&](std::string_view alias) {
    const Named wanted = namedOf(alias, 0);
    return std::binary_search(valid.begin(), valid.end(), wanted, dosBefore);
  };
  auto taken = [&](const std::string& alias) { return reserved(alias) || held(alias) || givenValid(alias); };
  AliasNumbering numbering;
  std::vector<Named> aliases;
  aliases.reserve(wanting.size());
  for (const auto& [host, index] : wanting) {
    const std::string alias = numbering.next(host, taken);
    if (!alias.empty()) aliases.push_back(namedOf(alias, index));
  }
  Wanting().swap(wanting);
  sortByDosName(aliases);
  return aliases;
}

// The two runs, each in DOS order and no name in both, merged.
void giveInDosOrder(const std::vector<Named>& valid, const std::vector<Named>& aliases,
                    const GiveName& give) {
  char spelled[13];
  std::size_t a = 0;
  for (const Named& named : valid) {
    for (; a < aliases.size() && dosBefore(aliases[a], named); ++a) {
      give(aliases[a].index, aliases[a].spell(spelled), true);
    }
    give(named.index, named.spell(spelled), false);
  }
  for (; a < aliases.size(); ++a) give(aliases[a].index, aliases[a].spell(spelled), true);
}

}  // namespace

void assignDosNames(std::size_t count, const HostAt& hostAt, const IsName& held, const IsName& reserved,
                    const GiveName& give) {
  Wanting wanting;
  std::vector<Named> valid = validNames(count, hostAt, wanting);
  keepFirstOfEach(valid, hostAt, held, wanting);
  const std::vector<Named> aliases = aliasNames(std::move(wanting), valid, held, reserved);
  giveInDosOrder(valid, aliases, give);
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
}

bool DosPattern::matches(std::string_view dosName) const {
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
