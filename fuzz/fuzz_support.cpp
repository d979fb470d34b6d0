/*
 * Serves the fuzz targets with what they share: input cut into parts, files in one scratch folder
 * per process, and bytes and tables turned into readable text. A target cuts its input with Split,
 * runs the code under test on the pieces and states its checks through FUZZ_CHECK, which ends in
 * Fail when one is broken. DumpTable builds its text from DumpRow, and both pass names and values
 * through Shown, so odd bytes stay visible.
 */
#include "fuzz_support.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "test_env.h"
#include "zovev/message.h"
#include "zovev/query_file.h"

namespace zovev_fuzz {

void Fail(const char* check, const char* file, int line, const std::string& detail) {
  std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n  %s\n", file, line, check, detail.c_str());
  // abort() need not flush streams, so the report is pushed out before the process dies.
  std::fflush(stderr);
  std::abort();
}

const std::string& ScratchDir() {
  // Lives until exit; its destructor removes the folder.
  static zovev_test::ScopedNorvaDir dir;
  return dir.Path();
}

bool WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return static_cast<bool>(out);
}

std::vector<std::string> Split(const uint8_t* data, size_t size, size_t parts, char separator) {
  std::vector<std::string> out;
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    // With parts 2, the input a, separator, b, separator, c gives a first part of a and a second
    // that keeps the later separator. The last push below runs even for empty input, so there is
    // at least one part.
    if (c == separator && out.size() + 1 < parts) {
      out.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  out.push_back(std::move(current));
  return out;
}

bool IsSeparatorLine(const std::string& line, const std::string& run) {
  const size_t max = static_cast<size_t>(CQueryFile::kMaxRead);
  const std::string first = line.substr(0, max);
  // A full read without a line end may be only the start of a longer line, so a marker at its very
  // end cannot be told from a longer word.
  const bool partial = first.size() == max && first.back() != '\n';
  size_t a = 0;
  while (a < first.size() && first[a] != '\n' && std::isspace(static_cast<unsigned char>(first[a]))) ++a;
  if (first.size() - a < run.size()) return false;
  for (size_t k = 0; k < run.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(first[a + k])) != std::tolower(static_cast<unsigned char>(run[k])))
      return false;
  const size_t after = a + run.size();
  if (after < first.size()) return std::isspace(static_cast<unsigned char>(first[after])) != 0;
  return !partial;
}

std::string Shown(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    // Tested before each byte, so an escape is added whole: 199 characters and one four-character
    // escape give 203 before the dots.
    if (out.size() >= 200) {
      out += "...";
      break;
    }
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

Quiet::Quiet() { CMessage::ClearEventLog(); }
Quiet::~Quiet() { CMessage::ClearEventLog(); }

}  // namespace zovev_fuzz

namespace zovev_fuzz {

std::string DumpRow(RTM_HANDLE table, RTM_ROW row) {
  std::string out;
  const int columns = RtmGetColumnCount(table);
  for (int c = 0; c < columns; ++c) {
    out += c == 0 ? "  " : " | ";
    // NULL goes out bare and texts in quotes, so a missing value and the text 'NULL' differ.
    if (RtmIsNull(c, row)) {
      out += "NULL";
      continue;
    }
    const RTM_VAL v = RtmGetValue(c, row);
    switch (RtmGetColumnType(table, c)) {
      case RTM_SHORT:
      case RTM_LONG: out += std::to_string(v.lValue); break;
      case RTM_STRING:
        out += "'" + Shown(std::string(v.pszValue, RtmGetValueLength(c, row))) + "'";
        break;
      case RTM_DATE: {
        const NRV_TM& t = *v.pTime;
        for (int f : {t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday,
                      t.tm_yday, t.tm_isdst})
          out += std::to_string(f) + ",";
        break;
      }
      default: out += "?"; break;
    }
  }
  return out + "\n";
}

std::string DumpTable(RTM_HANDLE table) {
  if (!RtmIsTable(table)) return "no table\n";
  std::string out = "table '" + Shown(RtmGetTableName(table)) + "'\n";
  const int columns = RtmGetColumnCount(table);
  for (int c = 0; c < columns; ++c)
    out += "  column " + std::to_string(RtmGetColumnType(table, c)) +
           (RtmIsColumnMarked(table, c) ? " marked '" : " '") + Shown(RtmGetColumnName(table, c)) + "'\n";
  for (RTM_ROW row = RtmGetRow(table, 0); row != 0; row = RtmGetNextRow(table, row))
    out += DumpRow(table, row);
  return out;
}

BytesIn::BytesIn(const std::string& bytes) : m_bytes(bytes.empty() ? std::string(1, '\0') : bytes) {
  // fmemopen wants a nonempty buffer: an empty input is one byte that is read past at once.
  m_file = fmemopen(m_bytes.data(), m_bytes.size(), "rb");
  if (m_file == nullptr) std::abort();
  if (bytes.empty()) std::fgetc(m_file);
}

// A destructor's body runs before the members go, so the stream is closed while its buffer m_bytes
// still exists.
BytesIn::~BytesIn() { std::fclose(m_file); }

}  // namespace zovev_fuzz
