// The reader of the state folder's record of the map last played. The file
// is outside input: anything may have been written there, by hand or by a
// disk that lost part of it. A record it yields names a directory by an
// absolute path and the map by one entry of it, and is exactly the bytes
// the program writes for it; any cut of those bytes is no record.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue/state_file.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<mb::LastMapRecord> record = mb::parseLastMapFile(bytes);
  if (!record) return 0;
  MB_FUZZ_CHECK(record->directory.starts_with('/'));
  MB_FUZZ_CHECK(record->directory.find('\0') == std::string::npos);
  const std::string& host = record->hostName;
  MB_FUZZ_CHECK(!host.empty() && host.size() <= 255 && host != "." && host != "..");
  MB_FUZZ_CHECK(host.find('/') == std::string::npos && host.find('\0') == std::string::npos);
  const std::string again = mb::lastMapFileBytes(*record);
  MB_FUZZ_CHECK(again == bytes);
  for (std::size_t cut = 0; cut < again.size(); ++cut)
    MB_FUZZ_CHECK(!mb::parseLastMapFile(std::string_view(again).substr(0, cut)));
  return 0;
}
