// The directory lock against what a power cut, another user or a player
// leaves under the lock file's name, and the race of many starts at once
// through every view of one directory: a real path, a symbolic link, a
// kernel bind mount and bindfs (whose locks are its own), on this file
// system and on FAT through fusefat, where the lock file is made in place.
#include "safekeeping/directory_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "support/mounts.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/whole_files.h"

namespace mb::test {
namespace {

namespace fs = std::filesystem;

// The first whole line of 32 hex digits, as the lock reads it; "" if none.
std::string firstToken(const std::string& bytes) {
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = bytes.substr(start, end - start);
    if (line.size() == 32 && line.find_first_not_of("0123456789abcdef") == std::string::npos) return line;
  }
  return "";
}

// Whether the token's socket is bound by someone: binding it fails.
bool socketHeld(const std::string& token) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = "mapbrowser-lock-" + token;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  const bool held = bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 && errno == EADDRINUSE;
  close(fd);
  return held;
}

constexpr const char* kOldToken = "0123456789abcdef0123456789abcdef";

struct LeftCase {
  const char* name;
  std::function<void(const TempDir&)> plant;
  const char* refusal;  // part of it; nullptr: the lock is taken
};

const LeftCase kLeft[] = {
    {"Nothing", [](const TempDir&) {}, nullptr},
    // A power cut after the name reached the disk but not the bytes.
    {"Empty", [](const TempDir& d) { d.create(kLockFileName, ""); }, nullptr},
    {"Zeros", [](const TempDir& d) { d.create(kLockFileName, std::string(33, '\0')); }, nullptr},
    {"CutShort", [](const TempDir& d) { d.create(kLockFileName, "0123abc"); }, nullptr},
    // Left by a browser that was killed: its token is taken up again.
    {"TokenOfOneGone", [](const TempDir& d) { d.create(kLockFileName, std::string(kOldToken) + "\n"); },
     nullptr},
    {"AnotherUsers",
     [](const TempDir& d) {
       d.create(kLockFileName, std::string(kOldToken) + "\n");
       ASSERT_EQ(chown(d.file(kLockFileName).c_str(), 54321, 54321), 0);
     },
     "the lock file .mapbrowser-lock in this directory is uid 54321's, who cannot rename your files in this "
     "directory, so mapbrowser does not start here"},
    {"WritableByEveryone",
     [](const TempDir& d) {
       d.create(kLockFileName, std::string(kOldToken) + "\n");
       ASSERT_EQ(chmod(d.file(kLockFileName).c_str(), 0666), 0);
     },
     "is writable by everyone, so mapbrowser does not start here"},
    {"Fifo", [](const TempDir& d) { ASSERT_EQ(mkfifo(d.file(kLockFileName).c_str(), 0644), 0); },
     "is not a plain file: remove it and start mapbrowser again"},
    {"Link", [](const TempDir& d) { fs::create_symlink("/etc/hostname", d.file(kLockFileName)); },
     "is a symbolic link, not a lock file"},
};

class LeftUnderTheName : public ::testing::TestWithParam<LeftCase> {};

TEST_P(LeftUnderTheName, IsTakenOverOrRefused) {
  if (geteuid() != 0 && std::string(GetParam().name) == "AnotherUsers") GTEST_SKIP() << "chown needs root";
  TempDir dir;
  GetParam().plant(dir);
  if (HasFatalFailure()) return;
  DirectoryLock lock(dir.path());
  if (GetParam().refusal != nullptr) {
    ASSERT_TRUE(lock.refusal());
    EXPECT_NE(lock.refusal()->text.find(GetParam().refusal), std::string::npos) << lock.refusal()->text;
    return;
  }
  ASSERT_FALSE(lock.refusal()) << lock.refusal()->text;
  const std::string token = firstToken(readWholeFile(dir.file(kLockFileName)));
  ASSERT_FALSE(token.empty()) << readWholeFile(dir.file(kLockFileName));
  EXPECT_TRUE(socketHeld(token));
  if (std::string(GetParam().name) == "TokenOfOneGone") {
    EXPECT_EQ(token, kOldToken);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LeftUnderTheName, ::testing::ValuesIn(kLeft),
                         [](const auto& each) { return std::string(each.param.name); });

/*** many starts at once ***/

// The directory and its views; each is unmounted again at the end.
class Views {
 public:
  explicit Views(bool fat) {
    game_ = holder_.file("game");
    fs::create_directory(game_);
    if (fat) {
      skip_ = mountNewFatImage(holder_.file("fat.img"), game_);
      if (skip_.empty()) mounted_.push_back(game_);
      if (!skip_.empty()) return;
    }
    paths_.push_back(game_);
    fs::create_directory_symlink(game_, holder_.file("link"));
    paths_.push_back(holder_.file("link"));
    const std::string bound = holder_.file("bound");
    fs::create_directory(bound);
    if (mount(game_.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) == 0) {
      mounted_.push_back(bound);
      paths_.push_back(bound);
    } else {
      missing_ += " a kernel bind mount;";
    }
    const std::string fused = holder_.file("bindfs");
    fs::create_directory(fused);
    if (runTool({"bindfs", game_, fused}) == 0 &&
        waitUntil([&] { return isMountPoint(fused); }, std::chrono::seconds(5))) {
      mounted_.push_back(fused);
      paths_.push_back(fused);
    } else {
      missing_ += " bindfs;";
    }
  }
  ~Views() {
    for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) {
      if (runTool({"fusermount", "-u", *it}) != 0 && umount2(it->c_str(), 0) != 0)
        umount2(it->c_str(), MNT_DETACH);
    }
  }
  const std::string& skip() const { return skip_; }
  const std::string& missing() const { return missing_; }
  const std::string& game() const { return game_; }
  const std::vector<std::string>& paths() const { return paths_; }

 private:
  TempDir holder_;
  std::string game_, skip_, missing_;
  std::vector<std::string> paths_;
  std::vector<std::string> mounted_;
};

struct RaceCase {
  const char* name;
  bool fat;
  bool emptyLockFirst;
};

class ManyStarts : public ::testing::TestWithParam<RaceCase> {};

// 200 starts let go at once, each through one of the views in turn, each
// holding what it got until all have answered: exactly one holds the lock.
TEST_P(ManyStarts, LeaveExactlyOneHolder) {
  Views views(GetParam().fat);
  if (!views.skip().empty()) GTEST_SKIP() << views.skip();
  if (!views.missing().empty()) std::printf("the race runs without%s\n", views.missing().c_str());
  if (GetParam().emptyLockFirst) writeWholeFile(views.game() + "/" + kLockFileName, "");
  constexpr int kStarts = 200;
  int go[2], answers[2], end[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(answers), 0);
  ASSERT_EQ(pipe(end), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kStarts; ++i) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(go[1]);
      close(answers[0]);
      close(end[1]);
      char byte;
      while (::read(go[0], &byte, 1) < 0 && errno == EINTR) {
      }
      const std::string& path = views.paths()[static_cast<std::size_t>(i) % views.paths().size()];
      DirectoryLock lock(path);
      // R: refused; else which view it holds the lock through.
      const char answer = lock.refusal() ? 'R' : static_cast<char>('0' + i % views.paths().size());
      if (::write(answers[1], &answer, 1) != 1) _exit(2);
      while (::read(end[0], &byte, 1) != 0) {
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  close(go[0]);
  close(answers[1]);
  close(end[0]);
  close(go[1]);  // all at once
  int holders = 0, answered = 0;
  std::string holdersViews;  // for the message
  char answer;
  while (answered < kStarts && ::read(answers[0], &answer, 1) == 1) {
    ++answered;
    if (answer == 'R') continue;
    ++holders;
    holdersViews += " " + views.paths()[static_cast<std::size_t>(answer - '0')];
  }
  close(end[1]);
  close(answers[0]);
  for (const pid_t pid : children) waitpid(pid, nullptr, 0);
  EXPECT_EQ(answered, kStarts);
  EXPECT_EQ(holders, 1) << "held through" << holdersViews << "; the lock file holds \""
                        << readWholeFile(views.game() + "/" + kLockFileName) << "\"";
}

const RaceCase kRaces[] = {
    {"EmptyLockPlanted", false, true},
    {"EmptyLockPlantedOnFat", true, true},
    {"NoLockOnFat", true, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ManyStarts, ::testing::ValuesIn(kRaces),
                         [](const auto& each) { return std::string(each.param.name); });

}  // namespace
}  // namespace mb::test
