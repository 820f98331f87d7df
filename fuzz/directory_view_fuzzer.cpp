// The DOS names of a directory while files come and go, merged from lists
// of entries as the directory view merges what it reads. Each input line is
// a step: "+name" makes a file, "-name" removes whatever has the name,
// "/name" makes a directory; a line "|" ends a batch (a game's run). After
// each batch the names are merged twice: from the names the batch touched
// (as inotify reports them) and from the whole directory. Both must agree;
// each file has one valid DOS name, no two share one, and a file keeps the
// name it had.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dos/directory_entries.h"
#include "dos/names.h"
#include "fuzz/check.h"

namespace {

enum class Kind { file, directory };

// A name readdir could give: no slash, no zero byte, not too long.
bool isHostName(std::string_view name) {
  return !name.empty() && name.size() <= 64 && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

void add(mb::HostEntries& entries, const std::string& name, Kind kind) {
  // Hidden names are skipped by every read.
  if (name[0] == '.') return;
  if (kind == Kind::file) {
    entries.addRegular(name);
  } else {
    entries.addNonRegular(name);
  }
}

mb::HostEntries wholeRead(const std::map<std::string, Kind>& directory) {
  mb::HostEntries read;
  for (const auto& [name, kind] : directory) add(read, name, kind);
  return read;
}

mb::HostEntries namedRead(const std::map<std::string, Kind>& directory,
                          const std::set<std::string>& touched) {
  mb::HostEntries read;
  for (const std::string& name : touched) {
    const auto it = directory.find(name);
    if (it != directory.end()) add(read, name, it->second);
  }
  return read;
}

void check(const mb::DirectoryEntries& names, const std::map<std::string, Kind>& directory,
           std::map<std::string, std::string>& hostToDos) {
  std::set<std::string> hostsSeen;
  std::set<std::string> dosSeen;
  std::map<std::string, std::string> now;
  names.forEach([&](std::string_view dosView, std::string_view hostView, bool aliased) {
    const std::string dosName(dosView);
    const std::string hostName(hostView);
    MB_FUZZ_CHECK(aliased == (mb::upperAscii(hostName) != dosName));
    MB_FUZZ_CHECK(mb::isValidDosName(dosName));
    MB_FUZZ_CHECK(mb::upperAscii(dosName) == dosName);
    MB_FUZZ_CHECK(dosSeen.insert(dosName).second);
    MB_FUZZ_CHECK(hostsSeen.insert(hostName).second);
    const auto before = hostToDos.find(hostName);
    if (before != hostToDos.end()) MB_FUZZ_CHECK(before->second == dosName);
    MB_FUZZ_CHECK(names.hostOf(dosName) == hostView);
    now[hostName] = dosName;
  });
  std::set<std::string> files;
  for (const auto& [name, kind] : directory) {
    if (kind == Kind::file && name[0] != '.') files.insert(name);
    if (kind == Kind::directory && name[0] != '.' && mb::isValidDosName(name)) {
      MB_FUZZ_CHECK(names.isNonRegular(mb::upperAscii(name)));
    }
  }
  MB_FUZZ_CHECK(hostsSeen == files);
  hostToDos = std::move(now);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::map<std::string, Kind> directory;
  std::set<std::string> touched;
  mb::DirectoryEntries merged;                   // from the names each batch touched
  mb::DirectoryEntries read;                     // from the whole directory each time
  std::map<std::string, std::string> hostToDos;  // what the names were after the last batch
  merged.mergeRead(wholeRead(directory));
  read.mergeRead(wholeRead(directory));

  auto endBatch = [&] {
    const std::vector<std::string> names(touched.begin(), touched.end());
    merged.mergeNamed(namedRead(directory, touched), names);
    read.mergeRead(wholeRead(directory));
    MB_FUZZ_CHECK(merged == read);
    check(merged, directory, hostToDos);
    touched.clear();
  };

  std::size_t start = 0;
  int steps = 0;
  while (start < input.size() && steps++ < 256) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view line = input.substr(start, end - start);
    start = end + 1;
    if (line == "|") {
      endBatch();
      continue;
    }
    if (line.size() < 2 || !isHostName(line.substr(1))) continue;
    const std::string name(line.substr(1));
    if (line[0] == '+' && directory.count(name) == 0) {
      directory[name] = Kind::file;
    } else if (line[0] == '/' && directory.count(name) == 0) {
      directory[name] = Kind::directory;
    } else if (line[0] == '-') {
      directory.erase(name);
    } else {
      continue;
    }
    touched.insert(name);
  }
  endBatch();
  return 0;
}
