// Bounded formatting: printf-style directives, output cut at a given size, never overflowing.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <string>

namespace platform {

// Formats into buffer of size bytes (size - 1 characters at most, always terminated when size > 0).
// Answers the number of characters written, after the cut.
int FormatBounded(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int VFormatBounded(char* buffer, size_t size, const char* format, va_list args);

// The formatted text cut to at most limit characters.
std::string FormatLimited(size_t limit, const char* format, ...) __attribute__((format(printf, 2, 3)));
std::string VFormatLimited(size_t limit, const char* format, va_list args);

// Copies at most size - 1 characters of source into buffer and terminates it (when size > 0).
// A null source copies "". Answers the number of characters copied.
size_t CopyBounded(char* buffer, size_t size, const char* source);

}  // namespace platform
