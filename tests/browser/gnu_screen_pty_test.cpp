// The program inside GNU screen, inside a terminal like xterm: the page,
// help and the find field look as they do in that terminal without screen
// between: the same characters, a background wherever it has one (screen
// erases to its own default colours), and the title bar apart from the
// highlight bar.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>

#include "browser_support.h"
#include "support/pty_session.h"

namespace mb::test {
namespace {

bool haveScreen() {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
    if (access((std::string(dir) + "screen").c_str(), X_OK) == 0) return true;
  }
  return false;
}

PtyOptions optionsFor(const TempDir& dir, const char* outerTerm) {
  PtyOptions options;
  options.workingDirectory = dir.path();
  options.term = outerTerm;
  options.unsetEnvironment = {"COLORTERM", "NO_COLOR", "STY", "TMUX"};
  options.setEnvironment = {{"SCREENRC", dir.file("screenrc")}, {"PATH", "/usr/bin:/bin"}};
  return options;
}

// Each screen a player meets here, reached the same way in both runs.
struct Step {
  const char* name;
  const char* keys;
  const char* shows;  // text that says the screen is there
};
const Step kSteps[] = {
    {"the page", "", "Maps found: 130 "},
    {"the find field", "/m012", "Find: m012_"},
    {"the page after the find", "\r", "Press [F1] for Help"},
    {"help", "\x1bOP", "Press any key"},
};

std::string differenceBetween(const PtySession& plain, const PtySession& inScreen) {
  for (int row = 1; row <= 25; ++row) {
    if (plain.rowText(row) != inScreen.rowText(row)) {
      return "row " + std::to_string(row) + ": \"" + inScreen.rowText(row) + "\" for \"" +
             plain.rowText(row) + "\"";
    }
    for (int column = 1; column <= 80; ++column) {
      const TermCell want = plain.cell(row, column);
      const TermCell got = inScreen.cell(row, column);
      const bool wantBackground = want.background.kind != TermColour::Kind::defaultColour;
      const bool gotBackground = got.background.kind != TermColour::Kind::defaultColour || got.reverse;
      if (wantBackground != gotBackground) {
        return "row " + std::to_string(row) + " column " + std::to_string(column) + ": background " +
               describe(got.background) + " for " + describe(want.background);
      }
    }
  }
  return "";
}

TEST(GnuScreen, LooksAsInTheTerminalAroundIt) {
  if (!haveScreen()) GTEST_SKIP() << "GNU screen is not installed (apt-get install screen)";
  // screen names itself after the terminal it runs in, where it knows it.
  const std::pair<const char*, const char*> runs[] = {{"screen", "xterm"},
                                                      {"screen.xterm-256color", "xterm-256color"}};
  for (const auto& [term, outerTerm] : runs) {
    // Two directories alike, as one browser holds its directory.
    TempDir plainDir;
    TempDir screenDir;
    createMaps(plainDir, 130);
    createMaps(screenDir, 130);
    // No login record (screen cannot write utmp here and says so on the
    // bottom row), no start-up message.
    std::ofstream(screenDir.file("screenrc")) << "deflogin off\nstartup_message off\nmsgwait 0\n";
    PtySession plain({MB_BROWSER_PROGRAM}, optionsFor(plainDir, outerTerm));
    PtySession inScreen({"screen", "-q", "-T", term, MB_BROWSER_PROGRAM}, optionsFor(screenDir, outerTerm));
    for (const Step& step : kSteps) {
      plain.send(step.keys);
      inScreen.send(step.keys);
      ASSERT_TRUE(plain.waitForText(step.shows)) << step.name << "\n" << plain.dump();
      ASSERT_TRUE(inScreen.waitForText(step.shows)) << term << ", " << step.name << "\n" << inScreen.dump();
      // Both settle on what they show (the bar and the size come last).
      ASSERT_TRUE(inScreen.waitFor(
          [&] {
            plain.pump();
            return differenceBetween(plain, inScreen).empty();
          },
          5s))
          << term << ", " << step.name << ": " << differenceBetween(plain, inScreen) << "\n"
          << inScreen.dump();
    }
    // The title bar (brown) is not the highlight bar's red, as screen made
    // it when it was sent 256-colour brown that the terminal around it
    // could not show. The find left the bar on M0120 (page 2, row 3, the
    // last column of names).
    plain.send(" ");
    inScreen.send(" ");
    const auto barShown = [](const PtySession& s) {
      return s.contains("M0120.MAP") && s.cell(4, 65).background != s.cell(4, 49).background;
    };
    ASSERT_TRUE(plain.waitFor([&] { return barShown(plain); })) << plain.dump();
    ASSERT_TRUE(inScreen.waitFor([&] { return barShown(inScreen); })) << inScreen.dump();
    EXPECT_NE(inScreen.rgbOf(inScreen.cell(1, 1).background), inScreen.rgbOf(inScreen.cell(4, 65).background))
        << term << ": title " << describe(inScreen.cell(1, 1).background) << ", bar "
        << describe(inScreen.cell(4, 65).background);
  }
}

}  // namespace
}  // namespace mb::test
