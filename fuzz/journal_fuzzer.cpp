// The rename journal's reader. A journal left by a run cut short is outside
// input: a damaged disk may have cut it, or anyone may have planted one.
// Only a journal exactly as the program writes it is read, and every name
// it gives is one entry of the game directory itself.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dos/journal.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto entries = mb::parseJournal(bytes);
  if (!entries) return 0;
  std::string written = mb::journalHeader();
  for (const mb::JournalEntry& entry : *entries) {
    for (const std::string* name : {&entry.fromHost, &entry.toHost}) {
      MB_FUZZ_CHECK(!name->empty() && *name != "." && *name != "..");
      MB_FUZZ_CHECK(name->find('/') == std::string::npos && name->find('\0') == std::string::npos);
    }
    written += mb::journalRecord(entry.fromHost, entry.toHost);
    if (entry.failed) written += mb::kJournalFailedMark;
  }
  MB_FUZZ_CHECK(written == bytes);
  return 0;
}
