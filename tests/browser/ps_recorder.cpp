// A stand-in game for the end-to-end test: appends its arguments and the
// bytes of the first level it was given to ps-record.txt, then exits. With
// a file "term-parent" present it first sends the program that started it
// the signal whose number the file holds (SIGTERM when it is empty), as a
// logout during a game would. With a file "stop-group" present it stops
// itself and the browser, as Ctrl-Z typed in a game does. With a file
// "wait-for-go" present it shows "GAME RUNNING" and then plays on (ten
// seconds at most) until "go" appears, so that a test can type while the
// game runs. With a file "leave-modes" present it leaves the terminal in
// the modes a crashed full-screen program would.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (std::ifstream parent("term-parent"); parent) {
    int signalNumber = SIGTERM;
    parent >> signalNumber;
    kill(getppid(), signalNumber);
  }
  if (std::filesystem::exists("stop-group")) kill(0, SIGTSTP);
  if (std::filesystem::exists("wait-for-go")) {
    const char shown[] = "GAME RUNNING\r\n";
    if (write(STDOUT_FILENO, shown, sizeof shown - 1) < 0) return 1;
    for (int i = 0; i < 1000 && !std::filesystem::exists("go"); ++i) usleep(10000);
  }
  if (std::filesystem::exists("leave-modes")) {
    // A full-screen game that crashed: alternate screen, application cursor
    // keys and keypad, a scrolling region with origin mode, mouse reporting
    // and bracketed paste, all left on.
    const char modes[] =
        "\x1b[?1049h\x1b[?1h\x1b=\x1b[5;10r\x1b[?6h\x1b[?1000h\x1b[?1006h\x1b[?2004h\x1b[44mGAME SCREEN";
    if (write(STDOUT_FILENO, modes, sizeof modes - 1) < 0) return 1;
  }
  std::ifstream level("LEV1.map", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(level)), std::istreambuf_iterator<char>());
  std::ofstream record("ps-record.txt", std::ios::binary | std::ios::app);
  record << "args:";
  for (int i = 1; i < argc; ++i) record << ' ' << argv[i];
  record << "\nLEV1.map:" << bytes << "\n";
  return record ? 0 : 1;
}
