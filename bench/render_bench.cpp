// Bytes the renderer sends for typical browser frames, in both colour
// modes. Prints figures only; targets: no change 0 bytes, a highlight bar
// move at most 120 bytes, a full frame under 8 KB. Then the first page as
// a slow line carries it (the waiting screen, then the page, from the
// program's own screens), for each terminal's colour form and erase against
// the erase of every row that all terminals got before: at most 0.9x where
// the terminal has back colour erase.

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/browser.h"
#include "console/terminal_frame.h"
#include "dos/dos.h"

#include "browser/cursor.h"
#include "console/renderer.h"
#include "console/screen.h"
#include "null_host.h"

namespace {

using mb::CellBuffer;
using mb::ColourMode;
using mb::Screen;

void paintBar(Screen& screen, int x, int y, std::uint8_t attribute) {
  for (int i = 1; i <= 31; i += 2) screen.pokeByte(mb::slotOffset(y, x) + i, attribute);
}

// The browser screen: brown title bar, a full page of 105 names, the blue
// status rows, the bar on the first slot.
void drawBrowser(Screen& screen) {
  screen.setColours(7, 0);
  screen.clear();
  screen.setColours(14, 6);
  for (int i = 0; i < 8; ++i) screen.write(std::string(10, ' '));
  screen.moveTo(1, 1);
  screen.tabTo(18);
  screen.writeLine("MIRVALDOTH MAP BROWSER 1.0 by A. Mapper 1996 ");
  screen.setColours(7, 0);
  for (int offset = mb::cellOffset(23, 1); offset <= mb::cellOffset(24, mb::kScreenColumns); offset += 2) {
    screen.pokeByte(offset, 32);
    screen.pokeByte(offset + 1, 16);
  }
  std::string page;
  for (int n = 1; n <= 105; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "LEVEL%03d.MAP    ", n);
    page += name;
  }
  screen.writeLine(page);
  screen.setColours(14, 1);
  screen.moveTo(23, 1);
  screen.write("  Page:");
  screen.writeNumber(1, false);
  screen.write("/");
  screen.writeNumber(3, true);
  screen.setColours(11, 1);
  screen.moveTo(23, 32);
  screen.write("Maps found:");
  screen.writeNumber(287, true);
  screen.setColours(12, 1);
  screen.write("  Press [F1] for Help");
  screen.setColours(7, 1);
  screen.moveTo(23, 62);
  screen.write("Size: 12 KB   ");
  screen.setColours(7, 0);
  paintBar(screen, 0, 0, 0x4F);
}

struct Figure {
  const char* name;
  std::size_t bytes;
  double microseconds;
};

Figure measure(const char* name, const CellBuffer& front, const CellBuffer& back, ColourMode mode,
               bool full) {
  constexpr int kRounds = 2000;
  std::size_t bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) bytes = mb::renderFrame(front, back, mode, full).size();
  const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
  return {name, bytes, elapsed.count() / kRounds};
}

// The frames the screens present up to the first wait for a key: the
// waiting screen and the first page.
class FrameRecorder : public mb::test::StandInHost {
 public:
  void present(const CellBuffer& cells, int row, int) override {
    if (!waited_) frames_.push_back({cells, row});
  }
  mb::Input waitInput() override {
    waited_ = true;
    return mb::Input::ofKey("\x1b");
  }
  struct Frame {
    CellBuffer cells;
    int outputRow;
  };
  const std::vector<Frame>& frames() const { return frames_; }

 private:
  std::vector<Frame> frames_;
  bool waited_ = false;
};

std::vector<FrameRecorder::Frame> firstPageFrames(int maps) {
  std::string directory = std::filesystem::temp_directory_path().string() + "/mapbrowser-render-XXXXXX";
  if (mkdtemp(directory.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  for (int i = 1; i <= maps; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "LEVEL%03d.MAP", i);
    std::ofstream(directory + "/" + name) << name;
  }
  FrameRecorder host;
  Screen screen(host);
  mb::Dos dos(screen, directory);
  mb::runBrowser(screen, dos);
  std::filesystem::remove_all(directory);
  return host.frames();
}

// Bytes of the frames sent one after the other to a terminal that showed
// nothing known, as the terminal sends them.
std::size_t sessionBytes(const std::vector<FrameRecorder::Frame>& frames, ColourMode mode, mb::Erase erase) {
  mb::TerminalFrame frame;
  std::size_t bytes = 0;
  for (const auto& f : frames) {
    frame.want(f.cells);
    bytes += frame.update(mode, mb::kScreenRows, f.outputRow, erase).size();
  }
  return bytes;
}

void slowLineFigures() {
  const std::vector<FrameRecorder::Frame> frames = firstPageFrames(287);
  struct Kind {
    const char* term;
    ColourMode mode;
    mb::Erase erase;
  };
  const Kind kinds[] = {
      {"xterm-256color", ColourMode::palette256, mb::Erase::screen},
      {"linux", ColourMode::ansi16, mb::Erase::screen},
      {"screen", ColourMode::ansi8, mb::Erase::none},
      {"screen.xterm-256color", ColourMode::palette256, mb::Erase::none},
      {"tmux-256color", ColourMode::palette256, mb::Erase::rows},
  };
  constexpr double kBitsPerByte = 10.0;  // 8 data bits, a start and a stop bit
  constexpr double kBaud = 9600.0;
  std::printf("\n-- the first page (waiting screen, then 287 names), %zu frames, at 9,600 baud\n",
              frames.size());
  std::printf("%-22s %14s %14s %7s %9s %9s\n", "TERM", "rows erased", "as now", "ratio", "s before", "s now");
  for (const Kind& kind : kinds) {
    // Before: every terminal had each row's 80 columns erased, in the
    // colours its TERM gave it then (256 for screen).
    const ColourMode before = kind.mode == ColourMode::ansi8 ? ColourMode::palette256 : kind.mode;
    const std::size_t was = sessionBytes(frames, before, mb::Erase::rows);
    const std::size_t now = sessionBytes(frames, kind.mode, kind.erase);
    const auto wasBytes = static_cast<double>(was);
    const auto nowBytes = static_cast<double>(now);
    std::printf("%-22s %14zu %14zu %7.3f %9.3f %9.3f\n", kind.term, was, now, nowBytes / wasBytes,
                wasBytes * kBitsPerByte / kBaud, nowBytes * kBitsPerByte / kBaud);
  }
}

}  // namespace

int main() {
  mb::bench::NullHost host;
  Screen screen(host);
  drawBrowser(screen);
  const CellBuffer shown = screen.cells();
  CellBuffer blank{};

  // The bar painted on a slot (16 attribute bytes).
  Screen painted(host);
  drawBrowser(painted);
  paintBar(painted, 0, 0, 0x07);
  const CellBuffer unpainted = painted.cells();

  // The bar moving right (old bar back to 07, new bar 4Fh: 32 cells).
  paintBar(screen, 0, 0, 0x07);
  paintBar(screen, 1, 0, 0x4F);
  const CellBuffer movedRight = screen.cells();

  // The bar moving down a row, the two runs apart.
  paintBar(screen, 1, 0, 0x07);
  paintBar(screen, 1, 1, 0x4F);
  const CellBuffer movedDown = screen.cells();

  std::printf("%-34s %12s %10s\n", "frame", "bytes", "us/frame");
  for (ColourMode mode : {ColourMode::ansi16, ColourMode::trueColour}) {
    const char* modeName = mode == ColourMode::ansi16 ? "16 colours" : "24-bit colour";
    std::printf("-- %s\n", modeName);
    const Figure figures[] = {
        measure("full browser frame", blank, shown, mode, true),
        measure("bar painted (16 cells)", unpainted, shown, mode, false),
        measure("bar moves right (32 cells)", shown, movedRight, mode, false),
        measure("bar moves down (32 cells)", movedRight, movedDown, mode, false),
        measure("no change", shown, shown, mode, false),
    };
    for (const auto& f : figures) std::printf("%-34s %12zu %10.2f\n", f.name, f.bytes, f.microseconds);
  }
  slowLineFigures();
  return 0;
}
