#pragma once
// Host-side helpers of the file services: a descriptor that closes itself,
// a file's identity, and a rename inside the game directory that never
// replaces a file.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/failure.h"
#include "safekeeping/errors.h"
#include "values/shared_values.h"

namespace mb {

// A descriptor closed when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1);
  // Gives the descriptor up without closing it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now and returns the close's own error (a delayed write error).
  DosResult closeChecked();

 private:
  int fd_;
};

// The identity of the entry name in the directory (a link is not
// followed); the errno when there is none (ENOENT) or it cannot be looked
// at.
HostResult<FileIdentity> identityOf(int directoryFd, const std::string& name);

// How a fingerprint was taken. bytewise: FNV-1a over every byte, as
// journals of version 4 and before recorded it; lanes: the word-wise hash
// of eight lanes that newer records carry, about as fast as the bytes can
// be read. none: no fingerprint.
enum class FingerprintKind : std::uint8_t { none = 0, bytewise = 1, lanes = 2 };

// A file told by its bytes, where its number may not last: its length and
// a fingerprint of its bytes (0 when none was taken).
struct FileContent {
  std::uint64_t size = 0;
  std::uint64_t fingerprint = 0;
  FingerprintKind kind = FingerprintKind::none;
  bool operator==(const FileContent&) const = default;
};

// The fingerprint of bytes as contentOf takes it of a file that holds
// them; never 0.
std::uint64_t fingerprintOf(std::string_view bytes, FingerprintKind kind);

// The file system's own identity where it outlives a remount under
// another device number (a disk attached again as another loop or NVMe
// device) and its file numbers last: statfs's, which ext4 and btrfs make
// of the file system's UUID. 0 for any other (XFS, f2fs and FAT make it of
// the device number; an overlay's numbers need not last).
std::uint64_t fileSystemIdentity(int directoryFd);

// Whether the file system hands out file numbers anew at each mount (FAT,
// exFAT, FUSE), so that a number recorded before a remount may name
// another file after it.
bool fileNumbersHandedOutAnew(int directoryFd);

// The entry's length, and the fingerprint of its bytes of that kind (a
// link is not followed: it has none, nor a file that changed while it was
// read); the errno when there is no entry. syncFirst: the bytes are put on
// the disk first, so that the fingerprint is of what a power cut leaves.
HostResult<FileContent> contentOf(int directoryFd, const std::string& name, FingerprintKind kind,
                                  bool syncFirst = false);

// Hidden names of files being written, before they take their own: the
// writer's process id and a serial, so that a start can tell a left-over
// of its own from a player's file of a similar name.
inline constexpr std::string_view kNewFilePrefix = ".mapbrowser-new-";
std::string newFileName();
bool isOwnNewFileName(std::string_view name);

// Renames from to to, both in the directory, unless to is taken: the error
// when it could not (code EEXIST when to is there). rename(2) alone would
// destroy the file under to, which DOS never does.
DosResult renameWithoutReplacing(int directoryFd, const std::string& from, const std::string& to);

// Reads from fd to its end. expectedBytes (what fstat says, say) is read in
// one piece, in place; a file that grows meanwhile is read whole all the
// same. The errno when a read fails, EFBIG when the file holds more than
// largestBytes.
HostResult<std::string> readToEnd(int fd, std::size_t largestBytes, std::size_t expectedBytes = 0);

// Writes all the bytes, going on after a short write (one that took nothing
// is ENOSPC).
DosResult writeAll(int fd, std::string_view bytes);

// Makes a file's bytes, or a directory's entries, durable. A file system
// that cannot sync (EINVAL, EROFS) has nothing to lose.
DosResult syncToDisk(int fd);

}  // namespace mb
