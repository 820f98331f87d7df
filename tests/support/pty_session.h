#pragma once
// A program run on a real pseudo-terminal, with its output fed into a
// terminal emulator (libvterm) so that a test can read the screen the user
// would see: characters, colours, the cursor, and the program's exit status.
//
// Typical use:
//
//   mb::test::PtySession s({"build/mapbrowser"}, {.workingDirectory = dir});
//   ASSERT_TRUE(s.waitForText("Page", 10s)) << s.dump();
//   s.send("\x1b[B");                        // Down
//   ASSERT_TRUE(s.waitFor([&] { return s.rowText(3).starts_with("x"); }));
//   s.send("\x1b");
//   auto status = s.waitExit(10s);           // raw waitpid status
//   ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
//
// Rows and columns count from 1, as on the program's own screen. Every wait
// takes a deadline and reads the program's output while it waits, so the
// program never blocks on a full terminal; nothing here sleeps a fixed time.

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace mb::test {

using namespace std::chrono_literals;

struct PtyOptions {
  int rows = 25;
  int columns = 80;
  // Environment of the program: the test's own environment (unless
  // clearEnvironment) with TERM set from term, then unsetEnvironment
  // removed, then setEnvironment added or replaced ("NAME", "value").
  bool clearEnvironment = false;
  // TERM for the program, in place of the test's own (empty: none), so that
  // the colour form does not depend on where the tests run. The Linux
  // console's entry gives the 16 ANSI colours.
  std::string term = "linux";
  std::vector<std::string> unsetEnvironment;
  std::vector<std::pair<std::string, std::string>> setEnvironment;
  // Where the program starts; empty = the test's current directory.
  std::string workingDirectory;
};

// A colour as the emulator holds it.
struct TermColour {
  enum class Kind { defaultColour, indexed, rgb };
  Kind kind = Kind::defaultColour;
  int index = -1;         // indexed: 0-7 SGR 30-37/40-47, 8-15 SGR 90-97/100-107
  std::uint32_t rgb = 0;  // rgb: 0xRRGGBB

  static TermColour indexedColour(int i) { return {Kind::indexed, i, 0}; }
  static TermColour rgbColour(std::uint32_t value) { return {Kind::rgb, -1, value}; }
  bool operator==(const TermColour&) const = default;
};
std::string describe(const TermColour& colour);

struct TermCell {
  std::string text;  // UTF-8; a blank for an empty cell
  TermColour foreground;
  TermColour background;
  bool blink = false;
  bool bold = false;
  bool reverse = false;
};

class PtySession {
 public:
  // argv[0] is a path, or a name looked up in PATH. Throws std::runtime_error
  // when the pseudo-terminal cannot be made; a program that cannot be
  // started exits with status 127 and a message on the terminal.
  explicit PtySession(std::vector<std::string> argv, PtyOptions options = {});
  ~PtySession();  // kills the program's process group if it still runs
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Typed input: the bytes go to the program as if typed.
  void send(std::string_view bytes);
  // Bytes typed that the program has not read yet.
  int unreadInputBytes() const;

  // Reads output until pred() holds or the deadline passes; returns pred().
  // pred is checked first, then after every batch of output.
  bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 10s);
  bool waitForText(std::string_view utf8, std::chrono::milliseconds timeout = 10s);
  // Reads whatever output is there now without waiting.
  void pump();

  // The screen as the emulator shows it (rows and columns from 1).
  std::string rowText(int row) const;  // UTF-8, every column, blanks kept
  // The row as screen bytes (code page 437), one per column, to compare
  // with what the program drew; a glyph outside code page 437 gives '?'.
  std::string rowBytes(int row) const;
  std::string screenText() const;              // all rows joined with '\n'
  bool contains(std::string_view utf8) const;  // anywhere on the screen (row by row)
  TermCell cell(int row, int column) const;
  // The colour as 0xRRGGBB: the emulator's 16 colours, xterm's palette
  // above them (support/xterm_palette.h); nullopt for the default colours.
  std::optional<std::uint32_t> rgbOf(const TermColour& colour) const;
  std::pair<int, int> cursor() const;  // (row, column)
  bool cursorVisible() const { return cursorVisible_; }
  // How many times the cursor went from hidden to shown. The browser hides
  // it on its own screens and shows it to hand the terminal over (to the
  // game) or to end, so this counts the hand-overs.
  int cursorShows() const { return cursorShows_; }
  // Waits until the cursor, shown since cursorShows() gave `before`, is
  // hidden again: the program has taken its terminal back and dropped what
  // was typed meanwhile, so a key sent now is for its screen. (A file the
  // game wrote, or text still on the screen from before, says neither.)
  bool waitForTerminalBack(int before, std::chrono::milliseconds timeout = 10s);
  // Whether the terminal shows its alternate screen, and reports the mouse.
  bool altScreen() const { return altScreen_; }
  bool mouseReporting() const { return mouse_ != 0; }
  // A key typed as the emulator sends it in its current modes (ESC O A for
  // Up once application cursor keys are on), and those bytes.
  enum class Key { up, down, left, right };
  void press(Key key);
  std::string bytesFor(Key key);
  // The mouse at a cell (rows and columns from 1), as the emulator reports
  // it in the mode and form the program set (nothing when it set none):
  // button 1 left, 2 middle, 3 right pressed and released; a wheel turn.
  void click(int row, int column, int button = 1);
  void wheel(int row, int column, bool up);

  // All bytes the program wrote so far (for failure messages).
  const std::string& output() const { return output_; }
  // The screen plus cursor state, for a test's failure message.
  std::string dump() const;

  // Changes the terminal's size; the kernel sends SIGWINCH to the program.
  void resize(int rows, int columns);
  int rows() const { return rows_; }
  int columns() const { return columns_; }

  // Modes of the terminal as the program set them (the pty's termios).
  termios modes() const;
  // Modes the terminal had before the program started.
  const termios& initialModes() const { return initialModes_; }

  pid_t pid() const { return pid_; }
  void signal(int signalNumber);
  // Closes our side: the program's terminal hangs up.
  void closeTerminal();

  // Waits for the program to end, reading its output meanwhile; the raw
  // waitpid status, or nullopt when the deadline passed.
  std::optional<int> waitExit(std::chrono::milliseconds timeout = 10s);
  bool running() const { return !status_.has_value(); }
  std::optional<int> status() const { return status_; }
  // The ended program's peak resident memory in KB (the largest of it and
  // the children it waited for), as the kernel accounts it; 0 before then.
  long peakResidentKb() const { return peakResidentKb_; }

 private:
  bool readOnce(int timeoutMs);
  void reap(bool block);
  static void onOutput(const char* bytes, std::size_t length, void* user);

  int master_ = -1;
  pid_t pid_ = -1;
  int rows_;
  int columns_;
  std::optional<int> status_;
  long peakResidentKb_ = 0;
  termios initialModes_{};
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  bool cursorVisible_ = true;
  int cursorShows_ = 0;
  bool altScreen_ = false;
  int mouse_ = 0;
  std::string* capture_ = nullptr;  // set: emulator output goes here, not to the program
  std::string output_;
  friend struct PtySessionCallbacks;
};

// What a terminal (xterm) sends for the keys the browser uses.
namespace keys {
inline constexpr const char* kUp = "\x1b[A";
inline constexpr const char* kDown = "\x1b[B";
inline constexpr const char* kRight = "\x1b[C";
inline constexpr const char* kLeft = "\x1b[D";
inline constexpr const char* kHome = "\x1b[H";
inline constexpr const char* kEnd = "\x1b[F";
inline constexpr const char* kPgUp = "\x1b[5~";
inline constexpr const char* kPgDn = "\x1b[6~";
inline constexpr const char* kF1 = "\x1bOP";
inline constexpr const char* kEsc = "\x1b";  // taken as Esc after a short pause
inline constexpr const char* kEnter = "\r";
}  // namespace keys

// A status from waitExit that says "exited with this code".
bool exitedWith(const std::optional<int>& status, int code);
std::string describeStatus(const std::optional<int>& status);

}  // namespace mb::test
