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

// Keys as their key strings, mouse events as text, in the order they came.
using Keys = std::vector<std::string>;

// kKinds is indexed by the numeric value of the kind, so its order must match the enumerators of
// MouseEvent::Kind. A press of button 0 at row 3, column 17 becomes "<press 0 at 3,17>". The
// event's time is left out, so comparing texts does not depend on when a report arrived.
std::string mouse(const MouseEvent& event) {
  static const char* const kKinds[] = {"press", "release", "motion", "wheel up", "wheel down"};
  return std::string("<") + kKinds[static_cast<int>(event.kind)] + " " + std::to_string(event.button) +
         " at " + std::to_string(event.row) + "," + std::to_string(event.column) + ">";
}
// The final 0 is the event's time, which the text ignores.
std::string mouse(MouseEvent::Kind kind, int button, int row, int column) {
  return mouse(MouseEvent{kind, button, row, column, 0});
}
std::string press(int button, int row, int column) {
  return mouse(MouseEvent::Kind::press, button, row, column);
}
const auto kRelease = MouseEvent::Kind::release;
const auto kMotion = MouseEvent::Kind::motion;
const auto kWheelUp = MouseEvent::Kind::wheelUp;
const auto kWheelDown = MouseEvent::Kind::wheelDown;

Keys asText(const std::vector<Input>& inputs) {
  Keys text;
  for (const Input& input : inputs) {
    if (input.paste) {
      text.push_back("<paste " + *input.paste + ">");
    } else {
      // A character with no key is text for the find field alone.
      text.push_back(input.mouse         ? mouse(*input.mouse)
                     : input.key.empty() ? "<text " + input.utf8 + ">"
                                         : input.key);
    }
  }
  return text;
}
void append(Keys& to, const std::vector<Input>& inputs) {
  const Keys text = asText(inputs);
  to.insert(to.end(), text.begin(), text.end());
}

// Bytes arriving in one read; each case is also replayed one byte per read,
// which must not change the keys.
struct StreamCase {
  const char* name;
  // Streams containing a zero byte need the std::string constructor with a length, as a plain
  // literal would stop at that byte.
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
     "\x1b[15~z\x1b[2~z\x1b[3;5~z\x1b[Iz\x1b[Oz\x1b[?1;2cz"
     "\x1b[12;40Rz\x1b[[Bz\x1bOQz\x1bOpz\x1b[2Az\x1b[Zz\x1b[1;2;3Mz",
     {"z", "z", "z", "z", "z", "z", "z", "z", "z", "z", "z", "z", "z"}},
    // Mouse reports: SGR (ESC [ < code ; column ; row, M pressed, m released)
    // and the older form (ESC [ M and three bytes, each a number plus 32).
    {"SGR press and release", "\x1b[<0;17;3M\x1b[<0;17;3m", {press(0, 3, 17), mouse(kRelease, 0, 3, 17)}},
    {"SGR other buttons, modifiers, motion",
     "\x1b[<1;2;3M\x1b[<2;80;25M\x1b[<4;1;1M\x1b[<24;1;1M\x1b[<32;7;8M\x1b[<35;7;8M\x1b[<128;1;1M",
     {press(1, 3, 2), press(2, 25, 80), press(0, 1, 1), press(0, 1, 1), mouse(kMotion, 0, 8, 7),
      mouse(kMotion, 3, 8, 7), press(7, 1, 1)}},
    {"SGR wheel",
     "\x1b[<64;5;6M\x1b[<65;5;6M\x1b[<80;5;6M",
     {mouse(kWheelUp, 3, 6, 5), mouse(kWheelDown, 4, 6, 5), mouse(kWheelUp, 3, 6, 5)}},
    {"older form",
     "\x1b[M !!\x1b[M#!!\x1b[M\"0%\x1b[M`!!\x1b[Ma!!\x1b[M \xff\xff",
     {press(0, 1, 1), mouse(kRelease, 3, 1, 1), press(2, 5, 16), mouse(kWheelUp, 3, 1, 1),
      mouse(kWheelDown, 4, 1, 1), press(0, 223, 223)}},
    {"older form off the screen, whatever its bytes",
     std::string("\x1b[M \0\0\x1b[M\x1b[A\x1b[Mp\x1bPz", 19),
     {press(0, 0, 0), mouse(kWheelUp, 3, 48, 0), "z"}},
    {"broken SGR reports give nothing, not even their letters",
     "\x1b[<0;5Mz\x1b[<0;5;5;5Mz\x1b[<;5;5Mz\x1b[<0;5;5Pz\x1b[<0;5;5pz\x1b[<0 5;5Mz\x1b[<0:5;5Mz"
     "\x1b[<0;5\x1b[Az",
     {"z", "z", "z", "z", "z", "z", "z", kUp, "z"}},
    // Terminals that report the mouse put Alt in the report: an ESC just
    // before one is the Esc key.
    {"ESC then a report is Esc and the report",
     "\x1b\x1b[<0;5;6M\x1b\x1b[M !!",
     {kEscKey, press(0, 6, 5), kEscKey, press(0, 1, 1)}},
    // Nor is a paste ever Alt'ed: Esc and then the paste.
    {"ESC then a paste is Esc and the paste", "\x1b\x1b[200~x\x1b[201~", {kEscKey, "<paste x>"}},
    // Bracketed paste: never keys, only the first line, no control bytes;
    // what the read of its end mark holds after it is the paste's too.
    {"a paste is never keys", "\x1b[200~Pp \x1b[B\x03\x1b[201~z", {"<paste Pp [B>"}},
    {"an end mark inside the pasted text", "\x1b[200~CASTLE02\x1b[201~\rP\x1b[201~p", {"<paste CASTLE02>"}},
    {"a paste keeps its first line (CR LF)", "\x1b[200~M0001\r\nP\x1b[201~", {"<paste M0001>"}},
    {"a paste keeps its first line (CR)", "\x1b[200~M0001\rP\x1b[201~", {"<paste M0001>"}},
    {"a paste keeps its first line (LF)", "\x1b[200~x\ny\x1b[201~", {"<paste x>"}},
    {"a paste in code page 437", "\x1b[200~\xc3\xa9\tx\x7f\xf0\x9f\x98\x80\x1b[201~", {"<paste \x82x>"}},
    {"an empty paste", "\x1b[200~\x1b[201~z", {"<paste >"}},
    {"a paste in another's tail", "\x1b[200~a\x1b[201~\x1b[200~P\x1b[201~P", {"<paste a>"}},
    {"a lone end mark is ignored", "z\x1b[201~z", {"z", "z"}},
    {"a paste with a broken end mark in it", "\x1b[200~a\x1b[20x\x1b[201~", {"<paste a[20x>"}},
    {"a long paste is cut",
     "\x1b[200~" + std::string(300, 'p') + "\x1b[201~",
     {"<paste " + std::string(KeyDecoder::kMaxPasteBytes, 'p') + ">"}},
    {"long numbers still report",
     "\x1b[<" + std::string(70, '0') + "2;5;6Mz\x1b[<0;" + std::string(80, '9') + ";1Mz\x1b[<0;1;1" +
         std::string(70, ';') + "Mz\x1b[<" + std::string(70, '0') + " ;1;1Mz",
     {press(2, 6, 5), "z", press(0, 1, 99999), "z", "z", "z"}},
    // No Alt keys: Esc wins. An ESC that no CSI or SS3 follows is Esc, and
    // the byte after it starts afresh (GNU screen holds a lone ESC until the
    // next byte; rxvt sends Alt-Up as ESC ESC [ A).
    {"ESC then a byte that starts no key is Esc and that byte",
     "\x1bx\x1b\r\x1b(B\x1b]0\x1bP\x1b\xc3\xa9",
     {kEscKey, "x", kEscKey, "\r", kEscKey, "(", "B", kEscKey, "]", "0", kEscKey, "P", kEscKey, "\x82"}},
    {"ESC before a key's sequence is Esc and the key",
     "\x1b\x1b[B\x1b\x1bOA\x1b\x1b[6~\x1b\x1b[15~z",
     {kEscKey, kDown, kEscKey, kUp, kEscKey, kPgDn, kEscKey, "z"}},
    {"ESC ESC is Esc twice", "\x1b\x1bx\x1b\x1b\x1b[B", {kEscKey, kEscKey, "x", kEscKey, kEscKey, kDown}},
    {"ESC inside a CSI breaks it off", "\x1b[1\x1b[B", {kDown}},
    {"UTF-8 to code page 437", "\xc3\xa9\xe2\x96\x84\xc3\x87\xe2\x94\x80", {"\x82", "\xdc", "\x80", "\xc4"}},
    {"no glyph or a control glyph: text, never a key",
     "\xf0\x9f\x98\x80z\xe2\x86\x90z\xe2\x99\xaaz\xe4\xb8\xadz",
     {"<text \xf0\x9f\x98\x80>", "z", "<text \xe2\x86\x90>", "z", "<text \xe2\x99\xaa>", "z",
      "<text \xe4\xb8\xad>", "z"}},
    {"parameters past the buffer still decide the key",
     "\x1b[" + std::string(70, '0') + "1~z\x1bO" + std::string(70, '0') + "A\x1b[" + std::string(70, '1') +
         "$z\x1b[1" + std::string(70, ';') + "5Bz",
     {kHome, "z", kUp, "z", kDown, "z"}},
    {"invalid UTF-8 dropped",
     "\xff\x80z\xc0\xafz\xc3"
     "Az\xed\xa0\x80z\xf4\x90\x80\x80z\xe0\x80\x80z",
     {"z", "z", "A", "z", "z", "z", "z"}},
};

Keys feedAll(KeyDecoder& decoder, std::string_view bytes, std::int64_t nowMs) {
  return asText(decoder.feed(bytes, nowMs));
}

TEST(KeyDecoder, StreamsDecodeWholeAndBytewise) {
  for (const auto& c : kStreams) {
    KeyDecoder whole;
    EXPECT_EQ(feedAll(whole, c.bytes, 0), c.keys) << c.name;
    // Asked at the time of the read itself, before any timeout could have passed, so -1 can only
    // mean that no byte was held back.
    EXPECT_EQ(whole.msUntilDecision(0), -1) << c.name << ": something left pending";

    KeyDecoder bytewise;
    Keys keys;
    std::int64_t nowMs = 0;
    for (char b : c.bytes) {
      // The view is built with an explicit length, so a zero byte is delivered like any other.
      append(keys, bytewise.feed(std::string_view(&b, 1), nowMs));
      nowMs += 5;  // a slow link, but each byte well within the timeout
    }
    EXPECT_EQ(keys, c.keys) << c.name << " (byte by byte)";
  }
}

// Two reads, cut at every byte: where the cut falls never changes the keys.
TEST(KeyDecoder, StreamsCutAtEveryByteDecodeAsWhole) {
  for (const auto& c : kStreams) {
    // Cuts run from 1 to size - 1, so neither read is empty; a 3-byte stream is cut after bytes 1
    // and 2. The second read comes 10 ms later, inside the 40 ms wait.
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      KeyDecoder decoder;
      Keys keys = feedAll(decoder, std::string_view(c.bytes).substr(0, cut), 0);
      append(keys, decoder.feed(std::string_view(c.bytes).substr(cut), 10));
      EXPECT_EQ(keys, c.keys) << c.name << ", cut after byte " << cut;
    }
  }
}

// A paste whose end mark is late goes on as it stands once the terminal
// has been quiet a while (the rest of it is dropped: see the timed scripts).
TEST(KeyDecoder, AStalledPasteIsHandedOnAtItsTimeout) {
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.feed("\x1b[200~ab", 0).empty());
  EXPECT_TRUE(decoder.tick(KeyDecoder::kPasteTimeoutMs - 1).empty());
  EXPECT_EQ(decoder.msUntilDecision(KeyDecoder::kPasteTimeoutMs - 1), 1);
  EXPECT_EQ(asText(decoder.tick(KeyDecoder::kPasteTimeoutMs)), Keys{"<paste ab>"});
  EXPECT_EQ(decoder.msUntilDecision(KeyDecoder::kPasteTimeoutMs), -1);
}

// Over a slow link the ESC of a paste's start mark may come alone and be
// taken for Esc; the rest still starts the paste, and its text is no keys.
TEST(KeyDecoder, APasteStartCutAfterItsEscIsStillAPaste) {
  for (std::size_t cut = 1; cut < kPasteStart.size(); ++cut) {
    KeyDecoder decoder;
    Keys keys = feedAll(decoder, kPasteStart.substr(0, cut), 0);
    append(keys, decoder.tick(KeyDecoder::kEscTimeoutMs + 10));
    append(keys, decoder.feed(std::string(kPasteStart.substr(cut)) + "Pp\x1b[201~", 200));
    const Keys want = cut == 1 ? Keys{kEscKey, "<paste Pp>"} : Keys{"<paste Pp>"};
    EXPECT_EQ(keys, want) << "cut after byte " << cut;
  }
}

// What the find field is given besides the code page 437 bytes: the UTF-8
// the terminal sent, where it says more than those bytes (none for ASCII).
TEST(KeyDecoder, CharactersAndPastesKeepTheirUtf8) {
  struct Case {
    std::string bytes;
    std::string key;
    std::optional<std::string> paste;
    std::string utf8;
  };
  const Case cases[] = {
      {"a", "a", std::nullopt, ""},
      {"\xc3\x89", "\x90", std::nullopt, "\xc3\x89"},  // É has a glyph
      {"\xc3\x82", "", std::nullopt, "\xc3\x82"},      // Â has none
      {"\x1b[200~ab\x1b[201~", "", "ab", ""},
      {"\x1b[200~\xe5\x9f\x8e\x01"
       "CH\xc3\x82\tTEAU\xe2\x86\x90.map\r\n2\x1b[201~",
       "", "CHTEAU.map",
       "\xe5\x9f\x8e"
       "CH\xc3\x82TEAU\xe2\x86\x90.map"},
  };
  for (const Case& c : cases) {
    KeyDecoder decoder;
    const std::vector<Input> inputs = decoder.feed(c.bytes, 0);
    ASSERT_EQ(inputs.size(), 1u) << c.bytes;
    EXPECT_EQ(inputs[0].key, c.key) << c.bytes;
    EXPECT_EQ(inputs[0].paste, c.paste) << c.bytes;
    EXPECT_EQ(inputs[0].utf8, c.utf8) << c.bytes;
  }
}

// The report starts at 10 ms and is completed by the M at 25 ms, so the event must carry 25.
TEST(KeyDecoder, MouseEventCarriesTheTimeOfTheReadThatCompletedIt) {
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.feed("\x1b[<0;5", 10).empty());
  const std::vector<Input> inputs = decoder.feed(";6M", 25);
  // Stops the test here if the count is wrong, since the lines below index the first element.
  ASSERT_EQ(inputs.size(), 1u);
  ASSERT_TRUE(inputs[0].mouse.has_value());
  EXPECT_EQ(inputs[0].mouse->atMs, 25);
  EXPECT_TRUE(inputs[0].key.empty());
}

// A step of a timed script: bytes read at a time, or a timeout check.
struct Step {
  std::string bytes;  // empty = tick
  std::int64_t nowMs;
  std::int64_t waitedMs = 0;  // how long the wait before the read had lasted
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
    {"ESC, then a sequence left hanging", {{"\x1b\x1b[1;", 0}, {"", 40}, {"A", 50}}, {kEscKey, "A"}},
    {"sequence split over reads", {{"\x1b[", 0}, {"", 30}, {"1;5", 35}, {"", 70}, {"A", 74}}, {kUp}},
    {"SS3 split after ESC", {{"\x1b", 0}, {"OP", 39}}, {kF1}},
    {"late bytes still continue the sequence", {{"\x1b[", 0}, {"6~", 500}}, {kPgDn}},
    {"hanging sequence dropped whole", {{"\x1b[1;", 0}, {"", 40}, {"A", 50}}, {"A"}},
    {"UTF-8 split over reads", {{"\xe2\x96", 0}, {"\x84", 10}}, {"\xdc"}},
    {"UTF-8 half left hanging", {{"\xc3", 0}, {"", 40}, {"\xa9", 41}}, {}},
    {"tick with nothing pending", {{"", 1000}}, {}},
    // A mouse report cut by a pause: what comes late is still the report's.
    {"report's late rest after a lone ESC",
     {{"\x1b", 0}, {"", 40}, {"[<0;5;6M", 60}, {"z", 70}},
     {kEscKey, "z"}},
    {"report's late rest after its start", {{"\x1b[<0;5", 0}, {"", 40}, {";6M", 100}, {"z", 110}}, {"z"}},
    {"report's rest late in pieces",
     {{"\x1b[<0", 0}, {"", 40}, {";5", 45}, {"", 90}, {";6", 95}, {"", 140}, {"Mz", 150}},
     {"z"}},
    {"older report's late rest", {{"\x1b[M ", 0}, {"", 40}, {"!!z", 50}}, {"z"}},
    {"late rest with a key after it", {{"\x1b[<0;5", 0}, {"", 40}, {";6Mp", 100}}, {"p"}},
    {"after Esc, what is no report is keys",
     {{"\x1b", 0}, {"", 40}, {"[A", 50}, {"", 100}, {"[", 110}, {"", 150}},
     {kEscKey, "[", "A", "["}},
    {"a report's rest a second later is keys again", {{"\x1b[<0;5", 0}, {"", 40}, {"M", 1100}}, {"M"}},
    // A paste to its end: a pause within it, a stall, its tail.
    {"a paste that pauses is one paste",
     {{"\x1b[200~cas", 0}, {"", 500}, {"tle\x1b[201~", 900}, {"p", 950}},
     {"<paste castle>", "p"}},
    {"a stalled paste's rest up to its end mark is dropped",
     {{"\x1b[200~castle0", 0}, {"", 1000}, {"2\rP\x1b[2", 1200}, {"01~P", 1300}, {"", 1400}, {"p", 1400}},
     {"<paste castle0>", "p"}},
    {"a stalled paste's rest without an end mark: keys after a quiet second",
     {{"\x1b[200~ab", 0}, {"", 1000}, {"P", 1500}, {"", 2400}, {"P", 2450}, {"", 3400}, {"p", 3500}},
     {"<paste ab>", "p"}},
    {"bytes up to 10 ms after a paste are its own",
     {{"\x1b[200~x\x1b[201~", 0}, {"P", 10}, {"\x1b[B", 20}, {"P", 30}, {"", 40}, {"p", 41}},
     {"<paste x>", "p"}},
    // Unmarked pastes: a burst of bytes out of a quiet wait.
    {"a burst after a wait is a paste",
     {{"M0100.MAP\rP", 1000, KeyDecoder::kBurstWaitMs}, {"p", 1100}},
     {"<paste M0100.MAP>", "p"}},
    {"a burst cut into two reads is one line",
     {{"M0100.M", 1000, 1000}, {"AP\rP", 1005, 5}, {"P", 1010}, {"p", 1100}},
     {"<paste M0100.M>", "<paste AP>", "p"}},
    {"a burst after Esc", {{"\x1b", 0}, {"", 40}, {"castle\rP", 500, 460}}, {kEscKey, "<paste castle>"}},
    {"a burst beginning with / is the find key and its text",
     {{"/castle", 1000, 1000}},
     {"/", "<paste castle>"}},
    {"bytes waiting at once are keys typed ahead",
     {{"ppPppp", 1000, KeyDecoder::kBurstWaitMs - 1}},
     {"p", "p", "P", "p", "p", "p"}},
    {"too few bytes for a burst are keys",
     {{std::string(KeyDecoder::kBurstBytes - 1, 'p'), 1000, 1000}},
     Keys(KeyDecoder::kBurstBytes - 1, "p")},
    {"a key's sequence in it: no burst", {{"ppp\x1b[Bpp", 1000, 1000}}, {"p", "p", "p", kDown, "p", "p"}},
    {"an Esc in it: no burst", {{"ppp\x1bpp", 1000, 1000}}, {"p", "p", "p", kEscKey, "p", "p"}},
    {"a crafted end mark in an unmarked paste",
     {{"CASTLE02\x1b[201~\rP", 1000, 1000}, {"P", 1005}},
     {"<paste CASTLE02>"}},
};

TEST(KeyDecoder, TimedScripts) {
  for (const auto& c : kTimed) {
    KeyDecoder decoder;
    Keys keys;
    for (const auto& step : c.steps) {
      append(keys, step.bytes.empty() ? decoder.tick(step.nowMs)
                                      : decoder.feed(step.bytes, step.nowMs, step.waitedMs));
    }
    EXPECT_EQ(keys, c.keys) << c.name;
  }
}

// 40 ms are left after the byte at 100, so 30 remain at 110. The byte at 120 restarts the count,
// which gives 30 again at 130. Long after the deadline the answer is 0 rather than a negative
// number, because -1 means that nothing is pending.
TEST(KeyDecoder, MsUntilDecisionCountsDownFromTheLastByte) {
  KeyDecoder decoder;
  EXPECT_EQ(decoder.msUntilDecision(0), -1);
  decoder.feed("\x1b[", 100);
  EXPECT_EQ(decoder.msUntilDecision(110), 30);
  decoder.feed("1", 120);
  EXPECT_EQ(decoder.msUntilDecision(130), 30);
  EXPECT_EQ(decoder.msUntilDecision(500), 0);
  // Exactly 40 ms after the last byte: the unfinished sequence is dropped without giving a key,
  // and the decoder is idle again.
  EXPECT_TRUE(decoder.tick(160).empty());
  EXPECT_EQ(decoder.msUntilDecision(160), -1);
}

TEST(KeyDecoder, LongSequenceIsConsumedWithoutGrowing) {
  KeyDecoder decoder;
  std::string body(100000, '1');
  EXPECT_TRUE(decoder.feed("\x1b[", 0).empty());
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(decoder.feed(body, i).empty());
  EXPECT_EQ(asText(decoder.feed("~z", 12)), Keys{"z"});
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
      const std::vector<Input> inputs = random() % 4 == 0 ? decoder.tick(nowMs) : decoder.feed(bytes, nowMs);
      for (const auto& input : inputs) {
        const std::string& key = input.key;
        const bool valid = input.mouse ? key.empty()
                                       : (key.size() == 1 && key[0] != '\0') || extended.count(key) == 1 ||
                                             (key.empty() && !input.utf8.empty());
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
