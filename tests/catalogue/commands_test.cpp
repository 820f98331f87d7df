/*
 * Checks how listing text is split into fields and how files are measured, written, opened and
 * refused under DOS rules. The field tests run on strings in memory, while the file tests work in
 * a temporary directory that a shared fixture sets up. Files are mostly made with host calls and
 * then reached through Dos by their DOS names, so the results show both the name matching and the
 * operation. Failures are compared by the text a DOS program would show.
 */
#include "catalogue/commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <functional>

#include "console/failure.h"
#include "console/screen.h"
#include "dos/dos.h"
#include "safekeeping/errors.h"
#include "support/scoped_signal.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace mb {
namespace {

// Every field until the end of data, then "!" + the error of one more read.
std::vector<std::string> fieldsOf(const std::string& data) {
  FieldReader reader(data);
  std::vector<std::string> fields;
  while (!reader.atEnd()) {
    // A read can fail although atEnd was false: in "A.MAP\r\n   " blanks remain after the last
    // field, but no field follows them. The break then ends the loop, which might otherwise never
    // reach the end.
    try {
      fields.push_back(reader.readField());
    } catch (const Failure& failure) {
      fields.push_back("!" + failure.text());
      break;
    }
  }
  return fields;
}

TEST(FieldReader, ReadsTheListingFieldByField) {
  using V = std::vector<std::string>;
  struct Case {
    std::string data;
    V fields;
  };
  // A carriage return ends a field and takes one line feed with it; a line feed elsewhere is
  // dropped, so "A\nB" reads as AB. Byte 0x1A ends the data even inside a field. The NUL case
  // passes its length, 5, because a plain literal would stop at the NUL, and the 0x1A literal is
  // split because the B after it would count as another hex digit.
  const Case cases[] = {
      {"", V{}},
      {"A.MAP\r\nB.MAP\r\n", V{"A.MAP", "B.MAP"}},
      {"A.MAP\r\nLAST.MAP", V{"A.MAP", "LAST.MAP"}},
      {"ONE,TWO\r\n", V{"ONE", "TWO"}},
      {"  A.MAP  \r\n", V{"A.MAP"}},
      {"\t A.MAP\r\n", V{"A.MAP"}},
      {"A\r\n\r\nB\r\n", V{"A", "", "B"}},
      {"A\nB\r\n", V{"AB"}},
      {"A\r\n\nB\r\n", V{"A", "B"}},
      {std::string("A\0B\r\n", 5), V{"AB"}},
      {"\"a, \r\nb\"  ,c\r\n", V{"a, \r\nb", "c"}},
      {"\"quoted\"\r\nnext\r\n", V{"quoted", "next"}},
      {"\"open", V{"open"}},
      {"A.MAP\r\n   ", V{"A.MAP", "!Input past end of file"}},
      {"A.MAP\r\n\x1a"
       "B.MAP\r\n",
       V{"A.MAP"}},
      {"A.M\x1aP\r\n", V{"A.M"}},
      {"lower Case.map\r\n", V{"lower Case.map"}},
      {std::string(300, 'x') + "\r\n", V{std::string(300, 'x')}},
  };
  for (const Case& c : cases) EXPECT_EQ(fieldsOf(c.data), c.fields) << c.data;

  FieldReader empty("");
  EXPECT_THROW(empty.readField(), Failure);
}

class FileOperations : public ::testing::Test {
 protected:
  std::string failureOf(const std::function<void()>& operation) {
    try {
      operation();
    } catch (const Failure& failure) {
      return failure.text();
    }
    return "";
  }

  // The order matters: screen refers to host, and dos is built from screen and the directory's
  // path, so both must exist before it.
  test::TempDir dir;
  test::ScriptedHost host;
  Screen screen{host};
  Dos dos{screen, dir.path()};
};

TEST_F(FileOperations, LengthBySlotTextAndAboveFourGigabytes) {
  dir.create("mymap.map", std::string(1536, 'm'));
  // Slot texts are twelve characters wide. Trailing blanks are padding, and an extension is cut to
  // three characters, so "mymap.mapxyz" also means mymap.map.
  EXPECT_EQ(fileLengthBytes(dos, "MYMAP.MAP   "), 1536u);
  EXPECT_EQ(fileLengthBytes(dos, "mymap.mapxyz"), 1536u);

  const int fd = open(dir.file("huge.map").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // The cast comes before the shift because 5 << 30 is 5,368,709,120, too large for a 32-bit int.
  // A length cut to 32 bits would come out as 1,073,741,824.
  const off_t fiveGigabytes = off_t{5} << 30;
  ASSERT_EQ(ftruncate(fd, fiveGigabytes), 0);
  close(fd);
  EXPECT_EQ(fileLengthBytes(dos, "HUGE.MAP"), static_cast<std::uint64_t>(fiveGigabytes));
}

TEST_F(FileOperations, WritingEmptiesAndKeepsTheSpelledName) {
  // The old 2000 bytes outlast the 18 that replace them, so a write that did not empty the file
  // first would leave a tail.
  dir.create("psrunmap.bat", std::string(2000, 'o'));
  ASSERT_EQ(chmod(dir.file("psrunmap.bat").c_str(), 06740), 0);
  writeLines(dos, "psrunmap.bat", {"@ECHO OFF", "PS /1"});
  EXPECT_EQ(dir.read("psrunmap.bat"), "@ECHO OFF\r\nPS /1\r\n");
  // The permissions stay; set-user and set-group ID go, as a write in place clears them.
  struct stat info {};
  ASSERT_EQ(stat(dir.file("psrunmap.bat").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0740u);

  // Past the 512-byte buffer, and a new file under the name as spelled.
  std::vector<std::string> lines(100, std::string(37, 'l'));
  // A line takes 39 bytes with its line end, 3900 in all, so byte 512 falls inside the fourteenth
  // line.
  writeLines(dos, "New.Bat", lines);
  std::string whole;
  for (int i = 0; i < 100; ++i) whole += std::string(37, 'l') + "\r\n";
  EXPECT_EQ(dir.read("New.Bat"), whole);
  writeLines(dos, "empty.bat", {});
  EXPECT_TRUE(dir.exists("empty.bat"));
  EXPECT_EQ(dir.read("empty.bat"), "");
}

// One error for a DOS step that fails: the host's code and DOS's text, as a
// value or raised as the Failure.
TEST(DosErrors, CarryTheHostCodeWithTheText) {
  EXPECT_EQ(dosError(EACCES, FileStep::Open), (DosError{EACCES, "Path/File access error"}));
  try {
    throwDosError(ENOSPC, FileStep::Create);
    ADD_FAILURE() << "nothing raised";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code(), ENOSPC);
    EXPECT_EQ(failure.text(), "Too many files");
  }
}

TEST_F(FileOperations, FailuresGiveTheDosTexts) {
  mkdir(dir.file("sub.map").c_str(), 0755);
  dir.create("my map.map", "x");
  struct Case {
    std::function<void()> operation;
    std::string text;
  };
  const Case cases[] = {
      {[&] { openForReading(dos, "missing.vok"); }, "File not found"},
      {[&] { fileLengthBytes(dos, "missing.map"); }, "File not found"},
      {[&] { openForReading(dos, "my map.map"); }, "File not found"},
      {[&] { openForReading(dos, "SUB.MAP"); }, "Path/File access error"},
      {[&] { writeLines(dos, "sub.map", {"x"}); }, "Path/File access error"},
      {[&] { openForReading(dos, "a+b.map"); }, "Bad file name"},
      {[&] { fileLengthBytes(dos, "*.map"); }, "Bad file name"},
      {[&] { writeLines(dos, "a:b.bat", {}); }, "Bad file name"},
      {[&] { writeLines(dos, "caf\xc3\xa9.bat", {}); }, "Bad file name"},
      {[&] { runCommand(dos, std::string(125, 'x')); }, "Illegal function call"},
      // No room: for a new file it is the directory that is full.
      {[] { throwDosError(ENOSPC, FileStep::Create); }, "Too many files"},
      {[] { throwDosError(ENOSPC, FileStep::Write); }, "Disk full"},
  };
  for (const Case& c : cases) EXPECT_EQ(failureOf(c.operation), c.text) << c.text;
  // This is 8 + 116 = 124 characters, the longest command accepted; the 125 in the table are
  // refused.
  EXPECT_EQ(failureOf([&] { runCommand(dos, "ECHO OFF" + std::string(116, ' ')); }), "");
}

TEST_F(FileOperations, WriteErrorIsReportedNotSwallowed) {
  // A file size limit makes the buffered write fail as a full disk does.
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit small = old;
  small.rlim_cur = 1000;
  std::string text;
  {
    // Passing the limit raises SIGXFSZ, which by default kills the process; ignored, it lets the
    // write return an error instead.
    const test::ScopedSignal fileTooBig(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    text = failureOf([&] { writeLines(dos, "big.bat", {std::string(3000, 'b')}); });
    // Only the soft limit was lowered, so it can be raised again without privileges. This happens
    // before the check below, so that the test's own report is not written under the limit.
    setrlimit(RLIMIT_FSIZE, &old);
  }
  EXPECT_EQ(text, "Disk full");
}

TEST_F(FileOperations, AccessDeniedUnlessRoot) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  dir.create("locked.map", "x");
  chmod(dir.file("locked.map").c_str(), 0);
  EXPECT_EQ(failureOf([&] { openForReading(dos, "LOCKED.MAP"); }), "Path/File access error");
}

}  // namespace
}  // namespace mb
