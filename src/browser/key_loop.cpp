#include "browser/key_loop.h"

#include <cstdint>
#include <optional>
#include <string>

#include "browser/back_to_map.h"
#include "browser/cursor.h"
#include "browser/find.h"
#include "browser/layout.h"
#include "browser/page_keys.h"
#include "browser/page_view.h"
#include "catalogue/last_map.h"
#include "console/key_decoder.h"
#include "console/screen.h"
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

// The slot under a screen cell.
std::optional<SlotPress> slotPressAt(const MouseEvent& event, int page) {
  if (event.row < kFirstSlotRow || event.row > kLastSlotRow || event.column < 1 ||
      event.column > kScreenColumns)
    return std::nullopt;
  return SlotPress{page, (event.column - 1) / kSlotWidth, event.row - kFirstSlotRow, event.atMs};
}

// On the page a click series is presses on one slot; elsewhere on one cell.
bool onSameSlot(const MouseEvent& earlier, const MouseEvent& later) {
  const std::optional<SlotPress> first = slotPressAt(earlier, 0);
  const std::optional<SlotPress> second = slotPressAt(later, 0);
  if (first && second) return first->onSameSlot(*second);
  return onSameCell(earlier, later);
}

bool onHelpHint(const MouseEvent& event) {
  return event.row == kHelpHintRow && event.column >= kHelpHintFirstColumn &&
         event.column <= kHelpHintLastColumn;
}

// What one input comes to: leaving the loop for a screen, or staying, with
// the bar brought to the cursor fields first or not.
struct Step {
  std::optional<Next> leave{};
  bool moveBar = false;
};
constexpr Step kWait{};
constexpr Step kMoveBar{.moveBar = true};
constexpr Step leaveFor(Next next) { return Step{.leave = next}; }

// The first key of the table that matches, in the table's order; any
// other key only brings the bar back where it is.
Step onKey(BrowserContext& context, const std::string& key) {
  for (const PageKey& bound : pageKeys()) {
    if (!bound.matches(key)) continue;
    const Next next = bound.act(context);
    return next == Next::keyLoop ? kWait : leaveFor(next);
  }
  return kMoveBar;
}

// The press before this one, while nothing else came between them.
// Held as a plain value with a flag: GCC 12 warns falsely that an
// optional's fields may be read unset here in optimised builds.
struct LastPress {
  SlotPress press{};
  bool held = false;
};

// The mouse does what the keys do: the wheel pages as Page Up and Page
// Down, a press on a slot brings the bar there as the arrows would, a
// second one plays it as P does.
Step onMouse(BrowserContext& context, const MouseEvent& event, LastPress& last) {
  BrowserState& state = context.state;
  if (event.kind == MouseEvent::Kind::wheelUp) {
    --state.currentPage;
    return leaveFor(Next::redrawPage);
  }
  if (event.kind == MouseEvent::Kind::wheelDown) {
    ++state.currentPage;
    return leaveFor(Next::redrawPage);
  }
  if (event.kind != MouseEvent::Kind::press) return kWait;  // releases, motion
  const std::optional<SlotPress> press =
      event.button == 0 ? slotPressAt(event, state.currentPage) : std::nullopt;
  if (!press) {
    last.held = false;
    if (event.button == 0 && onHelpHint(event)) return leaveFor(Next::showHelp);
    return kWait;
  }
  if (last.held && last.press.onSameSlot(*press) && press->atMs - last.press.atMs <= kDoublePressMs &&
      state.highlight == kBarOnName) {
    return leaveFor(Next::launchMap);
  }
  last = LastPress{.press = *press, .held = true};
  state.cursorColumn = press->column;
  state.cursorRow = press->row;
  return kMoveBar;
}

}  // namespace

Next keyLoop(BrowserContext& context) {
  LastPress lastPress;
  // A press of a click series begun on an earlier screen (the help screen
  // or a prompt that the series' first press closed) does nothing here.
  const std::uint64_t shown = context.screen.pressMark();
  for (;;) {
    // Each pass, as a screen the page kept (the find field) may have said
    // otherwise meanwhile.
    context.screen.host().escapeDoes("quit");
    // A note a key or the start left, until the next key.
    showPendingNote(context);
    if (!context.state.mapToRemember.empty()) {
      context.screen.present();
      rememberLastMapLeft(context.dos, context.state.mapToRemember);
    }
    const Input input = context.screen.waitInput(onSameSlot);
    // A paste is never keys: pasting a name finds it.
    if (input.paste) return findMap(context, typedText(input));
    if (!input.mouse && !input.isKey()) continue;  // a character with no key: text for the find field only
    if (input.mouse && input.mouse->isButtonPress() && !Screen::beganAfter(*input.mouse, shown)) continue;
    Step step;
    if (input.mouse) {
      step = onMouse(context, *input.mouse, lastPress);
    } else {
      lastPress.held = false;
      step = onKey(context, input.key);
    }
    if (step.leave) return *step.leave;
    if (!step.moveBar) continue;
    if (const Next next = moveBar(context, barHere(context.state)); next != Next::keyLoop) return next;
  }
}

}  // namespace mb
