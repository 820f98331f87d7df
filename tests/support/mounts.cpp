/*
 * Creates a FAT image, formats it and mounts it with outside tools, giving back a reason when the
 * device or a tool does not work. A mount counts as made once isMountPoint, polled through
 * waitUntil, sees it.
 */
#include "support/mounts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "support/run_tool.h"

namespace mb::test {

// The parent of "/" is "/" itself, so the root gives false, as does a path that stat fails on.
bool isMountPoint(const std::string& path) {
  struct stat here {
  }, parent{};
  return stat(path.c_str(), &here) == 0 && stat((path + "/..").c_str(), &parent) == 0 &&
         here.st_dev != parent.st_dev;
}

bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // pred is asked before the clock, so it runs at least once even with a zero timeout.
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string mountNewFatImage(const std::string& image, const std::string& mountPoint) {
  {
    std::ofstream(image, std::ios::binary).close();
    // 16u << 20 is 16777216 bytes. The size is set before formatting because mkfs.fat takes it
    // from the file.
    std::filesystem::resize_file(image, 16u << 20);
  }
  if (access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse cannot be used here";
  if (runTool({"mkfs.fat", image}) != 0 && runTool({"/usr/sbin/mkfs.fat", image}) != 0 &&
      runTool({"/sbin/mkfs.fat", image}) != 0) {
    return "mkfs.fat (dosfstools) is missing or failed";
  }
  if (runTool({"fusefat", "-o", "rw+", image, mountPoint}) != 0 ||
      !waitUntil([&] { return isMountPoint(mountPoint); }, std::chrono::seconds(5))) {
    return "fusefat is missing or cannot mount here";
  }
  return "";
}

}  // namespace mb::test
