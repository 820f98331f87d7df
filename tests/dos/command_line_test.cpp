/*
 * Pins how one command line is split into a quiet flag, a command word, its tail and an output
 * redirection. A table of lines is parsed row by row and each field of the result is compared,
 * with the input text printed on a mismatch. A second test feeds in one huge line to check that
 * the parser copes with its length.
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
  // Redirections are taken out before the rest is read, so ">out.txt @dir" still counts as quiet.
  // The last named redirection wins, and a bare ">" after ">a.txt" leaves a.txt in place. The tail
  // keeps its leading blank but not the blanks before ">".
  const LineCase cases[] = {
      {.text = "dir /b *.map>dirlist.vok",
       .quiet = false,
       .word = "dir",
       .tail = " /b *.map",
       .outputFile = "dirlist.vok",
       .append = false},
      {.text = "dir /b *.map > list.vok",
       .quiet = false,
       .word = "dir",
       .tail = " /b *.map",
       .outputFile = "list.vok",
       .append = false},
      {.text = "dir/b>>log.txt",
       .quiet = false,
       .word = "dir",
       .tail = "/b",
       .outputFile = "log.txt",
       .append = true},
      {.text = "@ECHO OFF", .quiet = true, .word = "ECHO", .tail = " OFF", .outputFile = "", .append = false},
      {.text = ">out.txt @dir",
       .quiet = true,
       .word = "dir",
       .tail = "",
       .outputFile = "out.txt",
       .append = false},
      {.text = "dir >a.txt >b.txt",
       .quiet = false,
       .word = "dir",
       .tail = "",
       .outputFile = "b.txt",
       .append = false},
      {.text = "dir >a.txt >",
       .quiet = false,
       .word = "dir",
       .tail = "",
       .outputFile = "a.txt",
       .append = false},
      {.text = "REN LEV1.map LEV1.vok\r",
       .quiet = false,
       .word = "REN",
       .tail = " LEV1.map LEV1.vok",
       .outputFile = "",
       .append = false},
      {.text = "  ", .quiet = false, .word = "", .tail = "", .outputFile = "", .append = false},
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
  // Recursion per '>' would need two million stack frames here, and rescanning the line for each
  // one would take quadratic time.
  const std::string text = "dir" + std::string(2'000'000, '>') + "x.txt";
  const CommandLine line = parseCommandLine(text);
  EXPECT_EQ(line.word, "dir");
  EXPECT_EQ(line.outputFile, "x.txt");
}

}  // namespace
}  // namespace mb
