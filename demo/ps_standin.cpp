// A stand-in for the game, for the demo: it shows which map it was given as
// its first level (the first line of LEV1.map) and the arguments it got,
// waits for one key and exits. Runs with the terminal in its normal mode.

#include <dirent.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

namespace {

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The game runs on DOS, where names know no case.
std::optional<std::string> findFirstLevel() {
  DIR* directory = opendir(".");
  if (directory == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* entry = readdir(directory)) {
    if (equalsIgnoringCase(entry->d_name, "LEV1.MAP")) {
      found = entry->d_name;
      break;
    }
  }
  closedir(directory);
  return found;
}

std::string firstLine(const std::string& path, long long& sizeBytes) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  sizeBytes = static_cast<long long>(file.tellg());
  file.seekg(0);
  std::string line;
  std::getline(file, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Keys are read one at a time without echo from the start, so that a key
// typed before the prompt shows is neither echoed nor held for a line end.
class SingleKeys {
 public:
  SingleKeys() : terminal_(tcgetattr(STDIN_FILENO, &saved_) == 0) {
    if (!terminal_) return;
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  ~SingleKeys() {
    if (terminal_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  SingleKeys(const SingleKeys&) = delete;
  SingleKeys& operator=(const SingleKeys&) = delete;

  // One key; the rest of its escape sequence is drained, so that it does
  // not reach the program that started us.
  void wait() {
    char byte = 0;
    if (read(STDIN_FILENO, &byte, 1) != 1) return;
    pollfd pending{STDIN_FILENO, POLLIN, 0};
    while (poll(&pending, 1, 50) > 0 && read(STDIN_FILENO, &byte, 1) == 1) {
    }
  }

 private:
  termios saved_{};
  bool terminal_;
};

}  // namespace

int main(int argc, char** argv) {
  SingleKeys keys;
  std::string arguments;
  for (int i = 1; i < argc; ++i) arguments += std::string(i > 1 ? " " : "") + argv[i];

  std::cout << "\x1b[0m\x1b[2J\x1b[H";
  std::cout << "  PS - the stand-in game of the mapbrowser demo\n\n";
  std::cout << "  Arguments:   " << (arguments.empty() ? "(none)" : arguments) << "\n";
  if (const auto level = findFirstLevel()) {
    long long sizeBytes = 0;
    const std::string line = firstLine(*level, sizeBytes);
    std::cout << "  First level: " << *level << ", " << sizeBytes << " bytes\n";
    std::cout << "  It begins:   " << line << "\n";
  } else {
    std::cout << "  First level: LEV1.map is missing\n";
  }
  std::cout << "\n  The real game would start on this level now.\n";
  std::cout << "\n  Press a key to go back to the map browser...\n" << std::flush;
  keys.wait();
  return 0;
}
