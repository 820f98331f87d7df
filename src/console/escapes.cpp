/*
 * Builds the cursor sequences that carry numbers, leaving out a column or distance of 1, which
 * terminals assume by default.
 */
#include "console/escapes.h"

namespace mb::escapes {

std::string cursorTo(int row, int column) {
  std::string out = "\x1b[" + std::to_string(row);
  if (column != 1) {
    out += ';';
    out += std::to_string(column);
  }
  out += 'H';
  return out;
}

std::string cursorForward(int columns) {
  return columns == 1 ? std::string("\x1b[C") : "\x1b[" + std::to_string(columns) + "C";
}

}  // namespace mb::escapes
