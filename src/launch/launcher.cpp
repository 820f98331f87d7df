#include "launch/launcher.h"

#include "catalogue/commands.h"

namespace mb {

namespace {
std::string_view withoutTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}
}  // namespace

std::vector<std::string> launcherLines(std::string_view selectedSlot) {
  const std::string name(withoutTrailingBlanks(selectedSlot));
  return {
      "@ECHO OFF",
      "REN LEV1.map LEV1.vok",
      "REN " + name + " LEV1.map",
      "PS /1",
      "REN LEV1.map " + name,
      "REN LEV1.vok LEV1.map",
  };
}

Next launchMap(BrowserContext& context) {
  context.screen.clear();
  // The game's own first level needs no swapping.
  if (context.state.selectedSlot == "LEVEL1.MAP  ") {
    runCommand(context.dos, "PS");
    return Next::redrawPage;
  }
  writeLines(context.dos, "psrunmap.bat", launcherLines(context.state.selectedSlot));
  runCommand(context.dos, "PSRUNMAP.bat");
  return Next::redrawPage;
}

}  // namespace mb
