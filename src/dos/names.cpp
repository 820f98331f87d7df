#include "dos/names.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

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

// The alias reading of one part of a host name: upper-cased, blanks and dots
// dropped, every other byte DOS does not allow made "_".
std::string cleanForAlias(std::string_view part) {
  std::string out;
  for (char c : upperAscii(part)) {
    if (c == ' ' || c == '.') continue;
    out.push_back(isDosNameByte(c) ? c : '_');
  }
  return out;
}

// A pattern part as DOS compares it: fixed width, "*" filling the rest with
// "?", names padded with blanks.
std::string templateOf(std::string_view part, std::size_t width) {
  std::string out;
  for (char c : part) {
    if (out.size() == width) break;
    if (c == '*') {
      out.append(width - out.size(), '?');
      break;
    }
    out.push_back(c);
  }
  out.append(width - out.size(), ' ');
  return out;
}

bool templateMatches(const std::string& pattern, const std::string& name) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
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

void assignDosNamesSorted(std::size_t count, const std::function<std::string_view(std::size_t)>& hostAt,
                          const std::function<bool(std::string_view)>& held,
                          const std::function<bool(std::string_view)>& reserved,
                          const std::function<void(std::size_t, std::string_view)>& give) {
  // Valid names: the first host in byte order of each upper-cased name
  // keeps it, unless a file from before holds it.
  struct Claim {
    std::array<char, 12> dosName;  // upper-cased; a valid name fits 12
    std::uint8_t size;
    bool given;
    std::uint32_t index;
    std::string_view name() const { return {dosName.data(), size}; }
  };
  std::vector<Claim> claims;
  claims.reserve(count);  // grown by doubling it would peak at twice the size
  std::vector<bool> named(count, false);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view host = hostAt(i);
    if (!isValidDosName(host)) continue;
    Claim claim{{}, static_cast<std::uint8_t>(host.size()), false, static_cast<std::uint32_t>(i)};
    for (std::size_t j = 0; j < host.size(); ++j) claim.dosName[j] = upperAscii(host[j]);
    claims.push_back(claim);
  }
  // Equal names stay in byte order of host names by their index, which a
  // stable sort would keep only with a buffer of half the claims.
  std::sort(claims.begin(), claims.end(), [](const Claim& a, const Claim& b) {
    if (a.name() != b.name()) return a.name() < b.name();
    return a.index < b.index;
  });
  for (std::size_t i = 0; i < claims.size(); ++i) {
    if (i > 0 && claims[i].name() == claims[i - 1].name()) continue;
    if (held(claims[i].name())) continue;
    claims[i].given = true;
    named[claims[i].index] = true;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (named[i]) give(i, upperAscii(hostAt(i)));
  }
  // Aliases: an alias string belongs to one prefix and number only, so
  // aliases given here never meet each other; only names held, reserved or
  // given as valid names are skipped.
  auto givenValid = [&](std::string_view alias) {
    const auto it =
        std::lower_bound(claims.begin(), claims.end(), alias,
                         [](const Claim& claim, std::string_view name) { return claim.name() < name; });
    return it != claims.end() && it->name() == alias && it->given;
  };
  auto taken = [&](const std::string& alias) { return reserved(alias) || held(alias) || givenValid(alias); };
  AliasNumbering numbering;
  for (std::size_t i = 0; i < count; ++i) {
    if (named[i]) continue;
    const std::string alias = numbering.next(hostAt(i), taken);
    if (!alias.empty()) give(i, alias);
  }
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
  std::string_view patternBase;
  std::string_view patternExtension;
  bool patternDot = false;
  splitAtFirstDot(pattern, patternBase, patternExtension, patternDot);
  std::string_view base;
  std::string_view extension;
  bool dot = false;
  splitAtFirstDot(dosName, base, extension, dot);
  if (!templateMatches(templateOf(patternBase, kBaseBytes), templateOf(base, kBaseBytes))) {
    return false;
  }
  if (!patternDot) return true;
  return templateMatches(templateOf(patternExtension, kExtensionBytes),
                         templateOf(extension, kExtensionBytes));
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
