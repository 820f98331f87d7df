// Each host call's result carries the errno that stopped it, and a call
// that worked carries none.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "safekeeping/directory_stream.h"
#include "safekeeping/host_files.h"
#include "safekeeping/processes.h"
#include "support/temp_dir.h"

namespace mb {
namespace {

// A pid that named a process once and names none now.
pid_t endedPid() {
  const pid_t child = fork();
  // _exit ends the child without the exit handlers and stdio flush it inherited from the test
  // program, so buffered output is not written twice.
  if (child == 0) _exit(0);
  int status = 0;
  // Until it is waited for, the ended child is a zombie that still holds its pid; after this the
  // number names no process, unless the system hands it out again.
  waitpid(child, &status, 0);
  return child;
}

// One row of the table below: errorOf makes the call on a fresh directory holding only "small",
// through its descriptor or its path, whichever the call takes.
struct HostCall {
  const char* name;
  // -1 stands for a call that reported success but gave wrong data; errno values are positive, so
  // it matches no expected value.
  std::function<int(int directoryFd, const std::string& path)> errorOf;  // 0 when it worked
  int expected;
};

class HostCalls : public ::testing::TestWithParam<HostCall> {};

TEST_P(HostCalls, TellWhyTheyFailedInTheResult) {
  test::TempDir dir;
  // The ten bytes matter: the limits of 10 and 9, the size check and readError's comparison all
  // rest on them.
  dir.create("small", "0123456789");
  FileDescriptor fd(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_GE(fd.get(), 0);
  // errno is set to something else first: the reason must come from the
  // result, not be left over.
  errno = EINTR;
  // No case expects EINTR, so a result that picked up the old errno fails the comparison, in the
  // cases that should succeed too.
  const int error = GetParam().errorOf(fd.get(), dir.path());
  EXPECT_EQ(error, GetParam().expected) << std::strerror(error);
}

// The limit is inclusive: "small" with largest 10 is read whole and gives 0, with 9 it gives
// EFBIG.
int readError(int directoryFd, const char* name, std::size_t largest) {
  FileDescriptor file(openat(directoryFd, name, O_RDONLY | O_CLOEXEC));
  const HostResult<std::string> bytes = readToEnd(file.get(), largest);
  if (bytes.ok() && bytes.value() != "0123456789") return -1;
  return bytes.error();
}

int streamError(HostResult<DirectoryStream> opened) {
  if (!opened.ok()) return opened.error();
  int entries = 0;
  for (;;) {
    // The end of the directory is a result that is ok and holds null, so the error is checked
    // first; a failed read must not pass for the end.
    const HostResult<const dirent*> next = opened.value().next();
    if (!next.ok()) return next.error();
    if (next.value() == nullptr) break;
    ++entries;
  }
  // A stream that ends early without an error counts fewer than three and gives -1.
  return entries >= 3 ? 0 : -1;  // ".", ".." and the file
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostCalls,
    ::testing::Values(
        HostCall{"IdentityOfAFile",
                 [](int fd, const std::string&) { return identityOf(fd, "small").error(); }, 0},
        HostCall{"IdentityOfNothing",
                 [](int fd, const std::string&) { return identityOf(fd, "none").error(); }, ENOENT},
        HostCall{"ContentOfAFile",
                 [](int fd, const std::string&) {
                   const HostResult<FileContent> content = contentOf(fd, "small", FingerprintKind::lanes);
                   // Success and size are checked together, so a failed call shows here as -1 and
                   // not as its errno.
                   return content.ok() && content.value().size == 10 ? 0 : -1;
                 },
                 0},
        HostCall{
            "ContentOfNothing",
            [](int fd, const std::string&) { return contentOf(fd, "none", FingerprintKind::lanes).error(); },
            ENOENT},
        HostCall{"ReadWhole", [](int fd, const std::string&) { return readError(fd, "small", 10); }, 0},
        HostCall{"ReadLargerThanAllowed",
                 [](int fd, const std::string&) { return readError(fd, "small", 9); }, EFBIG},
        HostCall{"ReadOfNoDescriptor", [](int, const std::string&) { return readToEnd(-1, 100).error(); },
                 EBADF},
        HostCall{"StreamOfADirectory",
                 [](int, const std::string& path) { return streamError(DirectoryStream::open(path)); }, 0},
        HostCall{
            "StreamOfNothing",
            [](int, const std::string& path) { return streamError(DirectoryStream::open(path + "/none")); },
            ENOENT},
        HostCall{"DuplicateStream",
                 [](int fd, const std::string&) { return streamError(DirectoryStream::duplicateOf(fd)); }, 0},
        HostCall{"DuplicateOfNoDescriptor",
                 [](int, const std::string&) { return streamError(DirectoryStream::duplicateOf(-1)); },
                 EBADF},
        HostCall{"ThisProgram", [](int, const std::string&) { return startedProgram(getpid()).error(); }, 0},
        HostCall{"AProgramGone", [](int, const std::string&) { return startedProgram(endedPid()).error(); },
                 ESRCH}),
    [](const ::testing::TestParamInfo<HostCall>& each) { return std::string(each.param.name); });

}  // namespace
}  // namespace mb
