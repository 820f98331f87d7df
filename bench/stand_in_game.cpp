// A stand-in game for the start-up benchmark: says it has started, then
// ends when a line is typed. A line with an "s" in it saves first, as a game
// writes its save or score file into its own directory. Plain system calls,
// so that it adds little of its own to the figures.
#include <fcntl.h>
#include <unistd.h>

int main() {
  const char started[] = "GAME STARTED\r\n";
  if (write(STDOUT_FILENO, started, sizeof started - 1) < 0) return 1;
  bool save = false;
  char byte = 0;
  while (read(STDIN_FILENO, &byte, 1) == 1 && byte != '\n') save = save || byte == 's';
  if (!save) return 0;
  const int fd = open("SAVEGAME.DAT", O_CREAT | O_WRONLY | O_TRUNC, 0644);
  const char saved[] = "saved\r\n";
  if (fd < 0 || write(fd, saved, sizeof saved - 1) < 0) return 1;
  return close(fd) == 0 ? 0 : 1;
}
