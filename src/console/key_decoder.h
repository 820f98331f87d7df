#pragma once
// Turns the bytes a terminal sends into the screen's key strings: one byte
// for a character key, "\0" plus the BIOS scan code for an extended key;
// and mouse reports, in either form, into mouse events, never into keys.
// Pure: the caller reads the bytes and the clock and passes both in.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/input.h"

namespace mb {

// Scan codes of the extended keys the browser uses.
namespace scan {
inline constexpr char kF1 = 59;
inline constexpr char kHome = 71;
inline constexpr char kUp = 72;
inline constexpr char kPgUp = 73;
inline constexpr char kLeft = 75;
inline constexpr char kRight = 77;
inline constexpr char kEnd = 79;
inline constexpr char kDown = 80;
inline constexpr char kPgDn = 81;
}  // namespace scan

// The key string of an extended key.
inline std::string extendedKey(char scanCode) { return std::string{'\0', scanCode}; }

// True for the key string of the extended key with that scan code.
inline bool isExtendedKey(std::string_view key, char scanCode) {
  return key.size() == 2 && key[0] == '\0' && key[1] == scanCode;
}

// What the front of a byte stream holds: one whole unit (a key, a mouse
// report, or something that yields neither), or the start of one that
// needs more bytes.
struct KeyMatch {
  bool needMore = false;
  std::size_t lengthBytes = 0;        // bytes the unit uses up when complete
  std::string key{};                  // "" when the unit yields no key
  bool mouseReport = false;           // a mouse report, whether or not it made sense
  std::optional<MouseEvent> mouse{};  // what it reported (atMs left 0)
  bool pasteStart = false;            // ESC [ 200 ~: what follows up to ESC [ 201 ~ is pasted text
  std::string utf8{};                 // a character outside ASCII as sent (see Input::utf8)
};

// The start and end marks of a bracketed paste.
inline constexpr std::string_view kPasteStart = "\x1b[200~";
inline constexpr std::string_view kPasteEnd = "\x1b[201~";

// Decodes the unit at the front of bytes (not empty).
KeyMatch matchKey(std::string_view bytes);

class KeyDecoder {
 public:
  static constexpr std::int64_t kEscTimeoutMs = 40;
  // How long after tick() gave up on the start of a mouse report its rest
  // is still taken for that rest.
  static constexpr std::int64_t kLateRestMs = 1000;
  // A paste whose end mark has not come after this long without a byte is
  // handed on as it is; what follows, up to its end mark or up to this long
  // without a byte, is still the paste's and dropped (a stall is no keys).
  static constexpr std::int64_t kPasteTimeoutMs = 1000;
  // Bytes that come this soon after the last byte of a paste (in the read
  // of its end mark or right behind it) are the paste's and dropped: no one
  // types that fast after pasting, so an end mark inside the pasted text
  // cannot make the rest of it keys.
  static constexpr std::int64_t kPasteTailMs = 10;
  // Where a paste comes unmarked (a terminal without bracketed paste, GNU
  // screen's own buffer, tmux's paste-buffer without -p), this many
  // printable bytes and no key's escape sequence, arriving in
  // one read after the wait for input had lasted kBurstWaitMs or more, are
  // a paste. Typing never brings more than 2 bytes to one read, even over
  // a link that delays by 100 ms with 50 ms of jitter; key repeat at 33 or
  // 50 a second over that link up to 4 after such a wait (5 after a shorter
  // one). Bytes already waiting when the wait began (typed ahead during a
  // busy step) stay keys.
  static constexpr std::size_t kBurstBytes = 5;
  static constexpr std::int64_t kBurstWaitMs = 100;
  // The most of a paste's first line kept: more than any field holds.
  static constexpr std::size_t kMaxPasteBytes = 256;

  // Bytes read at nowMs, after a wait for input of waitedMs with nothing to
  // read (0: they were there at once); returns the keys, mouse events and
  // pastes that are now complete, in order. Bytes handed in here always
  // continue what is pending, however late they come: only tick() decides
  // that a sequence has ended.
  std::vector<Input> feed(std::string_view bytes, std::int64_t nowMs, std::int64_t waitedMs = 0);
  // No new bytes by nowMs: a lone ESC (or two) pending for kEscTimeoutMs or
  // longer becomes the Esc key "\x1b"; an incomplete sequence left hanging
  // that long is dropped whole (never returned as Esc plus letters). The
  // rest of a mouse report cut off there is still dropped when it comes,
  // and the rest of a paste's start mark still starts the paste.
  std::vector<Input> tick(std::int64_t nowMs);
  // Milliseconds until tick() could decide something, or -1 when nothing
  // is pending.
  int msUntilDecision(std::int64_t nowMs) const;

 private:
  // Where a paste stands: none under way; open (its first line being
  // gathered); stalled (handed on at its timeout, the rest up to its end
  // mark dropped); or just over (its tail dropped).
  enum class Paste { none, open, stalled, tail };

  std::vector<Input> drain();
  bool mayBeLateRest(std::string_view bytes) const;
  void dropLateRest();
  void openPaste();
  void takePasted(std::string_view bytes);
  Input endPaste();
  std::optional<std::vector<Input>> burst(std::string_view bytes, std::int64_t waitedMs);
  std::vector<Input> continueBurst(std::string_view bytes);

  std::string pending_;
  // The start of a mouse report (or a lone ESC) that tick() gave up on:
  // bytes that arrive later and complete it with it are its rest, not keys.
  std::string givenUp_;
  std::int64_t lastByteMs_ = 0;
  Paste paste_ = Paste::none;
  // While open: the paste's first line so far (raw bytes, at most
  // kMaxPasteBytes), and whether that line has ended.
  std::string pasted_;
  bool pastedLineEnded_ = false;
  // In the tail of an unmarked paste whose first line has not ended yet.
  bool burstLineOpen_ = false;
  // The open paste began in another's tail, and is dropped with it.
  bool pasteInTail_ = false;
};

}  // namespace mb
