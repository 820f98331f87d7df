/*
 * Runs a program to its end with its two output streams captured apart, and reduces a directory to
 * strings that can be compared before and after. The run forks, drains both pipes side by side
 * until they close, and then reaps the child; the listing turns regular files into size and hash
 * by way of readBytes.
 */
#include "support/app_support.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

namespace mb::test {

namespace fs = std::filesystem;

ProgramResult runBuiltProgram(const std::vector<std::string>& argv, const fs::path& directory) {
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    const int nullInput = open("/dev/null", O_RDONLY);
    dup2(nullInput, STDIN_FILENO);
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    close(outPipe[0]);
    close(errPipe[0]);
    // 126 tells that the directory could not be entered and 127 that exec failed; the caller sees
    // either as a plain exit status.
    if (chdir(directory.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  // While the parent held a write end itself, read could not report end of file and the loop below
  // would not finish.
  close(outPipe[1]);
  close(errPipe[1]);
  ProgramResult result;
  // Both pipes are polled together, since draining one first could leave the child blocked on the
  // other once that is full.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int stillOpen = 2;
  while (stillOpen > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        close(fds[i].fd);
        // poll passes over a negative descriptor, so a finished pipe drops out while the other is
        // still read.
        fds[i].fd = -1;
        --stillOpen;
      }
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string readBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

std::map<std::string, std::string> listing(const fs::path& directory) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file()) {
      const std::string bytes = readBytes(entry.path());
      // The file "abc" gives "3:" and the hash of its bytes. std::hash need only agree within one
      // run of a program, so the digest is not one to store.
      entries[name] = std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>{}(bytes));
    } else {
      entries[name] = "<other>";
    }
  }
  return entries;
}

}  // namespace mb::test
