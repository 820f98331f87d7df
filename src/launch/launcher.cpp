#include "launch/launcher.h"

#include <optional>

#include "catalogue/commands.h"
#include "console/text.h"

namespace mb {

namespace {

constexpr std::string_view kReturnPrompt = "Press any key to return to the map list";

// What a launch printed when nothing was played is the only word the player
// gets on why, so it stays until a key; one typed before the prompt showed
// was not an answer to it.
Next returnOnKey(Screen& screen) {
  if (screen.cursorColumn() != 1) screen.newline();
  screen.type(kReturnPrompt);
  screen.present();
  screen.host().discardTypeAhead();
  screen.waitKeyOrPress();
  return Next::redrawPage;
}

// A game that ran has had the screen to itself, so what it left is its
// own; what the browser says after it is not.
Next afterLaunch(Screen& screen, const CommandOutcome& outcome) {
  if (outcome.mustBeRead || (outcome.printed && !outcome.programStarted)) return returnOnKey(screen);
  return Next::redrawPage;
}

// The game has ended: the map it was started on is the one L goes back to.
Next afterGame(BrowserContext& context, std::string_view played, const CommandOutcome& outcome) {
  if (outcome.programStarted) context.state.mapToRemember = played;
  return afterLaunch(context.screen, outcome);
}

}  // namespace

std::vector<std::string> launcherLines(std::string_view dosName) {
  const std::string name(dosName);
  // One line of the batch file a line.
  // clang-format off
  return {
      "@ECHO OFF",
      "REN LEV1.map LEV1.vok",
      "REN " + name + " LEV1.map",
      "PS /1",
      "REN LEV1.map " + name,
      "REN LEV1.vok LEV1.map",
  };
  // clang-format on
}

Next launchMap(BrowserContext& context) {
  Screen& screen = context.screen;
  screen.clear();
  // The game's own first level needs no swapping.
  if (context.state.selectedSlot == "LEVEL1.MAP  ") {
    return afterGame(context, "LEVEL1.MAP", runCommand(context.dos, "PS"));
  }
  const std::string name(withoutTrailingBlanks(context.state.selectedSlot));
  // Nor does the file that is LEV1.map already: swapping it with itself
  // would move it away and leave the game no first level.
  if (name == "LEV1.MAP") return afterGame(context, name, runCommand(context.dos, "PS /1"));
  // What the page showed may be old: another program may have changed the
  // directory within a tick of its times, or where they never change.
  lookAtDirectoryAgain(context.dos, {name, "LEV1.map", "LEV1.vok"});
  // A link to the first level is that level: played as it is, the link
  // never moved or changed.
  if (linksToTheFirstLevel(context.dos, name))
    return afterGame(context, name, runCommand(context.dos, "PS /1"));
  // With LEV1.vok taken the batch's first REN fails, its second too, and the
  // game would start on whatever LEV1.map is: refuse before touching a name.
  if (const std::optional<std::string> holder = holderOf(context.dos, "LEV1.vok")) {
    screen.type("Cannot play " + name + ": \"LEV1.vok\" is in the way of the map swap.");
    screen.newline();
    screen.type("A map swap may have been left unfinished: see what " + *holder + " holds.");
    screen.newline();
    return returnOnKey(screen);
  }
  const std::optional<FileIdentity> chosen = fileIdentityOf(context.dos, name);
  if (!chosen) {
    screen.type("Cannot play " + name + ": it is not in the directory any more (renamed or deleted).");
    screen.newline();
    return returnOnKey(screen);
  }
  writeLines(context.dos, "psrunmap.bat", launcherLines(name));
  return afterGame(context, name, runLaunchBatch(context.dos, "PSRUNMAP.bat", MapSwap{name, *chosen}));
}

}  // namespace mb
