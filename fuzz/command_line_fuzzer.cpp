// A batch file is the player's own (PS.BAT may be anything), so its lines
// and each line's command, redirection and words are taken apart from
// arbitrary bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos/command_line.h"
#include "fuzz/check.h"

namespace {

bool isSeparator(char c) { return c == ' ' || c == '\t'; }

bool contains(std::string_view text, std::string_view bytes) {
  return text.find_first_of(bytes) != std::string_view::npos;
}

// Whether every byte of part appears in text in the same order.
bool isSubsequence(std::string_view part, std::string_view text) {
  std::size_t at = 0;
  for (char c : part) {
    at = text.find(c, at);
    if (at == std::string_view::npos) return false;
    ++at;
  }
  return true;
}

void checkLine(std::string_view text) {
  const mb::CommandLine line = mb::parseCommandLine(text);
  // The name stops at a blank, a switch or a path byte, and never holds a
  // redirection.
  MB_FUZZ_CHECK(!contains(line.word, std::string_view(" \t/\\>", 5)));
  MB_FUZZ_CHECK(!line.word.empty() || line.tail.empty() || line.tail[0] == '/' || line.tail[0] == '\\');
  MB_FUZZ_CHECK(line.tail.find('>') == std::string::npos);
  // The redirection target is one word; ">>" only with a target.
  MB_FUZZ_CHECK(!contains(line.outputFile, std::string_view(" \t>", 3)));
  MB_FUZZ_CHECK(!line.append || !line.outputFile.empty());
  if (!line.outputFile.empty()) MB_FUZZ_CHECK(text.find('>') != std::string_view::npos);
  // Nothing is made up: name and tail come from the line, in order.
  MB_FUZZ_CHECK(isSubsequence(line.word + line.tail, text));
  MB_FUZZ_CHECK(isSubsequence(line.outputFile, text));
  MB_FUZZ_CHECK(line.word.size() + line.tail.size() + line.outputFile.size() <= text.size());

  // Words: no empty one, no separator in one, and together every byte
  // that is not a separator.
  std::string joined;
  for (const std::string& word : mb::splitWords(line.tail)) {
    MB_FUZZ_CHECK(!word.empty());
    MB_FUZZ_CHECK(!contains(word, std::string_view(" \t", 2)));
    joined += word;
  }
  std::string expected = line.tail;
  expected.erase(std::remove_if(expected.begin(), expected.end(), isSeparator), expected.end());
  MB_FUZZ_CHECK(joined == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = mb::batchLines(bytes);

  // Lines hold no LF and, joined again with their ends, give the bytes back
  // less the CR that ends each line.
  std::string rejoined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    MB_FUZZ_CHECK(lines[i].find('\n') == std::string::npos);
    rejoined += lines[i];
    if (i + 1 < lines.size() || (!bytes.empty() && bytes.back() == '\n')) rejoined += '\n';
  }
  std::string withoutCrLf;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] == '\n')) continue;
    withoutCrLf += bytes[i];
  }
  MB_FUZZ_CHECK(rejoined == withoutCrLf);

  for (const std::string& line : lines) checkLine(line);
  // A whole file as one command line (a long line typed at the prompt).
  checkLine(bytes);
  return 0;
}
