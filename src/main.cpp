// The program: a terminal, the screen over it, DOS over the current
// directory, and the browser.
#include <unistd.h>

#include <cstdio>

#include "browser/browser.h"

int main() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs("mapbrowser: needs a terminal\n", stderr);
    return 1;
  }
  return 0;
}
