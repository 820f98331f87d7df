// The key decoder takes whatever a terminal (or a paste, or a hostile
// program writing to the tty) sends. The input is a script of reads and
// pauses: each op byte waits (op >> 4) * 5 ms, then feeds the next (op & 15)
// bytes, or ticks the clock when that count is 0.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_decoder.h"
#include "fuzz/check.h"

namespace {

using Keys = std::vector<std::string>;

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

void append(Keys& to, const Keys& keys) {
  for (const std::string& key : keys) {
    checkKey(key);
    to.push_back(key);
  }
}

void checkWait(const mb::KeyDecoder& decoder, std::int64_t nowMs) {
  const int waitMs = decoder.msUntilDecision(nowMs);
  MB_FUZZ_CHECK(waitMs >= -1 && waitMs <= mb::KeyDecoder::kEscTimeoutMs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The same reads go to one decoder whole and to another one byte at a
  // time: where a read ends must never change the keys.
  mb::KeyDecoder whole;
  mb::KeyDecoder bytewise;
  Keys wholeKeys;
  Keys bytewiseKeys;
  std::int64_t nowMs = 0;
  std::size_t i = 0;
  while (i < input.size()) {
    const auto op = static_cast<std::uint8_t>(input[i++]);
    nowMs += (op >> 4) * 5;
    const std::size_t count = op & 15;
    if (count == 0) {
      const bool pending = whole.msUntilDecision(nowMs) >= 0;
      const bool due = whole.msUntilDecision(nowMs) == 0;
      append(wholeKeys, whole.tick(nowMs));
      append(bytewiseKeys, bytewise.tick(nowMs));
      // Once the wait is over, tick decides: nothing stays pending.
      if (pending && due) MB_FUZZ_CHECK(whole.msUntilDecision(nowMs) == -1);
    } else {
      const std::string_view bytes = input.substr(i, count);
      i += bytes.size();
      append(wholeKeys, whole.feed(bytes, nowMs));
      for (char byte : bytes) append(bytewiseKeys, bytewise.feed(std::string_view(&byte, 1), nowMs));
    }
    checkWait(whole, nowMs);
    checkWait(bytewise, nowMs);
    MB_FUZZ_CHECK(wholeKeys == bytewiseKeys);
  }

  // matchKey on its own: a complete unit uses at least one byte and no more
  // than it was given.
  for (std::size_t start = 0; start < input.size(); ++start) {
    const std::string_view bytes = input.substr(start, 128);
    const mb::KeyMatch match = mb::matchKey(bytes);
    if (!match.needMore) {
      MB_FUZZ_CHECK(match.lengthBytes >= 1 && match.lengthBytes <= bytes.size());
      if (!match.key.empty()) checkKey(match.key);
    }
  }
  return 0;
}
