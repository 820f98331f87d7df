/*
 * Passes the screens' requests on to the DOS layer, and splits a file's data into fields. Most
 * functions forward to the interpreter or the file view; the two that run a line check its length
 * first. openForReading loads the whole file into a FieldReader, whose readField then moves one
 * position forward through that copy, so later changes to the file are not seen.
 */
#include "catalogue/commands.h"

#include "console/failure.h"
#include "console/text.h"
#include "dos/dos.h"
#include "dos/files.h"
#include "dos/interpreter.h"
#include "dos/text_files.h"

namespace mb {

namespace {
// The limit is inclusive: 124 bytes run, 125 throw before the interpreter is called.
constexpr std::size_t kLongestCommandBytes = 124;
}  // namespace

CommandOutcome runCommand(Dos& dos, std::string_view text) {
  if (text.size() > kLongestCommandBytes) throw Failure("Illegal function call");
  return dos.interpreter().runCommand(text);
}

std::optional<std::string> runCommandForOutput(Dos& dos, std::string_view text) {
  // The run has to come first, since the output is taken from the interpreter afterwards; the
  // outcome itself is dropped.
  static_cast<void>(runCommand(dos, text));
  return dos.interpreter().takeWrittenOutput();
}

CommandOutcome runLaunchBatch(Dos& dos, std::string_view text, const MapSwap& swap) {
  if (text.size() > kLongestCommandBytes) throw Failure("Illegal function call");
  return dos.interpreter().runLaunchBatch(text, swap);
}

void watchForPrograms(Dos& dos) { dos.files().watchForPrograms(); }

void lookAtDirectoryAgain(Dos& dos, const std::vector<std::string>& dosNames) {
  dos.files().lookAtDirectoryAgain(dosNames);
}

std::optional<std::string> holderOf(Dos& dos, std::string_view name) { return dos.files().holderOf(name); }

std::optional<FileIdentity> fileIdentityOf(Dos& dos, std::string_view name) {
  return dos.files().fileIdentityOf(name);
}

bool linksToTheFirstLevel(Dos& dos, std::string_view name) { return dos.linksToTheFirstLevel(name); }

// Cutting the data once here lets atEnd and bytesLeft work from the size alone.
FieldReader::FieldReader(std::string data) : data_(std::move(data)) { cutAtEndOfText(data_); }

bool FieldReader::atEnd() const { return position_ >= data_.size(); }

// Reads one field and steps over its separator. From "A,B" ,12 and CR LF, the first call gives A,B
// with its comma kept, the second gives 12 and leaves atEnd true. Two commas in a row give an
// empty field, but a comma ending the data adds none after it.
std::string FieldReader::readField() {
  while (position_ < data_.size() && data_[position_] == ' ') ++position_;
  if (position_ >= data_.size()) throw Failure("Input past end of file");

  std::string field;
  if (data_[position_] == '"') {
    const std::size_t close = data_.find('"', position_ + 1);
    // Without a closing quote the field runs to the end of the data, line ends included.
    const std::size_t end = close == std::string::npos ? data_.size() : close;
    field = data_.substr(position_ + 1, end - position_ - 1);
    position_ = close == std::string::npos ? data_.size() : close + 1;
    while (position_ < data_.size() && data_[position_] == ' ') ++position_;
    // The separator after the quote belongs to this field; left in place, it would read as an
    // extra empty field next time.
    if (position_ < data_.size() && data_[position_] == ',') {
      ++position_;
    } else if (position_ < data_.size() && data_[position_] == '\r') {
      ++position_;
      if (position_ < data_.size() && data_[position_] == '\n') ++position_;
    }
    return field;
  }

  while (position_ < data_.size()) {
    const char c = data_[position_++];
    if (c == ',') break;
    if (c == '\r') {
      if (position_ < data_.size() && data_[position_] == '\n') ++position_;
      break;
    }
    // Outside quotes a lone LF or a NUL is dropped and does not end the field.
    if (c == '\n' || c == '\0') continue;
    field.push_back(c);
  }
  std::size_t start = 0;
  while (start < field.size() && (field[start] == ' ' || field[start] == '\t')) ++start;
  // start was counted before this shortening, so in an all-blank field it can exceed the new
  // length; the min below caps it.
  field.resize(withoutTrailingBlanks(field).size());
  field.erase(0, std::min(start, field.size()));
  return field;
}

FieldReader openForReading(Dos& dos, std::string_view name) {
  return FieldReader(dos.files().readFile(name));
}

std::uint64_t fileLengthBytes(Dos& dos, std::string_view name) { return dos.files().fileLengthBytes(name); }

std::optional<std::string> realNameOf(Dos& dos, std::string_view name) { return dos.realNameOf(name); }

void writeLines(Dos& dos, std::string_view name, const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  dos.files().writeFile(name, bytes, WriteMode::replace);
}

}  // namespace mb
