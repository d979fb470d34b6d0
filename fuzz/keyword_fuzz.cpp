// Keyword expansion of named queries (repository/named_query.cpp) with the quoting of
// repository/sql_text.cpp, over the scripted connection.
//
// The input is a query text in which each unit separator (0x1f) stands for a keyword of the
// host ("%FzA", "%FzB", ...), then, after a record separator (0x1e) each, the values the host's
// callback answers for them in turn (a value of one CAN byte, 0x18, cancels the query). The SQL
// sent must be the text with each keyword replaced by exactly one token that means the value: a
// plain number as it is, a literal as it stands, anything else as a string literal that decodes
// to it; and a negative number must not join the character before it into another operator or a
// comment. Past a keyword that the text itself puts inside a literal or a comment, or glues to
// a word, a quote or another keyword, nothing more is checked. When the text holds '%' of its own (other keywords, aliases), the expansion only has
// to hold up.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "fuzz_support.h"
#include "repository/sql_text.h"
#include "scripted_fixture.h"
#include "scripted_server.h"
#include "zovev/object.h"
#include "zovev/repository.h"

using namespace zovev_fuzz;
using zovev_test::ScriptedServer;

namespace {

constexpr size_t kValueSize = 128;  // the callback's buffer

std::vector<std::string> g_values;
size_t g_asked = 0;

int Callback(uint32_t, const char* keyword, char* buffer, int size) {
  FUZZ_CHECK(size == static_cast<int>(kValueSize), "the callback gets the documented buffer size");
  FUZZ_CHECK(keyword[0] == '%', "a keyword is asked with its '%'");
  const std::string& v = g_values.empty() ? std::string("7") : g_values[g_asked % g_values.size()];
  ++g_asked;
  if (v == "\x18") return 0;
  // Up to the whole buffer, unterminated when it is full.
  std::memcpy(buffer, v.data(), std::min(v.size(), kValueSize));
  return 1;
}

bool IsWordChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80; }
bool IsOperatorChar(char c) { return std::strchr("+-*/<>=~!@#%^&|`?", c) != nullptr && c != '\0'; }

// Whether the SQL up to end is outside any literal, quoted name or comment.
bool OutsideQuotes(const std::string& s, size_t end) {
  size_t i = 0;
  while (i < end) {
    const char c = s[i];
    if (c == '\'') {
      const bool escapes = i > 0 && (s[i - 1] == 'E' || s[i - 1] == 'e') && (i < 2 || !IsWordChar(s[i - 2]));
      ++i;
      for (;;) {
        if (i >= end) return false;
        if (escapes && s[i] == '\\') {
          i += 2;
          continue;
        }
        if (s[i] == '\'') {
          if (i + 1 < end && s[i + 1] == '\'') {
            i += 2;
            continue;
          }
          if (i + 1 == end) return false;  // the quote may go on in what follows
          ++i;
          break;
        }
        ++i;
      }
    } else if (c == '"') {
      const size_t close = s.find('"', i + 1);
      if (close == std::string::npos || close >= end) return false;
      i = close + 1;
    } else if (c == '-' && i + 1 < end && s[i + 1] == '-') {
      const size_t nl = s.find('\n', i);
      if (nl == std::string::npos || nl >= end) return false;
      i = nl + 1;
    } else if (c == '/' && i + 1 < end && s[i + 1] == '*') {
      int depth = 1;
      i += 2;
      while (depth > 0) {
        if (i + 1 >= end) return false;
        if (s[i] == '/' && s[i + 1] == '*') ++depth, i += 2;
        else if (s[i] == '*' && s[i + 1] == '/') --depth, i += 2;
        else ++i;
      }
    } else if (c == '$' && (i == 0 || !IsWordChar(s[i - 1]))) {
      size_t j = i + 1;
      while (j < end && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
      if (j < end && s[j] == '$' && !std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
        const std::string tag = s.substr(i, j + 1 - i);
        const size_t close = s.find(tag, j + 1);
        if (close == std::string::npos || close + tag.size() > end) return false;
        i = close + tag.size();
      } else {
        i = j;
      }
    } else if (IsWordChar(static_cast<unsigned char>(c))) {
      while (i < end && IsWordChar(static_cast<unsigned char>(s[i]))) ++i;
    } else {
      ++i;
    }
  }
  return true;
}

// Reads one value token at pos: a number or a literal. Its end goes to pos, its meaning to out.
bool ReadToken(const std::string& s, size_t& pos, std::string& out) {
  size_t i = pos;
  out.clear();
  if (i < s.size() && (s[i] == '-' || std::isdigit(static_cast<unsigned char>(s[i])))) {
    if (s[i] == '-') out += s[i++];
    const size_t digits = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) out += s[i++];
    if (i == digits) return false;
    pos = i;
    return true;
  }
  const bool escapes = i < s.size() && s[i] == 'E';
  if (escapes) ++i;
  if (i >= s.size() || s[i] != '\'') return false;
  ++i;
  for (;;) {
    if (i >= s.size()) return false;
    const char c = s[i];
    if (escapes && c == '\\') {
      // The quoting doubles backslashes only.
      if (i + 1 >= s.size() || s[i + 1] != '\\') return false;
      out += '\\';
      i += 2;
    } else if (c == '\'') {
      if (i + 1 < s.size() && s[i + 1] == '\'') {
        out += '\'';
        i += 2;
      } else {
        pos = i + 1;
        return true;
      }
    } else {
      out += c;
      ++i;
    }
  }
}

bool IsPlainNumber(const std::string& v) {
  size_t i = v.size() > 0 && v[0] == '-' ? 1 : 0;
  if (i == v.size()) return false;
  for (; i < v.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(v[i]))) return false;
  return true;
}

// The quoting on its own: a literal that decodes to the text, and the plain-number test.
void CheckQuoting(const std::string& v) {
  const std::string quoted = SqlQuoteLiteral(v.c_str());
  size_t pos = 0;
  std::string meaning;
  FUZZ_CHECK(ReadToken(quoted, pos, meaning) && pos == quoted.size() && meaning == v.c_str(),
             "a quoted text is one literal of that text: " + Shown(quoted));
  FUZZ_CHECK(SqlIsPlainNumber(v.c_str()) == IsPlainNumber(v.c_str()), "plain numbers: " + Shown(v));
}

// Checks the SQL sent against the text's pieces and the values the callback gave.
void CheckExpansion(const std::string& sql, const std::vector<std::string>& pieces,
                    const std::vector<std::string>& values) {
  size_t pos = 0;
  for (size_t k = 0; k < pieces.size(); ++k) {
    FUZZ_CHECK(sql.compare(pos, pieces[k].size(), pieces[k]) == 0,
               "the text around the keywords is kept: " + Shown(sql) + " at " + std::to_string(pos));
    pos += pieces[k].size();
    if (k + 1 == pieces.size()) break;
    const std::string& value = values[k];
    // A keyword the text puts inside a literal, a quoted name or a comment is the text's own
    // doing: what follows cannot be told apart any more.
    if (!OutsideQuotes(sql, pos)) return;
    // So is a keyword glued to a word, a quote, a '.' or another keyword: the value joins what
    // is next to it there whatever its form.
    const auto joins = [](unsigned char c) { return IsWordChar(c) || c == '\'' || c == '"' || c == '.'; };
    const bool gluedBefore = pieces[k].empty() ? k > 0 : joins(static_cast<unsigned char>(pieces[k].back()));
    const bool gluedAfter = pieces[k + 1].empty() ? k + 2 < pieces.size() : joins(static_cast<unsigned char>(pieces[k + 1][0]));
    if (gluedBefore || gluedAfter) return;
    // The value may be set apart by a blank, or put in parentheses.
    const size_t start = pos;
    bool parenthesised = false;
    if (pos < sql.size() && sql[pos] == ' ') ++pos;
    else if (pos < sql.size() && sql[pos] == '(') parenthesised = true, ++pos;
    const size_t tokenStart = pos;
    std::string meaning;
    FUZZ_CHECK(ReadToken(sql, pos, meaning), "keyword value " + std::to_string(k) + " is one token: " + Shown(sql));
    const std::string token = sql.substr(tokenStart, pos - tokenStart);
    FUZZ_CHECK(token == value || meaning == value,
               "the token " + Shown(token) + " means the value " + Shown(value));
    FUZZ_CHECK(IsPlainNumber(token) || token[0] == '\'' || token[0] == 'E', "a value is a number or a literal");
    if (parenthesised) {
      FUZZ_CHECK(pos < sql.size() && sql[pos] == ')', "a value in parentheses is closed");
      ++pos;
    }
    // A negative number must not run into the character before it.
    if (token[0] == '-' && start > 0 && tokenStart == start) {
      const char before = sql[start - 1];
      FUZZ_CHECK(before != '-', "a negative value after '-' would start a comment: " + Shown(sql));
      FUZZ_CHECK(!IsOperatorChar(before), "a negative value joins the operator before it: " + Shown(sql));
    }
  }
  FUZZ_CHECK(pos == sql.size(), "nothing follows the text: " + Shown(sql));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Quiet quiet;
  std::vector<std::string> parts = Split(data, size, 10);
  const std::string templ = parts[0].c_str();
  g_values.assign(parts.begin() + 1, parts.end());
  g_asked = 0;
  for (const std::string& v : g_values) CheckQuoting(v);

  // The query text: each 0x1f a keyword of its own.
  std::vector<std::string> pieces(1);
  std::string text;
  int keywords = 0;
  for (char c : templ) {
    if (c == '\x1f') {
      const std::string keyword = std::string("%Fz") + static_cast<char>('A' + keywords % 26) + std::to_string(keywords / 26);
      ++keywords;
      text += keyword;
      pieces.emplace_back();
    } else {
      text += c;
      pieces.back() += c;
    }
  }
  // Letters, digits and '_' right after a keyword are part of its name.
  for (size_t k = 1; k < pieces.size(); ++k) {
    size_t n = 0;
    while (n < pieces[k].size() && (std::isalnum(static_cast<unsigned char>(pieces[k][n])) || pieces[k][n] == '_')) ++n;
    pieces[k].erase(0, n);
  }
  const bool structured = templ.find('%') == std::string::npos;

  ScriptedServer server;
  CFVServerProc connection(server.Type());
  FUZZ_CHECK(zovev_test::ConnectCurrent(connection) == 0, "the scripted connection opens");
  server.ClearLog();
  {
    CFVRepository repository("REPO");
    CFVObject::m_pCurrentRepository = &repository;
    int16_t table = 0;
    const NRVRC rc = CFVObject::ServerExecuteQuery("Fuzz", text.c_str(), &table, 0, 0, &repository, Callback,
                                                   nullptr, nullptr);
    if (table != 0) RtmDeleteTable(static_cast<RTM_HANDLE>(table));
    const auto sent = server.OpsOf(ScriptedServer::Op::Sql);
    if (structured) {
      FUZZ_CHECK(g_asked <= static_cast<size_t>(keywords), "the callback is asked once per keyword");
      bool cancelled = false;
      std::vector<std::string> answers;
      for (size_t k = 0; k < g_asked; ++k) {
        const std::string& v = g_values.empty() ? std::string("7") : g_values[k % g_values.size()];
        if (v == "\x18") cancelled = true;
        answers.push_back(std::string(v.c_str()).substr(0, kValueSize));
      }
      if (cancelled) {
        FUZZ_CHECK(rc == 1 && sent.empty(), "a cancelled query answers 1 and sends nothing");
      } else {
        FUZZ_CHECK(g_asked == static_cast<size_t>(keywords), "every keyword is asked for");
        FUZZ_CHECK(sent.size() == 1, "the query is sent once");
        CheckExpansion(sent[0].name, pieces, answers);
      }
    }
    CFVObject::m_pCurrentRepository = nullptr;
  }
  CFVObject::m_CurrentServer = nullptr;
  CFVObject::m_QueryServer = nullptr;
  return 0;
}
