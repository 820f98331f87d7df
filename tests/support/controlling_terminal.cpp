/*
 * Runs a test body in a forked child and replays in the calling process what its assertions
 * recorded. The child gathers results in an array, writes them to a pipe as length-prefixed fields
 * and leaves by _exit; the parent reads to end of file, reaps the child and decodes four fields
 * per result. Both sides have to keep the same field order: type, file, line, message.
 */
#include "support/controlling_terminal.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "console/retry.h"

namespace mb::test {

namespace {

// The child's results travel as fields of "<length>:<bytes>".
void putField(std::string& out, const std::string& field) {
  // The length lets a field hold colons and newlines itself: "a:b" travels as "3:a:b".
  out += std::to_string(field.size()) + ":" + field;
}

// Takes one field off the front of in; when the colon or some of the bytes are missing it returns
// false and leaves in as it was. From "3:a:b1:x" it reads length 3, sets field to "a:b" and
// removes 5 bytes, so "1:x" remains.
bool takeField(std::string_view& in, std::string& field) {
  const std::size_t colon = in.find(':');
  if (colon == std::string_view::npos) return false;
  const std::size_t length = std::stoul(std::string(in.substr(0, colon)));
  if (in.size() < colon + 1 + length) return false;
  field = std::string(in.substr(colon + 1, length));
  in.remove_prefix(colon + 1 + length);
  return true;
}

// The current sets are read first so that clearing one effective bit leaves the other capabilities
// alone. CAP_SYS_ADMIN is 21, hence bit 21 of data[0].
bool dropSysAdmin() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  data[CAP_SYS_ADMIN / 32].effective &= ~(1u << (CAP_SYS_ADMIN % 32));
  return syscall(SYS_capset, &header, data) == 0;
}

// In the child: set up, run the body, send what it recorded. Never returns.
[[noreturn]] void runChild(int terminal, const std::function<void()>& body, ChildTerminal how, int out) {
  testing::TestPartResultArray results;
  {
    // Results of all threads are caught because the body may start some. The inner block ends the
    // interception before the array is read.
    testing::ScopedFakeTestPartResultReporter reporter(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
    // setsid has to come first: a process can take a controlling terminal only as the leader of a
    // session that has none.
    if (how.controlling && (setsid() < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0)) {
      ADD_FAILURE() << "cannot make the terminal the child's own: " << std::strerror(errno);
    } else if (how.unprivileged && !dropSysAdmin()) {
      ADD_FAILURE() << "cannot give up CAP_SYS_ADMIN: " << std::strerror(errno);
    } else {
      try {
        body();
      } catch (const std::exception& e) {
        ADD_FAILURE() << "exception: " << e.what();
      } catch (...) {
        ADD_FAILURE() << "exception of an unknown type";
      }
    }
  }
  std::string message;
  for (int i = 0; i < results.size(); ++i) {
    const testing::TestPartResult& r = results.GetTestPartResult(i);
    putField(message, std::to_string(static_cast<int>(r.type())));
    putField(message, r.file_name() != nullptr ? r.file_name() : "");
    putField(message, std::to_string(r.line_number()));
    putField(message, r.message());
  }
  // write may accept just part of the message, so each round goes on from done.
  for (std::size_t done = 0; done < message.size();) {
    const ssize_t n =
        retryOnInterrupt([&] { return ::write(out, message.data() + done, message.size() - done); });
    if (n <= 0) _exit(1);
    done += static_cast<std::size_t>(n);
  }
  // _exit skips the exit handlers and stream buffers inherited from the test process.
  _exit(0);
}

}  // namespace

void runOnControllingTerminal(int terminal, const std::function<void()>& body, ChildTerminal how) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0) << std::strerror(errno);
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t child = fork();
  ASSERT_GE(child, 0) << std::strerror(errno);
  if (child == 0) {
    close(pipeFds[0]);
    runChild(terminal, body, how, pipeFds[1]);
  }
  close(pipeFds[1]);
  std::string message;
  char buffer[4096];
  // Reading comes before waitpid: with a report larger than the pipe holds, the child would block
  // in write while the parent waited for its end.
  for (;;) {
    const ssize_t n = retryOnInterrupt([&] { return ::read(pipeFds[0], buffer, sizeof buffer); });
    if (n <= 0) break;
    message.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(retryOnInterrupt([&] { return waitpid(child, &status, 0); }), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended with status " << status;

  // A skip is kept until the loop is over, because GTEST_SKIP returns from the function and would
  // lose the failures behind it.
  std::string skipped;
  for (std::string_view rest = message; !rest.empty();) {
    std::string type, file, line, text;
    if (!takeField(rest, type) || !takeField(rest, file) || !takeField(rest, line) ||
        !takeField(rest, text)) {
      ADD_FAILURE() << "the child's report is cut short";
      return;
    }
    if (std::stoi(type) == static_cast<int>(testing::TestPartResult::kSkip)) {
      skipped = text;
    } else if (std::stoi(type) != static_cast<int>(testing::TestPartResult::kSuccess)) {
      ADD_FAILURE_AT(file.empty() ? "(child)" : file.c_str(), std::stoi(line)) << text;
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

bool mayTypeInto(int terminal) {
  const char probe = 0;
  if (ioctl(terminal, TIOCSTI, &probe) != 0) return false;
  // The probe byte now sits in the input queue; the flush removes it, together with whatever else
  // was unread there.
  tcflush(terminal, TCIFLUSH);
  return true;
}

}  // namespace mb::test
