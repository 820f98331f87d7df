#pragma once
// The game directory as DOS sees it: every regular, non-hidden file under
// one DOS name, kept for the whole run so that aliases never change while
// the browser runs. Files that appear later are added when met.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dos/names.h"

namespace mb {

class DirectoryView {
 public:
  // directoryFd stays owned by the caller.
  explicit DirectoryView(int directoryFd) : directoryFd_(directoryFd) {}

  // The host name of the file with this DOS name; the directory is read
  // again once when the name is not known yet.
  std::optional<std::string> find(const std::string& dosName);

  // Every file, sorted by DOS name, after reading the directory again.
  std::vector<NameAssignment> entries();

  // Whether the DOS name is held by a file now (reads the directory).
  bool isTaken(const std::string& dosName);

  // Whether a directory or other non-regular entry reads as this DOS name,
  // so that opening it is an access error, not a missing file.
  bool isNonRegular(const std::string& dosName);

  // The host name a file newly created or renamed under a free DOS name
  // gets: the host name that last held the DOS name in this run if that is
  // free, else the name as spelled.
  std::string hostNameForNew(const std::string& dosName, std::string_view spelled) const;

  // Keep the view in step with what the interpreter did.
  void added(const std::string& dosName, const std::string& hostName);
  void removed(const std::string& dosName);

  // Reads the directory: drops files that went, names new ones.
  void refresh();

 private:
  bool hostNameFree(const std::string& hostName) const;

  int directoryFd_;
  bool built_ = false;
  std::map<std::string, std::string> dosToHost_;
  std::unordered_map<std::string, std::string> hostToDos_;
  std::unordered_map<std::string, std::string> lastHost_;
  std::unordered_set<std::string> nonRegular_;
};

}  // namespace mb
