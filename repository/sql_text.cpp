// Quoting of values that go into SQL text.
#include "sql_text.h"

#include <cctype>
#include <cstring>

std::string SqlQuoteLiteral(const char* text) {
  std::string out;
  const size_t length = text != nullptr ? std::strlen(text) : 0;
  out.reserve(length + 2);
  // A backslash in a standard literal is an ordinary character; the E'' form would treat it as
  // an escape. Doubling it keeps the value unchanged under both readings only with E'', so the
  // literal uses E'' whenever a backslash occurs.
  const bool hasBackslash = length != 0 && std::memchr(text, '\\', length) != nullptr;
  if (hasBackslash) out += 'E';
  out += '\'';
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == '\'') out += "''";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  out += '\'';
  return out;
}

bool SqlIsPlainNumber(const char* text) {
  if (text == nullptr) return false;
  const char* p = text;
  if (*p == '-') ++p;
  if (*p == '\0') return false;
  for (; *p != '\0'; ++p)
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  return true;
}

void SqlAppendValue(std::string& sql, const std::string& value) {
  if (!value.empty() && value[0] == '-' && !sql.empty()) {
    const char last = sql.back();
    const bool apart = std::isspace(static_cast<unsigned char>(last)) != 0 || last == '(' ||
                       last == '[' || last == ',';
    if (!apart) sql += ' ';
  }
  sql += value;
}
