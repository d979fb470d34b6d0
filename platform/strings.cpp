// Numbered string resources: the host's table first, then the library's own.
#include "platform/strings.h"

#include <cstring>
#include <utility>

namespace platform {
namespace {

// Keeps two maps from id to text and answers a lookup from the first that has the id. A host entry
// hides the library's entry of the same id even when its text is empty. Find points into a map, so
// the LoadString forms copy the text at once, before a setter can replace the table.
StringTable& HostTable() {
  static StringTable table;
  return table;
}

// The library's own strings are there from the start; the library may replace them.
StringTable& LibraryTable() {
  static StringTable table = {
      {4000, "<Main Subject Area>"},
      {4001, "View"},
      {4002, "Database View"},
      {4003, "[unnamed]"},
  };
  return table;
}

const std::string* Find(uint32_t id) {
  const StringTable& host = HostTable();
  if (auto it = host.find(id); it != host.end()) return &it->second;
  const StringTable& library = LibraryTable();
  if (auto it = library.find(id); it != library.end()) return &it->second;
  return nullptr;
}

}  // namespace

void SetHostStringTable(StringTable table) { HostTable() = std::move(table); }

// Replaces the whole table rather than merging, so the built-in ids 4000 to 4003 stay only if the
// new table holds them.
void SetLibraryStringTable(StringTable table) { LibraryTable() = std::move(table); }

int LoadString(uint32_t id, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  const std::string* text = Find(id);
  if (text == nullptr) {
    buffer[0] = '\0';
    return 0;
  }
  // Cutting "Database View" to a size of 5 keeps "Data" and answers 4.
  size_t n = text->size() < static_cast<size_t>(size) - 1 ? text->size() : static_cast<size_t>(size) - 1;
  std::memcpy(buffer, text->data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

bool LoadString(uint32_t id, std::string& text) {
  const std::string* found = Find(id);
  if (found == nullptr) return false;
  text = *found;
  return true;
}

std::string LoadString(uint32_t id, const char* fallback) {
  const std::string* found = Find(id);
  return found != nullptr ? *found : std::string(fallback != nullptr ? fallback : "");
}

}  // namespace platform
