#pragma once
// The benchmarks' game directories: maps map files, LEV1.MAP among them
// and a tenth of them long names (so aliases are handed out). With a root
// a directory made before (root/maps-N) is used again, as a million files
// take a while to make; without one it is made in the temporary directory.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

inline void createFile(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::perror(path.c_str());
    std::exit(1);
  }
  close(fd);
}

// tempPrefix names the temporary directory when there is no root.
inline std::string makeMapDirectory(int maps, const std::string& root, const std::string& tempPrefix) {
  std::string path;
  if (root.empty()) {
    path = std::filesystem::temp_directory_path().string() + "/" + tempPrefix + "-XXXXXX";
    if (mkdtemp(path.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
  } else {
    path = root + "/maps-" + std::to_string(maps);
  }
  const std::string made = path + ".complete";
  if (root.empty() || !std::filesystem::exists(made)) {
    std::filesystem::create_directories(path);
    createFile(path + "/LEV1.MAP", "first level");
    for (int i = 1; i < maps; ++i) {
      char name[40];
      if (i % 10 == 0) {
        std::snprintf(name, sizeof name, "dungeon level %04d.map", i / 10);
      } else {
        std::snprintf(name, sizeof name, "M%05d.MAP", i);
      }
      createFile(path + "/" + name, name);
    }
    if (!root.empty()) createFile(made, "");
  }
  return path;
}

}  // namespace bench
