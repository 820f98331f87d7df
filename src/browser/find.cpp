#include "browser/find.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "browser/cursor.h"
#include "browser/page_view.h"
#include "catalogue/commands.h"
#include "console/case_fold.h"
#include "console/cp437.h"
#include "console/text.h"

namespace mb {

namespace {

constexpr std::uint8_t kBlueBar = kBlueBarColours.attribute();
constexpr std::uint8_t kPromptColours = kPageFieldColours.attribute();
constexpr std::uint8_t kTextColours = Colours{colour::kWhite, colour::kBlue}.attribute();
constexpr std::uint8_t kNoteColours = kHintColours.attribute();

// A DOS name with its capitals made small: ASCII, and the accented
// capitals of code page 437 that have their small letter in it too.
std::string folded(std::string_view text) {
  static constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 8> kAccented = {{
      {0x80, 0x87},  // Ç ç
      {0x9A, 0x81},  // Ü ü
      {0x90, 0x82},  // É é
      {0x8E, 0x84},  // Ä ä
      {0x8F, 0x86},  // Å å
      {0x92, 0x91},  // Æ æ
      {0x99, 0x94},  // Ö ö
      {0xA5, 0xA4},  // Ñ ñ
  }};
  // Byte for byte, as a million names past the last page are folded too.
  static constexpr std::array<char, 256> kSmall = [] {
    std::array<char, 256> table{};
    for (int b = 0; b < 256; ++b) table[static_cast<std::size_t>(b)] = lowerAscii(static_cast<char>(b));
    for (const auto& [capital, small] : kAccented) table[capital] = static_cast<char>(small);
    return table;
  }();
  std::string out(text);
  for (char& c : out) c = kSmall[static_cast<std::uint8_t>(c)];
  return out;
}

// The text sought, folded both ways: the DOS name matches on code page 437
// (a character with no glyph there is a placeholder no DOS name holds), the
// real name on the UTF-8 the player typed.
struct Sought {
  std::string dosText;
  std::string realText;
  explicit Sought(std::string_view typed)
      : dosText(folded(utf8ToCp437(typed))), realText(caseFoldedUtf8(typed)) {}
};

// A map that the page keys reach: where it stands, and its names folded to
// small letters, the DOS name and the real one (empty when DOS shows it
// under its own name).
struct FindEntry {
  int page = 0;
  int slot = 0;  // 0-104, row by row
  std::string dosName;
  std::string realName;
  bool holds(const Sought& sought) const {
    return dosName.find(sought.dosText) != std::string::npos ||
           (!realName.empty() && realName.find(sought.realText) != std::string::npos);
  }
};

std::vector<FindEntry> entriesOf(BrowserContext& context) {
  std::vector<FindEntry> entries;
  forEachMapShown(context.state, [&](MapPlace place, std::string_view dosName) {
    FindEntry entry{place.page, place.slot, folded(withoutTrailingBlanks(dosName)), ""};
    if (const std::optional<std::string> real = realNameOf(context.dos, dosName)) {
      entry.realName = caseFoldedUtf8(*real);
    }
    entries.push_back(std::move(entry));
    return false;
  });
  return entries;
}

int placeOf(int page, int slot) { return (page - 1) * kSlotsOnAPage + slot; }

// The first entry at or after place, wrapping round, whose names hold text.
std::optional<FindEntry> firstMatch(const std::vector<FindEntry>& entries, int place, const Sought& sought) {
  const FindEntry* wrapped = nullptr;
  for (const FindEntry& entry : entries) {
    if (!entry.holds(sought)) continue;
    if (placeOf(entry.page, entry.slot) >= place) return entry;
    if (wrapped == nullptr) wrapped = &entry;
  }
  if (wrapped != nullptr) return *wrapped;
  return std::nullopt;
}

// A sketch of what some lines hold: each byte, and each pair and three of
// bytes hashed to one of the other bits. Lacking one of a text's bits, the
// lines cannot hold it.
template <std::size_t Bits>
class Sketch {
 public:
  // The bits of text, the threes first: they rule out most at the first.
  static std::vector<std::size_t> bitsOf(std::string_view text) {
    std::vector<std::size_t> bits;
    for (std::size_t i = 0; i + 2 < text.size(); ++i) bits.push_back(threeBit(text.substr(i, 3)));
    for (std::size_t i = 0; i + 1 < text.size(); ++i) bits.push_back(pairBit(text.substr(i, 2)));
    for (char c : text) bits.push_back(static_cast<std::uint8_t>(c));
    return bits;
  }
  void add(std::string_view line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      set(static_cast<std::uint8_t>(line[i]));
      if (i + 1 < line.size()) set(pairBit(line.substr(i, 2)));
      if (i + 2 < line.size()) set(threeBit(line.substr(i, 3)));
    }
  }
  bool mayHold(const std::vector<std::size_t>& bits) const {
    return std::all_of(bits.begin(), bits.end(),
                       [&](std::size_t bit) { return (words_[bit / 64] >> (bit % 64) & 1) != 0; });
  }

 private:
  void set(std::size_t bit) { words_[bit / 64] |= std::uint64_t{1} << (bit % 64); }
  static std::uint32_t byteAt(std::string_view text, std::size_t i) {
    return static_cast<std::uint8_t>(text[i]);
  }
  // 256 bits for the bytes themselves, the rest for pairs and threes.
  static std::size_t hashed(std::uint32_t value) { return 256 + (value * 2654435761u >> 16) % (Bits - 256); }
  static std::size_t pairBit(std::string_view two) { return hashed(byteAt(two, 0) << 8 | byteAt(two, 1)); }
  static std::size_t threeBit(std::string_view three) {
    return hashed(0x1000000u | byteAt(three, 0) << 16 | byteAt(three, 1) << 8 | byteAt(three, 2));
  }

  std::array<std::uint64_t, Bits / 64> words_{};
};

// Folded names, one line each, searched for the first line from a given
// one that holds a text. Lines go in blocks of kBlockLines, and blocks in
// runs of kRunBlocks, each with a sketch; a block or run whose sketch lacks
// one of the text's bits is skipped unread, so a search of a million names
// reads a few bits a run and only the blocks that may hold the text.
class FoldedLines {
 public:
  void reserve(std::size_t lines, std::size_t bytes) {
    starts_.reserve(lines + 1);
    text_.reserve(bytes);
  }
  void add(std::string_view line) {
    if (starts_.size() % kBlockLines == 0) blocks_.emplace_back();
    if (starts_.size() % (kBlockLines * kRunBlocks) == 0) runs_.emplace_back();
    starts_.push_back(text_.size());
    text_ += line;
    text_ += '\n';
    blocks_.back().add(line);
    runs_.back().add(line);
  }
  void finish() { starts_.push_back(text_.size()); }
  std::size_t lines() const { return starts_.size() - 1; }

  // The first line from `from` on that holds text (not empty; it holds no
  // line break, so a hit never spans two lines), or lines().
  std::size_t firstFrom(const std::string& text, std::size_t from) const {
    const std::vector<std::size_t> blockBits = BlockSketch::bitsOf(text);
    const std::vector<std::size_t> runBits = RunSketch::bitsOf(text);
    std::size_t block = from / kBlockLines;
    while (block < blocks_.size()) {
      if (block % kRunBlocks == 0 && !runs_[block / kRunBlocks].mayHold(runBits)) {
        block += kRunBlocks;
        continue;
      }
      if (blocks_[block].mayHold(blockBits)) {
        if (const std::optional<std::size_t> line = lineHolding(text, block, from)) return *line;
      }
      ++block;
    }
    return lines();
  }

 private:
  static constexpr std::size_t kBlockLines = 32;
  static constexpr std::size_t kRunBlocks = 32;
  using BlockSketch = Sketch<2048>;
  using RunSketch = Sketch<8192>;

  // The first line of the block, from `from` on, that holds text.
  std::optional<std::size_t> lineHolding(const std::string& text, std::size_t block, std::size_t from) const {
    const std::size_t first = std::max(from, block * kBlockLines);
    const std::size_t last = std::min(lines(), (block + 1) * kBlockLines);
    const std::string_view lines =
        std::string_view(text_).substr(starts_[first], starts_[last] - starts_[first]);
    const std::size_t at = lines.find(text);
    if (at == std::string_view::npos) return std::nullopt;
    const auto line =
        std::upper_bound(starts_.begin() + static_cast<std::ptrdiff_t>(first),
                         starts_.begin() + static_cast<std::ptrdiff_t>(last), starts_[first] + at);
    return static_cast<std::size_t>(line - starts_.begin()) - 1;
  }

  std::string text_;
  std::vector<std::size_t> starts_;
  std::vector<BlockSketch> blocks_;
  std::vector<RunSketch> runs_;
};

// The maps past the last page, which no key reaches: found only to say so.
// Their names are folded the first time the pages hold no match. As the
// text grows, a match can only come later, so each search starts at the
// match (or the end) found for the text it grew from.
class NamesBeyond {
 public:
  explicit NamesBeyond(BrowserContext& context) : context_(context) {}

  // The name to show for the first map past the last page that holds the
  // text, or nullopt.
  std::optional<std::string> firstMatch(std::string_view typed) {
    const std::string& slots = context_.state.namesBeyondLastPage;
    if (slots.empty()) return std::nullopt;
    if (!made_) make();
    while (!grownFrom_.empty() && !typed.starts_with(grownFrom_.back().first)) grownFrom_.pop_back();
    if (grownFrom_.empty() || grownFrom_.back().first != typed) {
      const std::size_t from = grownFrom_.empty() ? 0 : grownFrom_.back().second;
      const Sought sought(typed);
      grownFrom_.emplace_back(std::string(typed), std::min(dosNames_.firstFrom(sought.dosText, from),
                                                           realNames_.firstFrom(sought.realText, from)));
    }
    const std::size_t found = grownFrom_.back().second;
    if (found >= slotsBeyond()) return std::nullopt;
    const std::string dosName = slots.substr(found * kSlotWidth, kSlotNameLength);
    const std::optional<std::string> real = realNameOf(context_.dos, dosName);
    return real ? utf8ToCp437(*real) : std::string(withoutTrailingBlanks(dosName));
  }

 private:
  void make() {
    made_ = true;
    const std::string& slots = context_.state.namesBeyondLastPage;
    const std::size_t count = slotsBeyond();
    dosNames_.reserve(count, count * 13);
    realNames_.reserve(count, count);
    for (std::size_t at = 0; at < slots.size(); at += kSlotWidth) {
      const std::string dosName = slots.substr(at, kSlotNameLength);
      dosNames_.add(folded(withoutTrailingBlanks(dosName)));
      // Only an alias (a "~" and its number) stands for a name of another
      // form; the rest are their real names upper-cased, and a lookup of
      // each of a million costs more than the search.
      std::optional<std::string> real;
      if (dosName.find('~') != std::string::npos) real = realNameOf(context_.dos, dosName);
      realNames_.add(real ? caseFoldedUtf8(*real) : "");
    }
    dosNames_.finish();
    realNames_.finish();
  }

  std::size_t slotsBeyond() const { return context_.state.namesBeyondLastPage.size() / kSlotWidth; }

  BrowserContext& context_;
  bool made_ = false;
  FoldedLines dosNames_;
  FoldedLines realNames_;
  std::vector<std::pair<std::string, std::size_t>> grownFrom_;
};

// UTF-8 text, one character at a time: the characters a field holds are
// its code points (a byte that is no UTF-8 counts as one).
std::size_t characterLength(std::string_view text) {
  Utf8Step step = decodeUtf8(text);
  return step.length == 0 ? text.size() : step.length;
}
std::size_t charactersIn(std::string_view text) {
  std::size_t count = 0;
  for (; !text.empty(); ++count) text.remove_prefix(characterLength(text));
  return count;
}
// The first `count` characters of text.
std::string_view firstCharacters(std::string_view text, std::size_t count) {
  std::size_t bytes = 0;
  for (; count > 0 && bytes < text.size(); --count) bytes += characterLength(text.substr(bytes));
  return text.substr(0, bytes);
}

void poke(Screen& screen, int column, std::string_view text, std::uint8_t colours) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int offset = cellOffset(kFindRow, column + static_cast<int>(i));
    screen.pokeByte(offset, static_cast<std::uint8_t>(text[i]));
    screen.pokeByte(offset + 1, colours);
  }
}

// What came of a find that moved no bar: nothing has the text, or only a
// map past the last page (its name shown as the page would show it).
struct Outcome {
  bool noMatch = false;
  std::optional<std::string> beyond;
};

// text is in code page 437, each character with no glyph a placeholder.
void drawField(Screen& screen, std::string_view text, const Outcome& outcome) {
  poke(screen, 1, std::string(kScreenColumns, ' '), kBlueBar);
  poke(screen, 1, kFindPrompt, kPromptColours);
  poke(screen, kFindTextColumn, text, kTextColours);
  const int underscore = kFindTextColumn + static_cast<int>(text.size());
  poke(screen, underscore, "_", kTextColours);
  if (outcome.beyond) {
    // Ends at the last column; a long text leaves the name less room.
    std::string note = std::string(kBeyondNote) + *outcome.beyond;
    const int from = std::max(underscore + 2, kScreenColumns + 1 - static_cast<int>(note.size()));
    note.resize(static_cast<std::size_t>(std::max(0, kScreenColumns + 1 - from)));
    poke(screen, from, note, kNoteColours);
  } else if (outcome.noMatch) {
    poke(screen, kFindNoteColumn, kNoMatchNote, kNoteColours);
  }
}

using SavedRow = std::array<std::uint8_t, kRowBytes>;

SavedRow saveRow(const Screen& screen) {
  SavedRow row{};
  for (int i = 0; i < kRowBytes; ++i)
    row[static_cast<std::size_t>(i)] = screen.peekByte(cellOffset(kFindRow, 1) + i);
  return row;
}

void restoreRow(Screen& screen, const SavedRow& row) {
  for (int i = 0; i < kRowBytes; ++i)
    screen.pokeByte(cellOffset(kFindRow, 1) + i, row[static_cast<std::size_t>(i)]);
}

class FindField {
 public:
  FindField(BrowserContext& context)
      : context_(context),
        state_(context.state),
        startPage_(state_.currentPage),
        startColumn_(state_.cursorColumn),
        startRow_(state_.cursorRow),
        row24_(saveRow(context.screen)),
        entries_(entriesOf(context)),
        beyond_(context) {}

  Next run(std::string_view pasted) {
    addPaste(pasted);
    context_.screen.host().escapeDoes("close the find field");
    for (;;) {
      const Input input = context_.screen.waitInput();
      if (input.paste) {
        addPaste(typedText(input));
        continue;
      }
      if (input.mouse) continue;  // the mouse does nothing here
      const std::string& key = input.key;
      if (key == "\x1b") return goBack();
      if (key == "\r") {
        if (const std::optional<Next> next = keep()) return *next;
        continue;
      }
      if (key == "\b") {
        if (!text_.empty()) {
          text_.resize(firstCharacters(text_, charactersIn(text_) - 1).size());
          findFrom(start());
        }
        continue;
      }
      // A character key, or a character with no key (no glyph on the PC).
      const bool character =
          key.empty() ? !input.utf8.empty()
                      : key.size() == 1 && static_cast<std::uint8_t>(key[0]) >= 32 && key[0] != 127;
      if (character) add(typedText(input));
    }
  }

 private:
  int start() const { return placeOf(startPage_, startRow_ * kSlotsPerRow + startColumn_); }

  // A name copied from the page comes with the blanks of its slot.
  void addPaste(std::string_view pasted) {
    while (!pasted.empty() && pasted.front() == ' ') pasted.remove_prefix(1);
    add(withoutTrailingBlanks(pasted));
  }

  void add(std::string_view typed) {
    const std::size_t room = kFindTextLength - charactersIn(text_);
    text_ += firstCharacters(typed, room);
    findFrom(start());
  }

  // Moves the bar to the first match from place on (back to where it was
  // for an empty text); the field says so when nothing matches.
  void findFrom(int place) {
    outcome_ = {};
    if (text_.empty()) {
      moveTo(startPage_, startRow_ * kSlotsPerRow + startColumn_);
    } else if (const std::optional<FindEntry> match = firstMatch(entries_, place, Sought(text_))) {
      moveTo(match->page, match->slot);
    } else {
      outcome_ = Outcome{true, beyond_.firstMatch(text_)};
    }
    drawField(context_.screen, utf8ToCp437(text_), outcome_);
  }

  // The field stays open over another page: that page is drawn at once,
  // and its row 24 is the one to give back.
  void moveTo(int page, int slot) {
    if (moveBar(context_, barPlaceOf(page, slot)) == Next::redrawPage) {
      static_cast<void>(redrawPage(context_));
      row24_ = saveRow(context_.screen);
    }
  }

  // The bottom rows as the page shows them for where the bar is now.
  Next close() { return closeAt(barHere(state_)); }
  Next closeAt(BarPlace place) {
    restoreRow(context_.screen, row24_);
    return moveBar(context_, place);
  }

  // An empty field finds the last text again; where nothing on the pages
  // has it, the field stays open with that text and what came of it, as if
  // it had just been typed (Enter then keeps it, Esc goes back).
  std::optional<Next> keep() {
    if (text_.empty()) {
      if (!state_.lastFind.empty()) {
        const int bar = placeOf(state_.currentPage, state_.cursorRow * kSlotsPerRow + state_.cursorColumn);
        if (const std::optional<FindEntry> match = firstMatch(entries_, bar + 1, Sought(state_.lastFind))) {
          moveTo(match->page, match->slot);
        } else {
          text_ = state_.lastFind;
          findFrom(start());
          return std::nullopt;
        }
      }
    } else {
      state_.lastFind = text_;
    }
    return close();
  }

  Next goBack() { return closeAt(BarPlace{startPage_, startColumn_, startRow_}); }

  BrowserContext& context_;
  BrowserState& state_;
  const int startPage_;
  const int startColumn_;
  const int startRow_;
  SavedRow row24_;
  const std::vector<FindEntry> entries_;
  NamesBeyond beyond_;
  std::string text_;  // UTF-8, as typed
  Outcome outcome_;
};

}  // namespace

Next findMap(BrowserContext& context, std::string_view pasted) { return FindField(context).run(pasted); }

std::optional<MapPlace> firstMapNamed(BrowserContext& context, std::string_view name) {
  const Sought sought(name);
  for (const FindEntry& entry : entriesOf(context)) {
    if (entry.dosName == sought.dosText || (!entry.realName.empty() && entry.realName == sought.realText)) {
      return MapPlace{entry.page, entry.slot};
    }
  }
  return std::nullopt;
}

std::string typedText(const Input& input) {
  if (!input.utf8.empty()) return input.utf8;
  const std::string& bytes = input.paste ? *input.paste : input.key;
  std::string text;
  for (char c : bytes) text += cp437ToUtf8(static_cast<std::uint8_t>(c));
  return text;
}

}  // namespace mb
