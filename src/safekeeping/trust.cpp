/*
 * Tells whether a file in the game directory can be believed, by asking if everyone able to write
 * it could already rename the player's files there. DirectoryTrust::judge settles the common case
 * from the file's own mode bits, then asks which file system this is, and only then weighs the
 * directory's mode and the user and group databases. An empty result means believed; a Distrust
 * carries the reason. The directory's stat and the mount answer are kept in the object once known,
 * so one DirectoryTrust goes on judging by the directory as it first saw it.
 */
#include "safekeeping/trust.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "safekeeping/host_files.h"

namespace mb {

namespace {

// Compared with statfs's f_type. FUSE file systems share one value there, so kFuse alone settles
// nothing and the mount table has to be read as well.
constexpr unsigned long kMsdos = 0x4d44, kExfat = 0x2011BAB0, kNtfs3 = 0x7366746e, kNtfs = 0x5346544e,
                        kFuse = 0x65735546;

unsigned long fileSystemType(int directoryFd) {
  struct statfs info {};
  // 0 equals none of the constants above, so a directory that cannot be asked is treated as an
  // ordinary file system whose owners count.
  if (fstatfs(directoryFd, &info) != 0) return 0;
  return static_cast<unsigned long>(info.f_type);
}

// The type a FUSE mount gave itself ("fuse.fusefat", "fuseblk", ...), read
// from the mount table by the directory's device; "" when not found.
std::string fuseTypeOf(int directoryFd) {
  struct stat here {};
  if (fstat(directoryFd, &here) != 0) return "";
  const std::string device = std::to_string(major(here.st_dev)) + ":" + std::to_string(minor(here.st_dev));
  FileDescriptor table(open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
  if (table.get() < 0) return "";
  const HostResult<std::string> bytes = readToEnd(table.get(), 16u << 20);
  if (!bytes.ok()) return "";
  std::string_view rest = bytes.value();
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // "id parent major:minor root mount options ... - type source options"
    std::size_t field = line.find(' ');
    if (field == std::string_view::npos) continue;
    field = line.find(' ', field + 1);
    // The blank is part of the comparison: without it device "0:5" would also match a line for
    // "0:52".
    if (field == std::string_view::npos || line.substr(field + 1, device.size() + 1) != device + " ")
      continue;
    // The number of optional fields before the dash varies from line to line, so the type is found
    // from the separator and not by counting.
    const std::size_t dash = line.find(" - ");
    if (dash == std::string_view::npos) continue;
    const std::string_view after = line.substr(dash + 3);
    return std::string(after.substr(0, after.find(' ')));
  }
  return "";
}

// FUSE file systems that show files as the mount's, and those without
// links. Others (bindfs, sshfs) show real owners and are judged as any.
bool fuseOwnersFromMount(const std::string& type) {
  return type == "fuse.fusefat" || type.starts_with("fuseblk") || type.starts_with("fuse.exfat") ||
         type.starts_with("fuse.ntfs");
}

bool isMemberOf(uid_t user, gid_t group) {
  const passwd* entry = getpwuid(user);
  if (entry == nullptr) return false;
  if (entry->pw_gid == group) return true;
  // Copied because the entry is getpwuid's static storage, which a later lookup may overwrite.
  const std::string name = entry->pw_name;
  const gid_t primary = entry->pw_gid;
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  // When 64 places are too few, getgrouplist fails and leaves the needed number in count, which
  // sizes the second try.
  if (getgrouplist(name.c_str(), primary, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (getgrouplist(name.c_str(), primary, groups.data(), &count) < 0) return false;
  }
  // Cuts off the unused places: they hold 0 and would make anyone look like a member of group 0.
  groups.resize(static_cast<std::size_t>(count));
  for (const gid_t each : groups) {
    if (each == group) return true;
  }
  return false;
}

// Every user of the group: those it lists and those whose own group it is.
// nullopt when it cannot be told.
std::optional<std::vector<uid_t>> membersOf(gid_t gid) {
  const struct group* entry = getgrgid(gid);
  if (entry == nullptr) return std::nullopt;
  std::vector<std::string> names;
  for (char** member = entry->gr_mem; member != nullptr && *member != nullptr; ++member)
    names.emplace_back(*member);
  std::vector<uid_t> members;
  for (const std::string& name : names) {
    const passwd* user = getpwnam(name.c_str());
    // One listed name without an account leaves the whole answer unknown, which groupMayRenameHere
    // takes as a no.
    if (user == nullptr) return std::nullopt;
    members.push_back(user->pw_uid);
  }
  // A group's entry need not list the users whose primary group it is, so the accounts are walked
  // too. A user found both ways appears twice, which does not matter to a caller that tests each
  // one.
  setpwent();
  while (const passwd* user = getpwent()) {
    if (user->pw_gid == gid) members.push_back(user->pw_uid);
  }
  endpwent();
  return members;
}

}  // namespace

std::string userName(uid_t user) {
  if (const passwd* entry = getpwuid(user)) return entry->pw_name;
  return "uid " + std::to_string(user);
}

bool ownersComeFromTheMount(int directoryFd) {
  const unsigned long type = fileSystemType(directoryFd);
  if (type == kMsdos || type == kExfat || type == kNtfs3 || type == kNtfs) return true;
  return type == kFuse && fuseOwnersFromMount(fuseTypeOf(directoryFd));
}

bool hasNoSymbolicLinks(int directoryFd) {
  const unsigned long type = fileSystemType(directoryFd);
  if (type == kMsdos || type == kExfat) return true;
  // NTFS and plain "fuseblk" mounts answer false here although their owners come from the mount,
  // since NTFS can hold links.
  if (type != kFuse) return false;
  const std::string fuseType = fuseTypeOf(directoryFd);
  return fuseType == "fuse.fusefat" || fuseType.starts_with("fuse.exfat");
}

bool DirectoryTrust::loadDirectory() {
  if (!directoryLoaded_) directoryLoaded_ = fstat(directoryFd_, &directory_) == 0;
  return directoryLoaded_;
}

// Whether the user could rename a file of the player's here already.
bool DirectoryTrust::mayRenameHere(uid_t user) {
  if (user == geteuid() || user == 0) return true;
  if (!loadDirectory()) return false;
  // With the sticky bit, write permission is not enough to rename another's file. For a user 1001
  // in the directory's group, mode 0775 gives true further down, but 1775 gives false here.
  if ((directory_.st_mode & S_ISVTX) != 0) return user == directory_.st_uid;
  if (user == directory_.st_uid) return (directory_.st_mode & S_IWUSR) != 0;
  if ((directory_.st_mode & S_IWOTH) != 0) return true;
  return (directory_.st_mode & S_IWGRP) != 0 && isMemberOf(user, directory_.st_gid);
}

// Whether every member of the group could: the directory's own writers
// take it in, or each member is one who could (the player's private group).
bool DirectoryTrust::groupMayRenameHere(gid_t group) {
  if (!loadDirectory()) return false;
  const bool sticky = (directory_.st_mode & S_ISVTX) != 0;
  if (!sticky && (directory_.st_mode & S_IWOTH) != 0) return true;
  if (!sticky && (directory_.st_mode & S_IWGRP) != 0 && group == directory_.st_gid) return true;
  const std::optional<std::vector<uid_t>> members = membersOf(group);
  if (!members) return false;
  // A private group whose one member is the player passes here even in a sticky directory, and so
  // does a group with no members.
  for (const uid_t member : *members) {
    if (!mayRenameHere(member)) return false;
  }
  return true;
}

std::optional<Distrust> DirectoryTrust::judge(const struct stat& file) {
  const uid_t me = geteuid();
  // A link cannot be written; only who made it counts.
  const bool link = S_ISLNK(file.st_mode);
  const bool groupWrites = !link && (file.st_mode & S_IWGRP) != 0;
  const bool everyoneWrites = !link && (file.st_mode & S_IWOTH) != 0;
  const bool ownerTrusted = file.st_uid == me || file.st_uid == 0;
  if (ownerTrusted && !groupWrites && !everyoneWrites) return std::nullopt;
  if (!ownersFromMount_) ownersFromMount_ = ownersComeFromTheMount(directoryFd_);
  if (*ownersFromMount_) return std::nullopt;
  Distrust distrust;
  distrust.ownersOwn = file.st_uid == me;
  distrust.owner = distrust.ownersOwn ? "you" : userName(file.st_uid);
  // The first reason that holds is the one reported, so a stranger's file that is also writable by
  // everyone is put down to its owner.
  if (!ownerTrusted && !mayRenameHere(file.st_uid)) {
    distrust.why = distrust.owner + "'s, who cannot rename your files in this directory";
  } else if (everyoneWrites && !(loadDirectory() && (directory_.st_mode & (S_ISVTX | S_IWOTH)) == S_IWOTH)) {
    // Only a directory that is itself open to everyone and not sticky excuses this: 0777 masked
    // leaves S_IWOTH alone, while 1777 keeps S_ISVTX too and ends up here.
    distrust.why = "writable by everyone";
  } else if (groupWrites && !groupMayRenameHere(file.st_gid)) {
    const group* entry = getgrgid(file.st_gid);
    distrust.why = "writable by the group " +
                   (entry != nullptr ? std::string(entry->gr_name) : "gid " + std::to_string(file.st_gid)) +
                   ", whose members cannot all rename your files in this directory";
  } else {
    return std::nullopt;
  }
  return distrust;
}

std::optional<Distrust> DirectoryTrust::judgeEntry(const std::string& name) {
  struct stat entry {};
  if (fstatat(directoryFd_, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  if (std::optional<Distrust> distrust = judge(entry)) return distrust;
  if (!S_ISLNK(entry.st_mode)) return std::nullopt;
  struct stat target {};
  // This time the link is followed. A dangling one gives no verdict, and a target is held to this
  // directory's writers wherever it lies.
  if (fstatat(directoryFd_, name.c_str(), &target, 0) != 0) return std::nullopt;
  return judge(target);
}

}  // namespace mb
