// The terminal end to end: the probe program on a real pseudo-terminal, its
// screen read back through a terminal emulator.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/key_decoder.h"
#include "support/pty_session.h"
#include "support/rows.h"
#include "support/temp_dir.h"

namespace mb::test {
namespace {

PtyOptions probeOptions(const char* colorterm = nullptr) {
  PtyOptions options;
  options.unsetEnvironment = {"COLORTERM"};
  if (colorterm != nullptr) options.setEnvironment = {{"COLORTERM", colorterm}};
  return options;
}

// The probe shows key number n as "K<n> <hex>" on its own row.
std::string keyLine(int n, const std::string& hex) { return "K" + std::to_string(n) + " " + hex + " "; }

bool pictureShown(const PtySession& s) {
  return s.rowText(1).starts_with("TERMINAL PROBE") && s.rowText(2).starts_with("white on blue");
}

bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

enum class Form { ansi16, palette256, rgb };

// Whether the emulator shows the VGA colour in the given form: the ANSI
// colour of that number, a 256-colour entry close to it, or exactly it.
::testing::AssertionResult showsVga(const PtySession& s, const TermColour& shown, int ansiIndex,
                                    std::uint32_t vga, Form form) {
  bool ok = false;
  if (form == Form::ansi16) {
    ok = shown == TermColour::indexedColour(ansiIndex);
  } else if (form == Form::rgb) {
    ok = shown == TermColour::rgbColour(vga);
  } else if (shown.kind == TermColour::Kind::indexed && shown.index >= 16) {
    const std::uint32_t rgb = *s.rgbOf(shown);
    ok = true;
    for (int shift : {16, 8, 0}) {
      const int gap = static_cast<int>((rgb >> shift) & 0xFF) - static_cast<int>((vga >> shift) & 0xFF);
      ok = ok && gap >= -12 && gap <= 12;
    }
  }
  if (ok) return ::testing::AssertionSuccess();
  char wanted[8];
  std::snprintf(wanted, sizeof wanted, "%06X", vga);
  return ::testing::AssertionFailure() << "shows " << describe(shown) << " for VGA #" << wanted;
}

TEST(TerminalPty, ShowsThePictureInEachColourForm) {
  struct Case {
    const char* term;
    const char* colorterm;
    Form form;
  };
  const Case cases[] = {
      {"linux", nullptr, Form::ansi16},
      {"vt100", nullptr, Form::ansi16},
      {"xterm", nullptr, Form::palette256},
      {"xterm-256color", nullptr, Form::palette256},
      {"tmux-256color", nullptr, Form::palette256},
      {"xterm", "truecolor", Form::rgb},
      {"linux", "24bit", Form::rgb},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("TERM=") + c.term + " COLORTERM=" + (c.colorterm ? c.colorterm : "(unset)"));
    PtyOptions options = probeOptions(c.colorterm);
    options.term = c.term;
    PtySession s({MB_TERMINAL_PROBE}, options);
    ASSERT_TRUE(s.waitFor([&] { return pictureShown(s) && s.cell(25, 80).text == "Z"; })) << s.dump();
    EXPECT_FALSE(s.cursorVisible());
    auto yellow = [&](const TermColour& shown) { return showsVga(s, shown, 11, 0xFFFF55, c.form); };
    auto brown = [&](const TermColour& shown) { return showsVga(s, shown, 3, 0xAA5500, c.form); };
    auto white = [&](const TermColour& shown) { return showsVga(s, shown, 15, 0xFFFFFF, c.form); };
    auto blue = [&](const TermColour& shown) { return showsVga(s, shown, 4, 0x0000AA, c.form); };
    auto red = [&](const TermColour& shown) { return showsVga(s, shown, 1, 0xAA0000, c.form); };
    const TermCell title = s.cell(1, 1);
    EXPECT_TRUE(yellow(title.foreground));
    EXPECT_TRUE(brown(title.background));
    // The rest of the cleared screen carries the attribute of the clear.
    EXPECT_TRUE(brown(s.cell(20, 40).background));
    EXPECT_TRUE(white(s.cell(2, 1).foreground));
    EXPECT_TRUE(blue(s.cell(2, 1).background));
    // Poked cells: byte 220 is the lower half block, attribute 4Fh.
    EXPECT_EQ(s.cell(3, 2).text, "\u2584");
    EXPECT_EQ(s.rowBytes(3), padded("\xDC\xDC\xDC"));
    EXPECT_TRUE(white(s.cell(3, 2).foreground));
    EXPECT_TRUE(red(s.cell(3, 2).background));
    EXPECT_TRUE(yellow(s.cell(25, 80).foreground));
    EXPECT_TRUE(blue(s.cell(25, 80).background));
    // Raw mode while it runs.
    EXPECT_EQ(s.modes().c_lflag & (ECHO | ICANON | ISIG), 0u);
  }
}

TEST(TerminalPty, KeysArriveAsKeyStringsInOrder) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string hex;
  };
  const std::vector<Case> cases = {
      {"letter", "P", "50"},
      {"Enter", "\r", "0D"},
      {"Up CSI", "\x1b[A", "00 48"},
      {"Up SS3", "\x1bOA", "00 48"},
      {"Down with Ctrl", "\x1b[1;5B", "00 50"},
      {"PgDn", "\x1b[6~", "00 51"},
      {"PgUp", "\x1b[5~", "00 49"},
      {"Home CSI H", "\x1b[H", "00 47"},
      {"Home 1~", "\x1b[1~", "00 47"},
      {"End 4~", "\x1b[4~", "00 4F"},
      {"F1 SS3", "\x1bOP", "00 3B"},
      {"F1 11~", "\x1b[11~", "00 3B"},
      {"F1 Linux console", "\x1b[[A", "00 3B"},
      {"F5 yields nothing", "\x1b[15~x", "78"},
      {"focus report yields nothing", "\x1b[Iy", "79"},
      {"UTF-8 e acute", "\xc3\xa9", "82"},
      {"Ctrl-C", "\x03", "03"},
      {"Ctrl-backslash", "\x1c", "1C"},
      {"Ctrl-Z", "\x1a", "1A"},
      {"Esc after a pause", "\x1b", "1B"},
  };
  PtySession s({MB_TERMINAL_PROBE}, probeOptions());
  ASSERT_TRUE(s.waitFor([&] { return pictureShown(s); })) << s.dump();
  int n = 0;
  for (const Case& c : cases) {
    ++n;
    s.send(c.bytes);
    ASSERT_TRUE(s.waitForText(keyLine(n, c.hex))) << c.name << "\n" << s.dump();
  }
  // Several keys in one read come out one per call, in order.
  s.send("ab\x1b[Bc");
  ASSERT_TRUE(s.waitForText(keyLine(n + 4, "63"))) << s.dump();
  EXPECT_TRUE(s.contains(keyLine(n + 1, "61")));
  EXPECT_TRUE(s.contains(keyLine(n + 2, "62")));
  EXPECT_TRUE(s.contains(keyLine(n + 3, "00 50")));
  EXPECT_TRUE(s.running()) << "Ctrl-C, Ctrl-\\ or Ctrl-Z stopped it";
}

TEST(TerminalPty, NormalEndKeepsThePictureAndRestoresModes) {
  PtySession s({MB_TERMINAL_PROBE}, probeOptions());
  ASSERT_TRUE(s.waitFor([&] { return pictureShown(s); })) << s.dump();
  s.send("q");
  const auto status = s.waitExit();
  ASSERT_TRUE(exitedWith(status, 0)) << describeStatus(status) << "\n" << s.dump();
  EXPECT_TRUE(pictureShown(s)) << s.dump();
  EXPECT_TRUE(s.contains(keyLine(1, "71")));
  EXPECT_TRUE(s.cursorVisible());
  EXPECT_FALSE(s.mouseReporting());
  EXPECT_EQ(s.cursor(), std::make_pair(23, 5));
  EXPECT_TRUE(s.output().ends_with("\x1b[0m\x1b[?25h")) << "colours not reset for the shell";
  EXPECT_TRUE(sameModes(s.modes(), s.initialModes()));
}

// Every signal whose default would end the program.
TEST(TerminalPty, TerminationSignalsRestoreModes) {
  for (int signalNumber : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGVTALRM,
                           SIGPROF, SIGXCPU, SIGXFSZ, SIGIO, SIGRTMIN, SIGRTMAX}) {
    SCOPED_TRACE(strsignal(signalNumber));
    PtySession s({MB_TERMINAL_PROBE}, probeOptions());
    ASSERT_TRUE(s.waitFor([&] { return pictureShown(s); })) << s.dump();
    s.signal(signalNumber);
    const auto status = s.waitExit();
    EXPECT_TRUE(exitedWith(status, 128 + signalNumber)) << describeStatus(status);
    EXPECT_TRUE(sameModes(s.modes(), s.initialModes()));
    EXPECT_TRUE(s.cursorVisible());
    EXPECT_FALSE(s.mouseReporting());
  }
}

// The probe as a job of a shell, so that a stop really stops it.
class ProbeJob {
 public:
  ProbeJob() : session({MB_JOB_SHELL, dir.file("pid"), MB_TERMINAL_PROBE}, probeOptions()) {}

  // The probe's process id, once the shell has written it.
  pid_t probe() {
    EXPECT_TRUE(session.waitFor([&] { return dir.exists("pid"); })) << session.dump();
    return dir.exists("pid") ? static_cast<pid_t>(std::stol(dir.read("pid"))) : -1;
  }

  TempDir dir;
  PtySession session;
};

TEST(TerminalPty, StopGivesTheShellItsTerminalAndContinueTakesItBack) {
  struct Case {
    int signalNumber;
    const char* modesWhileStopped;  // as the shell finds them
  };
  // SIGSTOP cannot be caught: the shell finds raw mode and puts its own
  // modes back; on SIGCONT the probe must take raw mode again.
  for (const Case& c : {Case{.signalNumber = SIGTSTP, .modesWhileStopped = "STOPPED echo=1 icanon=1"},
                        Case{.signalNumber = SIGSTOP, .modesWhileStopped = "STOPPED echo=0 icanon=0"}}) {
    SCOPED_TRACE(strsignal(c.signalNumber));
    ProbeJob job;
    PtySession& s = job.session;
    ASSERT_TRUE(s.waitFor([&] { return pictureShown(s); })) << s.dump();
    EXPECT_TRUE(s.mouseReporting());
    s.send("a");
    ASSERT_TRUE(s.waitForText(keyLine(1, "61"))) << s.dump();
    const pid_t probe = job.probe();
    ASSERT_GT(probe, 0);

    ASSERT_EQ(kill(probe, c.signalNumber), 0);
    ASSERT_TRUE(s.waitForText(c.modesWhileStopped)) << s.dump();
    if (c.signalNumber == SIGTSTP) {
      EXPECT_TRUE(sameModes(s.modes(), s.initialModes()));
      EXPECT_TRUE(s.cursorVisible());
      EXPECT_FALSE(s.mouseReporting()) << "the shell gets the mouse too";
    }
    s.send("\r");  // the shell's "fg"
    ASSERT_TRUE(s.waitFor([&] { return pictureShown(s) && !s.contains("STOPPED"); })) << s.dump();
    EXPECT_TRUE(s.mouseReporting());
    EXPECT_TRUE(s.contains(keyLine(1, "61"))) << "the whole screen is repainted:\n" << s.dump();
    EXPECT_FALSE(s.cursorVisible());
    EXPECT_EQ(s.modes().c_lflag & (ECHO | ICANON | ISIG), 0u);
    s.send("b");  // taken without Enter
    ASSERT_TRUE(s.waitForText(keyLine(2, "62"))) << s.dump();
    s.send("q");
    const auto status = s.waitExit();
    EXPECT_TRUE(exitedWith(status, 0)) << describeStatus(status) << s.dump();
    EXPECT_TRUE(sameModes(s.modes(), s.initialModes()));
  }
}

TEST(TerminalPty, TerminalGoneEndsTheWait) {
  PtySession s({MB_TERMINAL_PROBE}, probeOptions());
  ASSERT_TRUE(s.waitFor([&] { return pictureShown(s); })) << s.dump();
  s.closeTerminal();
  const auto status = s.waitExit();
  EXPECT_TRUE(exitedWith(status, 128 + SIGHUP)) << describeStatus(status);
}

TEST(TerminalPty, ErrorReportWaitsForAKeyAndEndsWithStatusZero) {
  PtySession s({MB_TERMINAL_PROBE}, probeOptions());
  ASSERT_TRUE(s.waitFor([&] { return pictureShown(s); })) << s.dump();
  s.send("e");
  ASSERT_TRUE(s.waitForText("Hit any key to return to system")) << s.dump();
  // The report line sits under the key line, in the probe's colours.
  EXPECT_TRUE(s.rowText(5).starts_with("K1 65 "));
  EXPECT_TRUE(s.rowText(6).starts_with("Probe failure in module MAPBROWS at address 1F3A:")) << s.dump();
  EXPECT_EQ(s.cell(6, 1).foreground, TermColour::indexedColour(11));
  EXPECT_EQ(s.cell(6, 1).background, TermColour::indexedColour(3));
  EXPECT_TRUE(s.rowText(7).starts_with("  ")) << "a blank line before the prompt";
  EXPECT_TRUE(s.rowText(8).starts_with("Hit any key to return to system"));
  EXPECT_TRUE(s.running());
  // The report is the terminal's to select text from.
  EXPECT_FALSE(s.mouseReporting());
  // Keys typed during the report's pause are dropped, so keep typing until
  // one is taken.
  std::optional<int> status;
  for (int tries = 0; tries < 100 && !status; ++tries) {
    s.send("k");
    status = s.waitExit(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(exitedWith(status, 0)) << describeStatus(status) << "\n" << s.dump();
  EXPECT_TRUE(s.contains("Probe failure in module MAPBROWS"));
  EXPECT_TRUE(s.cursorVisible());
  EXPECT_EQ(s.cursor(), std::make_pair(9, 1));
  EXPECT_TRUE(sameModes(s.modes(), s.initialModes()));
}

TEST(TerminalPty, HandOverRestoresModesThenRepaintsEverything) {
  PtySession s({MB_TERMINAL_PROBE}, probeOptions());
  ASSERT_TRUE(s.waitFor([&] { return pictureShown(s); })) << s.dump();
  s.send("s");
  ASSERT_TRUE(s.waitForText("S echo=1 icanon=1")) << s.dump();
  EXPECT_TRUE(pictureShown(s)) << "not repainted after the other program:\n" << s.dump();
  EXPECT_FALSE(s.contains("OTHER PROGRAM"));
  EXPECT_FALSE(s.cursorVisible());
  EXPECT_EQ(s.modes().c_lflag & (ECHO | ICANON), 0u);
  s.send("\x1b[B");
  EXPECT_TRUE(s.waitForText(keyLine(2, "00 50"))) << s.dump();
}

TEST(TerminalPty, SmallTerminalShowsNoticeUntilLargeEnough) {
  PtyOptions options = probeOptions();
  options.rows = 20;
  options.columns = 60;
  PtySession s({MB_TERMINAL_PROBE}, options);
  ASSERT_TRUE(s.waitForText("mapbrowser needs a terminal")) << s.dump();
  EXPECT_FALSE(s.contains("TERMINAL PROBE"));
  s.resize(25, 80);
  ASSERT_TRUE(s.waitFor([&] { return pictureShown(s) && !s.contains("needs a terminal"); })) << s.dump();
  // Keys still work; one row short still shows the picture, and shrinking
  // further brings the notice back.
  s.send("a");
  ASSERT_TRUE(s.waitForText(keyLine(1, "61"))) << s.dump();
  s.resize(24, 80);
  s.send("b");
  ASSERT_TRUE(s.waitFor([&] { return pictureShown(s) && s.contains(keyLine(2, "62")); })) << s.dump();
  EXPECT_FALSE(s.contains("needs a terminal"));
  s.resize(23, 80);
  ASSERT_TRUE(s.waitFor([&] { return s.contains("needs a terminal") && !s.contains("TERMINAL"); }))
      << s.dump();
  // A key typed on the notice is typed blind and goes nowhere.
  s.send("x");
  // Reading it shows nothing, so ask the terminal in short steps.
  bool read = false;
  for (int step = 0; step < 1000 && !read; ++step) {
    read = s.waitFor([&] { return s.unreadInputBytes() == 0; }, std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(read) << "the key was never read";
  // Esc is the one key that gets through, so the notice can be left.
  EXPECT_TRUE(s.contains("press Esc to quit")) << s.dump();
  s.send("\x1b");
  // A lone ESC becomes the key only after the decoder's pause: let that
  // pass on the notice, not after the resize.
  std::this_thread::sleep_for(std::chrono::milliseconds(10 * mb::KeyDecoder::kEscTimeoutMs));
  s.resize(30, 100);
  // Key 3 is the Esc: the x before it was dropped.
  ASSERT_TRUE(s.waitFor([&] { return pictureShown(s) && s.contains(keyLine(3, "1B")); })) << s.dump();
  s.send("c");
  ASSERT_TRUE(s.waitForText(keyLine(4, "63"))) << s.dump();
}

// Ending on a terminal too small for the picture leaves the rows up to the
// output position as plain text, so an error report can still be read.
// Keys typed on the notice are dropped, so the run ends here by a signal:
// during the report's wait it ends the report as a key would.
TEST(TerminalPty, SmallTerminalEndLeavesTheLastRowsReadable) {
  PtySession s({MB_TERMINAL_PROBE}, probeOptions());
  ASSERT_TRUE(s.waitFor([&] { return pictureShown(s); })) << s.dump();
  s.send("e");
  ASSERT_TRUE(s.waitForText("Hit any key to return to system")) << s.dump();
  s.resize(20, 60);
  ASSERT_TRUE(s.waitForText("mapbrowser needs a terminal")) << s.dump();
  s.signal(SIGTERM);
  const auto status = s.waitExit();
  ASSERT_TRUE(exitedWith(status, 0)) << describeStatus(status) << "\n" << s.dump();
  EXPECT_FALSE(s.contains("needs a terminal")) << s.dump();
  EXPECT_TRUE(s.rowText(1).starts_with("TERMINAL PROBE")) << s.dump();
  EXPECT_TRUE(s.rowText(6).starts_with("Probe failure in module MAPBROWS")) << s.dump();
  EXPECT_TRUE(s.rowText(8).starts_with("Hit any key to return to system")) << s.dump();
  EXPECT_EQ(s.cursor(), std::make_pair(9, 1));
  EXPECT_TRUE(s.cursorVisible());
}

// An output position below the terminal's last row: the rows that fit end
// with it, and the cursor stands at its column.
TEST(TerminalPty, SmallTerminalEndPutsTheCursorAtTheOutputPosition) {
  PtySession s({MB_TERMINAL_PROBE}, probeOptions());
  ASSERT_TRUE(s.waitFor([&] { return pictureShown(s); })) << s.dump();
  // Key lines on rows 5-22: the output position ends at row 22, column 21.
  for (int i = 1; i <= 18; ++i) s.send("a");
  ASSERT_TRUE(s.waitForText(keyLine(18, "61"))) << s.dump();
  s.resize(20, 60);
  ASSERT_TRUE(s.waitForText("mapbrowser needs a terminal")) << s.dump();
  s.signal(SIGTERM);
  const auto status = s.waitExit();
  ASSERT_TRUE(exitedWith(status, 128 + SIGTERM)) << describeStatus(status) << "\n" << s.dump();
  EXPECT_TRUE(s.rowText(20).starts_with(keyLine(18, "61"))) << "screen row 22 on row 20:\n" << s.dump();
  EXPECT_TRUE(s.rowText(3).starts_with(keyLine(1, "61"))) << "screen row 5 on row 3:\n" << s.dump();
  EXPECT_EQ(s.cursor(), std::make_pair(20, 21)) << s.dump();
  EXPECT_TRUE(s.cursorVisible());
}

// A pending wrap on row 25 means the next output starts a new row: for the
// program the terminal is handed to, and for the shell after the end, the
// terminal scrolls up one row first.
TEST(TerminalPty, PendingWrapOnTheLastRowScrollsForWhatComesNext) {
  const std::string full(80, 'W');
  {
    PtySession s({MB_TERMINAL_PROBE}, probeOptions());
    ASSERT_TRUE(s.waitFor([&] { return pictureShown(s); })) << s.dump();
    s.send("w");
    // The other program's prompt starts a row of its own.
    ASSERT_TRUE(s.waitFor([&] { return s.rowText(25).starts_with("C> "); })) << s.dump();
    EXPECT_EQ(s.rowText(24), full) << s.dump();
    EXPECT_EQ(s.cursor(), std::make_pair(25, 3));
    s.send("\r");  // the line the other program waits for
    ASSERT_TRUE(s.waitFor([&] { return !s.cursorVisible() && s.rowText(25) == full; })) << s.dump();
  }
  PtySession s({MB_TERMINAL_PROBE}, probeOptions());
  ASSERT_TRUE(s.waitFor([&] { return pictureShown(s); })) << s.dump();
  s.send("W");
  const auto status = s.waitExit();
  ASSERT_TRUE(exitedWith(status, 0)) << describeStatus(status) << "\n" << s.dump();
  EXPECT_EQ(s.rowText(24), full) << s.dump();
  EXPECT_EQ(s.cursor(), std::make_pair(25, 1));
}

// utime + stime of a process, in clock ticks.
long cpuTicks(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Fields after the command name, which is in parentheses.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::vector<std::string> fields;
  for (std::string f; rest >> f;) fields.push_back(f);
  // state is field 3 overall; utime and stime are 14 and 15.
  return std::stol(fields.at(11)) + std::stol(fields.at(12));
}

TEST(TerminalPty, WaitingForAKeyUsesNoCpu) {
  PtySession s({MB_TERMINAL_PROBE}, probeOptions());
  ASSERT_TRUE(s.waitFor([&] { return pictureShown(s); })) << s.dump();
  // A pending lone ESC is decided by a timeout, not by spinning.
  s.send("\x1b");
  ASSERT_TRUE(s.waitForText(keyLine(1, "1B"))) << s.dump();
  const long before = cpuTicks(s.pid());
  ::poll(nullptr, 0, 1000);  // measuring idle time, not waiting for a state
  const long after = cpuTicks(s.pid());
  EXPECT_LE(after - before, 2) << "the key wait is using CPU";
  EXPECT_TRUE(s.running());
}

}  // namespace
}  // namespace mb::test
