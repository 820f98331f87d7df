#pragma once
// Whom the browser believes in the game directory. A file that steers what
// it does (the rename journal, the lock file, a program it would start) is
// believed only when everyone who could have written it could already
// rename the player's files here, as git does with a repository another
// user owns and OpenSSH with a key file others may write: its owner is the
// player, root, or a user who may write the directory while it has no
// sticky bit (in a sticky one, the directory's owner), and write access
// for its group or for everyone counts only when all those could too. A
// sticky directory shared with strangers (mode 1777, as /tmp) does not lend
// them the player's rights; a family's group directory, a game root
// installed, files unpacked under umask 002 keep working.

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

namespace mb {

// Why a file is not believed: whose it is (a user's name, else "uid N";
// "you" for the player's own), and why that is not enough, to follow
// "NAME is ".
struct Distrust {
  std::string owner;
  std::string why;
  bool ownersOwn = false;  // the player's own file, which others may write
};

class DirectoryTrust {
 public:
  // directoryFd stays owned by the caller.
  explicit DirectoryTrust(int directoryFd) : directoryFd_(directoryFd) {}

  // The verdict on a file of the directory as fstat or lstat saw it.
  // A file of the player's or root's that only its owner may write costs
  // nothing more; the directory is looked at only for the others.
  std::optional<Distrust> judge(const struct stat& file);

  // The same for the entry name (a link is judged as itself, and what it
  // leads to as well); nothing when there is no such entry.
  std::optional<Distrust> judgeEntry(const std::string& name);

 private:
  bool loadDirectory();
  bool mayRenameHere(uid_t user);
  bool groupMayRenameHere(gid_t group);

  int directoryFd_;
  std::optional<bool> ownersFromMount_;
  bool directoryLoaded_ = false;
  struct stat directory_ {};
};

// "bob", or "uid 1234" for a user without a name.
std::string userName(uid_t user);

// Whether the file system gives every file the mount's owner and mode
// (vfat, msdos, exFAT, NTFS, FUSE ones such as fusefat; not bindfs, which
// shows the real owners), so that owners say nothing of who wrote a file.
bool ownersComeFromTheMount(int directoryFd);

// Whether the file system has no symbolic links (FAT, exFAT), so that a
// file opened by name there cannot lead out of the directory.
bool hasNoSymbolicLinks(int directoryFd);

}  // namespace mb
