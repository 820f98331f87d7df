#include "console/key_decoder.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "console/cp437.h"

namespace mb {

namespace {

constexpr char kEsc = 0x1b;
constexpr std::size_t kMaxPendingBytes = 64;

/*** the key tables ***/

// CSI and SS3 sequences that end in a letter: the letter names the key,
// and a modifier parameter (ESC [ 1 ; 5 A) leaves it the same key.
// Lower-case a-d are rxvt's shifted (CSI) and control (SS3) arrows.
struct LetterKey {
  char finalByte;
  char scanCode;
};
constexpr std::array<LetterKey, 11> kLetterKeys = {{
    {'A', scan::kUp},
    {'B', scan::kDown},
    {'C', scan::kRight},
    {'D', scan::kLeft},
    {'H', scan::kHome},
    {'F', scan::kEnd},
    {'P', scan::kF1},
    {'a', scan::kUp},
    {'b', scan::kDown},
    {'c', scan::kRight},
    {'d', scan::kLeft},
}};

// CSI n ~ sequences (VT220 style); rxvt ends modified ones in ^, @ or $.
struct NumberKey {
  int number;
  char scanCode;
};
constexpr std::array<NumberKey, 7> kNumberKeys = {{
    {1, scan::kHome},
    {7, scan::kHome},
    {4, scan::kEnd},
    {8, scan::kEnd},
    {5, scan::kPgUp},
    {6, scan::kPgDn},
    {11, scan::kF1},
}};

bool isNumberFinal(char c) { return c == '~' || c == '^' || c == '@' || c == '$'; }

std::string letterKey(char finalByte) {
  for (const auto& entry : kLetterKeys) {
    if (entry.finalByte == finalByte) return extendedKey(entry.scanCode);
  }
  return "";
}

std::string numberKey(int number) {
  for (const auto& entry : kNumberKeys) {
    if (entry.number == number) return extendedKey(entry.scanCode);
  }
  return "";
}

/*** units ***/

KeyMatch more() { return KeyMatch{.needMore = true}; }
KeyMatch done(std::size_t lengthBytes, std::string key = "") {
  return KeyMatch{.lengthBytes = lengthBytes, .key = std::move(key)};
}
KeyMatch report(std::size_t lengthBytes, std::optional<MouseEvent> event) {
  return KeyMatch{.lengthBytes = lengthBytes, .mouseReport = true, .mouse = event};
}
KeyMatch pasteStart(std::size_t lengthBytes) {
  return KeyMatch{.lengthBytes = lengthBytes, .pasteStart = true};
}

std::uint8_t at(std::string_view bytes, std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); }

/*** mouse reports ***/

// Coordinates and button codes past this are off any screen; clamping keeps
// a runaway number from overflowing and lets a long report be shortened
// without changing what it says.
constexpr int kLargestReportNumber = 99999;

// The button code both forms share: the low two bits name the button (3: a
// release in the older form), 32 marks motion, 64 the wheel, 128 the extra
// buttons 8-11; 4, 8 and 16 are Shift, Meta and Ctrl, which change nothing.
MouseEvent mouseEventOf(int code, bool released, int column, int row) {
  MouseEvent event;
  event.column = column;
  event.row = row;
  const int low = code & 3;
  if ((code & 128) != 0) {
    event.button = 7 + low;  // 8-11 counted from 0: never a press that counts
  } else if ((code & 64) != 0) {
    // Buttons 4-7 counted from 0: up, down, then the wheel tilted sideways.
    if (low == 0) event.kind = MouseEvent::Kind::wheelUp;
    if (low == 1) event.kind = MouseEvent::Kind::wheelDown;
    event.button = 3 + low;
  } else {
    event.button = low;
  }
  if ((code & 32) != 0) {
    event.kind = MouseEvent::Kind::motion;
  } else if (released || (low == 3 && (code & (64 | 128)) == 0)) {
    event.kind = MouseEvent::Kind::release;
  }
  return event;
}

// ESC [ M and three bytes, each a number plus 32: code, column, row. A byte
// below 33 puts the report off the screen (some terminals send 0 there).
KeyMatch matchOlderReport(std::string_view bytes) {
  if (bytes.size() < 6) return more();
  const int code = at(bytes, 3) - 32;
  if (code < 0) return report(6, std::nullopt);
  return report(6, mouseEventOf(code, false, std::max(at(bytes, 4) - 32, 0), std::max(at(bytes, 5) - 32, 0)));
}

// The numbers of an SGR report's body (after the "<"): exactly three, each
// one or more digits.
std::optional<MouseEvent> sgrReport(std::string_view numbers, char finalByte) {
  int values[3] = {0, 0, 0};
  int count = 0;
  bool digits = false;
  for (char c : numbers) {
    if (c >= '0' && c <= '9') {
      if (count >= 3) return std::nullopt;
      values[count] = std::min(values[count] * 10 + (c - '0'), kLargestReportNumber);
      digits = true;
    } else if (c == ';' && digits) {
      ++count;
      digits = false;
    } else {
      return std::nullopt;
    }
  }
  if (!digits || count != 2) return std::nullopt;
  return mouseEventOf(values[0], finalByte == 'm', values[1], values[2]);
}

// An SGR report's body cut short without changing what it says: each number
// clamped, at most one number past the three a report has.
std::string shrunkSgrBody(std::string_view body) {
  std::string kept = "<";
  int numbers = 1;
  int value = -1;  // -1: no digit yet in this number
  auto keepValue = [&] {
    if (value >= 0) kept += std::to_string(value);
  };
  for (char c : body.substr(1)) {
    if (c >= '0' && c <= '9') {
      value = std::min(std::max(value, 0) * 10 + (c - '0'), kLargestReportNumber);
    } else if (c == ';') {
      keepValue();
      value = -1;
      if (numbers <= 3) kept.push_back(';');
      ++numbers;
      if (numbers > 4) return kept;  // too many already: nothing after matters
    } else {
      return "<?";  // a broken report: it still ends where a sequence ends
    }
  }
  keepValue();
  return kept;
}

// Bytes still waiting for more that may be the start of a mouse report or
// of a paste's start mark: after tick() gave up on them, what completes
// them is their rest, never keys.
bool startsMouseReport(std::string_view bytes) {
  return bytes == "\x1b" || bytes == "\x1b[" || bytes.starts_with("\x1b[M") || bytes.starts_with("\x1b[<") ||
         (bytes.size() > 2 && kPasteStart.starts_with(bytes));
}

// The first parameter of a CSI or SS3 body ("1;5" gives 1); 0 when absent,
// nullopt when the body is not plain digits and semicolons (a private
// report such as ESC [ ? 1 ; 2 c, or a mouse report ESC [ < ...).
std::optional<int> firstParameter(std::string_view body) {
  int value = 0;
  bool inFirst = true;
  for (char c : body) {
    if (c >= '0' && c <= '9') {
      if (inFirst) value = std::min(value * 10 + (c - '0'), 100000);
    } else if (c == ';' || c == ':') {
      inFirst = false;
    } else {
      return std::nullopt;
    }
  }
  return value;
}

// Key of a complete CSI: body is what stands between "ESC [" and the final byte.
std::string csiKey(std::string_view body, char finalByte) {
  const auto first = firstParameter(body);
  if (!first) return "";
  if (isNumberFinal(finalByte)) return numberKey(*first);
  if (*first > 1) return "";
  return letterKey(finalByte);
}

// A UTF-8 character; the key is its code page 437 byte. Characters the PC
// has no glyph for give no key, and nor do glyphs that share their byte with
// a control key (a pasted arrow glyph is byte 27, Esc, and must not quit):
// they come as text for the find field only.
KeyMatch matchUtf8(std::string_view bytes) {
  const Utf8Step step = decodeUtf8(bytes);
  if (step.length == 0) return more();
  if (!step.codePoint) return done(step.length);  // dropped; what follows starts afresh
  const int byte = unicodeToCp437(*step.codePoint);
  KeyMatch match = byte < 32 || byte == 127 ? done(step.length)
                                            : done(step.length, std::string(1, static_cast<char>(byte)));
  if (*step.codePoint >= 0xA0) match.utf8 = std::string(bytes.substr(0, step.length));
  return match;
}

// ESC [ ...: parameters and intermediates, then a final byte.
KeyMatch matchCsi(std::string_view bytes) {
  if (bytes.size() < 3) return more();
  const char third = bytes[2];
  if (third == '[') {
    // Linux console F1-F5: ESC [ [ A to ESC [ [ E.
    if (bytes.size() < 4) return more();
    const char c = bytes[3];
    if (c >= 0x40 && c <= 0x7E) return done(4, c == 'A' ? extendedKey(scan::kF1) : "");
    return done(3);
  }
  if (third == 'M') return matchOlderReport(bytes);
  bool plainDigits = true;
  for (std::size_t i = 2; i < bytes.size(); ++i) {
    const char c = bytes[i];
    const std::string_view body = bytes.substr(2, i - 2);
    // rxvt's ESC [ 5 $ (Shift-PgUp) ends in what is otherwise an
    // intermediate byte.
    if (c == '$' && plainDigits && !body.empty()) return done(i + 1, csiKey(body, c));
    if (c >= 0x40 && c <= 0x7E) {
      if (c == '~' && body == "200") return pasteStart(i + 1);
      if (third != '<') return done(i + 1, csiKey(body, c));
      return report(i + 1, c == 'M' || c == 'm' ? sgrReport(body.substr(1), c) : std::nullopt);
    }
    if (c < 0x20 || c > 0x7E) {
      // Broken off: c starts afresh.
      return third == '<' ? report(i, std::nullopt) : done(i);
    }
    if (!((c >= '0' && c <= '9') || c == ';')) plainDigits = false;
  }
  return more();
}

// ESC O ...: an optional old-style modifier, then the key letter.
KeyMatch matchSs3(std::string_view bytes) {
  for (std::size_t i = 2; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c >= 0x40 && c <= 0x7E) {
      const auto first = firstParameter(bytes.substr(2, i - 2));
      return done(i + 1, first ? letterKey(c) : "");
    }
    if (c < 0x30 || c > 0x3F) return done(i);
  }
  return more();
}

// The browser has no Alt keys, so Esc wins: an ESC that no CSI or SS3
// follows is the Esc key, and the byte after it starts afresh. GNU screen
// and tmux hold a lone ESC until the next byte, and rxvt and the Linux
// console send Alt with a key as ESC and the key: ESC x is Esc then x, and
// ESC ESC [ B is Esc then Down.
KeyMatch matchEscape(std::string_view bytes) {
  if (bytes.size() < 2) return more();
  const char second = bytes[1];
  if (second == '[') return matchCsi(bytes);
  if (second == 'O') return matchSs3(bytes);
  return done(1, std::string(1, kEsc));
}

// A CSI or SS3 body cut short to what decides the key: its first
// parameter and whether a separator followed, or a private marker when it
// is not plain parameters. Its end and its key stay what they would be.
std::string shrunkBody(std::string_view body) {
  const auto first = firstParameter(body);
  if (!first) return "?";
  std::string kept = std::to_string(*first);
  if (body.find(':') != std::string_view::npos) {
    kept.push_back(':');
  } else if (body.find(';') != std::string_view::npos) {
    kept.push_back(';');
  }
  return kept;
}

// A sequence too long to be a key keeps only what decides where it ends
// and what it gives, so that a runaway string cannot grow the buffer and
// where the reads broke the bytes never changes the keys.
std::string shrinkPending(const std::string& pending) {
  if (pending.size() <= kMaxPendingBytes) return pending;
  const char second = pending[1];
  if (second == '[' && pending.size() > 2 && pending[2] == '<') {
    return pending.substr(0, 2) + shrunkSgrBody(std::string_view(pending).substr(2));
  }
  if (second == '[' || second == 'O') {
    return pending.substr(0, 2) + shrunkBody(std::string_view(pending).substr(2));
  }
  return pending.substr(0, 2);
}

}  // namespace

KeyMatch matchKey(std::string_view bytes) {
  const std::uint8_t b = at(bytes, 0);
  if (b == kEsc) return matchEscape(bytes);
  if (b >= 0x80) return matchUtf8(bytes);
  if (b == 0) return done(1);           // Ctrl-Space: no PC key gives a lone 0
  if (b == 0x7F) return done(1, "\b");  // terminals send DEL for Backspace; the PC gives 8
  return done(1, std::string(1, static_cast<char>(b)));
}

std::vector<Input> KeyDecoder::feed(std::string_view bytes, std::int64_t nowMs, std::int64_t waitedMs) {
  if (bytes.empty()) return {};
  const std::int64_t sinceLastMs = nowMs - lastByteMs_;
  lastByteMs_ = nowMs;
  if (paste_ == Paste::tail && sinceLastMs > kPasteTailMs) paste_ = Paste::none;
  if (paste_ == Paste::stalled && sinceLastMs >= kPasteTimeoutMs) {
    paste_ = Paste::none;
    pending_.clear();
  }
  if (paste_ == Paste::tail && burstLineOpen_) return continueBurst(bytes);
  // A report's rest comes late on a slow link, but not this late.
  if (!givenUp_.empty() && sinceLastMs > kLateRestMs) givenUp_.clear();
  if (auto pasted = burst(bytes, waitedMs)) return std::move(*pasted);
  pending_.append(bytes);
  if (!givenUp_.empty()) {
    dropLateRest();
    if (!givenUp_.empty()) return {};  // still waiting for that rest
  }
  const bool inTail = paste_ == Paste::tail;
  std::vector<Input> inputs = drain();
  if (inTail) inputs.clear();
  for (Input& input : inputs) {
    if (input.mouse) input.mouse->atMs = nowMs;
  }
  return inputs;
}

// An unmarked paste: the read is the paste, taken as a marked one would be
// (a "/" in front is the find key, and the text follows it).
std::optional<std::vector<Input>> KeyDecoder::burst(std::string_view bytes, std::int64_t waitedMs) {
  if (paste_ != Paste::none || !pending_.empty() || waitedMs < kBurstWaitMs) return std::nullopt;
  if (!givenUp_.empty() && mayBeLateRest(bytes)) return std::nullopt;
  // No key's sequence among them (a sequence that is no key, such as an
  // end mark in a crafted clipboard, is dropped from the text); all whole.
  std::string text;
  std::size_t printable = 0;
  for (std::string_view rest = bytes; !rest.empty();) {
    const KeyMatch match = matchKey(rest);
    if (match.needMore || match.mouseReport || match.pasteStart) return std::nullopt;
    if (rest.front() == kEsc) {
      if (!match.key.empty()) return std::nullopt;
    } else {
      text.append(rest.substr(0, match.lengthBytes));
      for (char c : rest.substr(0, match.lengthBytes)) {
        if (static_cast<std::uint8_t>(c) >= 32 && c != 127) ++printable;
      }
    }
    rest.remove_prefix(match.lengthBytes);
  }
  if (printable < kBurstBytes) return std::nullopt;
  std::vector<Input> inputs;
  std::string_view line = text;
  if (line.front() == '/') {
    inputs.push_back(Input::ofKey("/"));
    line.remove_prefix(1);
  }
  givenUp_.clear();
  takePasted(line);
  burstLineOpen_ = !pastedLineEnded_;
  inputs.push_back(endPaste());
  paste_ = Paste::tail;
  return inputs;
}

// Within a paste's tail: dropped, but for the rest of an unmarked paste's
// first line cut into two reads, which goes on as a paste of its own.
std::vector<Input> KeyDecoder::continueBurst(std::string_view bytes) {
  if (!burstLineOpen_) return {};
  takePasted(bytes);
  burstLineOpen_ = !pastedLineEnded_;
  if (pasted_.empty()) {
    pastedLineEnded_ = false;
    return {};
  }
  return {endPaste()};
}

// pending_ follows bytes tick() gave up on (givenUp_). The part of it that
// completes a mouse report with them is dropped; when it can no longer do
// that, pending_ is read on its own. givenUp_ stays set only while pending_
// may still be the rest.
// Decided by the first byte, so that how the rest is cut into reads never
// matters: a rest goes on from where the report stopped.
bool KeyDecoder::mayBeLateRest(std::string_view bytes) const {
  const std::string first = givenUp_ + std::string(bytes.substr(0, 1));
  const KeyMatch match = matchKey(first);
  return match.needMore ? startsMouseReport(first) : match.mouseReport || match.pasteStart;
}

void KeyDecoder::dropLateRest() {
  if (!mayBeLateRest(pending_)) {
    givenUp_.clear();
    return;
  }
  const std::string joined = givenUp_ + pending_;
  const KeyMatch match = matchKey(joined);
  if (match.needMore && startsMouseReport(joined)) {
    if (joined.size() > kMaxPendingBytes) {
      givenUp_ = shrinkPending(joined);
      pending_.clear();
    }
    return;
  }
  if (!match.needMore && (match.mouseReport || match.pasteStart) && match.lengthBytes > givenUp_.size()) {
    pending_.erase(0, match.lengthBytes - givenUp_.size());
    // A paste whose start mark was cut: what follows is pasted text.
    if (match.pasteStart) openPaste();
  }
  givenUp_.clear();
}

// A paste that begins in another's tail is that one's too: dropped whole.
void KeyDecoder::openPaste() {
  pasteInTail_ = paste_ == Paste::tail;
  paste_ = Paste::open;
}

// Bytes of a paste: only its first line is kept, up to kMaxPasteBytes. Taken
// byte by byte, so how the paste is cut into reads never matters.
void KeyDecoder::takePasted(std::string_view bytes) {
  for (char c : bytes) {
    if (pastedLineEnded_) return;
    if (c == '\r' || c == '\n') {
      pastedLineEnded_ = true;
    } else if (pasted_.size() < kMaxPasteBytes) {
      pasted_.push_back(c);
    }
  }
}

// The paste's first line in code page 437, without control bytes or
// characters the PC has no glyph for; and, where they differ, the same line
// in UTF-8 without control characters, for the find field.
Input KeyDecoder::endPaste() {
  std::string text;
  std::string utf8;
  bool beyondAscii = false;
  std::string_view rest = pasted_;
  while (!rest.empty()) {
    const Utf8Step step = decodeUtf8(rest);
    if (step.length == 0) break;  // cut short by the cap
    const std::string_view character = rest.substr(0, step.length);
    rest.remove_prefix(step.length);
    if (!step.codePoint) continue;
    const char32_t codePoint = *step.codePoint;
    const int byte = unicodeToCp437(codePoint);
    if (byte >= 32 && byte != 127) text.push_back(static_cast<char>(byte));
    if (codePoint >= 32 && codePoint != 127 && (codePoint < 0x80 || codePoint >= 0xA0)) {
      utf8 += character;
      beyondAscii = beyondAscii || codePoint >= 0x80;
    }
  }
  pasted_.clear();
  pastedLineEnded_ = false;
  Input input = Input::ofPaste(std::move(text));
  if (beyondAscii) input.utf8 = std::move(utf8);
  return input;
}

std::vector<Input> KeyDecoder::drain() {
  std::vector<Input> inputs;
  // The rest of the read of an end mark is the paste's tail: decoded, so
  // that a sequence it cuts stays whole, and then dropped.
  std::optional<std::size_t> tailFrom;
  std::size_t start = 0;
  while (start < pending_.size()) {
    if (paste_ == Paste::open || paste_ == Paste::stalled) {
      const bool open = paste_ == Paste::open;
      const std::string_view rest = std::string_view(pending_).substr(start);
      const std::size_t end = rest.find(kPasteEnd);
      if (end != std::string_view::npos) {
        if (open) {
          takePasted(rest.substr(0, end));
          Input pasted = endPaste();
          if (!pasteInTail_) inputs.push_back(std::move(pasted));
        }
        pasteInTail_ = false;
        paste_ = Paste::tail;
        burstLineOpen_ = false;
        start += end + kPasteEnd.size();
        if (!tailFrom) tailFrom = inputs.size();
        continue;
      }
      // All but what may be the start of the end mark.
      std::size_t keep = std::min(rest.size(), kPasteEnd.size() - 1);
      while (keep > 0 && !kPasteEnd.starts_with(rest.substr(rest.size() - keep))) --keep;
      if (open) takePasted(rest.substr(0, rest.size() - keep));
      start += rest.size() - keep;
      break;
    }
    KeyMatch match = matchKey(std::string_view(pending_).substr(start));
    if (match.needMore) break;
    if (match.pasteStart) {
      openPaste();
    } else if (match.mouse) {
      inputs.push_back(Input::ofMouse(*match.mouse));
    } else if (!match.key.empty() || !match.utf8.empty()) {
      Input input = Input::ofKey(std::move(match.key));
      input.utf8 = std::move(match.utf8);
      inputs.push_back(std::move(input));
    }
    start += match.lengthBytes;
  }
  if (tailFrom) inputs.resize(*tailFrom);
  pending_.erase(0, start);
  if (!pending_.empty() && (paste_ == Paste::none || paste_ == Paste::tail))
    pending_ = shrinkPending(pending_);
  return inputs;
}

std::vector<Input> KeyDecoder::tick(std::int64_t nowMs) {
  const std::int64_t sinceLastMs = nowMs - lastByteMs_;
  if (paste_ == Paste::open) {
    if (sinceLastMs < kPasteTimeoutMs) return {};
    // Handed on as it stands; its rest, when it comes, is dropped. What may
    // be the start of its end mark stays pending to be completed.
    paste_ = Paste::stalled;
    lastByteMs_ = nowMs;
    Input pasted = endPaste();
    if (std::exchange(pasteInTail_, false)) return {};
    return {std::move(pasted)};
  }
  if (paste_ == Paste::stalled) {
    if (sinceLastMs < kPasteTimeoutMs) return {};
    paste_ = Paste::none;
    pending_.clear();
    return {};
  }
  if (paste_ == Paste::tail) {
    // A sequence the tail left hanging was the paste's too; the late rest
    // of a report begun there is still that report's.
    if (sinceLastMs > kPasteTailMs) {
      paste_ = Paste::none;
      if (givenUp_.empty() && startsMouseReport(pending_)) givenUp_ = pending_;
      pending_.clear();
    }
    return {};
  }
  if (pending_.empty() || sinceLastMs < kEscTimeoutMs) return {};
  // A lone ESC, or two typed in quick succession, are Esc keys; anything
  // else left hanging is a broken-off sequence. Either may be the start of
  // a mouse report whose rest is late.
  std::vector<Input> inputs;
  if (!givenUp_.empty()) {
    givenUp_ = shrinkPending(givenUp_ + pending_);
  } else if (pending_.find_first_not_of(kEsc) == std::string::npos) {
    inputs.assign(pending_.size(), Input::ofKey(std::string(1, kEsc)));
    givenUp_ = std::string(1, kEsc);
  } else if (startsMouseReport(pending_)) {
    givenUp_ = pending_;
  }
  pending_.clear();
  return inputs;
}

int KeyDecoder::msUntilDecision(std::int64_t nowMs) const {
  if (paste_ == Paste::open) {
    const std::int64_t left = lastByteMs_ + kPasteTimeoutMs - nowMs;
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, kPasteTimeoutMs));
  }
  if (paste_ != Paste::none || pending_.empty()) return -1;
  const std::int64_t left = lastByteMs_ + kEscTimeoutMs - nowMs;
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, kEscTimeoutMs));
}

}  // namespace mb
