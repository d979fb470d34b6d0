// Bounded formatting and copying.
#include "platform/format.h"

#include <cstdio>
#include <cstring>

namespace platform {

// Formats and copies text within a size the caller gives; the variadic functions only pack their
// arguments for the va_list ones. The buffer forms answer the characters kept, so a 12-character
// result in a buffer of 8 gives 7. The string forms measure first, then format into a string of
// the cut length.
int VFormatBounded(char* buffer, size_t size, const char* format, va_list args) {
  if (buffer == nullptr || size == 0) return 0;
  if (format == nullptr) {
    buffer[0] = '\0';
    return 0;
  }
  int n = std::vsnprintf(buffer, size, format, args);
  if (n < 0) {
    buffer[0] = '\0';
    return 0;
  }
  // vsnprintf answers the length it would have written; the caller gets what was written.
  if (static_cast<size_t>(n) >= size) return static_cast<int>(size - 1);
  return n;
}

int FormatBounded(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = VFormatBounded(buffer, size, format, args);
  va_end(args);
  return n;
}

std::string VFormatLimited(size_t limit, const char* format, va_list args) {
  if (format == nullptr || limit == 0) return std::string();
  va_list measure;
  // Measuring uses up its argument list, so it runs on a copy and leaves args for the second pass.
  va_copy(measure, args);
  int full = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (full <= 0) return std::string();
  size_t length = static_cast<size_t>(full) < limit ? static_cast<size_t>(full) : limit;
  std::string text(length, '\0');
  // The string's own terminator slot takes the final '\0'.
  std::vsnprintf(text.data(), length + 1, format, args);
  return text;
}

std::string FormatLimited(size_t limit, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = VFormatLimited(limit, format, args);
  va_end(args);
  return text;
}

size_t CopyBounded(char* buffer, size_t size, const char* source) {
  if (buffer == nullptr || size == 0) return 0;
  if (source == nullptr) source = "";
  // Stops at size - 1, which leaves room for the '\0' and lets a long source go unread past the
  // cut.
  size_t n = strnlen(source, size - 1);
  std::memcpy(buffer, source, n);
  buffer[n] = '\0';
  return n;
}

}  // namespace platform
