// The key decoder takes whatever a terminal (or a paste, or a hostile
// program writing to the tty) sends. The input is a script of reads and
// pauses: each op byte waits (op >> 4) * 5 ms, then feeds the next (op & 15)
// bytes, or ticks the clock when that count is 0.
// The same input also describes a stream of mouse reports and pastes only
// (a paste's text may hold an end mark of its own with bytes of any kind
// behind it, as a crafted clipboard does), each cut once with a pause at
// the cut: whatever the cuts and pauses, it gives no key but an Esc where a
// report's or a paste's ESC came alone before a pause.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/cp437.h"
#include "console/key_decoder.h"
#include "fuzz/check.h"

namespace {

bool isKnownScanCode(char code) {
  using namespace mb::scan;
  for (char known : {kF1, kHome, kUp, kPgUp, kLeft, kRight, kEnd, kDown, kPgDn}) {
    if (code == known) return true;
  }
  return false;
}

// A key is one non-zero byte, or 0 and the scan code of a key the browser knows.
void checkKey(const std::string& key) {
  if (key.size() == 1) {
    MB_FUZZ_CHECK(key[0] != '\0');
  } else {
    MB_FUZZ_CHECK(key.size() == 2);
    MB_FUZZ_CHECK(key[0] == '\0');
    MB_FUZZ_CHECK(isKnownScanCode(key[1]));
  }
}

// The UTF-8 beside a key or a paste: whole valid characters, none of them
// a control character.
void checkText(std::string_view text) {
  while (!text.empty()) {
    const mb::Utf8Step step = mb::decodeUtf8(text);
    MB_FUZZ_CHECK(step.length > 0 && step.codePoint.has_value());
    const char32_t c = *step.codePoint;
    MB_FUZZ_CHECK(c >= 32 && c != 127 && (c < 0x80 || c >= 0xA0));
    text.remove_prefix(step.length);
  }
}

// A mouse event carries no key, and numbers a report can hold; a paste is
// no key either, and its text has no control byte.
void checkInput(const mb::Input& input) {
  if (input.paste) {
    MB_FUZZ_CHECK(input.key.empty() && !input.mouse);
    MB_FUZZ_CHECK(input.paste->size() <= mb::KeyDecoder::kMaxPasteBytes);
    for (char c : *input.paste) MB_FUZZ_CHECK(static_cast<std::uint8_t>(c) >= 32 && c != 127);
    checkText(input.utf8);
    return;
  }
  if (!input.mouse) {
    // A character with no key is one character of text, for the find field.
    if (input.key.empty()) {
      MB_FUZZ_CHECK(!input.utf8.empty());
      MB_FUZZ_CHECK(mb::decodeUtf8(input.utf8).length == input.utf8.size());
    } else {
      checkKey(input.key);
    }
    checkText(input.utf8);
    return;
  }
  MB_FUZZ_CHECK(input.key.empty());
  const mb::MouseEvent& event = *input.mouse;
  MB_FUZZ_CHECK(event.row >= 0 && event.row <= 99999 && event.column >= 0 && event.column <= 99999);
  MB_FUZZ_CHECK(event.button >= 0 && event.button <= 10);
}

using Inputs = std::vector<mb::Input>;

void append(Inputs& to, const Inputs& inputs) {
  for (const mb::Input& input : inputs) {
    checkInput(input);
    to.push_back(input);
  }
}

// One mouse report from three input bytes: the form from the first, the
// numbers from all three.
std::string reportFrom(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  if ((a & 1) != 0) {
    // The older form: every number plus 32 fits a byte.
    return std::string("\x1b[M") + static_cast<char>(32 + (a >> 1)) + static_cast<char>(33 + b % 223) +
           static_cast<char>(33 + c % 223);
  }
  return "\x1b[<" + std::to_string(a >> 1) + ";" + std::to_string(b) + ";" + std::to_string(c) +
         ((a & 2) != 0 ? "m" : "M");
}

// A paste of up to 40 bytes, any but ESC (an ESC there could end it); with
// the top bit of c, a crafted end mark inside it and up to 15 bytes of any
// kind behind that, sent with the rest.
std::string pasteFrom(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  std::string text;
  for (int k = 0; k < (a >> 2) % 41; ++k) {
    const auto byte = static_cast<char>(b + k * c);
    text.push_back(byte == '\x1b' ? 'e' : byte);
  }
  if ((c & 128) != 0) {
    text += mb::kPasteEnd;
    for (int k = 0; k < (c & 15); ++k) text.push_back(static_cast<char>(a + k * b));
  }
  return std::string(mb::kPasteStart) + text + std::string(mb::kPasteEnd);
}

void checkReportsGiveNoKeys(std::string_view input) {
  mb::KeyDecoder decoder;
  std::int64_t nowMs = 0;
  std::size_t allowedEscs = 0;
  Inputs inputs;
  for (std::size_t i = 0; i + 4 < input.size(); i += 5) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(input[i + k]); };
    const bool paste = (byte(0) & 3) == 3;
    const std::string report =
        paste ? pasteFrom(byte(0), byte(1), byte(2)) : reportFrom(byte(0), byte(1), byte(2));
    const std::size_t cut = byte(3) % report.size();
    // Pauses up to 900 ms: a report's rest later than that may be taken for
    // keys. Within a paste up to 1.8 s, a stall; behind its first end mark
    // no more than its tail lasts (a person types later than that).
    std::int64_t pauseMs = (byte(4) % 61) * 15;
    if (paste && cut >= mb::kPasteStart.size()) pauseMs *= 2;
    if (paste && cut > report.find(mb::kPasteEnd)) pauseMs %= mb::KeyDecoder::kPasteTailMs + 1;
    append(inputs, decoder.feed(std::string_view(report).substr(0, cut), nowMs, pauseMs));
    nowMs += pauseMs;
    if (cut == 1 && pauseMs >= mb::KeyDecoder::kEscTimeoutMs) ++allowedEscs;
    append(inputs, decoder.tick(nowMs));
    append(inputs, decoder.feed(std::string_view(report).substr(cut), nowMs, pauseMs));
    nowMs += 1;
  }
  nowMs += mb::KeyDecoder::kEscTimeoutMs;
  append(inputs, decoder.tick(nowMs));
  std::size_t escs = 0;
  for (const mb::Input& got : inputs) {
    if (!got.isKey()) continue;
    MB_FUZZ_CHECK(got.key == "\x1b");
    ++escs;
  }
  MB_FUZZ_CHECK(escs <= allowedEscs);
}

void checkWait(const mb::KeyDecoder& decoder, std::int64_t nowMs) {
  const int waitMs = decoder.msUntilDecision(nowMs);
  MB_FUZZ_CHECK(waitMs >= -1 && waitMs <= mb::KeyDecoder::kPasteTimeoutMs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The same reads go to one decoder whole and to another one byte at a
  // time: where a read ends must never change the keys. A third takes the
  // pause before each read as the wait for it, so that bursts are pastes
  // (where the reads break does matter there).
  mb::KeyDecoder whole;
  mb::KeyDecoder bytewise;
  mb::KeyDecoder waited;
  Inputs waitedKeys;
  Inputs wholeKeys;
  Inputs bytewiseKeys;
  std::int64_t nowMs = 0;
  std::size_t i = 0;
  while (i < input.size()) {
    const auto op = static_cast<std::uint8_t>(input[i++]);
    const std::int64_t pauseMs = (op >> 4) * 5;
    nowMs += pauseMs;
    const std::size_t count = op & 15;
    if (count == 0) {
      const bool pending = whole.msUntilDecision(nowMs) >= 0;
      const bool due = whole.msUntilDecision(nowMs) == 0;
      append(wholeKeys, whole.tick(nowMs));
      append(bytewiseKeys, bytewise.tick(nowMs));
      append(waitedKeys, waited.tick(nowMs));
      // Once the wait is over, tick decides: nothing stays pending.
      if (pending && due) MB_FUZZ_CHECK(whole.msUntilDecision(nowMs) == -1);
    } else {
      const std::string_view bytes = input.substr(i, count);
      i += bytes.size();
      append(wholeKeys, whole.feed(bytes, nowMs));
      append(waitedKeys, waited.feed(bytes, nowMs, pauseMs));
      for (char byte : bytes) append(bytewiseKeys, bytewise.feed(std::string_view(&byte, 1), nowMs));
    }
    checkWait(whole, nowMs);
    checkWait(bytewise, nowMs);
    checkWait(waited, nowMs);
    MB_FUZZ_CHECK(wholeKeys == bytewiseKeys);
  }

  // matchKey on its own: a complete unit uses at least one byte and no more
  // than it was given; a mouse report gives no key.
  for (std::size_t start = 0; start < input.size(); ++start) {
    const std::string_view bytes = input.substr(start, 128);
    const mb::KeyMatch match = mb::matchKey(bytes);
    if (!match.needMore) {
      MB_FUZZ_CHECK(match.lengthBytes >= 1 && match.lengthBytes <= bytes.size());
      if (!match.key.empty()) checkKey(match.key);
      if (match.mouseReport) MB_FUZZ_CHECK(match.key.empty());
      if (match.mouse) MB_FUZZ_CHECK(match.mouseReport);
    }
  }

  checkReportsGiveNoKeys(input);
  return 0;
}
