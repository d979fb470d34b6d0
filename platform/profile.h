// Profile (.ini) files: sections of "key=value" lines.
//
// A file name without a '/' lies in the configuration directory. Reading a missing file, section
// or key answers the default; a value is cut to the buffer size less one and always terminated.
// Writing creates the file, the section and the key as needed and keeps every other line.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Copies the value (or the default when the key is missing; "" for a null default) into buffer,
// cut to size - 1 characters. Answers the number of characters copied. Keys and sections are
// matched without regard to case; values have the blanks around them removed.
uint32_t GetProfileString(const char* section, const char* key, const char* defaultValue,
                          char* buffer, uint32_t size, const char* fileName);

// The whole value of the key, never cut, matched as GetProfileString matches. False (value left
// as it was) when the file, the section or the key is missing.
bool GetProfileValue(const char* section, const char* key, const char* fileName, std::string& value);

// The value as a decimal integer; the default when the key is missing or does not start with a
// number.
int GetProfileInt(const char* section, const char* key, int defaultValue, const char* fileName);

// Writes the key. A null value removes the key; a null key removes the whole section.
// Answers false when the file cannot be written.
bool WriteProfileString(const char* section, const char* key, const char* value,
                        const char* fileName);

}  // namespace platform
