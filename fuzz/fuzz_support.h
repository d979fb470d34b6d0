// Helpers shared by the fuzz targets: failed checks, a scratch folder, splitting an input into
// parts, and the quiet surroundings (recorded message boxes, an empty event log) of one run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui.h"

namespace zovev_fuzz {

// Reports the broken check and aborts, so libFuzzer keeps the input and a replay fails.
[[noreturn]] void Fail(const char* check, const char* file, int line, const std::string& detail);

#define FUZZ_CHECK(condition, detail)                                                \
  do {                                                                               \
    if (!(condition)) ::zovev_fuzz::Fail(#condition, __FILE__, __LINE__, (detail)); \
  } while (0)

// A folder of this process's own, made at the first call (NORVA_DIR points at it from then on)
// and removed at exit. No trailing '/'.
const std::string& ScratchDir();

bool WriteFile(const std::string& path, const std::string& content);

// The input cut at every occurrence of the separator byte (ASCII record separator, 0x1e), at
// most `parts` parts: the last part keeps any further separators.
std::vector<std::string> Split(const uint8_t* data, size_t size, size_t parts, char separator = '\x1e');

// Text shown in a failed check: printable bytes as they are, others as \xNN, cut to 200.
// Whether a line of a file (with its line end) is a separator line for marker as the query-folder
// reader sees it: its first read (at most CQueryFile::kMaxRead characters) holds, after blanks,
// the marker followed by white space, or by the end of a line read whole.
bool IsSeparatorLine(const std::string& line, const std::string& marker);

std::string Shown(const std::string& text);

// One run's surroundings: message boxes are recorded, not shown, and the event log starts and
// ends empty.
class Quiet {
 public:
  Quiet();
  ~Quiet();
  platform::RecordingUi ui;
};

}  // namespace zovev_fuzz

#include <cstdio>

#include "rowset/rtm.h"

namespace zovev_fuzz {

// A table as text: its name, columns (type, mark, name) and rows; two tables are equal when
// their texts are.
std::string DumpTable(RTM_HANDLE table);
std::string DumpRow(RTM_HANDLE table, RTM_ROW row);

// A read-only stream over a copy of the bytes, closed with the object.
class BytesIn {
 public:
  explicit BytesIn(const std::string& bytes);
  ~BytesIn();
  BytesIn(const BytesIn&) = delete;
  BytesIn& operator=(const BytesIn&) = delete;
  std::FILE* get() const { return m_file; }

 private:
  std::string m_bytes;
  std::FILE* m_file;
};
// The bytes written by write(file) to a memory stream.
template <typename Writer>
std::string WrittenBytes(Writer write) {
  char* buffer = nullptr;
  size_t length = 0;
  std::FILE* file = open_memstream(&buffer, &length);
  write(file);
  std::fclose(file);
  std::string out(buffer, length);
  std::free(buffer);
  return out;
}

}  // namespace zovev_fuzz
