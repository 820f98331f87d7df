#include "browser/key_loop.h"

#include <cstdint>
#include <optional>
#include <string>

#include "browser/cursor.h"
#include "browser/find.h"
#include "browser/page_view.h"
#include "console/key_decoder.h"
#include "console/text.h"

namespace mb {

namespace {

// A left-button press on a slot of a page.
struct SlotPress {
  int page = 0;
  int column = 0;  // 0-4
  int row = 0;     // 0-20
  std::int64_t atMs = 0;

  bool onSameSlot(const SlotPress& other) const {
    return page == other.page && column == other.column && row == other.row;
  }
};

// The slot under a screen cell: rows 2-22, 16 columns each.
std::optional<SlotPress> slotPressAt(const MouseEvent& event, int page) {
  if (event.row < 2 || event.row > 22 || event.column < 1 || event.column > kScreenColumns)
    return std::nullopt;
  return SlotPress{page, (event.column - 1) / kSlotWidth, event.row - 2, event.atMs};
}

bool onHelpHint(const MouseEvent& event) {
  return event.row == kHelpHintRow && event.column >= kHelpHintFirstColumn &&
         event.column <= kHelpHintLastColumn;
}

}  // namespace

Next keyLoop(BrowserContext& context) {
  BrowserState& state = context.state;
  // The press before this one, while nothing else came between them.
  // Held as a plain value with a flag: GCC 12 warns falsely that an
  // optional's fields may be read unset here in optimised builds.
  SlotPress lastPress;
  bool pressedBefore = false;
  for (;;) {
    const Input input = context.screen.waitInput();

    // A paste is never keys: pasting a name finds it.
    if (input.paste) return findMap(context, *input.paste);
    if (input.mouse) {
      // The mouse does what the keys do: the wheel pages as Page Up and
      // Page Down, a press on a slot brings the bar there as the arrows
      // would, a second one plays it as P does.
      const MouseEvent& event = *input.mouse;
      if (event.kind == MouseEvent::Kind::wheelUp) {
        --state.currentPage;
        return Next::redrawPage;
      }
      if (event.kind == MouseEvent::Kind::wheelDown) {
        ++state.currentPage;
        return Next::redrawPage;
      }
      if (event.kind != MouseEvent::Kind::press) continue;  // releases, motion
      const std::optional<SlotPress> press =
          event.button == 0 ? slotPressAt(event, state.currentPage) : std::nullopt;
      if (!press) {
        pressedBefore = false;
        if (event.button == 0 && onHelpHint(event)) return Next::showHelp;
        continue;
      }
      if (pressedBefore && lastPress.onSameSlot(*press) && press->atMs - lastPress.atMs <= kDoublePressMs &&
          state.highlight == kBarOnName) {
        return Next::launchMap;
      }
      lastPress = *press;
      pressedBefore = true;
      state.cursorColumn = press->column;
      state.cursorRow = press->row;
    } else {
      const std::string& key = input.key;
      pressedBefore = false;

      // Page keys do not range-check: redrawPage wraps the page round.
      if (isExtendedKey(key, scan::kPgUp)) {
        --state.currentPage;
        return Next::redrawPage;
      }
      if (isExtendedKey(key, scan::kPgDn)) {
        ++state.currentPage;
        return Next::redrawPage;
      }
      if (isExtendedKey(key, scan::kHome)) {
        state.currentPage = 1;
        return Next::redrawPage;
      }
      if (isExtendedKey(key, scan::kEnd)) {
        state.currentPage = state.pageCount;
        return Next::redrawPage;
      }
      if (isExtendedKey(key, scan::kF1)) return Next::showHelp;
      if (key == "/") return findMap(context, "");
      // Arrows only move the cursor fields; updateCursor wraps them.
      if (isExtendedKey(key, scan::kDown)) ++state.cursorRow;
      if (isExtendedKey(key, scan::kUp)) --state.cursorRow;
      if (isExtendedKey(key, scan::kLeft)) --state.cursorColumn;
      if (isExtendedKey(key, scan::kRight)) ++state.cursorColumn;
      if (key == "\x1b") return Next::quitBrowser;
      // The highlight of the bar showing now: P plays only a slot with a name.
      if (lowerAscii(key) == "p" && state.highlight == kBarOnName) return Next::launchMap;
    }

    if (updateCursor(context)) return Next::redrawPage;
  }
}

}  // namespace mb
