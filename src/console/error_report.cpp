#include "console/error_report.h"

#include <cstdint>
#include <cstdio>

namespace mb {

namespace {
constexpr unsigned kCodeSegment = 0x1F3A;
// Lets the user see the report before a key can end it; keys typed
// during the pause are dropped.
constexpr int kReportPauseMs = 500;
}  // namespace

std::string reportAddress(const std::string& text) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 16777619u;
  }
  char address[16];
  std::snprintf(address, sizeof address, "%04X:%04X", kCodeSegment, static_cast<unsigned>(hash & 0xFFFFu));
  return address;
}

std::string reportLine(const std::string& text) {
  return text + " in module " + kModuleName + " at address " + reportAddress(text);
}

void reportError(Screen& screen, const Failure& failure) {
  Host& host = screen.host();
  // The report asks for a key; the mouse goes back to the terminal's own
  // use at once, so the user can select the report's text.
  host.endMouse();
  screen.newline();
  screen.type(reportLine(failure.text()));
  screen.newline();
  if (host.interactive()) {
    screen.newline();
    screen.type("Hit any key to return to system");
    screen.present();
    host.pause(kReportPauseMs);
    host.discardTypeAhead();
    host.escapeDoes("quit");
    try {
      host.waitKey();
    } catch (const Hangup&) {
      // Nobody is left to press a key; the report still ends the run.
    }
    screen.newline();
  }
  screen.present();
  host.finish(screen.cursorRow(), screen.cursorColumn());
}

}  // namespace mb
