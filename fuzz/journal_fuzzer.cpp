// The rename journal's reader. A journal left by a run cut short is outside
// input: a damaged disk may have cut it, or anyone may have planted one.
// Every record it yields was written whole as the program writes it, every
// name is one entry of the game directory itself, and a journal cut
// anywhere yields exactly the whole records before the cut.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "safekeeping/journal.h"

namespace {

// The bytes the program writes for these records, and where each ends.
std::string written(const mb::JournalContents& contents, std::vector<std::size_t>* ends) {
  std::string bytes = mb::journalHeader();
  for (const mb::JournalEntry& entry : contents.renames) {
    for (const std::string* name : {&entry.fromHost, &entry.toHost}) {
      MB_FUZZ_CHECK(!name->empty() && *name != "." && *name != "..");
      MB_FUZZ_CHECK(name->find('/') == std::string::npos && name->find('\0') == std::string::npos);
    }
    bytes += mb::journalRecord(entry.fromHost, entry.toHost, entry.identity, entry.content, entry.fileSystem);
    if (ends != nullptr) ends->push_back(bytes.size());
    MB_FUZZ_CHECK(!(entry.failed && entry.kept));
    if (entry.failed || entry.kept) {
      bytes += entry.failed ? mb::kJournalFailedMark : mb::kJournalKeptMark;
      if (ends != nullptr) ends->back() = bytes.size();
    }
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const mb::JournalContents contents = mb::parseJournal(bytes);
  MB_FUZZ_CHECK(contents.wholeBytes <= bytes.size());
  if (contents.damaged || !contents.programs.empty()) return 0;
  // The versions before are read, not written.
  if (bytes.starts_with("mapbrowser rename journal 2\n") ||
      bytes.starts_with("mapbrowser rename journal 3\n") ||
      bytes.starts_with("mapbrowser rename journal 4\n")) {
    // Their fingerprints are FNV-1a's, whatever is written anew of them.
    for (const mb::JournalEntry& entry : contents.renames) {
      MB_FUZZ_CHECK(entry.content.kind == (entry.content.fingerprint == 0 ? mb::FingerprintKind::none
                                                                          : mb::FingerprintKind::bytewise));
    }
    return 0;
  }
  if (!bytes.starts_with(mb::journalHeader())) {
    MB_FUZZ_CHECK(contents.renames.empty());
    return 0;
  }
  // The renames read are the whole records at the start of the bytes.
  std::vector<std::size_t> ends;
  const std::string again = written(contents, &ends);
  MB_FUZZ_CHECK(bytes.substr(0, again.size()) == again);
  MB_FUZZ_CHECK(again.size() == contents.wholeBytes);
  // Cut one byte short of each record's end, and at it.
  for (std::size_t i = 0; i < ends.size(); ++i) {
    const mb::JournalContents shorter = mb::parseJournal(again.substr(0, ends[i] - 1));
    const mb::JournalContents atEnd = mb::parseJournal(again.substr(0, ends[i]));
    MB_FUZZ_CHECK(!shorter.damaged && !atEnd.damaged);
    MB_FUZZ_CHECK(atEnd.renames.size() == i + 1);
    // A record whose mark was cut off reads as unmarked, nothing more.
    const bool marked = contents.renames[i].failed || contents.renames[i].kept;
    MB_FUZZ_CHECK(shorter.renames.size() == i + (marked ? 1 : 0));
    for (std::size_t j = 0; j < shorter.renames.size(); ++j) {
      MB_FUZZ_CHECK(shorter.renames[j].fromHost == contents.renames[j].fromHost);
      MB_FUZZ_CHECK(shorter.renames[j].identity == contents.renames[j].identity);
      MB_FUZZ_CHECK(shorter.renames[j].content == contents.renames[j].content);
      MB_FUZZ_CHECK((shorter.renames[j].content.kind == mb::FingerprintKind::none) ==
                    (shorter.renames[j].content.fingerprint == 0));
    }
  }
  return 0;
}
