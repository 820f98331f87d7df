#include "dos/interpreter.h"

#include <cstdint>
#include <vector>

#include "console/failure.h"
#include "console/signals.h"
#include "dos/names.h"

namespace mb {

namespace {

constexpr char kEndOfFile = 26;  // Ctrl-Z

std::vector<std::string> splitOptions(const std::string& word) {
  std::vector<std::string> options;
  std::size_t start = 0;
  while (start < word.size()) {
    std::size_t next = word.find('/', start + 1);
    if (next == std::string::npos) next = word.size();
    options.push_back(word.substr(start, next - start));
    start = next;
  }
  return options;
}

}  // namespace

void Interpreter::say(std::string_view text) {
  printed_ = true;
  screen_.type(text);
  screen_.newline();
}

/*** lines and batch files ***/

CommandOutcome Interpreter::runCommand(std::string_view commandLine) { return run(commandLine, nullptr); }

CommandOutcome Interpreter::runLaunchBatch(std::string_view commandLine, const MapSwap& swap) {
  return run(commandLine, &swap);
}

CommandOutcome Interpreter::run(std::string_view commandLine, const MapSwap* swap) {
  HeldSignals held;
  echoOn_ = true;
  printed_ = false;
  stopped_ = false;
  mustBeRead_ = false;
  swap_ = swap;
  const std::uint64_t startedBefore = programs_.startedCount();
  if (std::optional<std::string> batch = executeLine(parseCommandLine(commandLine), true)) {
    runBatch(*batch, 1);
  }
  if (swap_ != nullptr && !stopped_) checkSwappedBack();
  swap_ = nullptr;
  // Ended normally: its renames stand, and the next start must not undo
  // them (but those a check kept).
  files_.finishCommandLine();
  return {printed_, programs_.startedCount() != startedBefore, mustBeRead_};
}

/*** the launch's checks ***/

// By the file, not its name: whatever made a REN of the batch fail (a
// file that may not be renamed, a full disk, a name taken meanwhile), the
// game must not start on another map, or on none.
bool Interpreter::swapInPlace() {
  const std::optional<FileIdentity> firstLevel = files_.fileIdentityOf("LEV1.MAP");
  if (firstLevel == swap_->chosen) return true;
  say("Cannot play " + swap_->chosenDosName + ": \"LEV1.map\" " +
      (firstLevel ? "is not that map" : "is not there") + ", so the game was not started.");
  const std::vector<std::string> left = files_.putBackThisCommandLine();
  for (const std::string& line : left) say(line);
  say(left.empty() ? "Every name is as it was before P."
                   : "These are left as they are; the next start puts them back if it can.");
  stopped_ = true;
  mustBeRead_ = true;
  return false;
}

// After the game: a name the batch could not give back is said now, not
// found out at the next P.
void Interpreter::checkSwappedBack() {
  const std::vector<std::string> left = files_.checkEveryRenameUndone();
  if (left.empty()) return;
  for (const std::string& line : left) say(line);
  say("These are left as they are; the next start puts them back if it can.");
  mustBeRead_ = true;
}

// Runs the lines of a batch file. A batch started from one of its lines
// (the game may be PS.BAT) runs and then this one goes on, unlike DOS,
// which would end here: the launcher's last lines put the names back.
void Interpreter::runBatch(const std::string& dosName, int depth) {
  constexpr int kDeepestBatch = 16;  // a batch calling itself must end
  if (depth > kDeepestBatch) return say("Batch files nested too deeply");
  std::string bytes;
  try {
    bytes = files_.readFile(dosName);
  } catch (const Failure& failure) {
    return say(failure.text());
  }
  const std::size_t end = bytes.find(kEndOfFile);
  if (end != std::string::npos) bytes.resize(end);
  for (const std::string& text : batchLines(bytes)) {
    if (stopped_) return;
    const CommandLine parsed = parseCommandLine(text);
    if (parsed.word.empty() && parsed.tail.empty() && parsed.outputFile.empty()) continue;
    if (echoOn_ && !parsed.quiet) say(text);
    if (std::optional<std::string> next = executeLine(parsed, false)) runBatch(*next, depth + 1);
  }
}

// The DOS name of a batch file the line started, to run next. What fails
// in the command is DOS's message. A command line of its own whose
// directory cannot be read, or whose output cannot be written, fails as a
// file operation of the browser's would: the caller relies on that
// output. Inside a batch that is only a message too, so that the batch's
// later lines still put the names back.
std::optional<std::string> Interpreter::executeLine(const CommandLine& line, bool ownLine) {
  LineOutput output;
  std::optional<std::string> batch;
  try {
    batch = dispatch(line, output);
  } catch (const Failure& failure) {
    say(failure.text());
    return std::nullopt;
  }
  if (ownLine) {
    finishOutput(line, output);
  } else {
    try {
      finishOutput(line, output);
    } catch (const Failure& failure) {
      say(failure.text());
    }
  }
  return batch;
}

// The lines of a DIR or ECHO: into the redirected output, or on the screen.
void Interpreter::emit(const CommandLine& line, LineOutput& output, std::string_view text) {
  if (line.outputFile.empty()) return say(text);
  output.text += text;
  output.text += "\r\n";
}

void Interpreter::finishOutput(const CommandLine& line, LineOutput& output) {
  if (output.listPattern) list(*output.listPattern, line, output);
  if (output.write)
    files_.writeFile(line.outputFile, output.text, line.append ? WriteMode::append : WriteMode::replace,
                     WriteKind::commandOutput);
}

std::optional<std::string> Interpreter::dispatch(const CommandLine& line, LineOutput& output) {
  const std::string word = upperAscii(line.word);
  const bool redirected = !line.outputFile.empty();
  // A name that cannot be one is refused before anything runs, as a message.
  if (redirected && !isValidDosName(normalisedOrThrow(line.outputFile))) {
    throw Failure("Bad file name");
  }
  if (word == "REN" || word == "RENAME") {
    rename(line.tail);
  } else if (word == "DEL" || word == "ERASE") {
    erase(line.tail);
  } else if (word == "DIR") {
    output.listPattern = listingPattern(line.tail);
    if (!output.listPattern) return std::nullopt;
  } else if (word == "ECHO") {
    echo(line, output);
  } else if (!word.empty()) {
    if (redirected) {
      say("Output of a program cannot be redirected here");
      return std::nullopt;
    }
    if (swap_ == nullptr) return programs_.startOrFindBatch(line);
    return programs_.startOrFindBatch(line, [&] { return swapInPlace(); });
  } else if (!line.tail.empty()) {
    // A line that starts with a switch or path byte ("/bin/sh", "\\x")
    // names no command.
    say("Bad command or file name");
    return std::nullopt;
  }
  output.write = redirected;
  return std::nullopt;
}

/*** the built-in commands ***/

void Interpreter::rename(std::string_view tail) {
  const std::vector<std::string> words = splitWords(tail);
  if (words.size() < 2) return say("Required parameter missing");
  if (words.size() > 2) return say("Too many parameters - " + words[2]);
  if (const DosResult refused = files_.renameFile(words[0], words[1])) say(refused->text);
}

void Interpreter::erase(std::string_view tail) {
  const std::vector<std::string> words = splitWords(tail);
  if (words.empty()) return say("Required parameter missing");
  if (words.size() > 1) return say("Too many parameters - " + words[1]);
  files_.removeFile(words[0]);
}

// The bare listing. Messages go to the screen, never into the listing.
std::optional<std::string> Interpreter::listingPattern(std::string_view tail) {
  std::string pattern = "*.*";
  bool patternGiven = false;
  for (const std::string& word : splitWords(tail)) {
    if (word[0] == '/') {
      for (const std::string& option : splitOptions(word)) {
        if (upperAscii(option) != "/B") {
          say("Invalid switch - " + option);
          return std::nullopt;
        }
      }
      continue;
    }
    if (patternGiven) {
      say("Too many parameters - " + word);
      return std::nullopt;
    }
    pattern = word;
    patternGiven = true;
  }
  std::optional<std::string> normalised = normaliseDosName(pattern, true);
  if (!normalised) throw Failure("Bad file name");
  return normalised;
}

void Interpreter::list(const std::string& pattern, const CommandLine& line, LineOutput& output) {
  bool any = false;
  files_.forEachFile([&](std::string_view dosName, std::string_view hostName) {
    if (matchesPattern(pattern, dosName) && extensionMatches(pattern, hostExtension(hostName))) {
      emit(line, output, dosName);
      any = true;
    }
  });
  if (!any) say("File not found");
}

void Interpreter::echo(const CommandLine& line, LineOutput& output) {
  const std::string_view tail = line.tail;
  std::string_view argument = tail;
  while (!argument.empty() && (argument.front() == ' ' || argument.front() == '\t')) {
    argument.remove_prefix(1);
  }
  argument = withoutTrailingBlanks(argument);
  const std::string upper = upperAscii(argument);
  if (argument.empty()) {
    emit(line, output, echoOn_ ? "ECHO is on" : "ECHO is off");
  } else if (upper == "OFF") {
    echoOn_ = false;
  } else if (upper == "ON") {
    echoOn_ = true;
  } else {
    emit(line, output, tail.substr(1));
  }
}

}  // namespace mb
