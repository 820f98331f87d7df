#pragma once
// runCommand and the browser's own file operations: reading the listing
// field by field, taking a file's length and the real name behind an alias,
// writing the launcher's batch file. The screens reach DOS only through
// these: the build gives them no way to include dos/.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "values/shared_values.h"

namespace mb {

class Dos;

// One command line through the command interpreter, waited for. The
// outcome says only whether it printed and whether a program started; the
// command's own result is not kept. A text over 124 characters is "Illegal
// function call".
CommandOutcome runCommand(Dos& dos, std::string_view text);
// runCommand, and the bytes the line's redirected output put in its file
// when it wrote it afresh (">"): what reading the file straight back would
// give, without the read. Nothing when the line wrote no such file.
std::optional<std::string> runCommandForOutput(Dos& dos, std::string_view text);
// The launch batch for the swap, as runCommand runs a line: no program starts
// unless LEV1.map is the chosen map, and afterwards every rename must have
// been undone.
CommandOutcome runLaunchBatch(Dos& dos, std::string_view text, const MapSwap& swap);

// Gets DOS ready for the programs the player may start, once the page is up,
// so that starting the first costs no more than starting any other.
void watchForPrograms(Dos& dos);

// Looks the DOS names up in the directory itself, whatever its times say.
void lookAtDirectoryAgain(Dos& dos, const std::vector<std::string>& dosNames);
// The host name of whatever holds the DOS name now, in any letter case;
// nothing when the name is free.
std::optional<std::string> holderOf(Dos& dos, std::string_view name);
// The file the DOS name holds now; nothing when none.
std::optional<FileIdentity> fileIdentityOf(Dos& dos, std::string_view name);
// Whether the DOS name's file is a symbolic link to the game's first level,
// directly or through other links, under its own name or the one the swap
// gives it (LEV1.map, LEV1.vok): swapping it in would make LEV1.map a link
// to itself.
bool linksToTheFirstLevel(Dos& dos, std::string_view name);

// Reads a file's data field by field, as the listing is read.
class FieldReader {
 public:
  explicit FieldReader(std::string data);
  // No byte left, or the next byte is Ctrl-Z (which ends the data for good).
  bool atEnd() const;
  // How many bytes are left to read, for a caller that sizes its buffers.
  std::size_t bytesLeft() const { return data_.size() - position_; }
  // The next field; "Input past end of file" when no byte is left.
  std::string readField();

 private:
  std::string data_;
  std::size_t position_ = 0;
};

// Opens a file for reading by its DOS name.
FieldReader openForReading(Dos& dos, std::string_view name);

// The file's length in bytes, by DOS name.
std::uint64_t fileLengthBytes(Dos& dos, std::string_view name);

// The file's own host name when DOS shows it under another one (an alias,
// or a name that differs in more than letter case); nothing for a name of
// its own, a bad name or no such file.
std::optional<std::string> realNameOf(Dos& dos, std::string_view name);

// Creates or empties the file and writes each line followed by CR LF,
// through a new file renamed over the name, so that a link of that name is
// replaced and never followed.
void writeLines(Dos& dos, std::string_view name, const std::vector<std::string>& lines);

}  // namespace mb
