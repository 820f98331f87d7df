#include "dos/names.h"

#include <algorithm>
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

std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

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

std::string aliasFor(std::string_view hostName, int n) {
  const std::size_t dot = hostName.rfind('.');
  const std::string base = cleanForAlias(hostName.substr(0, dot));
  const std::string extension = hostExtension(hostName);
  const std::string tail = "~" + std::to_string(n);
  const std::size_t keep = std::min<std::size_t>(6, kBaseBytes - std::min(tail.size(), kBaseBytes));
  std::string alias = base.substr(0, keep) + tail;
  if (!extension.empty()) alias += "." + extension.substr(0, kExtensionBytes);
  return alias;
}

std::vector<NameAssignment> assignDosNames(std::vector<std::string> hostNames,
                                           const std::vector<std::string>& takenDosNames,
                                           const std::vector<std::string>& reservedForAliases) {
  std::sort(hostNames.begin(), hostNames.end());
  std::unordered_set<std::string> taken(takenDosNames.begin(), takenDosNames.end());
  const std::unordered_set<std::string> reserved(reservedForAliases.begin(),
                                                 reservedForAliases.end());
  std::vector<NameAssignment> out;
  std::vector<const std::string*> needAlias;
  for (const std::string& host : hostNames) {
    if (isValidDosName(host)) {
      std::string dos = upperAscii(host);
      if (taken.insert(dos).second) {
        out.push_back({host, std::move(dos)});
        continue;
      }
    }
    needAlias.push_back(&host);
  }
  // Names with the same first alias share every later one, so the search
  // for a free number resumes where the last one of the family stopped.
  std::unordered_map<std::string, int> nextNumber;
  for (const std::string* host : needAlias) {
    int& n = nextNumber.try_emplace(aliasFor(*host, 1), 1).first->second;
    std::string alias = aliasFor(*host, n);
    while (reserved.count(alias) != 0 || !taken.insert(alias).second) alias = aliasFor(*host, ++n);
    ++n;
    out.push_back({*host, std::move(alias)});
  }
  return out;
}

NormalisedName normaliseDosName(std::string_view given, bool allowWildcards) {
  while (!given.empty() && given.back() == ' ') given.remove_suffix(1);
  if (given.empty()) return {};
  for (char c : given) {
    if (isBadNameByte(c) || (!allowWildcards && isWildcard(c))) return {};
  }
  const std::string upper = upperAscii(given);
  std::string_view base;
  std::string_view extension;
  bool hasDot = false;
  splitAtFirstDot(upper, base, extension, hasDot);
  if (base.empty()) return {};
  std::string name(base.substr(0, kBaseBytes));
  // In a pattern a bare dot stays: "*." lists only names without extension.
  if (!extension.empty() || (hasDot && allowWildcards)) {
    name += ".";
    name += extension.substr(0, kExtensionBytes);
  }
  return {NameKind::Good, name};
}

std::string spelledDosName(std::string_view given) {
  while (!given.empty() && given.back() == ' ') given.remove_suffix(1);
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
