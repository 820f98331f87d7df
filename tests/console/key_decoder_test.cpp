#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace mb {
namespace {

const std::string kEscKey = "\x1b";
const std::string kUp = extendedKey(scan::kUp);
const std::string kDown = extendedKey(scan::kDown);
const std::string kLeft = extendedKey(scan::kLeft);
const std::string kRight = extendedKey(scan::kRight);
const std::string kHome = extendedKey(scan::kHome);
const std::string kEnd = extendedKey(scan::kEnd);
const std::string kPgUp = extendedKey(scan::kPgUp);
const std::string kPgDn = extendedKey(scan::kPgDn);
const std::string kF1 = extendedKey(scan::kF1);

using Keys = std::vector<std::string>;

// Bytes arriving in one read; each case is also replayed one byte per read,
// which must not change the keys.
struct StreamCase {
  const char* name;
  std::string bytes;
  Keys keys;
};

const std::vector<StreamCase> kStreams = {
    {"character keys", "aP5\r\x03 ", {"a", "P", "5", "\r", "\x03", " "}},
    {"Backspace as DEL, Ctrl-Space dropped", std::string("\x7f\0x", 3), {"\b", "x"}},
    {"CSI arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {kUp, kDown, kRight, kLeft}},
    {"SS3 arrows", "\x1bOA\x1bOB\x1bOC\x1bOD", {kUp, kDown, kRight, kLeft}},
    {"Home forms", "\x1b[1~\x1b[7~\x1b[H\x1bOH", {kHome, kHome, kHome, kHome}},
    {"End forms", "\x1b[4~\x1b[8~\x1b[F\x1bOF", {kEnd, kEnd, kEnd, kEnd}},
    {"page keys", "\x1b[5~\x1b[6~", {kPgUp, kPgDn}},
    {"F1 forms", "\x1bOP\x1b[11~\x1b[[A", {kF1, kF1, kF1}},
    {"modifiers give the plain key",
     "\x1b[1;5A\x1b[5;2~\x1bO1;2P\x1b[1;2P\x1bO5B\x1b[6;5~\x1b[1;3H",
     {kUp, kPgUp, kF1, kF1, kDown, kPgDn, kHome}},
    {"rxvt modified keys", "\x1b[5^\x1b[6$\x1b[7@\x1b[a\x1bOd", {kPgUp, kPgDn, kHome, kUp, kLeft}},
    {"other sequences consumed whole",
     "\x1b[15~z\x1b[2~z\x1b[3;5~z\x1b[Iz\x1b[Oz\x1b[<0;10;5Mz\x1b[M !!z\x1b[?1;2cz"
     "\x1b[12;40Rz\x1b[[Bz\x1bOQz\x1bOpz\x1b[2Az\x1b[Zz",
     {"z", "z", "z", "z", "z", "z", "z", "z", "z", "z", "z", "z", "z", "z"}},
    {"strings up to ST or BEL",
     "\x1b]11;rgb:0000/0000/0000\x1b\\z\x1b]0;title\az\x1bPq#0;1\x1b\\z\x1b_x\x1b\\z",
     {"z", "z", "z", "z"}},
    {"Alt keys and charset choices give nothing", "\x1bxz\x1b\rz\x1b(Bz\x1b\xc3\xa9z",
     {"z", "z", "z", "z"}},
    {"Alt as an ESC prefix gives the plain key, never Esc",
     "\x1b\x1b[A\x1b\x1bOB\x1b\x1b[6~\x1b\x1b[15~z\x1b\x1b[1;5Hz", {kUp, kDown, kPgDn, "z", kHome, "z"}},
    {"ESC ESC before anything else is Esc", "\x1b\x1bx\x1b\x1b\x1b[B", {kEscKey, kEscKey, kDown}},
    {"ESC inside a CSI breaks it off", "\x1b[1\x1b[B", {kDown}},
    {"UTF-8 to code page 437", "\xc3\xa9\xe2\x96\x84\xc3\x87\xe2\x94\x80", {"\x82", "\xdc", "\x80", "\xc4"}},
    {"no glyph or a control glyph: dropped",
     "\xf0\x9f\x98\x80z\xe2\x86\x90z\xe2\x99\xaaz\xe4\xb8\xadz", {"z", "z", "z", "z"}},
    {"parameters past the buffer still decide the key",
     "\x1b[" + std::string(70, '0') + "1~z\x1bO" + std::string(70, '0') + "A\x1b[" +
         std::string(70, '1') + "$z\x1b[1" + std::string(70, ';') + "5Bz",
     {kHome, "z", kUp, "z", kDown, "z"}},
    {"invalid UTF-8 dropped",
     "\xff\x80z\xc0\xafz\xc3" "Az\xed\xa0\x80z\xf4\x90\x80\x80z\xe0\x80\x80z",
     {"z", "z", "A", "z", "z", "z", "z"}},
};

Keys feedAll(KeyDecoder& decoder, std::string_view bytes, std::int64_t nowMs) {
  return decoder.feed(bytes, nowMs);
}

TEST(KeyDecoder, StreamsDecodeWholeAndBytewise) {
  for (const auto& c : kStreams) {
    KeyDecoder whole;
    EXPECT_EQ(feedAll(whole, c.bytes, 0), c.keys) << c.name;
    EXPECT_EQ(whole.msUntilDecision(0), -1) << c.name << ": something left pending";

    KeyDecoder bytewise;
    Keys keys;
    std::int64_t nowMs = 0;
    for (char b : c.bytes) {
      for (auto& k : bytewise.feed(std::string_view(&b, 1), nowMs)) keys.push_back(k);
      nowMs += 5;  // a slow link, but each byte well within the timeout
    }
    EXPECT_EQ(keys, c.keys) << c.name << " (byte by byte)";
  }
}

// A step of a timed script: bytes read at a time, or a timeout check.
struct Step {
  std::string bytes;  // empty = tick
  std::int64_t nowMs;
};
struct TimedCase {
  const char* name;
  std::vector<Step> steps;
  Keys keys;
};

const std::vector<TimedCase> kTimed = {
    {"lone ESC after a pause", {{"\x1b", 0}, {"", 39}, {"", 40}}, {kEscKey}},
    {"ESC then a late letter", {{"\x1b", 0}, {"", 100}, {"x", 120}}, {kEscKey, "x"}},
    {"ESC ESC, then the pause", {{"\x1b\x1b", 0}, {"", 45}}, {kEscKey, kEscKey}},
    {"ESC ESC, then a late sequence", {{"\x1b\x1b", 0}, {"", 45}, {"\x1b[B", 60}}, {kEscKey, kEscKey, kDown}},
    {"Alt prefix left hanging dropped whole", {{"\x1b\x1b[1;", 0}, {"", 40}, {"A", 50}}, {"A"}},
    {"sequence split over reads", {{"\x1b[", 0}, {"", 30}, {"1;5", 35}, {"", 70}, {"A", 74}}, {kUp}},
    {"SS3 split after ESC", {{"\x1b", 0}, {"OP", 39}}, {kF1}},
    {"late bytes still continue the sequence", {{"\x1b[", 0}, {"6~", 500}}, {kPgDn}},
    {"hanging sequence dropped whole", {{"\x1b[1;", 0}, {"", 40}, {"A", 50}}, {"A"}},
    {"hanging string dropped whole", {{"\x1b]0;abc", 0}, {"", 60}, {"q", 70}}, {"q"}},
    {"UTF-8 split over reads", {{"\xe2\x96", 0}, {"\x84", 10}}, {"\xdc"}},
    {"UTF-8 half left hanging", {{"\xc3", 0}, {"", 40}, {"\xa9", 41}}, {}},
    {"tick with nothing pending", {{"", 1000}}, {}},
};

TEST(KeyDecoder, TimedScripts) {
  for (const auto& c : kTimed) {
    KeyDecoder decoder;
    Keys keys;
    for (const auto& step : c.steps) {
      const Keys got = step.bytes.empty() ? decoder.tick(step.nowMs)
                                          : decoder.feed(step.bytes, step.nowMs);
      keys.insert(keys.end(), got.begin(), got.end());
    }
    EXPECT_EQ(keys, c.keys) << c.name;
  }
}

TEST(KeyDecoder, MsUntilDecisionCountsDownFromTheLastByte) {
  KeyDecoder decoder;
  EXPECT_EQ(decoder.msUntilDecision(0), -1);
  decoder.feed("\x1b[", 100);
  EXPECT_EQ(decoder.msUntilDecision(110), 30);
  decoder.feed("1", 120);
  EXPECT_EQ(decoder.msUntilDecision(130), 30);
  EXPECT_EQ(decoder.msUntilDecision(500), 0);
  EXPECT_TRUE(decoder.tick(160).empty());
  EXPECT_EQ(decoder.msUntilDecision(160), -1);
}

TEST(KeyDecoder, LongStringIsConsumedWithoutGrowing) {
  KeyDecoder decoder;
  std::string body(100000, 'x');
  EXPECT_TRUE(decoder.feed("\x1b]52;c;", 0).empty());
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(decoder.feed(body, i).empty());
  EXPECT_EQ(decoder.feed("\x1b", 11), Keys{});
  EXPECT_EQ(decoder.feed("\\z", 12), Keys{"z"});
}

// Random bytes in random reads and pauses: nothing crashes, and every key is
// either one non-zero byte or one of the nine extended keys.
TEST(KeyDecoder, RandomInputGivesOnlyValidKeys) {
  const std::set<std::string> extended = {kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kF1};
  const std::string alphabet = "\x1b[O;~0156789ABCDFHPM?<]\\\a\x7f\xc3\xa9\xe2\x96\x84";
  for (unsigned seed = 1; seed <= 200; ++seed) {
    std::mt19937 random(seed);
    KeyDecoder decoder;
    std::int64_t nowMs = 0;
    for (int read = 0; read < 50; ++read) {
      std::string bytes;
      const int length = static_cast<int>(random() % 12);
      for (int i = 0; i < length; ++i) {
        bytes.push_back(random() % 2 ? alphabet[random() % alphabet.size()]
                                     : static_cast<char>(random() % 256));
      }
      nowMs += static_cast<std::int64_t>(random() % 60);
      Keys keys = random() % 4 == 0 ? decoder.tick(nowMs) : decoder.feed(bytes, nowMs);
      for (const auto& key : keys) {
        const bool valid = (key.size() == 1 && key[0] != '\0') || extended.count(key) == 1;
        ASSERT_TRUE(valid) << "seed " << seed << ": bad key of " << key.size() << " bytes";
      }
      const int waitMs = decoder.msUntilDecision(nowMs);
      ASSERT_GE(waitMs, -1);
      ASSERT_LE(waitMs, KeyDecoder::kEscTimeoutMs);
    }
    decoder.tick(nowMs + KeyDecoder::kEscTimeoutMs);
    ASSERT_EQ(decoder.msUntilDecision(nowMs + KeyDecoder::kEscTimeoutMs), -1) << "seed " << seed;
  }
}

}  // namespace
}  // namespace mb
