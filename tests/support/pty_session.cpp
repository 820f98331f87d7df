/*
 * Runs a program on a pseudo-terminal and feeds its output to libvterm, so that tests can ask
 * about the screen, cursor, colours and modes. Output passes through readOnce into both output_
 * and the emulator; what the emulator produces, such as device reports and mouse sequences, leaves
 * through onOutput. Output reaches the screen only when a method reads it, so a test waits with
 * waitFor or waitExit before it looks. reap stores the wait status in status_, and from then on
 * the process id is no longer signalled.
 */
#include "support/pty_session.h"
#include "support/xterm_palette.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "console/cp437.h"
#include "console/retry.h"

extern char** environ;

namespace mb::test {

namespace {

using Clock = std::chrono::steady_clock;

// The default is tested first because a default colour also carries an index or RGB value and
// would pass for one the program chose. Red 0x12, green 0x34 and blue 0x56 pack to 0x123456.
TermColour toColour(const VTermColor& c, bool isForeground) {
  if (isForeground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return {};
  if (VTERM_COLOR_IS_INDEXED(&c)) return TermColour::indexedColour(c.indexed.idx);
  return TermColour::rgbColour((std::uint32_t{c.rgb.red} << 16) | (std::uint32_t{c.rgb.green} << 8) |
                               c.rgb.blue);
}

void setCloexec(int fd) { fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC); }

// Rounds down and stops at zero: 0.9 ms left gives 0, which the callers take as time up. A
// negative number would make poll wait without limit.
int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

// libvterm calls settermprop while it parses output. cursorShows_ counts changes from hidden to
// shown, not show sequences: starting hidden, show, show, hide, show adds 2.
struct PtySessionCallbacks {
  static int settermprop(VTermProp prop, VTermValue* val, void* user) {
    auto* self = static_cast<PtySession*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) {
      const bool visible = val->boolean != 0;
      if (visible && !self->cursorVisible_) ++self->cursorShows_;
      self->cursorVisible_ = visible;
    }
    if (prop == VTERM_PROP_ALTSCREEN) self->altScreen_ = val->boolean != 0;
    if (prop == VTERM_PROP_MOUSE) self->mouse_ = val->number;
    return 1;
  }
  // The table is filled by position, and settermprop is the fourth callback in libvterm's struct.
  static constexpr VTermScreenCallbacks table = {nullptr, nullptr, nullptr, &PtySessionCallbacks::settermprop,
                                                 nullptr, nullptr, nullptr, nullptr};
};

// Index 7 gives "index 7" and the RGB value 0xAA00 gives "#00AA00", padded to six digits.
std::string describe(const TermColour& colour) {
  char text[32];
  switch (colour.kind) {
    case TermColour::Kind::defaultColour:
      return "default";
    case TermColour::Kind::indexed:
      std::snprintf(text, sizeof text, "index %d", colour.index);
      return text;
    case TermColour::Kind::rgb:
      std::snprintf(text, sizeof text, "#%06X", colour.rgb);
      return text;
  }
  return "?";
}

// Prepares the environment, opens the pair, sets up the emulator and then forks. It returns
// without waiting for exec, so a program that cannot be started shows up as exit status 127, not
// as an exception.
PtySession::PtySession(std::vector<std::string> argv, PtyOptions options)
    : rows_(options.rows), columns_(options.columns) {
  if (argv.empty()) throw std::invalid_argument("PtySession: empty argv");

  // Everything the child needs is built before fork.
  std::vector<std::string> env;
  if (!options.clearEnvironment) {
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  }
  auto removeName = [&env](const std::string& name) {
    std::erase_if(env, [&](const std::string& entry) {
      // The whole name up to '=' has to match: removing "TERM" drops "TERM=xterm" but keeps
      // "TERMINFO=/x", where an 'I' stands in that place.
      return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
             entry[name.size()] == '=';
    });
  };
  // Later steps win: the inherited entries, then term, then the names to unset, then those to set.
  // A name that is both unset and set therefore ends up set.
  removeName("TERM");
  if (!options.term.empty()) env.push_back("TERM=" + options.term);
  for (const auto& name : options.unsetEnvironment) removeName(name);
  for (const auto& [name, value] : options.setEnvironment) {
    removeName(name);
    env.push_back(name + "=" + value);
  }
  std::vector<char*> argvPointers;
  for (auto& a : argv) argvPointers.push_back(a.data());
  argvPointers.push_back(nullptr);
  // These pointers, like those for argv, lead into the strings themselves, so neither vector may
  // change between here and exec.
  std::vector<char*> envPointers;
  for (auto& e : env) envPointers.push_back(e.data());
  envPointers.push_back(nullptr);

  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(columns_);
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  }
  // Close-on-exec keeps programs started later from inheriting the pair. A stray copy of the
  // master would stop closeTerminal from hanging up the terminal.
  setCloexec(master_);
  setCloexec(slave);
  // Read before the fork, so these are the modes no program has touched yet.
  tcgetattr(master_, &initialModes_);

  vt_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  // The callbacks are in place before the reset, so properties that the reset reports reach the
  // session's fields.
  vterm_screen_set_callbacks(screen_, &PtySessionCallbacks::table, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
  // Answers the emulator gives (device reports) go back to the program, as a
  // real terminal's would.
  vterm_output_set_callback(vt_, &PtySession::onOutput, this);

  const std::string directory = options.workingDirectory;
  pid_ = fork();
  if (pid_ < 0) {
    // The clean-up calls may change errno, so it is saved first. The destructor does not run when
    // a constructor throws, which is why everything is released by hand here.
    const int error = errno;
    close(slave);
    close(master_);
    vterm_free(vt_);
    throw std::runtime_error(std::string("fork: ") + std::strerror(error));
  }
  if (pid_ == 0) {
    close(master_);
    // login_tty starts a new session with the slave as its controlling terminal and as stdin,
    // stdout and stderr. The child's process id is then also its group id, which the destructor's
    // kill(-pid_) relies on.
    if (login_tty(slave) != 0) _exit(127);
    // Ignored signals and the signal mask survive exec, so without this the program would start
    // with those of the test process. The calls for SIGKILL and SIGSTOP fail and change nothing.
    for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!directory.empty() && chdir(directory.c_str()) != 0) {
      // stderr is the terminal by now, so the message appears on the emulated screen.
      std::fprintf(stderr, "cannot enter %s: %s\r\n", directory.c_str(), std::strerror(errno));
      _exit(127);
    }
    execvpe(argvPointers[0], argvPointers.data(), envPointers.data());
    std::fprintf(stderr, "cannot start %s: %s\r\n", argvPointers[0], std::strerror(errno));
    _exit(127);
  }
  // With the parent's copy closed, the slave is held open by the program's side alone; readOnce
  // depends on this to see EIO once that side is gone.
  close(slave);
}

PtySession::~PtySession() {
  if (pid_ > 0 && !status_) {
    // The group kill also reaches the program's children that stayed in its group. The second kill
    // covers a child that has not yet got as far as login_tty and so leads no group.
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    reap(true);
  }
  if (master_ >= 0) close(master_);
  if (vt_ != nullptr) vterm_free(vt_);
}

// While bytesFor has capture_ set, the bytes go to its string and not to the program. After
// closeTerminal they are dropped.
void PtySession::onOutput(const char* bytes, std::size_t length, void* user) {
  auto* self = static_cast<PtySession*>(user);
  if (self->capture_ != nullptr) {
    self->capture_->append(bytes, length);
    return;
  }
  if (self->master_ < 0) return;
  while (length > 0) {
    const ssize_t n = retryOnInterrupt([&] { return ::write(self->master_, bytes, length); });
    if (n <= 0) break;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

int PtySession::unreadInputBytes() const {
  const char* name = ptsname(master_);
  // The count is asked of the slave, since the master's would be the program's unread output.
  // O_NOCTTY keeps the test process from gaining a controlling terminal by this open.
  const int slave = name != nullptr ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  if (slave < 0) return -1;
  int pending = 0;
  if (ioctl(slave, FIONREAD, &pending) != 0) pending = -1;
  close(slave);
  return pending;
}

void PtySession::send(std::string_view bytes) {
  if (master_ < 0) return;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        retryOnInterrupt([&] { return ::write(master_, bytes.data() + done, bytes.size() - done); });
    if (n < 0 && errno == EAGAIN) {
      // The program is not reading; keep its output flowing meanwhile.
      readOnce(10);
      continue;
    }
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// One poll and read of the program's output. False when nothing more can
// come (our side closed, or the program's side of the terminal is gone).
bool PtySession::readOnce(int timeoutMs) {
  if (master_ < 0) return false;
  pollfd p{master_, POLLIN, 0};
  const int ready = ::poll(&p, 1, timeoutMs);
  if (ready < 0) return errno == EINTR;
  // A timeout is true as well: the result says that more may come, not that something was read.
  if (ready == 0) return true;
  char buffer[65536];
  const ssize_t n = ::read(master_, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) return false;  // EIO: every descriptor of the program's side is closed
  output_.append(buffer, static_cast<std::size_t>(n));
  // This call may run settermprop and onOutput before it returns, so the session's fields can
  // change and answers can be written here.
  vterm_input_write(vt_, buffer, static_cast<std::size_t>(n));
  return true;
}

// Takes in what is ready without waiting. The bound of 1000 reads, at most 65536000 bytes, lets
// waitFor get back to its deadline when a program does not stop writing.
void PtySession::pump() {
  for (int i = 0; i < 1000; ++i) {
    pollfd p{master_, POLLIN, 0};
    if (master_ < 0 || ::poll(&p, 1, 0) <= 0 || !readOnce(0)) break;
  }
}

// pred is asked after a pump, so it judges the output that has already arrived, and a condition
// that holds wins over a deadline that has passed.
bool PtySession::waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  pump();
  while (!pred()) {
    const int left = msLeft(deadline);
    if (left == 0) return false;
    if (!readOnce(left)) {
      // No more output will come; the screen is final.
      return pred();
    }
    pump();
  }
  return true;
}

bool PtySession::waitForText(std::string_view utf8, std::chrono::milliseconds timeout) {
  return waitFor([&] { return contains(utf8); }, timeout);
}

// before is a count of cursor shows taken earlier. With before at 2, the next show raises the
// count to 3 and the hide after it makes this true; a cursor that merely stays hidden does not.
bool PtySession::waitForTerminalBack(int before, std::chrono::milliseconds timeout) {
  return waitFor([&] { return cursorShows_ > before && !cursorVisible_; }, timeout);
}

// The right half of a wide glyph adds no text and other characters may take several bytes, so an
// offset in the result is not a column number.
std::string PtySession::rowText(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) text += cell(row, column).text;
  return text;
}

// Gives one byte per column, so column n is at index n - 1. A cell's first code point alone
// counts; an empty cell becomes a space and a character without a code page 437 byte becomes '?'.
std::string PtySession::rowBytes(int row) const {
  std::string bytes;
  if (row < 1 || row > rows_) return bytes;
  for (int column = 1; column <= columns_; ++column) {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
    const int code = c.chars[0] == 0 ? ' ' : unicodeToCp437(static_cast<char32_t>(c.chars[0]));
    bytes.push_back(code < 0 ? '?' : static_cast<char>(code));
  }
  return bytes;
}

std::string PtySession::screenText() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row) {
    if (row > 1) text.push_back('\n');
    text += rowText(row);
  }
  return text;
}

// Rows are searched one by one, so text that wraps onto the next row is not found.
bool PtySession::contains(std::string_view utf8) const {
  for (int row = 1; row <= rows_; ++row) {
    if (rowText(row).find(utf8) != std::string::npos) return true;
  }
  return false;
}

// Rows and columns count from 1 here and from 0 in libvterm: cell(1, 1) reads position {0, 0}. A
// place off the screen gives a default-constructed TermCell.
TermCell PtySession::cell(int row, int column) const {
  TermCell result;
  if (row < 1 || row > rows_ || column < 1 || column > columns_) return result;
  VTermScreenCell c{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
  if (c.chars[0] == 0) {
    result.text = " ";
  } else if (c.chars[0] != static_cast<std::uint32_t>(-1)) {  // right half of a wide glyph
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) {
      result.text += utf8Encode(static_cast<char32_t>(c.chars[i]));
    }
  }
  result.foreground = toColour(c.fg, true);
  result.background = toColour(c.bg, false);
  result.blink = c.attrs.blink != 0;
  result.bold = c.attrs.bold != 0;
  result.reverse = c.attrs.reverse != 0;
  return result;
}

// A default colour has no value of its own and gives nullopt. Index 15 is still looked up in the
// emulator's palette, while 16 and up come from xtermPaletteRgb.
std::optional<std::uint32_t> PtySession::rgbOf(const TermColour& colour) const {
  if (colour.kind == TermColour::Kind::rgb) return colour.rgb;
  if (colour.kind != TermColour::Kind::indexed) return std::nullopt;
  if (colour.index >= 16) return xtermPaletteRgb(colour.index);
  VTermColor c;
  vterm_color_indexed(&c, static_cast<std::uint8_t>(colour.index));
  vterm_screen_convert_color_to_rgb(screen_, &c);
  return (std::uint32_t{c.rgb.red} << 16) | (std::uint32_t{c.rgb.green} << 8) | c.rgb.blue;
}

// The emulator encodes the key, so the bytes follow the cursor key mode seen in the output read so
// far: up is ESC [ A normally and ESC O A in application mode. capture_ points to a local string
// and has to be cleared before the return.
std::string PtySession::bytesFor(Key key) {
  VTermKey vtermKey = VTERM_KEY_UP;
  if (key == Key::down) vtermKey = VTERM_KEY_DOWN;
  if (key == Key::left) vtermKey = VTERM_KEY_LEFT;
  if (key == Key::right) vtermKey = VTERM_KEY_RIGHT;
  std::string bytes;
  capture_ = &bytes;
  vterm_keyboard_key(vt_, vtermKey, VTERM_MOD_NONE);
  capture_ = nullptr;
  return bytes;
}

void PtySession::press(Key key) { send(bytesFor(key)); }

// This libvterm reports the mouse even when no mode asks for it; a real
// terminal keeps it for its own selection then.
void PtySession::click(int row, int column, int button) {
  if (mouse_ == 0) return;
  // The move comes first because libvterm reports a button at the last position it was given.
  vterm_mouse_move(vt_, row - 1, column - 1, VTERM_MOD_NONE);
  vterm_mouse_button(vt_, button, true, VTERM_MOD_NONE);
  vterm_mouse_button(vt_, button, false, VTERM_MOD_NONE);
}

void PtySession::wheel(int row, int column, bool up) {
  if (mouse_ == 0) return;
  vterm_mouse_move(vt_, row - 1, column - 1, VTERM_MOD_NONE);
  // A wheel step is a press of button 4 or 5 without a release.
  vterm_mouse_button(vt_, up ? 4 : 5, true, VTERM_MOD_NONE);
}

std::pair<int, int> PtySession::cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return {pos.row + 1, pos.col + 1};
}

std::string PtySession::dump() const {
  std::string text = "screen (" + std::to_string(rows_) + "x" + std::to_string(columns_) + "), cursor " +
                     std::to_string(cursor().first) + "," + std::to_string(cursor().second) +
                     (cursorVisible_ ? " shown" : " hidden") + ", program " + describeStatus(status_) + ":\n";
  for (int row = 1; row <= rows_; ++row) {
    char label[16];
    std::snprintf(label, sizeof label, "%2d|", row);
    text += label + rowText(row) + "|\n";
  }
  return text;
}

// The emulator and the kernel have to hold the same size, or the program would draw for another
// screen than the one being read. TIOCSWINSZ comes last since a changed size sends SIGWINCH to the
// foreground group, which may redraw at once.
void PtySession::resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vt_, rows, columns);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (master_ >= 0) ioctl(master_, TIOCSWINSZ, &size);
}

// Asking the master gives the modes of the terminal the program runs on. After closeTerminal the
// result is all zeros.
termios PtySession::modes() const {
  termios t{};
  if (master_ >= 0) tcgetattr(master_, &t);
  return t;
}

void PtySession::signal(int signalNumber) {
  // Once the child is reaped its process id may be given to another process, so status_ is checked
  // first.
  if (pid_ > 0 && !status_) kill(pid_, signalNumber);
}

// Closing the master hangs up the program's terminal. The -1 is what the other methods test to see
// that it is closed.
void PtySession::closeTerminal() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

void PtySession::reap(bool block) {
  if (pid_ <= 0 || status_) return;
  int status = 0;
  rusage usage{};
  // wait4 also delivers the resource usage; Linux gives ru_maxrss in kilobytes.
  const pid_t r = retryOnInterrupt([&] { return wait4(pid_, &status, block ? 0 : WNOHANG, &usage); });
  if (r == pid_) {
    status_ = status;
    peakResidentKb_ = usage.ru_maxrss;
  }
}

// Output is read during the wait, as a program blocked on a full terminal could not reach its end.
// nullopt means that the time ran out and the program was not reaped.
std::optional<int> PtySession::waitExit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  bool outputOpen = true;
  for (;;) {
    reap(false);
    if (status_) break;
    const int left = msLeft(deadline);
    if (left == 0) return std::nullopt;
    // Short slices: the program may end while something else still holds
    // its side of the terminal open.
    const int slice = left < 20 ? left : 20;
    // Once the output has ended, a poll without descriptors serves as a plain sleep, so the loop
    // does not spin until the exit.
    if (outputOpen) {
      outputOpen = readOnce(slice);
    } else {
      ::poll(nullptr, 0, slice);
    }
  }
  // What the program wrote just before it ended may still be queued in the terminal.
  pump();
  return status_;
}

// False as well while the program runs or when a signal ended it, so death by signal 9 is not
// taken for exit code 9.
bool exitedWith(const std::optional<int>& status, int code) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

std::string describeStatus(const std::optional<int>& status) {
  if (!status) return "still running";
  if (WIFEXITED(*status)) return "exited with " + std::to_string(WEXITSTATUS(*status));
  if (WIFSIGNALED(*status)) return std::string("killed by signal ") + std::to_string(WTERMSIG(*status));
  return "status " + std::to_string(*status);
}

}  // namespace mb::test
