#include "dos/programs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "safekeeping/journal.h"
#include "safekeeping/processes.h"
#include "safekeeping/program_runner.h"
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
      {.dosName = "PS.COM", .tail = " /1", .programLine = "PS.COM /1"},
      {.dosName = "GAME.EXE", .tail = "", .programLine = "GAME.EXE"},
      {.dosName = "PS.EXE", .tail = " /2 x", .programLine = "PS.EXE /2 x"},
      {.dosName = "A~1.COM", .tail = " ;EXIT", .programLine = "A~1.COM ;EXIT"},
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
      {.inFirst = {"dosbox-x", "dosbox-staging"}, .inSecond = {"dosbox"}, .found = "second/dosbox"},
      {.inFirst = {"dosbox-x"}, .inSecond = {"dosbox-staging"}, .found = "second/dosbox-staging"},
      {.inFirst = {}, .inSecond = {"dosbox-x"}, .found = "second/dosbox-x"},
      {.inFirst = {}, .inSecond = {}, .found = ""},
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

/*** other processes ***/

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A child that sleeps in dir, or elsewhere holding open what it is given;
// with a bind, in a mount namespace of its own where bind.first is also
// at bind.second (which only it sees).
class Sleeper {
 public:
  Sleeper(const std::string& cwd, const std::string& holds = "", int flags = O_RDONLY,
          const std::pair<std::string, std::string>& bind = {}) {
    pid_ = fork();
    if (pid_ == 0) {
      if (!bind.first.empty() &&
          (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
           mount(bind.first.c_str(), bind.second.c_str(), nullptr, MS_BIND, nullptr) != 0))
        _exit(126);
      if (chdir(cwd.c_str()) != 0) _exit(127);
      if (!holds.empty() && open(holds.c_str(), flags) < 0) _exit(127);
      execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Until it is sleep, with its descriptors.
    for (int i = 0; i < 500 && fileText("/proc/" + std::to_string(pid_) + "/comm") != "sleep\n"; ++i)
      usleep(10000);
  }
  ~Sleeper() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }
  bool sleeping() const { return fileText("/proc/" + std::to_string(pid_) + "/comm") == "sleep\n"; }

 private:
  pid_t pid_ = -1;
};

// The record is checked against /proc as read here, not by the function
// that made it: the same number with another start time is another
// process; a namespace that is not ours and shows no process is one that
// ended when ours is the machine's first, else one that cannot be seen.
TEST(ProgramCheck, TheSameNumberAndStartTimeInTheSameBootAndNamespace) {
  test::TempDir dir;
  const Sleeper sleeper(dir.path());
  const std::string statLine = fileText("/proc/" + std::to_string(sleeper.pid()) + "/stat");
  std::istringstream fields(statLine.substr(statLine.rfind(')') + 2));
  std::string field;
  for (int number = 3; number <= 22; ++number) fields >> field;  // field 22: the start time
  struct stat space {};
  ASSERT_EQ(stat("/proc/self/ns/pid", &space), 0);
  std::string boot = fileText("/proc/sys/kernel/random/boot_id");
  boot.pop_back();
  const StartedProgram recorded{.pid = sleeper.pid(),
                                .startTicks = std::stoull(field),
                                .bootId = boot,
                                .pidNamespace = space.st_ino,
                                .session = getsid(0),
                                .name = "sleep"};
  const HostResult<StartedProgram> now = startedProgram(sleeper.pid(), "sleep");
  ASSERT_TRUE(now.ok()) << std::strerror(now.error());
  EXPECT_EQ(now.value(), recorded);
  using State = ProgramCheck::State;
  const bool firstNamespace = space.st_ino == 0xEFFFFFFCu;
  const auto changed = [&](auto change) {
    StartedProgram program = recorded;
    change(program);
    return program;
  };
  const struct {
    const char* what;
    StartedProgram program;
    State state;
  } cases[] = {
      {"itself", recorded, State::running},
      {"another start time", changed([](StartedProgram& p) { ++p.startTicks; }), State::ended},
      {"another boot", changed([](StartedProgram& p) { p.bootId = "other-boot"; }), State::ended},
      {"a record of the version before", changed([](StartedProgram& p) {
         p.pidNamespace = 0;
         p.session = 0;
         p.name.clear();
       }),
       State::running},
      {"a namespace not seen", changed([](StartedProgram& p) { p.pidNamespace = 1; }),
       firstNamespace ? State::ended : State::unknown},
  };
  for (const auto& c : cases) {
    const ProgramCheck check = checkProgram(c.program);
    EXPECT_EQ(check.state, c.state) << c.what;
    if (c.state == State::running) {
      EXPECT_EQ(check.pidHere, sleeper.pid()) << c.what;
    }
  }
}

// The record of the version before, without namespace and name, reads back.
TEST(ProgramCheck, AnOldProgramRecordReadsBack) {
  const JournalContents read = parseJournal(journalHeader() + "P 42 7 4 boot\n");
  EXPECT_FALSE(read.damaged);
  EXPECT_EQ(
      read.programs,
      (std::vector<StartedProgram>{
          {.pid = 42, .startTicks = 7, .bootId = "boot", .pidNamespace = 0, .session = 0, .name = ""}}));
}

FileIdentity identityOfPath(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// Working in the directory: there or below, or holding a file of it or
// below open, by any path to it: a symlink, a bind mount, a path that only
// another mount namespace has. Holding only the directory itself (an
// inherited lock) is not, nor being above it.
TEST(WorksIn, ItsDirectoryOrAFileOfItByAnyPath) {
  test::TempDir dir;
  test::TempDir elsewhere;
  dir.create("LEV1.map", "x");
  const std::string sub = dir.file("sub");
  mkdir(sub.c_str(), 0755);
  dir.create("sub/saved", "y");
  const std::string link = elsewhere.file("link");
  ASSERT_EQ(symlink(dir.path().c_str(), link.c_str()), 0);
  // Mounts: a bind mount here, and the point where another namespace's is.
  const std::string here = elsewhere.file("here");
  const std::string theirs = elsewhere.file("theirs");
  mkdir(here.c_str(), 0755);
  mkdir(theirs.c_str(), 0755);
  const bool bound = mount(dir.path().c_str(), here.c_str(), nullptr, MS_BIND, nullptr) == 0;
  const struct Unmount {
    bool bound;
    std::string point;
    ~Unmount() {
      if (bound) umount2(point.c_str(), MNT_DETACH);
    }
  } unmount{bound, here};
  enum class Mount { none, bindHere, ownNamespace };
  const struct {
    const char* what;
    std::string cwd;
    std::string holds;
    int flags;
    bool works;
    Mount mount = Mount::none;
  } cases[] = {
      {.what = "there", .cwd = dir.path(), .holds = "", .flags = O_RDONLY, .works = true},
      {.what = "below it", .cwd = sub, .holds = "", .flags = O_RDONLY, .works = true},
      {.what = "elsewhere with a file of it",
       .cwd = "/",
       .holds = dir.file("LEV1.map"),
       .flags = O_RDONLY,
       .works = true},
      {.what = "elsewhere with a file below it",
       .cwd = "/",
       .holds = dir.file("sub/saved"),
       .flags = O_RDONLY,
       .works = true},
      {.what = "elsewhere with a folder below it",
       .cwd = "/",
       .holds = sub,
       .flags = O_RDONLY | O_DIRECTORY,
       .works = true},
      {.what = "elsewhere with the directory",
       .cwd = "/",
       .holds = dir.path(),
       .flags = O_RDONLY | O_DIRECTORY,
       .works = false},
      {.what = "elsewhere", .cwd = "/", .holds = "", .flags = O_RDONLY, .works = false},
      {.what = "above it", .cwd = elsewhere.path(), .holds = "", .flags = O_RDONLY, .works = false},
      {.what = "through a symlink", .cwd = link + "/sub", .holds = "", .flags = O_RDONLY, .works = true},
      {.what = "through a bind mount",
       .cwd = here,
       .holds = "",
       .flags = O_RDONLY,
       .works = true,
       .mount = Mount::bindHere},
      {.what = "with a file through a bind mount",
       .cwd = "/",
       .holds = here + "/sub/saved",
       .flags = O_RDONLY,
       .works = true,
       .mount = Mount::bindHere},
      {.what = "through another mount namespace's path",
       .cwd = theirs + "/sub",
       .holds = "",
       .flags = O_RDONLY,
       .works = true,
       .mount = Mount::ownNamespace},
      {.what = "with a file through another mount namespace's path",
       .cwd = "/",
       .holds = theirs + "/LEV1.map",
       .flags = O_RDONLY,
       .works = true,
       .mount = Mount::ownNamespace},
  };
  const FileIdentity directory = identityOfPath(dir.path());
  int skipped = 0;
  for (const auto& c : cases) {
    if (c.mount == Mount::bindHere && !bound) {
      ++skipped;
      continue;
    }
    const Sleeper sleeper(c.cwd, c.holds, c.flags,
                          c.mount == Mount::ownNamespace ? std::pair{dir.path(), theirs}
                                                         : std::pair<std::string, std::string>{});
    if (c.mount == Mount::ownNamespace && !sleeper.sleeping()) {
      ++skipped;
      continue;
    }
    ASSERT_TRUE(sleeper.sleeping()) << c.what;
    EXPECT_EQ(worksIn(sleeper.pid(), directory), c.works) << c.what;
  }
  if (skipped > 0) std::cout << "[ NOTE ] " << skipped << " rows skipped: mounts are not allowed here\n";
}

}  // namespace
}  // namespace mb
