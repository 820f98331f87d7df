#pragma once
// DOS 8.3 names of host files: which host names are already valid DOS
// names, the alias a long or odd name gets, how a name typed to a command
// is normalised, and DOS wildcard matching. All pure.

#include <array>
#include <bit>
#include <cstdint>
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

// A host name as where it starts in a store of names back to back, and
// its length.
struct HostSpan {
  std::uint32_t offset;
  std::uint16_t size;
};

// One host's DOS name as the naming gives it: the name's twelve bytes,
// zero-padded, as two numbers that order as the bytes do, with the host's
// index and whether the name is an alias rather than the host name
// upper-cased.
class GivenDosName {
 public:
  GivenDosName() = default;
  GivenDosName(std::uint64_t head, std::uint32_t tail, std::uint32_t index, bool alias)
      : head_(head), tail_(tail), index_(index | (alias ? kAliasBit : 0)) {}
  std::size_t index() const { return index_ & ~kAliasBit; }
  bool alias() const { return (index_ & kAliasBit) != 0; }
  std::uint64_t head() const { return head_; }
  std::uint32_t tail() const { return tail_; }
  // The name, spelled into bytes (at least 13).
  std::string_view spell(char* bytes) const {
    std::uint64_t h = head_;
    std::uint32_t t = tail_;
    if constexpr (std::endian::native == std::endian::little) {
      h = __builtin_bswap64(h);
      t = __builtin_bswap32(t);
    }
    std::memcpy(bytes, &h, sizeof h);
    std::memcpy(bytes + 8, &t, sizeof t);
    bytes[12] = '\0';
    // The zero bytes past the name are the low ones of its numbers.
    const std::size_t size = tail_ != 0 ? 12 - static_cast<std::size_t>(__builtin_ctz(tail_)) / 8
                                        : 8 - static_cast<std::size_t>(__builtin_ctzll(head_)) / 8;
    return {bytes, size};
  }

 private:
  static constexpr std::uint32_t kAliasBit = 1u << 31;
  std::uint64_t head_ = 0;
  std::uint32_t tail_ = 0;
  std::uint32_t index_ = 0;
};

// Gives each host name its DOS name, avoiding those already taken: valid
// names first, then aliases, each group in byte order of host names, so a
// directory gives the same names on every run, whatever order it is read
// in. hosts are distinct host names, spans of store (fewer than 2^31):
// held(dos) says a file kept from before has the name (empty: none is
// kept), reserved(dos) keeps it from aliases only (empty: none). The names
// come back in order of DOS names, one for each host named; a name left
// without any alias is not given one. Nothing is called per name but for
// the names held or reserved, so a million names cost no more calls than
// their aliases do.
// Aliases are aliasFor(aliasStem(host), n) with the lowest n not taken.
using IsDosName = std::function<bool(std::string_view)>;
std::vector<GivenDosName> assignDosNames(std::string_view store, const std::vector<HostSpan>& hosts,
                                         const IsDosName& held, const IsDosName& reserved);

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
  bool anyBase_;  // every base matches
};

// Whether a host extension (hostExtension) matches the pattern's extension:
// keeps an alias such as NOTES~1.MAP of "notes.mapx" out of "*.map".
bool extensionMatches(std::string_view pattern, std::string_view extension);

// extensionMatches of the host name's hostExtension, without making it.
bool hostExtensionMatches(std::string_view pattern, std::string_view hostName);

}  // namespace mb
