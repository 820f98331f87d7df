#pragma once
// A whole screen row as rowText gives it, for tests that compare rows.

#include <string>
#include <string_view>

namespace mb::test {

// text, then blanks up to width (a row of the screen unless told).
inline std::string padded(std::string_view text, std::size_t width = 80) {
  std::string row(text);
  row.resize(width, ' ');
  return row;
}

}  // namespace mb::test
