// The server-log reports: the built-in reports "Log Entries Chronological", "... By User" and
// "... By Object" read the server's trace log and its lookup lists through named queries, let
// the host set a filter, and build the row set "Log" with readable columns. The log archive
// reports reuse the work area, the filter and the filling on entries read from a file.
#pragma once
#include <cstdint>

#include "rowset/rtm.h"
#include "zovev/types.h"

class CFVRepository;

// The host's filter, set into the work area during the "Filter" call. A count of 0 means the
// list does not filter. Times are seconds since 1970.
struct LOG_FILTER {
  int64_t earliestTime = 0;      // 0 with latestTime also 0: no time filter
  int64_t latestTime = 0;        // used only when greater than 0
  uint32_t userCount = 0;
  const int32_t* userIds = nullptr;       // server user ids ("User_Id" of the entries)
  uint32_t sessionCount = 0;
  const int32_t* sessionIds = nullptr;
  uint32_t classCount = 0;
  const int16_t* classIds = nullptr;
  uint32_t eventCount = 0;
  const int16_t* eventIds = nullptr;
  uint32_t containerCount = 0;
  const int32_t* containerIds = nullptr;
  uint32_t objectCount = 0;
  const int32_t* objectIds = nullptr;
};

// The layouts of the report row set.
enum : int32_t { LOG_LAYOUT_CHRONOLOGICAL = 0, LOG_LAYOUT_BY_USER = 1, LOG_LAYOUT_BY_OBJECT = 2 };

// The work area of one report, zeroed at the start; its address goes to the host as the buffer
// of the "Filter" keyword call (the size argument 0 at the start, 1 at the end), where the host
// reads the lists and sets its filter.
struct LOG_REPORT_WORKAREA {
  uint32_t entryCount = 0;
  int64_t startTime = 0;         // of the first entry, seconds since 1970
  int64_t endTime = 0;           // of the last entry
  RTM_HANDLE classList = 0;      // the repository's, never freed here
  RTM_HANDLE traceEventList = 0; // the repository's
  RTM_HANDLE traceObjects = 0;
  RTM_HANDLE traceContainers = 0;
  RTM_HANDLE userList = 0;       // the repository's
  RTM_HANDLE sessions = 0;
  RTM_HANDLE propertyList = 0;   // the repository's
  RTM_HANDLE physicalPropertyList = 0;  // the repository's
  RTM_HANDLE featureList = 0;    // the repository's
  const LOG_FILTER* filter = nullptr;   // null: no filtering
  int32_t layout = LOG_LAYOUT_CHRONOLOGICAL;
  int32_t lastAcceptedObjectId = 0;     // cache of LogEntryFilter
};

// The handler of the three "Log Entries" rows of the built-in reports table.
NRVRC LogEntriesRetrieve(int index, unsigned long objectArgument, CFVRepository* repository,
                         int16_t* result, NRV_KEYWORD_CALLBACK keywordCallback,
                         NRV_ROW_CALLBACK rowCallback, void* context);
// The layout of a report name ("... By User" 1, "... By Object" 2, else 0) for the given
// by-user and by-object names.
int32_t LogLayoutOf(const char* reportName, const char* byUserName, const char* byObjectName);
// The opening "Filter" call: non-zero to go on (1 without a callback).
int LogFilterBegin(LOG_REPORT_WORKAREA* workArea, NRV_KEYWORD_CALLBACK keywordCallback);
// The closing "Filter" call; its answer is ignored.
void LogFilterEnd(LOG_REPORT_WORKAREA* workArea, NRV_KEYWORD_CALLBACK keywordCallback);
// Row callback of the trace query and read filter of the archive: 1 keeps the entry, 0 drops it.
int LogEntryFilter(RTM_ROW row, LOG_REPORT_WORKAREA* workArea);
// The kinds of cells a column of a trace or lookup row set is read for: a number from a short or
// long column, a text from a string column, a time from a date column.
enum class LogColumnKind { kNumber, kText, kTime };
// The position of the named column when it holds cells of that kind, else -1 (also for table 0).
int LogColumnOf(RTM_HANDLE table, const char* name, LogColumnKind kind);
// A new, empty "Log" row set of the layout.
RTM_HANDLE CreateLogReportTable(int32_t layout);
// Appends one report row per trace row, filled from the entry and the work area's lists.
NRVRC FillLogReport(RTM_HANDLE report, RTM_HANDLE trace, LOG_REPORT_WORKAREA* workArea);
