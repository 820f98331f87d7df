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

CommandLine parseCommandLine(std::string_view text) {
  CommandLine line;
  text = trimmed(text);
  if (!text.empty() && text.front() == '@') {
    line.quiet = true;
    text = trimmed(text.substr(1));
  }
  // The redirection may stand anywhere after the command and needs no
  // blanks around it: "dir /b *.map>dirlist.vok".
  const std::size_t arrow = text.find('>');
  if (arrow != std::string_view::npos) {
    std::string_view target = text.substr(arrow + 1);
    if (!target.empty() && target.front() == '>') {
      line.append = true;
      target.remove_prefix(1);
    }
    target = trimmed(target);
    std::size_t end = 0;
    while (end < target.size() && !isSeparator(target[end]) && target[end] != '>') ++end;
    line.outputFile = std::string(target.substr(0, end));
    std::string rest(text.substr(0, arrow));
    rest += target.substr(end);
    CommandLine parsed = parseCommandLine(rest);
    parsed.quiet = parsed.quiet || line.quiet;
    if (parsed.outputFile.empty()) {
      parsed.outputFile = line.outputFile;
      parsed.append = line.append;
    }
    return parsed;
  }
  // The name ends at a blank, or at a switch or path byte: "dir/b" is DIR /B.
  std::size_t end = 0;
  while (end < text.size() && !isSeparator(text[end]) && text[end] != '/' && text[end] != '\\') {
    ++end;
  }
  line.word = std::string(text.substr(0, end));
  line.tail = std::string(text.substr(end));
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
