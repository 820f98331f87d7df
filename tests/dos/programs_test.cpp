#include "dos/programs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "dos/program_runner.h"
#include "support/temp_dir.h"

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

// dosbox, then dosbox-staging, then dosbox-x: an earlier name wins over an
// earlier folder on PATH.
TEST(FindDosBox, TakesTheFirstNameInItsOrder) {
  struct Case {
    std::vector<std::string> inFirst;
    std::vector<std::string> inSecond;
    std::string found;  // "first/..." or "second/..."; "" for none
  };
  const Case cases[] = {
      {{"dosbox-x", "dosbox-staging"}, {"dosbox"}, "second/dosbox"},
      {{"dosbox-x"}, {"dosbox-staging"}, "second/dosbox-staging"},
      {{}, {"dosbox-x"}, "second/dosbox-x"},
      {{}, {}, ""},
  };
  const char* const oldPath = std::getenv("PATH");
  const std::string savedPath = oldPath != nullptr ? oldPath : "";
  for (const Case& c : cases) {
    test::TempDir first;
    test::TempDir second;
    for (const auto& [dir, names] : {std::pair{&first, &c.inFirst}, std::pair{&second, &c.inSecond}}) {
      for (const std::string& name : *names) {
        dir->create(name, "#!/bin/sh\n");
        chmod(dir->file(name).c_str(), 0755);
      }
    }
    setenv("PATH", (first.path() + ":" + second.path()).c_str(), 1);
    std::string found;
    if (const std::optional<std::string> dosBox = findDosBox()) {
      if (dosBox->starts_with(first.path() + "/")) found = "first/" + dosBox->substr(first.path().size() + 1);
      if (dosBox->starts_with(second.path() + "/"))
        found = "second/" + dosBox->substr(second.path().size() + 1);
      if (found.empty()) found = *dosBox;
    }
    EXPECT_EQ(found, c.found);
  }
  setenv("PATH", savedPath.c_str(), 1);
}

}  // namespace
}  // namespace mb
