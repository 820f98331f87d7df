// Time the DOS stand-in takes on a large game directory: building the 8.3
// view and the listing, reading the listing back, sizing every listed file
// (what each cursor move does), and the renames of one launch batch.
// Prints figures only; the browser should never wait noticeably for any.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "catalogue/commands.h"
#include "console/screen.h"
#include "dos/dos.h"
#include "null_host.h"

namespace {

double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int fileCount = argc > 1 ? std::atoi(argv[1]) : 5000;
  std::string base = std::filesystem::temp_directory_path().string() + "/mbdosbench-XXXXXX";
  if (mkdtemp(base.data()) == nullptr) return 1;
  // Half valid names, half long names that all share one alias family,
  // the worst case for finding free numbers.
  for (int i = 0; i < fileCount; ++i) {
    const std::string name =
        i % 2 == 0 ? "m" + std::to_string(i) + ".map" : "dungeon level " + std::to_string(i) + ".map";
    const int fd = open((base + "/" + name).c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd >= 0) close(fd);
  }
  {
    mb::bench::NullHost host;
    mb::Screen screen(host);
    mb::Dos dos(screen, base);

    auto start = std::chrono::steady_clock::now();
    mb::runCommand(dos, "dir /b *.map>dirlist.vok");
    const double listMs = msSince(start);

    start = std::chrono::steady_clock::now();
    mb::FieldReader reader = mb::openForReading(dos, "dirlist.vok");
    std::vector<std::string> names;
    while (!reader.atEnd()) names.push_back(reader.readField());
    const double readMs = msSince(start);

    start = std::chrono::steady_clock::now();
    std::uint64_t totalBytes = 0;
    for (const std::string& name : names) totalBytes += mb::fileLengthBytes(dos, name);
    const double sizeMs = msSince(start);

    start = std::chrono::steady_clock::now();
    const std::string map = names.back();
    mb::writeLines(dos, "psrunmap.bat",
                   {"@ECHO OFF", "REN LEV1.map LEV1.vok", "REN " + map + " LEV1.map", "REN LEV1.map " + map,
                    "REN LEV1.vok LEV1.map"});
    mb::runCommand(dos, "PSRUNMAP.bat");
    const double batchMs = msSince(start);

    std::printf("files in directory:          %d (%zu listed, %llu bytes)\n", fileCount, names.size(),
                static_cast<unsigned long long>(totalBytes));
    std::printf("view + listing (DIR /B):     %.1f ms\n", listMs);
    std::printf("reading the listing:         %.1f ms\n", readMs);
    std::printf("sizing one file (per key):   %.4f ms\n", sizeMs / static_cast<double>(names.size()));
    std::printf("launch batch, renames only:  %.1f ms\n", batchMs);
  }
  std::filesystem::remove_all(base);
  return 0;
}
