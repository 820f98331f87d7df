#pragma once
// The fields of the program's own records, the rename journal's and the
// state folder's: a number and a blank after it; a name as its length, a
// blank and its bytes, so that any host name (blanks, line breaks) is safe.

#include <cstdint>
#include <string>
#include <string_view>

namespace mb {

inline void appendNumber(std::string& out, std::uint64_t number) {
  out += std::to_string(number);
  out += ' ';
}

inline void appendName(std::string& out, std::string_view name) {
  out += std::to_string(name.size());
  out += ' ';
  out += name;
}

}  // namespace mb
