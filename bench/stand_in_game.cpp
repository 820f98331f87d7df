// A stand-in game for the start-up benchmark: says it has started, then
// ends when a line is typed. Plain system calls, so that it adds little of
// its own to the figures.
#include <unistd.h>

int main() {
  const char started[] = "GAME STARTED\r\n";
  if (write(STDOUT_FILENO, started, sizeof started - 1) < 0) return 1;
  char byte = 0;
  while (read(STDIN_FILENO, &byte, 1) == 1 && byte != '\n') {
  }
  return 0;
}
