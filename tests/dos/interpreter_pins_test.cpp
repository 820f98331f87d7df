// Promises of the command interpreter that the wider DOS tests let through:
// a rename onto a directory's name, '-' in a DOS name, and a bare ECHO.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "dos/dos.h"
#include "support/dos_steps.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace mb {
namespace {

using test::runCommand;
using test::writeLines;

class InterpreterPins : public ::testing::Test {
 protected:
  // The screen's rows with text, each without its trailing blanks.
  std::string shown() const {
    std::string text;
    for (int row = 1; row <= Screen::kRows; ++row) {
      std::string line = screen.rowText(row);
      line.erase(line.find_last_not_of(' ') + 1);
      if (!line.empty()) text += line + "\n";
    }
    return text;
  }

  test::TempDir dir;
  test::ScriptedHost host;
  Screen screen{host};
  Dos dos{screen, dir.path()};
};

TEST_F(InterpreterPins, RenameOntoANameADirectoryHoldsIsRefusedAndTheFileStays) {
  dir.create("castle.map", "the map");
  ASSERT_EQ(mkdir(dir.file("levels").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("old.map").c_str(), 0755), 0);
  const auto before = dir.contents();
  for (const char* line : {"REN castle.map LEVELS", "REN castle.map levels", "REN castle.map OLD.MAP"}) {
    screen.clear();
    runCommand(dos, line);
    EXPECT_EQ(shown(), "Duplicate file name or file not found\n") << line;
    EXPECT_EQ(dir.contents(), before) << line;
  }
}

TEST_F(InterpreterPins, AHyphenIsADosNameCharacter) {
  dir.create("my-map.map", "mine");
  runCommand(dos, "DIR /B *.MAP>list.vok");
  EXPECT_EQ(dir.read("list.vok"), "MY-MAP.MAP\r\n");
  // Shown as itself, so the status bar has no real name to add.
  EXPECT_EQ(dos.realNameOf("MY-MAP.MAP"), std::nullopt);
  EXPECT_EQ(dos.files().fileLengthBytes("MY-MAP.MAP"), 4u);
}

TEST_F(InterpreterPins, ABareEchoSaysWhetherEchoIsOn) {
  struct Case {
    const char* batch;
    const char* shows;
  };
  for (const Case& c : {
           Case{.batch = "@ECHO\r\n", .shows = "ECHO is on\n"},
           Case{.batch = "@ECHO OFF\r\nECHO\r\n", .shows = "ECHO is off\n"},
           Case{.batch = "@ECHO OFF\r\nECHO ON\r\n@ECHO\r\n", .shows = "ECHO is on\n"},
           Case{.batch = "@ECHO OFF\r\nECHO>said.txt\r\n", .shows = ""},
       }) {
    dir.create("say.bat", c.batch);
    screen.clear();
    runCommand(dos, "SAY");
    EXPECT_EQ(shown(), c.shows) << c.batch;
  }
  EXPECT_EQ(dir.read("said.txt"), "ECHO is off\r\n");
  // A command line of its own starts with echo on.
  screen.clear();
  runCommand(dos, "ECHO");
  EXPECT_EQ(shown(), "ECHO is on\n");
}

}  // namespace
}  // namespace mb
