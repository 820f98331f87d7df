#pragma once
// The frame state of the terminal: the last picture the program asked for,
// what the terminal shows of it (the cells last sent) and on which screen
// rows. What the terminal shows is forgotten in one place, forget(),
// whenever something else may have drawn on it or moved it; the next frame
// then goes whole, after a clear.

#include <string>

#include "console/host.h"
#include "console/renderer.h"

namespace mb {

// The screen rows a terminal of terminalRows rows shows for this picture and
// output row: all of them, or 24 (rows 1-24 while row 25 is blank, otherwise
// the 24 that end with the output row).
ShownRows shownRowsFor(const CellBuffer& cells, int outputRow, int terminalRows);

class TerminalFrame {
 public:
  // The picture the program wants shown.
  void want(const CellBuffer& cells) {
    wanted_ = cells;
    haveWanted_ = true;
  }
  bool haveWanted() const { return haveWanted_; }
  const CellBuffer& wanted() const { return wanted_; }

  // The terminal may not show what was sent any more.
  void forget() { known_ = false; }

  // The screen rows the terminal shows: those a terminal of terminalRows
  // rows shows of the wanted picture with output on outputRow.
  void placeOn(int terminalRows, int outputRow);
  ShownRows shown() const { return shown_; }

  // The bytes that bring the terminal to the wanted picture: the cells that
  // changed, or, when what it shows is not known or the rows it shows have
  // moved (row 25 filled or emptied on 24 rows), a clear and every cell.
  std::string update(ColourMode mode, int terminalRows, int outputRow, Erase erase = Erase::rows);

 private:
  CellBuffer wanted_{};
  bool haveWanted_ = false;
  CellBuffer front_{};  // what the terminal shows, when known_
  bool known_ = false;
  ShownRows shown_{};
};

}  // namespace mb
