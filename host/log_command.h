// `norva log REPO [...]`: the server's log entries (or an archive file's) through the built-in
// log reports, with the command line's options as the report's filter; `norva log-archive REPO
// FILE`: the log entries newer than the file's appended to it.
#pragma once
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/repository_commands.h"
#include "reports/log_reports.h"
#include "rowset/rtm.h"

namespace host {

struct LogOptions {
  RepositoryOptions repository = {};
  int32_t layout = LOG_LAYOUT_CHRONOLOGICAL;  // --by-user 1, --by-object 2
  std::optional<std::string> since = {};      // "YYYY-MM-DD[ HH:MM[:SS]]", local time
  std::optional<std::string> until = {};
  std::vector<std::string> users = {};        // login names
  std::vector<std::string> events = {};       // trace event names
  std::vector<uint32_t> objects = {};         // object ids
  bool csv = false;
  std::optional<std::string> archive = {};    // report this archive file instead of the server's log
};

struct LogArchiveOptions {
  RepositoryOptions repository = {};
  std::string file = {};
};

// Reads "YYYY-MM-DD", "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS" as local time into seconds since
// 1970 (a date alone is its midnight). False with the reason for anything else, a field out of
// range or a day the month lacks.
bool ParseLogTime(const std::string& text, int64_t& seconds, std::string& error);

// The report name of the layout: "Log Entries ..." or, for an archive, "Archive Entries ...".
const char* LogReportName(int32_t layout, bool archive);

// The filter the options make, held while a report runs. The times are read at construction;
// the names become ids in Fill, from the work area's user list ("Object_Name" to
// "Server_User_Id") and trace event list ("Event_Name" to "Event_Id", without regard to case).
class LogFilterAnswer {
 public:
  explicit LogFilterAnswer(const LogOptions& options);
  // False with the reason when a time or an object id cannot be used (the run should not start
  // then).
  bool Valid(std::string& error) const;
  // Fills the filter; false with the reason for a name the lists lack, or for names given when
  // the work area lacks the list to find them in.
  bool Fill(const LOG_REPORT_WORKAREA& area, std::string& error);
  // Checks the names against lists read before the run (0 for a list not at hand: not checked).
  bool Check(RTM_HANDLE userList, RTM_HANDLE traceEventList, std::string& error) const;
  const LOG_FILTER& Filter() const { return m_filter; }

 private:
  const LogOptions& m_options;
  std::string m_timeError, m_objectError;
  int64_t m_since = 0, m_until = 0;
  std::vector<int32_t> m_userIds, m_objectIds;
  std::vector<int16_t> m_eventIds;
  LOG_FILTER m_filter;
};

// The keyword callback of the log reports: "Filter" with size 0 fills the filter of the answer
// in use (see LogFilterSession) and sets it into the work area the buffer points to, answering 1
// to go on or 0 (with the reason kept) for an unknown name; with size 1 it takes the filter out
// again. Any other keyword answers 0.
int LogKeywordCallback(uint32_t repository, const char* keyword, char* buffer, int size);

// While it lives, LogKeywordCallback answers with this filter.
class LogFilterSession {
 public:
  explicit LogFilterSession(LogFilterAnswer& answer);
  ~LogFilterSession();
  LogFilterSession(const LogFilterSession&) = delete;
  LogFilterSession& operator=(const LogFilterSession&) = delete;
  LogFilterAnswer& Answer() { return m_answer; }
  // The reason the "Filter" call declined, empty when it did not.
  const std::string& Error() const { return m_error; }
  void SetError(std::string error) { m_error = std::move(error); }

 private:
  LogFilterAnswer& m_answer;
  std::string m_error;
  LogFilterSession* m_previous;
};

// A cell as printed: empty for NULL, a date as "YYYY-MM-DD HH:MM:SS", numbers in decimal.
std::string LogCellText(RTM_HANDLE table, int column, RTM_ROW row);

// Prints the row set: a heading line of the column names, then one line per row. The text form
// leaves out the columns whose names begin with "~"; CSV has them all.
void PrintLogRows(RTM_HANDLE table, bool csv, std::ostream& out);

// Runs the layout's report (of the archive file, with --archive) with the options as filter and
// prints its rows. Exit code 0 (also when no entry passes: a note goes to err), 2 for an option
// that cannot be read or a name the repository lacks, 1 for a failed run.
int RunLog(const LogOptions& options, std::ostream& out, std::ostream& err, bool interactive);

// Creates the archive file with its first header for the repository when it does not exist
// (never replacing a file; mode 0600). Answers 1 when it made the file, 0 when one was there, -1
// with the reason in error.
int CreateArchiveFile(const std::string& path, const char* repositoryName, std::string& error);

// Creates the file when missing, appends the entries newer than its last and prints
// "appended N log entries to FILE". Exit code 0, 1 for a failure (an existing file that is no
// log archive, a failed query or write: nothing is appended).
int RunLogArchive(const LogArchiveOptions& options, std::ostream& out, std::ostream& err, bool interactive);

}  // namespace host
