#pragma once
// Plain values that pass between DOS and the screens through the
// catalogue. They live at the bottom so that both ends may name them while
// the screens still cannot include anything of dos/.

#include <cstdint>
#include <string>

namespace mb {

// Which file a name holds, whatever it is called: a name checked only by
// its spelling could be any file by the time it is used.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What running a command line did, for a caller that must know whether the
// user was left something to read: a message with no program started after
// it would otherwise vanish under the next screen.
struct CommandOutcome {
  bool printed = false;         // the interpreter wrote on the screen
  bool programStarted = false;  // a program was started (and has ended)
  bool mustBeRead = false;      // what it wrote after the program is for the player
};

// The map a launch batch is to swap in under LEV1.map, as it was found
// when P was pressed: the game may start only on that very file.
struct MapSwap {
  std::string chosenDosName;
  FileIdentity chosen;
};

}  // namespace mb
