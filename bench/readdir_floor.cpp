// The floor for the start-up: the least a program can do to list a
// directory, read with readdir and its names written to a file.
#include <dirent.h>

#include <cstdio>

int main() {
  DIR* directory = opendir(".");
  if (directory == nullptr) return 1;
  std::FILE* out = std::fopen("floor-list.txt", "w");
  if (out == nullptr) return 1;
  while (dirent* entry = readdir(directory)) {
    std::fputs(entry->d_name, out);
    std::fputs("\r\n", out);
  }
  closedir(directory);
  return std::fclose(out) == 0 ? 0 : 1;
}
