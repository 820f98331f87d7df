#pragma once
// DOS 8.3 names of host files: which host names are already valid DOS
// names, the alias a long or odd name gets, how a name typed to a command
// is normalised, and DOS wildcard matching. All pure.

#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/text.h"

namespace mb {

// A byte DOS allows in a name: letters, digits and ! # $ % & ' ( ) - @ ^ _ ` { } ~.
bool isDosNameByte(char byte);

// A base of 1-8 allowed bytes, optionally "." and an extension of 1-3,
// judged after upper-casing.
bool isValidDosName(std::string_view name);

// What the aliases of a host name are made of: the name upper-cased, blanks
// and all dots but the last removed, other forbidden bytes made "_"; the
// base before the last dot and 3 bytes of extension after it.
struct AliasStem {
  std::string base;
  std::string extension;
};
AliasStem aliasStem(std::string_view hostName);

// The alias with number n (1, 2, ...): the base cut so that base + "~n"
// fits 8, then "." and the extension. Empty for n past kLastAliasNumber,
// where no 8.3 alias is left.
std::string aliasFor(const AliasStem& stem, int n);
inline constexpr int kLastAliasNumber = 9'999'999;

// The extension of a host name as the alias reading sees it: what follows
// the last dot, cleaned like the alias but not cut.
std::string hostExtension(std::string_view hostName);

// Bytes read as a number that orders as they do, so that names kept in
// fixed-size arrays sort by comparing words rather than bytes.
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

// Gives each host name its DOS name, avoiding those already taken: valid
// names first, then aliases, each group in byte order of host names, so a
// directory gives the same names on every run, whatever order it is read
// in. count distinct host names, hostAt(i) giving the i-th (a view that
// holds until the call returns): held(dos) says a file kept from before
// has the name, reserved(dos) keeps it from aliases only; give(i, dos,
// alias) is called for each host named, in order of DOS names, alias
// saying whether dos is an alias rather than the host name upper-cased. A
// name left without any alias is not given one.
// Aliases are aliasFor(aliasStem(host), n) with the lowest n not taken.
using GiveName = std::function<void(std::size_t index, std::string_view dosName, bool alias)>;
void assignDosNames(std::size_t count, const std::function<std::string_view(std::size_t)>& hostAt,
                    const std::function<bool(std::string_view)>& held,
                    const std::function<bool(std::string_view)>& reserved, const GiveName& give);

// How a name given to a command or a file operation reads to DOS:
// upper-cased, trailing blanks dropped, base cut to 8 and extension to 3
// (it may still match nothing). Nothing for a bad name ("Bad file name"):
// control bytes, " + , : ; < = > [ ] | / \ and, unless wildcards are
// allowed, * and ?; or an empty name.
[[nodiscard]] std::optional<std::string> normaliseDosName(std::string_view given, bool allowWildcards);

// The name as the command spelled it, cut the same way but keeping its
// case: the host name of a file created under a new name. Only for names
// that normalise.
std::string spelledDosName(std::string_view given);

// Whether a DOS name matches a DOS pattern (both normalised), * and ?
// applying to base and extension separately. A pattern without a dot
// stands for any extension.
bool matchesPattern(std::string_view pattern, std::string_view dosName);

// The same match with the pattern read once, for matching many names.
class DosPattern {
 public:
  explicit DosPattern(std::string_view pattern);
  [[nodiscard]] bool matches(std::string_view dosName) const;

 private:
  std::array<char, 8> base_;  // as DOS compares them: fixed width, "?" for any byte
  std::array<char, 3> extension_;
  bool anyExtension_;
};

// Whether a host extension (hostExtension) matches the pattern's extension:
// keeps an alias such as NOTES~1.MAP of "notes.mapx" out of "*.map".
bool extensionMatches(std::string_view pattern, std::string_view extension);

// extensionMatches of the host name's hostExtension, without making it.
bool hostExtensionMatches(std::string_view pattern, std::string_view hostName);

}  // namespace mb
