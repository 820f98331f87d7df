#pragma once
// A whole browser in-process: a temporary game directory, a scripted
// keyboard, the screen and DOS over them.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/browser_state.h"
#include "console/key_decoder.h"
#include "console/screen.h"
#include "dos/dos.h"
#include "support/rows.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace mb::test {

inline const std::string kPageUp = extendedKey(scan::kPgUp);
inline const std::string kPageDown = extendedKey(scan::kPgDn);
inline const std::string kHome = extendedKey(scan::kHome);
inline const std::string kEnd = extendedKey(scan::kEnd);
inline const std::string kF1 = extendedKey(scan::kF1);
inline const std::string kUp = extendedKey(scan::kUp);
inline const std::string kDown = extendedKey(scan::kDown);
inline const std::string kLeft = extendedKey(scan::kLeft);
inline const std::string kRight = extendedKey(scan::kRight);
inline const std::string kEsc = "\x1b";

// "M0001.MAP", "M0002.MAP", ...: listed in this order, 9 characters each.
std::string mapName(int number);
// Creates maps 1..count, each holding its own name.
void createMaps(const TempDir& dir, int count);

// Runs the screens from `first` on. Each area's tests link one of two
// definitions: the browser's own (browser_screens.cpp) runs the screens of
// the browser and those below it, and stops with an error where a script
// leads to the launcher or the quit; the program's (app/program_screens.cpp)
// is its dispatch loop, launcher and all.
void runScreensUnderTest(BrowserContext& context, Next first);

class BrowserRun {
 public:
  BrowserRun() = default;
  void keys(const std::vector<std::string>& keys);
  void inputs(const std::vector<Input>& inputs);
  // Runs the screens from `first` until the browser waits for a key the
  // script does not have.
  void runUntilIdle(Next first);
  // Puts the cursor on a slot of a page and draws it, as if moved there.
  void showSlot(int page, int column, int row);

  // Characters of a row from a column on, `length` of them.
  std::string text(int row, int column, int length) const;
  // True when every cell of the row from `first` to `last` has `attribute`.
  bool attributesAre(int row, int first, int last, std::uint8_t attribute) const;

  TempDir dir;
  ScriptedHost host;
  Screen screen{host};
  Dos dos{screen, dir.path()};
  BrowserContext context{screen, dos};
  BrowserState& state = context.state;
};

}  // namespace mb::test
