#include "dbi/sql_split.h"

#include <cctype>

namespace dbi {
namespace {

bool IsIdentStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

bool IsIdentChar(char c) {
  return IsIdentStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '$';
}

// Length of the dollar-quote tag ("$", letters..., "$") that starts at i, or 0 when none does.
size_t DollarTag(const std::string& s, size_t i) {
  size_t j = i + 1;
  if (j < s.size() && s[j] == '$') return 2;
  if (j >= s.size() || !IsIdentStart(s[j])) return 0;
  while (j < s.size() && (IsIdentStart(s[j]) || std::isdigit(static_cast<unsigned char>(s[j])))) ++j;
  return j < s.size() && s[j] == '$' ? j + 1 - i : 0;
}

// The position after the comment that starts at i ("--" to the end of the line, or a "/* */"
// comment, which nests); i itself when no comment starts there.
size_t SkipComment(const std::string& s, size_t i) {
  const size_t n = s.size();
  if (i + 1 < n && s[i] == '-' && s[i + 1] == '-') {
    while (i < n && s[i] != '\n') ++i;
    return i;
  }
  if (i + 1 < n && s[i] == '/' && s[i + 1] == '*') {
    int nesting = 1;
    i += 2;
    while (i < n && nesting > 0) {
      if (i + 1 < n && s[i] == '/' && s[i + 1] == '*') {
        ++nesting;
        i += 2;
      } else if (i + 1 < n && s[i] == '*' && s[i + 1] == '/') {
        --nesting;
        i += 2;
      } else {
        ++i;
      }
    }
  }
  return i;
}

}  // namespace

std::vector<std::string> SplitStatements(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  bool meaningful = false;  // the current piece holds more than blanks and comments
  int depth = 0;
  const size_t n = s.size();
  auto finish = [&](size_t end) {
    if (meaningful) out.push_back(s.substr(start, end - start));
    meaningful = false;
    depth = 0;
  };
  size_t i = 0;
  while (i < n) {
    const char c = s[i];
    if (const size_t after = SkipComment(s, i); after != i) {
      i = after;
    } else if (c == '\'') {
      // E'...' takes backslash escapes; any other string only doubled quotes.
      const bool escapes = i > 0 && (s[i - 1] == 'E' || s[i - 1] == 'e') &&
                           (i < 2 || !IsIdentChar(s[i - 2]));
      meaningful = true;
      ++i;
      while (i < n) {
        if (escapes && s[i] == '\\' && i + 1 < n) {
          i += 2;
        } else if (s[i] == '\'') {
          if (i + 1 < n && s[i + 1] == '\'') i += 2;
          else break;
        } else {
          ++i;
        }
      }
      ++i;
    } else if (c == '"') {
      meaningful = true;
      ++i;
      while (i < n) {
        if (s[i] == '"') {
          if (i + 1 < n && s[i + 1] == '"') i += 2;
          else break;
        } else {
          ++i;
        }
      }
      ++i;
    } else if (c == '$' && (i == 0 || !IsIdentChar(s[i - 1])) && DollarTag(s, i) > 0) {
      const size_t tagLength = DollarTag(s, i);
      const std::string tag = s.substr(i, tagLength);
      meaningful = true;
      const size_t close = s.find(tag, i + tagLength);
      i = close == std::string::npos ? n : close + tagLength;
    } else if (IsIdentStart(c)) {
      meaningful = true;
      while (i < n && IsIdentChar(s[i])) ++i;
      // A string right after E or e is an escape string; let the quote be read next.
    } else if (c == '(') {
      meaningful = true;
      ++depth;
      ++i;
    } else if (c == ')') {
      meaningful = true;
      if (depth > 0) --depth;
      ++i;
    } else if (c == ';' && depth == 0) {
      finish(i);
      start = ++i;
    } else {
      if (!std::isspace(static_cast<unsigned char>(c))) meaningful = true;
      ++i;
    }
  }
  finish(n);
  return out;
}

std::string FirstWord(const std::string& s) {
  size_t i = 0;
  for (;;) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    const size_t after = SkipComment(s, i);
    if (after == i) break;
    i = after;
  }
  const size_t n = s.size();
  std::string word;
  while (i < n && std::isalpha(static_cast<unsigned char>(s[i])))
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(s[i++])));
  return word;
}

}  // namespace dbi
