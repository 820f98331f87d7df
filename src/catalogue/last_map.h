#pragma once
// The map last played in the game directory, kept in the player's state
// folder (catalogue/state_file.h) so that a later run can go back to it.

#include <string>
#include <string_view>
#include <vector>

namespace mb {

class Dos;

// After a game: the map that was played, by its DOS name, is the one to go
// back to. A state folder that cannot be written loses only that: the
// game has been played, and nothing is said.
void rememberLastMap(Dos& dos, std::string_view dosName);
// The same for a map left to remember (emptied), if there is one.
void rememberLastMapLeft(Dos& dos, std::string& dosName);

// The map last played here, among the DOS names the pages show: by its
// host name while a file has it, else by the file it was (a map renamed
// since). none: no game was recorded here (or the record is not the
// player's own, or not whole); gone: it was, and no file shown is that map.
struct LastMap {
  enum class Found { none, gone, here };
  Found found = Found::none;
  std::string dosName;  // for here
};
LastMap lastMapPlayed(Dos& dos, const std::vector<std::string>& dosNamesShown);

}  // namespace mb
