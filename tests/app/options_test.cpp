#include "app/options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace mb {
namespace {

struct ArgumentCase {
  std::vector<std::string> arguments;
  int status;
  const char* outHolds;  // nullptr: nothing on out
  const char* errHolds;  // nullptr: nothing on err
};

TEST(HandleArguments, AnswersEachCommandLine) {
  const std::vector<ArgumentCase> cases = {
      {{"--help"}, 0, "Usage: mapbrowser", nullptr},
      {{"--version"}, 0, "mapbrowser " MB_VERSION "\n", nullptr},
      {{"-h"}, 2, nullptr, "unknown option '-h'"},
      {{"--helpme"}, 2, nullptr, "unknown option '--helpme'"},
      {{"/no/such/game"}, 2, nullptr, "cannot start in '/no/such/game': No such file or directory\n"},
      {{""}, 2, nullptr, "cannot start in '': No such file or directory\n"},
      {{"a", "b"}, 2, nullptr, "takes one directory, not 2 arguments\n"},
      {{"--help", "x"}, 2, nullptr, "--help takes no further arguments"},
      {{"--version", "--help"}, 2, nullptr, "--version takes no further arguments"},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = {"mapbrowser"};
    for (const auto& a : c.arguments) argv.push_back(a.c_str());
    std::ostringstream out, err;
    const auto status = handleArguments(static_cast<int>(argv.size()), argv.data(), out, err).exitStatus;
    const std::string label = c.arguments[0] + " (" + std::to_string(c.arguments.size()) + ")";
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
      EXPECT_EQ(err.str().find("Try 'mapbrowser --help'") != std::string::npos, option) << label;
    }
  }
}

TEST(HandleArguments, NoArgumentsRunsTheBrowser) {
  const char* argv[] = {"mapbrowser", nullptr};
  std::ostringstream out, err;
  EXPECT_EQ(handleArguments(1, argv, out, err).exitStatus, std::nullopt);
  EXPECT_EQ(out.str() + err.str(), "");
}

TEST(HandleArguments, NoMouseRunsTheBrowserWithoutTheMouse) {
  const struct {
    std::vector<const char*> argv;
    std::optional<int> status;
    bool mouse;
  } cases[] = {
      {{"mapbrowser"}, std::nullopt, true},
      {{"mapbrowser", "--no-mouse"}, std::nullopt, false},
      {{"mapbrowser", "--no-mouse", "--no-mouse"}, std::nullopt, false},
      {{"mapbrowser", "--no-mouse", "--help"}, 0, false},
      {{"mapbrowser", "--no-mouse", "castle.map"}, 2, false},
      {{"mapbrowser", "--no-mice"}, 2, true},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    const ArgumentsOutcome outcome = handleArguments(static_cast<int>(c.argv.size()), c.argv.data(), out, err);
    EXPECT_EQ(outcome.exitStatus, c.status) << c.argv.back();
    EXPECT_EQ(outcome.run.mouse, c.mouse) << c.argv.back();
  }
  EXPECT_NE(usageText().find("--no-mouse"), std::string::npos);
}

TEST(HandleArguments, UsageNamesEveryKey) {
  const std::string usage = usageText();
  for (const char* key : {"Page Up", "Page Down", "Home", "End", "arrow keys", "P ", "F1", "Esc"}) {
    EXPECT_NE(usage.find(key), std::string::npos) << key;
  }
}

}  // namespace
}  // namespace mb
