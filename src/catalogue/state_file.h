#pragma once
// The player's own state folder ($XDG_STATE_HOME/mapbrowser, by default
// ~/.local/state/mapbrowser) and the file it keeps for each game
// directory: the map last played there. Outside the game directory, so
// that nothing the player shares with the game holds it. Each file is
// written whole or not at all (a new file renamed into place), mode 0600,
// and read only when it is the player's own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "values/shared_values.h"

namespace mb {

// The map last played in a directory. The directory by its real path; the
// map by its host name, and for when that name is gone by the file it was:
// its identity, length and fingerprint (a fingerprint of 0 is none).
struct LastMapRecord {
  std::string directory;
  std::string hostName;
  FileIdentity identity;
  std::uint64_t sizeBytes = 0;
  std::uint64_t fingerprint = 0;
  bool operator==(const LastMapRecord&) const = default;
};

// The file's bytes:
//   "mapbrowser last map 1\n"
//   "D <length> <directory>\n"
//   "M <device> <inode> <size> <fingerprint> <length> <host name>\n"
// Lengths make any name safe (blanks, line breaks). Numbers are written
// one way only, so bytes that parse are exactly the bytes written for what
// they hold; anything else is no record.
std::string lastMapFileBytes(const LastMapRecord& record);
std::optional<LastMapRecord> parseLastMapFile(std::string_view bytes);

// The state folder from the environment: $XDG_STATE_HOME/mapbrowser where
// that is an absolute path, else $HOME/.local/state/mapbrowser (the home
// from the password database when HOME is not an absolute path). Nothing
// when no home can be found.
std::optional<std::string> stateFolderPath();

// The file's name in the state folder for a directory's real path: one
// file per directory, so two browsers of two directories never write the
// same file.
std::string lastMapFileName(std::string_view directory);

// The record for the directory (its real path), when the state folder and
// the file are the player's own (owned by this user, writable by no one
// else), whole and for that very directory; nothing otherwise.
std::optional<LastMapRecord> readLastMap(const std::string& directory);

// Writes the record for its directory: the folder made (mode 0700) where
// it is missing, the file written whole under a new name, synced and
// renamed over the old one. False when it could not be (a folder that
// cannot be written, or one that is not the player's own, or one inside
// the game directory itself); the old record then stands.
bool writeLastMap(const LastMapRecord& record);

}  // namespace mb
