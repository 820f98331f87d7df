#pragma once
// Raw mode on a terminal, as a guard: made, it has switched the terminal to
// raw mode over the modes it found; destroyed, it puts those modes back.
// In between the terminal can be handed back for a while (another program,
// the shell) and taken again.

#include <termios.h>

namespace mb {

class RawMode {
 public:
  // Takes the terminal's modes and switches it to raw mode. Raises a
  // Failure when raw mode cannot be had, the modes put back first. On a
  // descriptor that is no terminal there is nothing to switch.
  explicit RawMode(int fd);
  ~RawMode() { restore(); }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

  // The modes as they were found (nothing when they are already).
  void restore();
  // Raw mode again after restore(). Raises a Failure, its code the errno,
  // when the terminal stays out of it (the modes found are back then).
  void enter();

 private:
  int fd_;
  bool haveSaved_ = false;
  bool raw_ = false;
  termios saved_{};
};

}  // namespace mb
