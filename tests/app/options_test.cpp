/*
 * Runs handleArguments on made-up command lines, with string streams in place of standard output
 * and error, and checks the exit status, the text and the choices it hands back. An empty
 * exitStatus means the browser should go on and run; a set one means the program ends with it, 0
 * after --help or --version and 2 after a bad command line. The last test compares usageText()
 * with the table from pageKeys(), so the help text and the keys cannot drift apart. No test
 * depends on another.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "browser/page_keys.h"

namespace mb {
namespace {

// One command line without the program name, which the loop puts in front. At least one argument
// is needed, because the loop reads arguments[0]. The texts are looked for as substrings, so a row
// can give just the telling part of a message.
struct ArgumentCase {
  std::vector<std::string> arguments;
  int status;
  const char* outHolds;  // nullptr: nothing on out
  const char* errHolds;  // nullptr: nothing on err
};

TEST(HandleArguments, AnswersEachCommandLine) {
  const std::vector<ArgumentCase> cases = {
      {.arguments = {"--help"}, .status = 0, .outHolds = "Usage: mapbrowser", .errHolds = nullptr},
      {.arguments = {"--version"},
       .status = 0,
       .outHolds = "mapbrowser " MB_VERSION "\n",
       .errHolds = nullptr},
      {.arguments = {"-h"}, .status = 2, .outHolds = nullptr, .errHolds = "unknown option '-h'"},
      {.arguments = {"--helpme"}, .status = 2, .outHolds = nullptr, .errHolds = "unknown option '--helpme'"},
      {.arguments = {"/no/such/game"},
       .status = 2,
       .outHolds = nullptr,
       .errHolds = "cannot start in '/no/such/game': No such file or directory\n"},
      {.arguments = {""},
       .status = 2,
       .outHolds = nullptr,
       .errHolds = "cannot start in '': No such file or directory\n"},
      {.arguments = {"a", "b"},
       .status = 2,
       .outHolds = nullptr,
       .errHolds = "takes one directory, not 2 arguments\n"},
      {.arguments = {"--help", "x"},
       .status = 2,
       .outHolds = nullptr,
       .errHolds = "--help takes no further arguments"},
      {.arguments = {"--version", "--help"},
       .status = 2,
       .outHolds = nullptr,
       .errHolds = "--version takes no further arguments"},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = {"mapbrowser"};
    // The pointers borrow from the strings in the case table, which outlives the call. There is no
    // closing nullptr here, so argc alone marks the end.
    for (const auto& a : c.arguments) argv.push_back(a.c_str());
    std::ostringstream out, err;
    const auto status = handleArguments(static_cast<int>(argv.size()), argv.data(), out, err).exitStatus;
    // The count tells apart rows that share a first argument: "--help (1)" is the plain call,
    // "--help (2)" the one with an extra "x".
    const std::string label = c.arguments[0] + " (" + std::to_string(c.arguments.size()) + ")";
    // Stops the test here, since the next line dereferences the optional.
    ASSERT_TRUE(status.has_value()) << label;
    EXPECT_EQ(*status, c.status) << label;
    if (c.outHolds == nullptr) {
      EXPECT_EQ(out.str(), "") << label;
    } else {
      EXPECT_NE(out.str().find(c.outHolds), std::string::npos) << label << ": " << out.str();
    }
    if (c.errHolds == nullptr) {
      EXPECT_EQ(err.str(), "") << label;
    } else {
      EXPECT_NE(err.str().find(c.errHolds), std::string::npos) << label << ": " << err.str();
      // A directory it cannot start in is named in one line; an option it
      // does not know points to --help.
      const bool option = c.arguments[0].starts_with("-");
      // Comparing two bools checks both ways: "-h" must bring the hint, while "", "/no/such/game"
      // and "a" must not.
      EXPECT_EQ(err.str().find("Try 'mapbrowser --help'") != std::string::npos, option) << label;
    }
  }
}

TEST(HandleArguments, NoArgumentsRunsTheBrowser) {
  const char* argv[] = {"mapbrowser", nullptr};
  std::ostringstream out, err;
  EXPECT_EQ(handleArguments(1, argv, out, err).exitStatus, std::nullopt);
  // The joined text is empty only if both streams are.
  EXPECT_EQ(out.str() + err.str(), "");
}

TEST(HandleArguments, NoMouseRunsTheBrowserWithoutTheMouse) {
  // The mouse choice is compared even when the run ends early. It shows that --no-mouse before
  // --help has already taken effect, that repeating it is harmless, and that the misspelt
  // --no-mice leaves the default, true.
  const struct {
    std::vector<const char*> argv;
    std::optional<int> status;
    bool mouse;
  } cases[] = {
      {.argv = {"mapbrowser"}, .status = std::nullopt, .mouse = true},
      {.argv = {"mapbrowser", "--no-mouse"}, .status = std::nullopt, .mouse = false},
      {.argv = {"mapbrowser", "--no-mouse", "--no-mouse"}, .status = std::nullopt, .mouse = false},
      {.argv = {"mapbrowser", "--no-mouse", "--help"}, .status = 0, .mouse = false},
      {.argv = {"mapbrowser", "--no-mouse", "castle.map"}, .status = 2, .mouse = false},
      {.argv = {"mapbrowser", "--no-mice"}, .status = 2, .mouse = true},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    const ArgumentsOutcome outcome =
        handleArguments(static_cast<int>(c.argv.size()), c.argv.data(), out, err);
    EXPECT_EQ(outcome.exitStatus, c.status) << c.argv.back();
    EXPECT_EQ(outcome.run.mouse, c.mouse) << c.argv.back();
  }
  EXPECT_NE(usageText().find("--no-mouse"), std::string::npos);
}

TEST(HandleArguments, WhereTheBarStartsAndTheOrder) {
  using Bar = StartChoices::Bar;
  // Options with a value are tried both as two arguments and joined by "=". The bar, name and
  // order count only in rows without a status; the rows that end with 2 leave the loop body before
  // those are compared.
  const struct {
    std::vector<const char*> argv;
    std::optional<int> status;
    Bar bar;
    std::string name;
    MapOrder order;
    const char* errHolds;
  } cases[] = {
      {{"mapbrowser", "--last"}, std::nullopt, Bar::lastPlayed, "", MapOrder::dosName, ""},
      {{"mapbrowser", "--select", "Castle.map"},
       std::nullopt,
       Bar::named,
       "Castle.map",
       MapOrder::dosName,
       ""},
      {{"mapbrowser", "--select=dungeon level 1.map", "--no-mouse"},
       std::nullopt,
       Bar::named,
       "dungeon level 1.map",
       MapOrder::dosName,
       ""},
      {{"mapbrowser", "--order", "newest"}, std::nullopt, Bar::firstMap, "", MapOrder::newest, ""},
      {{"mapbrowser", "--order=largest", "--last"}, std::nullopt, Bar::lastPlayed, "", MapOrder::largest, ""},
      {{"mapbrowser", "--order", "name"}, std::nullopt, Bar::firstMap, "", MapOrder::dosName, ""},
      {{"mapbrowser", "--select", "A.MAP", "--last"},
       2,
       Bar::firstMap,
       "A.MAP",
       MapOrder::dosName,
       "--last and --select cannot be used together"},
      {{"mapbrowser", "--select"},
       2,
       Bar::firstMap,
       "",
       MapOrder::dosName,
       "--select needs the name of a map"},
      {{"mapbrowser", "--select="},
       2,
       Bar::firstMap,
       "",
       MapOrder::dosName,
       "--select needs the name of a map"},
      {{"mapbrowser", "--order", "oldest"},
       2,
       Bar::firstMap,
       "",
       MapOrder::dosName,
       "--order takes newest, largest or name, not 'oldest'"},
      {{"mapbrowser", "--order"},
       2,
       Bar::firstMap,
       "",
       MapOrder::dosName,
       "--order takes newest, largest or name\n"},
      {{"mapbrowser", "--lastly"}, 2, Bar::firstMap, "", MapOrder::dosName, "unknown option '--lastly'"},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    const ArgumentsOutcome outcome =
        handleArguments(static_cast<int>(c.argv.size()), c.argv.data(), out, err);
    const std::string label = c.argv[1];
    EXPECT_EQ(outcome.exitStatus, c.status) << label;
    // Tests whether a status is set, not whether it is nonzero, so a row expecting 0 would also
    // have to bring an error text and the --help hint.
    if (c.status) {
      EXPECT_NE(err.str().find(c.errHolds), std::string::npos) << label << ": " << err.str();
      EXPECT_NE(err.str().find("Try 'mapbrowser --help'"), std::string::npos) << label;
      continue;
    }
    EXPECT_EQ(out.str() + err.str(), "") << label;
    EXPECT_EQ(outcome.run.start.bar, c.bar) << label;
    EXPECT_EQ(outcome.run.start.name, c.name) << label;
    EXPECT_EQ(outcome.run.start.order, c.order) << label;
  }
  for (const char* option : {"--last", "--select NAME", "--order ORDER", "newest", "largest"})
    EXPECT_NE(usageText().find(option), std::string::npos) << option;
}

// Each key of the page's table has its line among --help's keys, so a key
// added without one fails here.
TEST(HandleArguments, UsageNamesEveryKey) {
  const std::string usage = usageText();
  const std::size_t keysFrom = usage.find("\nKeys:\n");
  ASSERT_NE(keysFrom, std::string::npos);
  // Cuts out the key section up to the blank line after it. The + 1 keeps the newline that ends
  // the last key's line, without which that line could not match below.
  const std::string keys = usage.substr(keysFrom, usage.find("\n\n", keysFrom + 1) - keysFrom + 1);
  for (const PageKey& key : pageKeys()) {
    const std::string label = key.scanCode != 0 ? "scan code " + std::to_string(key.scanCode)
                                                : "key " + std::to_string(key.character);
    EXPECT_NE(key.act, nullptr) << label;
    ASSERT_FALSE(key.usage.name.empty()) << label;
    EXPECT_FALSE(key.usage.does.empty()) << label;
    // Rebuilds the line as the help should show it. The newline and two blanks count towards the
    // 25, so "F1" makes 5 characters and gets 20 blanks; a name of 22 characters or more still
    // gets one blank before its description. The newlines at both ends make the match cover a
    // whole line.
    std::string line = "\n  " + std::string(key.usage.name);
    line.resize(std::max<std::size_t>(25, line.size() + 1), ' ');
    line += std::string(key.usage.does) + "\n";
    EXPECT_NE(keys.find(line), std::string::npos) << label << ": " << line << " in " << keys;
  }
  // The loop above would pass with an empty table, so these keys are asked for by name. The single
  // letters carry blanks or a line start, as a bare letter would match inside other words.
  for (const char* key :
       {"Page Up", "Page Down", "Home", "End", "arrow keys", "P ", "\n  L ", "\n  / ", "F1", "Esc"}) {
    EXPECT_NE(keys.find(key), std::string::npos) << key;
  }
}

}  // namespace
}  // namespace mb
