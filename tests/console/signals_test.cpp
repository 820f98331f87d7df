// SIGPIPE and SIGXFSZ: the ones our own writes provoke are dropped, so the
// write's error stands; the same signals sent by another process end the
// run as SIGTERM does.
#include "console/signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support/temp_dir.h"

namespace mb::test {
namespace {

// A write to a pipe nobody reads.
int writeToDeadPipe() {
  int fds[2];
  if (pipe(fds) != 0) return errno;
  close(fds[0]);
  const ssize_t n = write(fds[1], "x", 1);
  const int error = n < 0 ? errno : 0;
  close(fds[1]);
  return error;
}

// A write past a file size limit of 0.
int writePastTheSizeLimit() {
  TempDir dir;
  rlimit previous{};
  getrlimit(RLIMIT_FSIZE, &previous);
  rlimit none = previous;
  none.rlim_cur = 0;
  setrlimit(RLIMIT_FSIZE, &none);
  const int fd = open(dir.file("big").c_str(), O_WRONLY | O_CREAT, 0644);
  const ssize_t n = write(fd, "x", 1);
  const int error = n < 0 ? errno : 0;
  close(fd);
  setrlimit(RLIMIT_FSIZE, &previous);
  return error;
}

void sentByAnotherProcess(int signalNumber) {
  const pid_t parent = getpid();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(kill(parent, signalNumber) == 0 ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(CaughtSignals, OwnWritesFailWithTheirErrorAndSentOnesEndTheRun) {
  struct Case {
    int signalNumber;
    int (*provoke)();
    int error;
  };
  for (const Case& c : {Case{.signalNumber = SIGPIPE, .provoke = writeToDeadPipe, .error = EPIPE},
                        Case{.signalNumber = SIGXFSZ, .provoke = writePastTheSizeLimit, .error = EFBIG}}) {
    SCOPED_TRACE(strsignal(c.signalNumber));
    CaughtSignals signals;
    EXPECT_EQ(c.provoke(), c.error);
    EXPECT_EQ(signals.endingSignal(), 0);

    sentByAnotherProcess(c.signalNumber);
    pollfd wake{signals.wakeFd(), POLLIN, 0};
    EXPECT_EQ(poll(&wake, 1, 10000), 1);
    EXPECT_EQ(signals.endingSignal(), c.signalNumber);
  }
}

}  // namespace
}  // namespace mb::test
