#pragma once
// DOS's rule for text files: a Ctrl-Z byte ends the data for good, so
// nothing after it is ever read, by the listing's reader or by a batch.

#include <string>
#include <string_view>

namespace mb {

inline constexpr char kEndOfText = 26;  // Ctrl-Z

// The bytes of a text file up to its end mark, if it has one.
inline void cutAtEndOfText(std::string& bytes) {
  const std::size_t end = bytes.find(kEndOfText);
  if (end != std::string::npos) bytes.resize(end);
}

}  // namespace mb
