#pragma once
// Mounts the tests make: a FAT image through fusefat, and the checks and
// waits around them.

#include <chrono>
#include <functional>
#include <string>

namespace mb::test {

// Whether path is where a file system is mounted (its device differs from
// its parent's).
bool isMountPoint(const std::string& path);

// Waits until pred() holds, checking every 10 ms: false at the deadline.
bool waitUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Makes a 16 MB FAT image at image and mounts it read-write at mountPoint
// (which must exist) through fusefat. "" when it is mounted, else why not,
// for the test to skip with.
std::string mountNewFatImage(const std::string& image, const std::string& mountPoint);

}  // namespace mb::test
