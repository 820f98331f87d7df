// The listing is read back from a file in the game directory, which
// anything may have written. Two runs per input: the bytes as a listing,
// and the bytes as names written into a listing and read back.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/commands.h"
#include "console/failure.h"
#include "fuzz/check.h"

namespace {

bool has(std::string_view text, std::string_view bytes) {
  return text.find_first_of(bytes) != std::string_view::npos;
}

// Any bytes: the reading ends, each read moves on, and a read fails only
// when what is left is blanks.
void readAnything(const std::string& bytes) {
  const std::string_view seen = std::string_view(bytes).substr(0, bytes.find('\x1a'));
  mb::FieldReader reader(bytes);
  std::size_t fields = 0;
  std::size_t fieldBytes = 0;
  while (!reader.atEnd()) {
    std::string field;
    try {
      field = reader.readField();
    } catch (const mb::Failure& failure) {
      MB_FUZZ_CHECK(failure.text() == "Input past end of file");
      MB_FUZZ_CHECK(!seen.empty() && seen.back() == ' ');
      return;
    }
    ++fields;
    fieldBytes += field.size();
    MB_FUZZ_CHECK(fields <= seen.size());
    MB_FUZZ_CHECK(fieldBytes <= seen.size());
    MB_FUZZ_CHECK(!has(field, std::string_view("\x1a", 1)));
    // A quote inside a field means it was not a quoted one: then no
    // separator, line end or zero byte stays in it, nor blanks around it.
    if (has(field, "\"")) {
      MB_FUZZ_CHECK(!has(field, std::string_view(",\r\n\0", 4)));
      MB_FUZZ_CHECK(field.front() != ' ' && field.front() != '\t' && field.back() != ' ');
    }
  }
}

std::string trimmed(std::string_view name) {
  std::size_t start = 0;
  while (start < name.size() && (name[start] == ' ' || name[start] == '\t')) ++start;
  std::size_t end = name.size();
  while (end > start && name[end - 1] == ' ') --end;
  return std::string(name.substr(start, end - start));
}

// Names one per line with CR LF, as the listing command writes them; a
// name holding a comma, CR or zero byte goes in quotes. Each reads back as
// one field: the quoted ones whole, the others without blanks around them.
void roundTrip(std::string_view bytes) {
  std::vector<std::string> names;
  std::vector<std::string> expected;
  std::string listing;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view name = bytes.substr(start, end - start);
    start = end + 1;
    if (has(name, std::string_view("\x1a\"", 2))) continue;
    const bool quote = has(name, std::string_view(",\r\0", 3));
    // A field that starts with a quote after its blanks is a quoted one.
    if (!quote && trimmed(name).starts_with('"')) continue;
    listing += quote ? "\"" + std::string(name) + "\"" : std::string(name);
    listing += "\r\n";
    expected.push_back(quote ? std::string(name) : trimmed(name));
  }
  mb::FieldReader reader(listing);
  for (const std::string& name : expected) {
    MB_FUZZ_CHECK(!reader.atEnd());
    MB_FUZZ_CHECK(reader.readField() == name);
  }
  MB_FUZZ_CHECK(reader.atEnd());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  readAnything(bytes);
  roundTrip(bytes);
  return 0;
}
