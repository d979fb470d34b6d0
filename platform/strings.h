// Numbered string resources: the host's string table, then the library's own.
#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace platform {

using StringTable = std::map<uint32_t, std::string>;

// The host's table replaces any earlier one; an empty table removes it.
void SetHostStringTable(StringTable table);
// The library's own strings, looked up after the host's.
void SetLibraryStringTable(StringTable table);

// Copies string id into buffer, cut to size - 1 characters. Answers the number of characters
// copied, 0 when no table has the id (the buffer then holds "").
int LoadString(uint32_t id, char* buffer, int size);
// The string, or false when no table has it.
bool LoadString(uint32_t id, std::string& text);
// The string, or fallback when no table has it.
std::string LoadString(uint32_t id, const char* fallback);

}  // namespace platform
