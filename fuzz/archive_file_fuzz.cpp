// Log archive files (reports/log_archive.cpp): the bytes, as an archive file of the repository
// "REPO", go through the header check and through the archive report with and without the
// host's "Filter" call (the latter walks the segments twice). A report comes back exactly when
// the answer is 0 and the header counts entries; every text it holds is a text; no answer but
// the documented codes.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "reports/log_archive.h"
#include "reports/log_reports.h"
#include "rowset/rtm.h"
#include "system_tables_fixture.h"
#include "zovev/class_factory.h"
#include "zovev/object.h"
#include "zovev/repository.h"

using namespace zovev_fuzz;

namespace {

// The host's side of the "Filter" call: a time filter that keeps every entry after 1970, so the
// filter's paths are taken.
LOG_FILTER g_filter;
int g_filterCalls = 0;

int Keyword(uint32_t, const char* keyword, char* buffer, int size) {
  FUZZ_CHECK(std::strcmp(keyword, "Filter") == 0, keyword);
  auto* workArea = reinterpret_cast<LOG_REPORT_WORKAREA*>(buffer);
  if (size == 0) {
    g_filter.earliestTime = 1;
    workArea->filter = &g_filter;
  } else {
    workArea->filter = nullptr;
  }
  ++g_filterCalls;
  return 1;
}

int RowIndex(const char* name) {
  for (int i = 0; i < CFVObject::m_nRetrieveFunctionCount; ++i)
    if (std::strcmp(CFVObject::m_RetrieveFunctionTable[i].name, name) == 0) return i;
  return -1;
}

void TouchReport(RTM_HANDLE report) {
  for (RTM_ROW r = RtmGetRow(report, 0); r != 0; r = RtmGetNextRow(report, r))
    for (int c = 0; c < RtmGetColumnCount(report); ++c)
      if (RtmGetColumnType(report, c) == RTM_STRING && !RtmIsNull(c, r))
        FUZZ_CHECK(std::strlen(RtmGetValue(c, r).pszValue) < (1u << 26), "a report cell is a text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Quiet quiet;
  static CFVClassFactory factory;
  static CFVRepository* repository = zovev_test::MakeSeededRepository(factory);
  static const int rows[3] = {RowIndex("Archive Entries Chronological"), RowIndex("Archive Entries By User"),
                              RowIndex("Archive Entries By Object")};
  const std::string file = ScratchDir() + "/archive.qex";
  FUZZ_CHECK(WriteFile(file, std::string(reinterpret_cast<const char*>(data), size)), file);

  std::FILE* f = std::fopen(file.c_str(), "rb");
  FUZZ_CHECK(f != nullptr, file);
  ARCHIVE_HEADER header;
  const NRVRC headerRc = repository->ArchiveReadHeader(file.c_str(), f, &header);
  FUZZ_CHECK(headerRc == 0 || headerRc == 65 || headerRc == 66, "header answer " + std::to_string(headerRc));
  if (headerRc == 0) FUZZ_CHECK(std::ftell(f) == static_cast<long>(kArchiveHeaderSize), "just after the header");
  std::fclose(f);

  const int row = rows[size % 3];
  for (NRV_KEYWORD_CALLBACK keyword : {static_cast<NRV_KEYWORD_CALLBACK>(nullptr), &Keyword}) {
    g_filterCalls = 0;
    int16_t result = -1;
    const NRVRC rc = ArchiveEntriesRetrieve(row, reinterpret_cast<unsigned long>(file.c_str()), repository, &result,
                                            keyword, nullptr, nullptr);
    FUZZ_CHECK(rc == 0 || rc == 2 || rc == 65 || rc == 66, "report answer " + std::to_string(rc));
    if (headerRc != 0) FUZZ_CHECK(rc == headerRc, "the report fails as the header does");
    const bool expected = rc == 0 && headerRc == 0 && header.entryCount != 0;
    FUZZ_CHECK((result != 0) == expected, "a report exactly on success with entries");
    if (keyword != nullptr) FUZZ_CHECK(g_filterCalls >= 1 && g_filterCalls <= 2, "the filter is opened and closed");
    if (result != 0) {
      const RTM_HANDLE report = static_cast<RTM_HANDLE>(result);
      FUZZ_CHECK(RtmIsTable(report), "the report is a row set");
      TouchReport(report);
      RtmDeleteTable(report);
    }
  }
  std::remove(file.c_str());
  return 0;
}
