#include "dos/programs.h"

#include <gtest/gtest.h>

namespace mb {
namespace {

// DOSBox is told only DOS names and fixed commands: the directory it was
// started in is C:, the program runs with its tail, and DOSBox then exits.
TEST(DosBoxArguments, MountTheGameDirectoryRunTheProgramAndLeave) {
  const struct {
    const char* dosName;
    const char* tail;
    const char* programLine;
  } cases[] = {
      {"PS.COM", " /1", "PS.COM /1"},
      {"GAME.EXE", "", "GAME.EXE"},
      {"PS.EXE", " /2 x", "PS.EXE /2 x"},
      {"A~1.COM", " ;EXIT", "A~1.COM ;EXIT"},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> expected = {
        "/usr/bin/dosbox", "-noautoexec", "-c", "MOUNT C .", "-c", "C:", "-c", c.programLine, "-c", "EXIT"};
    EXPECT_EQ(dosBoxArguments("/usr/bin/dosbox", c.dosName, c.tail), expected) << c.dosName << c.tail;
  }
}

}  // namespace
}  // namespace mb
