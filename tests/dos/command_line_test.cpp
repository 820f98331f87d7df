/*
 * Feeds command lines to parseCommandLine and compares the parts it hands back: quiet flag,
 * command word, tail, output file and append flag. A table covers spacing, slashes and
 * redirections in odd places. One huge line then checks that the cost stays in proportion.
 */
#include "dos/command_line.h"

#include <gtest/gtest.h>

namespace mb {
namespace {

struct LineCase {
  std::string text;
  bool quiet;
  std::string word;
  std::string tail;
  std::string outputFile;
  bool append;
};

TEST(CommandLine, TakesALineApartAsDosDoes) {
  // The last redirection with a name wins: ">a.txt >b.txt" gives b.txt, while a closing ">" with
  // nothing after it leaves a.txt standing.
  const LineCase cases[] = {
      {"dir /b *.map>dirlist.vok", false, "dir", " /b *.map", "dirlist.vok", false},
      {"dir /b *.map > list.vok", false, "dir", " /b *.map", "list.vok", false},
      {"dir/b>>log.txt", false, "dir", "/b", "log.txt", true},
      {"@ECHO OFF", true, "ECHO", " OFF", "", false},
      {">out.txt @dir", true, "dir", "", "out.txt", false},
      {"dir >a.txt >b.txt", false, "dir", "", "b.txt", false},
      {"dir >a.txt >", false, "dir", "", "a.txt", false},
      {"REN LEV1.map LEV1.vok\r", false, "REN", " LEV1.map LEV1.vok", "", false},
      {"  ", false, "", "", "", false},
  };
  for (const LineCase& c : cases) {
    const CommandLine line = parseCommandLine(c.text);
    EXPECT_EQ(line.quiet, c.quiet) << c.text;
    EXPECT_EQ(line.word, c.word) << c.text;
    EXPECT_EQ(line.tail, c.tail) << c.text;
    EXPECT_EQ(line.outputFile, c.outputFile) << c.text;
    EXPECT_EQ(line.append, c.append) << c.text;
  }
}

// A batch line is not limited in length: one made of redirections alone
// must neither exhaust the stack nor take time out of proportion.
TEST(CommandLine, LineOfManyRedirectionsIsTakenInOnePass) {
  // Two million marks in a row, of which just the last is followed by a name.
  const std::string text = "dir" + std::string(2'000'000, '>') + "x.txt";
  const CommandLine line = parseCommandLine(text);
  EXPECT_EQ(line.word, "dir");
  EXPECT_EQ(line.outputFile, "x.txt");
}

}  // namespace
}  // namespace mb
