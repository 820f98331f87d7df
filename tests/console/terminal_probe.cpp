// A small program built from the console code, for the tests that drive the
// real terminal through a pseudo-terminal. It draws a recognisable screen,
// then shows every key it gets as "K<n> <hex bytes>" on rows 5-22. The
// terminal reports the mouse where TERM's entry says it can; clicks are no keys.
//   q  normal end, output position row 23, column 5
//   e  raises a failure: the error report
//   s  hands the terminal over, as running another program does, and shows
//      the modes it found meanwhile on row 4
//   w  fills row 25, so that the output waits to wrap there, and hands the
//      terminal over to a stand-in that prompts "C>" and waits for a line
//   W  fills row 25 likewise and ends normally
// A hang-up or termination signal ends it with status 128 + the signal.

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "console/error_report.h"
#include "console/failure.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "console/terminal_kind.h"

namespace {

std::string hexOf(const std::string& key) {
  std::string text;
  for (unsigned char c : key) {
    char part[4];
    std::snprintf(part, sizeof part, "%s%02X", text.empty() ? "" : " ", c);
    text += part;
  }
  return text;
}

void drawPicture(mb::Screen& screen) {
  screen.setColours(14, 6);
  screen.clear();
  screen.write("TERMINAL PROBE");
  screen.moveTo(2, 1);
  screen.setColours(15, 1);
  screen.write("white on blue");
  for (int column = 1; column <= 3; ++column) {
    screen.pokeByte((3 - 1) * 160 + (column - 1) * 2, 220);
    screen.pokeByte((3 - 1) * 160 + (column - 1) * 2 + 1, 0x4F);
  }
  screen.pokeByte(3998, 'Z');
  screen.pokeByte(3999, 0x1E);
  screen.setColours(14, 6);
}

// Stands in for a program run while the terminal is handed over: it notes
// the modes it finds and draws over the screen.
std::string handOverCheck() {
  termios modes{};
  tcgetattr(STDIN_FILENO, &modes);
  const std::string found = std::string("S echo=") + ((modes.c_lflag & ECHO) ? "1" : "0") +
                            " icanon=" + ((modes.c_lflag & ICANON) ? "1" : "0");
  const char scribble[] = "\x1b[H\x1b[2JOTHER PROGRAM\r\n";
  [[maybe_unused]] const ssize_t n = write(STDOUT_FILENO, scribble, sizeof scribble - 1);
  return found;
}

// Stands in for a program that prompts where the cursor is and reads a line.
void awaitALine() {
  const char prompt[] = "C>";
  [[maybe_unused]] const ssize_t n = write(STDOUT_FILENO, prompt, sizeof prompt - 1);
  char c = 0;
  while (read(STDIN_FILENO, &c, 1) == 1 && c != '\n') {
  }
}

}  // namespace

int main() {
  if (!mb::bothAreTerminals(STDIN_FILENO, STDOUT_FILENO)) {
    std::fputs("terminal_probe: needs a terminal\n", stderr);
    return 1;
  }
  mb::TerminalOptions options;
  const mb::TerminalKind kind = mb::terminalKindFromEnvironment();
  options.colourMode = kind.colourMode;
  options.mouse = kind.mouse;
  mb::Terminal terminal(STDIN_FILENO, STDOUT_FILENO, options);
  mb::Screen screen(terminal);
  try {
    drawPicture(screen);
    for (int count = 1;; ++count) {
      const std::string key = screen.waitKey();
      screen.moveTo(5 + (count - 1) % 18, 1);
      std::string line = "K" + std::to_string(count) + " " + hexOf(key);
      line.resize(20, ' ');
      screen.write(line);
      if (key == "q") {
        screen.moveTo(23, 5);
        screen.present();
        terminal.finish(screen.cursorRow(), screen.cursorColumn());
        return 0;
      }
      if (key == "e") throw mb::Failure("Probe failure");
      if (key == "w" || key == "W") {
        screen.moveTo(25, 1);
        screen.type(std::string(80, 'W'));
        if (key == "W") {
          screen.present();
          terminal.finish(screen.cursorRow(), screen.cursorColumn());
          return 0;
        }
        screen.handOver(awaitALine);
      }
      if (key == "s") {
        std::string found;
        screen.handOver([&] { found = handOverCheck(); });
        screen.moveTo(4, 1);
        screen.write(found);
      }
    }
  } catch (const mb::Failure& failure) {
    mb::reportError(screen, failure);
    return 0;
  } catch (const mb::Hangup& hangup) {
    screen.present();
    terminal.finish(screen.cursorRow(), screen.cursorColumn());
    return 128 + hangup.signalNumber;
  }
}
