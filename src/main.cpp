// Until the browser is in place the program only checks its terminal.
#include <unistd.h>

#include <cstdio>

int main() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs("mapbrowser: needs a terminal\n", stderr);
    return 1;
  }
  return 0;
}
