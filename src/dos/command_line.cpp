#include "dos/command_line.h"

namespace mb {

namespace {
bool isSeparator(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSeparator(text.front())) text.remove_prefix(1);
  while (!text.empty() && (isSeparator(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}
}  // namespace

// Long: one pass over the line, as DOS takes it, byte by byte.
CommandLine parseCommandLine(std::string_view text) {
  CommandLine line;
  text = trimmed(text);
  if (!text.empty() && text.front() == '@') {
    line.quiet = true;
    text = trimmed(text.substr(1));
  }
  // The redirection may stand anywhere after the command and needs no
  // blanks around it: "dir /b *.map>dirlist.vok". One pass over the line,
  // so that a batch line full of '>' costs no more than its length; the
  // last redirection that names a file wins.
  std::string rest;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '>') {
      rest.push_back(text[i++]);
      continue;
    }
    ++i;
    bool append = false;
    if (i < text.size() && text[i] == '>') {
      append = true;
      ++i;
    }
    while (i < text.size() && isSeparator(text[i])) ++i;
    const std::size_t nameStart = i;
    while (i < text.size() && !isSeparator(text[i]) && text[i] != '>') ++i;
    if (i > nameStart) {
      line.outputFile = std::string(text.substr(nameStart, i - nameStart));
      line.append = append;
    }
  }
  std::string_view command = trimmed(rest);
  if (!command.empty() && command.front() == '@') {
    line.quiet = true;
    command = trimmed(command.substr(1));
  }
  // The name ends at a blank, or at a switch or path byte: "dir/b" is DIR /B.
  std::size_t end = 0;
  while (end < command.size() && !isSeparator(command[end]) && command[end] != '/' && command[end] != '\\') {
    ++end;
  }
  line.word = std::string(command.substr(0, end));
  line.tail = std::string(command.substr(end));
  return line;
}

std::vector<std::string> splitWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isSeparator(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !isSeparator(text[i])) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

std::vector<std::string> batchLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace mb
