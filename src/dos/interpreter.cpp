#include "dos/interpreter.h"

#include <cstdint>
#include <vector>

#include "console/failure.h"
#include "console/signals.h"
#include "dos/names.h"
#include "dos/text_files.h"

namespace mb {

namespace {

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

void Interpreter::say(LineRun& run, std::string_view text) {
  run.printed = true;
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
  written_.reset();
  LineRun run{.swap = swap};
  const std::uint64_t startedBefore = programs_.startedCount();
  if (std::optional<std::string> batch = executeLine(run, parseCommandLine(commandLine), true)) {
    runBatch(run, *batch, 1);
  }
  if (run.swap != nullptr && !run.stopped) checkSwappedBack(run);
  // Ended normally: its renames stand, and the next start must not undo
  // them (but those a check kept).
  files_.finishCommandLine();
  return {run.printed, programs_.startedCount() != startedBefore, run.mustBeRead};
}

/*** the launch's checks ***/

// By the file, not its name: whatever made a REN of the batch fail (a
// file that may not be renamed, a full disk, a name taken meanwhile), the
// game must not start on another map, or on none.
bool Interpreter::swapInPlace(LineRun& run) {
  const std::optional<FileIdentity> firstLevel = files_.fileIdentityOf("LEV1.MAP");
  if (firstLevel == run.swap->chosen) return true;
  stopWithNamesBack(run, "Cannot play " + run.swap->chosenDosName + ": \"LEV1.map\" " +
                             (firstLevel ? "is not that map" : "is not there") +
                             ", so the game was not started.");
  return false;
}

// The game does not start: its renames go back by themselves, without a
// record each (the journal may be what failed), and the batch's lines
// after it do not run.
void Interpreter::stopWithNamesBack(LineRun& run, std::string_view why) {
  say(run, why);
  const std::vector<std::string> left = files_.putBackThisCommandLine();
  for (const std::string& line : left) say(run, line);
  say(run, left.empty() ? "Every name is as it was before P."
                        : "These are left as they are; the next start puts them back if it can.");
  run.stopped = true;
  run.mustBeRead = true;
}

// A game whose start the journal could not take down never ran; after a
// kill the next start could not tell it from one still playing, nor find
// the renames before it.
void Interpreter::startNotRecorded(LineRun& run, const CommandLine& line, const Failure& reason) {
  say(run, reason.text());
  if (run.swap == nullptr) {
    say(run, upperAscii(line.word) + " was not started: the rename journal could not record its start.");
    return;
  }
  stopWithNamesBack(run,
                    "Cannot play " + run.swap->chosenDosName + ": the game's start could not be recorded.");
}

// After the game: a name the batch could not give back is said now, not
// found out at the next P.
void Interpreter::checkSwappedBack(LineRun& run) {
  const std::vector<std::string> left = files_.checkEveryRenameUndone();
  if (left.empty()) return;
  for (const std::string& line : left) say(run, line);
  say(run, "These are left as they are; the next start puts them back if it can.");
  run.mustBeRead = true;
}

// Runs the lines of a batch file. A batch started from one of its lines
// (the game may be PS.BAT) runs and then this one goes on, unlike DOS,
// which would end here: the launcher's last lines put the names back.
void Interpreter::runBatch(LineRun& run, const std::string& dosName, int depth) {
  constexpr int kDeepestBatch = 16;  // a batch calling itself must end
  if (depth > kDeepestBatch) return say(run, "Batch files nested too deeply");
  std::string bytes;
  try {
    bytes = files_.readFile(dosName);
  } catch (const Failure& failure) {
    return say(run, failure.text());
  }
  cutAtEndOfText(bytes);
  for (const std::string& text : batchLines(bytes)) {
    if (run.stopped) return;
    const CommandLine parsed = parseCommandLine(text);
    if (parsed.word.empty() && parsed.tail.empty() && parsed.outputFile.empty()) continue;
    if (run.echoOn && !parsed.quiet) say(run, text);
    if (std::optional<std::string> next = executeLine(run, parsed, false)) runBatch(run, *next, depth + 1);
  }
}

// The DOS name of a batch file the line started, to run next. What fails
// in the command is DOS's message. A command line of its own whose
// directory cannot be read, or whose output cannot be written, fails as a
// file operation of the browser's would: the caller relies on that
// output. Inside a batch that is only a message too, so that the batch's
// later lines still put the names back.
std::optional<std::string> Interpreter::executeLine(LineRun& run, const CommandLine& line, bool ownLine) {
  LineOutput output;
  std::optional<std::string> batch;
  try {
    batch = dispatch(run, line, output);
  } catch (const Failure& failure) {
    say(run, failure.text());
    return std::nullopt;
  }
  if (ownLine) {
    finishOutput(run, line, output);
  } else {
    try {
      finishOutput(run, line, output);
    } catch (const Failure& failure) {
      say(run, failure.text());
    }
  }
  return batch;
}

// The lines of a DIR or ECHO: into the redirected output, or on the screen.
void Interpreter::emit(LineRun& run, const CommandLine& line, LineOutput& output, std::string_view text) {
  if (line.outputFile.empty()) return say(run, text);
  output.text += text;
  output.text += "\r\n";
}

void Interpreter::finishOutput(LineRun& run, const CommandLine& line, LineOutput& output) {
  if (output.listPattern) list(run, *output.listPattern, line, output);
  if (!output.write) return;
  written_.reset();
  files_.writeFile(line.outputFile, output.text, line.append ? WriteMode::append : WriteMode::replace,
                   WriteKind::commandOutput);
  if (!line.append) written_ = std::move(output.text);
}

std::optional<std::string> Interpreter::dispatch(LineRun& run, const CommandLine& line, LineOutput& output) {
  const std::string word = upperAscii(line.word);
  const bool redirected = !line.outputFile.empty();
  // A name that cannot be one is refused before anything runs, as a message.
  if (redirected && !isValidDosName(normalisedOrThrow(line.outputFile))) {
    throw Failure("Bad file name");
  }
  if (word == "REN" || word == "RENAME") {
    rename(run, line.tail);
  } else if (word == "DEL" || word == "ERASE") {
    erase(run, line.tail);
  } else if (word == "DIR") {
    output.listPattern = listingPattern(run, line.tail);
    if (!output.listPattern) return std::nullopt;
  } else if (word == "ECHO") {
    echo(run, line, output);
  } else if (!word.empty()) {
    if (redirected) {
      say(run, "Output of a program cannot be redirected here");
      return std::nullopt;
    }
    try {
      if (run.swap == nullptr) return programs_.startOrFindBatch(line);
      return programs_.startOrFindBatch(line, [&] { return swapInPlace(run); });
    } catch (const StartNotRecorded& reason) {
      startNotRecorded(run, line, reason);
      return std::nullopt;
    }
  } else if (!line.tail.empty()) {
    // A line that starts with a switch or path byte ("/bin/sh", "\\x")
    // names no command.
    say(run, "Bad command or file name");
    return std::nullopt;
  }
  output.write = redirected;
  return std::nullopt;
}

/*** the built-in commands ***/

void Interpreter::rename(LineRun& run, std::string_view tail) {
  const std::vector<std::string> words = splitWords(tail);
  if (words.size() < 2) return say(run, "Required parameter missing");
  if (words.size() > 2) return say(run, "Too many parameters - " + words[2]);
  if (const DosResult refused = files_.renameFile(words[0], words[1])) say(run, refused->text);
}

void Interpreter::erase(LineRun& run, std::string_view tail) {
  const std::vector<std::string> words = splitWords(tail);
  if (words.empty()) return say(run, "Required parameter missing");
  if (words.size() > 1) return say(run, "Too many parameters - " + words[1]);
  files_.removeFile(words[0]);
}

// The bare listing. Messages go to the screen, never into the listing.
std::optional<std::string> Interpreter::listingPattern(LineRun& run, std::string_view tail) {
  std::string pattern = "*.*";
  bool patternGiven = false;
  for (const std::string& word : splitWords(tail)) {
    if (word[0] == '/') {
      for (const std::string& option : splitOptions(word)) {
        if (upperAscii(option) != "/B") {
          say(run, "Invalid switch - " + option);
          return std::nullopt;
        }
      }
      continue;
    }
    if (patternGiven) {
      say(run, "Too many parameters - " + word);
      return std::nullopt;
    }
    pattern = word;
    patternGiven = true;
  }
  std::optional<std::string> normalised = normaliseDosName(pattern, true);
  if (!normalised) throw Failure("Bad file name");
  return normalised;
}

void Interpreter::list(LineRun& run, const std::string& pattern, const CommandLine& line,
                       LineOutput& output) {
  bool any = false;
  const DosPattern matcher(pattern);
  // A name that is not an alias is its host name upper-cased, whose
  // extension the DOS name's match has read already (for a pattern without
  // blanks, which a word of the command line is): only an alias's host name
  // is read, which at a million files is a cache miss each.
  const bool dosMatchIsEnough = pattern.find(' ') == std::string::npos;
  // Room for every name at once (at most 12 bytes and CR LF): a million
  // names would otherwise copy the text as it doubles.
  if (!line.outputFile.empty()) output.text.reserve(output.text.size() + files_.fileCount() * 14);
  files_.forEachFile([&](std::string_view dosName, std::string_view hostName, bool aliased) {
    if (matcher.matches(dosName) &&
        ((!aliased && dosMatchIsEnough) || hostExtensionMatches(pattern, hostName))) {
      emit(run, line, output, dosName);
      any = true;
    }
  });
  if (!any) say(run, "File not found");
}

void Interpreter::echo(LineRun& run, const CommandLine& line, LineOutput& output) {
  const std::string_view tail = line.tail;
  std::string_view argument = tail;
  while (!argument.empty() && (argument.front() == ' ' || argument.front() == '\t')) {
    argument.remove_prefix(1);
  }
  argument = withoutTrailingBlanks(argument);
  const std::string upper = upperAscii(argument);
  if (argument.empty()) {
    emit(run, line, output, run.echoOn ? "ECHO is on" : "ECHO is off");
  } else if (upper == "OFF") {
    run.echoOn = false;
  } else if (upper == "ON") {
    run.echoOn = true;
  } else {
    emit(run, line, output, tail.substr(1));
  }
}

}  // namespace mb
