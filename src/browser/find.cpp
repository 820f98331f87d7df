#include "browser/find.h"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "browser/cursor.h"
#include "browser/page_view.h"
#include "catalogue/commands.h"
#include "console/cp437.h"
#include "console/text.h"

namespace mb {

namespace {

constexpr std::uint8_t kBlueBar = kBlueBarColours.attribute();
constexpr std::uint8_t kPromptColours = kPageFieldColours.attribute();
constexpr std::uint8_t kTextColours = Colours{colour::kWhite, colour::kBlue}.attribute();
constexpr std::uint8_t kNoteColours = kHintColours.attribute();

// Text with its capitals made small: ASCII, and the accented capitals of
// code page 437 that have their small letter in it too.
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
  std::string out = lowerAscii(text);
  for (char& c : out) {
    for (const auto& [capital, small] : kAccented) {
      if (static_cast<std::uint8_t>(c) == capital) c = static_cast<char>(small);
    }
  }
  return out;
}

// A map that the page keys reach: where it stands, and its names folded to
// small letters, the DOS name and the real one (if any) with a line break
// between them, which typed text cannot hold.
struct FindEntry {
  int page = 0;
  int slot = 0;  // 0-104, row by row
  std::string names;
};

std::vector<FindEntry> entriesOf(BrowserContext& context) {
  std::vector<FindEntry> entries;
  const BrowserState& state = context.state;
  for (int page = 1; page <= state.pageCount; ++page) {
    const std::string& text = state.pageText[static_cast<std::size_t>(page)];
    for (int slot = 0; slot < kSlotsOnAPage; ++slot) {
      const std::size_t at = static_cast<std::size_t>(slot) * kSlotWidth;
      if (at >= text.size() || text[at] == ' ') continue;
      // The slot's first 12 characters are what the bar would select.
      const std::string dosName = text.substr(at, kSlotNameLength);
      std::string names = folded(withoutTrailingBlanks(dosName));
      if (const std::optional<std::string> real = realNameOf(context.dos, dosName)) {
        names += '\n';
        names += folded(utf8ToCp437(*real));
      }
      entries.push_back(FindEntry{page, slot, std::move(names)});
    }
  }
  return entries;
}

int placeOf(int page, int slot) { return (page - 1) * kSlotsOnAPage + slot; }

// The first entry at or after place, wrapping round, whose names hold text.
std::optional<FindEntry> firstMatch(const std::vector<FindEntry>& entries, int place, std::string_view text) {
  const std::string foldedText = folded(text);
  const FindEntry* wrapped = nullptr;
  for (const FindEntry& entry : entries) {
    if (entry.names.find(foldedText) == std::string::npos) continue;
    if (placeOf(entry.page, entry.slot) >= place) return entry;
    if (wrapped == nullptr) wrapped = &entry;
  }
  if (wrapped != nullptr) return *wrapped;
  return std::nullopt;
}

void poke(Screen& screen, int column, std::string_view text, std::uint8_t colours) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int offset = cellOffset(kFindRow, column + static_cast<int>(i));
    screen.pokeByte(offset, static_cast<std::uint8_t>(text[i]));
    screen.pokeByte(offset + 1, colours);
  }
}

void drawField(Screen& screen, std::string_view text, bool noMatch) {
  poke(screen, 1, std::string(kScreenColumns, ' '), kBlueBar);
  poke(screen, 1, kFindPrompt, kPromptColours);
  poke(screen, kFindTextColumn, text, kTextColours);
  poke(screen, kFindTextColumn + static_cast<int>(text.size()), "_", kTextColours);
  if (noMatch) poke(screen, kFindNoteColumn, kNoMatchNote, kNoteColours);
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
        entries_(entriesOf(context)) {}

  Next run(std::string_view pasted) {
    addPaste(pasted);
    context_.screen.host().escapeDoes("close the find field");
    for (;;) {
      const Input input = context_.screen.waitInput();
      if (input.paste) {
        addPaste(*input.paste);
        continue;
      }
      if (!input.isKey()) continue;  // the mouse does nothing here
      const std::string& key = input.key;
      if (key == "\x1b") return goBack();
      if (key == "\r") return keep();
      if (key == "\b") {
        if (!text_.empty()) {
          text_.pop_back();
          findFrom(start());
        }
        continue;
      }
      if (key.size() == 1 && static_cast<std::uint8_t>(key[0]) >= 32 && key[0] != 127) add(key);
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
    const std::size_t room = kFindTextLength - text_.size();
    text_ += typed.substr(0, room);
    findFrom(start());
  }

  // Moves the bar to the first match from place on (back to where it was
  // for an empty text); the field says so when nothing matches.
  void findFrom(int place) {
    noMatch_ = false;
    if (text_.empty()) {
      moveTo(startPage_, startRow_ * kSlotsPerRow + startColumn_);
    } else if (const std::optional<FindEntry> match = firstMatch(entries_, place, text_)) {
      moveTo(match->page, match->slot);
    } else {
      noMatch_ = true;
    }
    drawField(context_.screen, text_, noMatch_);
  }

  void moveTo(int page, int slot) {
    state_.cursorColumn = slot % kSlotsPerRow;
    state_.cursorRow = slot / kSlotsPerRow;
    if (page == state_.currentPage) {
      updateCursor(context_);
      return;
    }
    state_.currentPage = page;
    redrawPage(context_);
    row24_ = saveRow(context_.screen);
  }

  // The bottom rows as the page shows them for where the bar is now.
  Next close() {
    restoreRow(context_.screen, row24_);
    updateCursor(context_);
    return Next::keyLoop;
  }

  Next keep() {
    if (text_.empty()) {
      if (!state_.lastFind.empty()) {
        const int bar = placeOf(state_.currentPage, state_.cursorRow * kSlotsPerRow + state_.cursorColumn);
        if (const std::optional<FindEntry> match = firstMatch(entries_, bar + 1, state_.lastFind)) {
          moveTo(match->page, match->slot);
        }
      }
    } else {
      state_.lastFind = text_;
    }
    return close();
  }

  Next goBack() {
    state_.cursorColumn = startColumn_;
    state_.cursorRow = startRow_;
    if (state_.currentPage != startPage_) {
      state_.currentPage = startPage_;
      return Next::redrawPage;
    }
    return close();
  }

  BrowserContext& context_;
  BrowserState& state_;
  const int startPage_;
  const int startColumn_;
  const int startRow_;
  SavedRow row24_;
  const std::vector<FindEntry> entries_;
  std::string text_;
  bool noMatch_ = false;
};

}  // namespace

Next findMap(BrowserContext& context, std::string_view pasted) { return FindField(context).run(pasted); }

}  // namespace mb
