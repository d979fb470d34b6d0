// `norva log` and `norva log-archive`.
#include "host/log_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "dbi/report_engine.h"
#include "host/cell_text.h"
#include "host/connect.h"
#include "reports/log_archive.h"
#include "zovev/message.h"
#include "zovev/object.h"
#include "zovev/repository.h"

namespace host {

namespace {

// The filter session in force, or null when nobody filters. LogKeywordCallback receives no object
// of the host among its arguments, so this is how it reaches the options of the running command.
// Sessions set it and put it back, and can be nested.
LogFilterSession* g_filter = nullptr;

// Reads exactly count digits at text[at...] into value.
bool Digits(const std::string& text, size_t at, size_t count, int& value) {
  // The length is tested first, so the loop never reads past the text. Signs and blanks are
  // refused, as only the characters 0 to 9 count. After a false answer value may hold part of the
  // number.
  if (at + count > text.size()) return false;
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// The id of the row whose name column holds the name; false when no row does, the list lacks
// the columns or the row's id is NULL.
bool FindId(RTM_HANDLE list, const char* nameColumn, const char* idColumn, const std::string& name, bool foldCase,
            int64_t& id) {
  const int nameAt = RtmGetColumnIndex(list, nameColumn);
  const int idAt = RtmGetColumnIndex(list, idColumn);
  // The key is a string, so a name column of any other type is treated like a missing one.
  if (nameAt < 0 || idAt < 0 || RtmGetColumnType(list, nameAt) != RTM_STRING) return false;
  const RTM_VAL key(name.c_str());
  // Trace events are looked up with foldCase set and users without it, so only event names go
  // through RtmFindRowByName.
  const RTM_ROW row = foldCase ? RtmFindRowByName(list, nameAt, key) : RtmFindRow(list, nameAt, key);
  if (row == 0 || RtmIsNull(idAt, row)) return false;
  id = RtmGetValue(idAt, row).lValue;
  return true;
}

// The names as ids through the list; false with the reason for the first name it lacks.
template <class Id>
bool NamesToIds(RTM_HANDLE list, const char* nameColumn, const char* idColumn, const std::vector<std::string>& names,
                bool foldCase, const char* what, const char* listName, std::vector<Id>* ids, std::string& error) {
  // Without names there is nothing to look up, so a missing list is no error in that case.
  if (names.empty()) return true;
  if (list == 0 || RtmIsTable(list) == 0) {
    error = std::string("the repository's ") + listName + " is not at hand to find the " + what + " \"" +
            Shown(names.front()) + "\" in";
    return false;
  }
  for (const std::string& name : names) {
    int64_t id = 0;
    if (!FindId(list, nameColumn, idColumn, name, foldCase, id)) {
      error = std::string("the repository has no ") + what + " \"" + Shown(name) + "\"";
      return false;
    }
    // Check passes null because it only wants to know whether the names exist; Fill passes
    // vectors. Ids found before a failing name stay in the vector, so the caller has to clear it.
    if (ids != nullptr) ids->push_back(static_cast<Id>(id));
  }
  return true;
}

}  // namespace

bool ParseLogTime(const std::string& text, int64_t& seconds, std::string& error) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The length is tested first, which keeps the fixed positions inside the text. "2024-03-05
  // 14:30" has 16 characters: year at 0, month at 5, day at 8, hour at 11, minute at 14, and
  // second stays 0. A bare date of 10 characters means midnight at the start of that day.
  const bool shaped =
      (text.size() == 10 || text.size() == 16 || text.size() == 19) && Digits(text, 0, 4, year) && text[4] == '-' &&
      Digits(text, 5, 2, month) && text[7] == '-' && Digits(text, 8, 2, day) &&
      (text.size() == 10 || (text[10] == ' ' && Digits(text, 11, 2, hour) && text[13] == ':' &&
                             Digits(text, 14, 2, minute) && (text.size() == 16 || (text[16] == ':' && Digits(text, 17, 2, second)))));
  if (!shaped) {
    error = Shown(text) + " is not a time of the form YYYY-MM-DD[ HH:MM[:SS]]";
    return false;
  }
  // Only the lower limit of the day is tested here, since the upper one depends on month and year
  // and is left to mktime below.
  if (year < 1970 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) {
    error = Shown(text) + " is not a time: a field is out of range";
    return false;
  }
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // A negative value lets mktime work out whether daylight saving time applies. The fields are
  // read as local time.
  t.tm_isdst = -1;
  // mktime normalizes the fields in place: 2023-02-30 comes back as March 2, so tm_mday is 2
  // instead of 30 and the text is refused.
  const std::time_t made = std::mktime(&t);
  // A day the month lacks comes back as a day of the next month.
  if (made == static_cast<std::time_t>(-1) || t.tm_mday != day || t.tm_mon != month - 1) {
    error = Shown(text) + " is not a time: the month has no such day";
    return false;
  }
  seconds = static_cast<int64_t>(made);
  return true;
}

const char* LogReportName(int32_t layout, bool archive) {
  switch (layout) {
    case LOG_LAYOUT_BY_USER: return archive ? "Archive Entries By User" : "Log Entries By User";
    case LOG_LAYOUT_BY_OBJECT: return archive ? "Archive Entries By Object" : "Log Entries By Object";
    // A layout other than the two above gets the chronological report.
    default: return archive ? "Archive Entries Chronological" : "Log Entries Chronological";
  }
}

// ---- The filter ----

LogFilterAnswer::LogFilterAnswer(const LogOptions& options) : m_options(options) {
  // The constructor reports nothing itself: it keeps the first time error and the first object
  // error for Valid. Each later time check runs only while m_timeError is empty, so the order of
  // two times is compared only when both were parsed.
  std::string error;
  if (options.since && !ParseLogTime(*options.since, m_since, error)) m_timeError = "--since: " + error;
  if (m_timeError.empty() && options.until && !ParseLogTime(*options.until, m_until, error))
    m_timeError = "--until: " + error;
  if (m_timeError.empty() && options.since && options.until && m_until < m_since)
    m_timeError = "--until " + Shown(*options.until) + " lies before --since " + Shown(*options.since);
  for (uint32_t id : options.objects) {
    // The filter holds object ids as signed 32-bit numbers. 2147483647 still fits, while
    // 2147483648 would turn negative, so it is refused like 0.
    if (id == 0 || id > 0x7FFFFFFFu) {
      m_objectError = "--object " + std::to_string(id) + " is not an object id";
      break;
    }
    m_objectIds.push_back(static_cast<int32_t>(id));
  }
}

bool LogFilterAnswer::Valid(std::string& error) const {
  // When both a time and an object id are wrong, the time error is the one reported.
  if (m_timeError.empty() && m_objectError.empty()) return true;
  error = m_timeError.empty() ? m_objectError : m_timeError;
  return false;
}

// A list that is not at hand is passed over here without an error. The decision then falls to
// Fill, which refuses names it has no list for.
bool LogFilterAnswer::Check(RTM_HANDLE userList, RTM_HANDLE traceEventList, std::string& error) const {
  if (userList != 0 && RtmIsTable(userList) != 0 &&
      !NamesToIds<int32_t>(userList, "Object_Name", "Server_User_Id", m_options.users, false, "user", "user list",
                           nullptr, error))
    return false;
  if (traceEventList != 0 && RtmIsTable(traceEventList) != 0 &&
      !NamesToIds<int16_t>(traceEventList, "Event_Name", "Event_Id", m_options.events, true, "trace event",
                           "trace event list", nullptr, error))
    return false;
  return true;
}

bool LogFilterAnswer::Fill(const LOG_REPORT_WORKAREA& area, std::string& error) {
  // Fill starts from an empty filter and empty id lists, so a second call on the same answer does
  // not add the ids twice.
  m_filter = LOG_FILTER{};
  m_userIds.clear();
  m_eventIds.clear();
  if (!Valid(error)) return false;
  if (!NamesToIds(area.userList, "Object_Name", "Server_User_Id", m_options.users, false, "user", "user list",
                  &m_userIds, error) ||
      !NamesToIds(area.traceEventList, "Event_Name", "Event_Id", m_options.events, true, "trace event",
                  "trace event list", &m_eventIds, error)) {
    // The users may already have been resolved when an event name fails, so both lists are emptied
    // and no half-built filter remains.
    m_userIds.clear();
    m_eventIds.clear();
    return false;
  }
  // Only --until: every entry up to it.
  m_filter.earliestTime = m_options.since ? m_since : 0;
  // 0 stands for a limit that was not given.
  m_filter.latestTime = m_options.until ? m_until : 0;
  m_filter.userCount = static_cast<uint32_t>(m_userIds.size());
  // The filter points into the vectors of this answer and owns nothing. The pointers hold until
  // the next Fill or the end of the answer, so the pointers are set only after the lists are
  // complete.
  m_filter.userIds = m_userIds.empty() ? nullptr : m_userIds.data();
  m_filter.eventCount = static_cast<uint32_t>(m_eventIds.size());
  m_filter.eventIds = m_eventIds.empty() ? nullptr : m_eventIds.data();
  m_filter.objectCount = static_cast<uint32_t>(m_objectIds.size());
  m_filter.objectIds = m_objectIds.empty() ? nullptr : m_objectIds.data();
  return true;
}

// The session remembers the one in force before it and takes its place. The answer is not the
// session's own and must outlive it.
LogFilterSession::LogFilterSession(LogFilterAnswer& answer) : m_answer(answer), m_previous(g_filter) {
  g_filter = this;
}

LogFilterSession::~LogFilterSession() {
  // The earlier session comes back only if this one is still in force, so sessions should end in
  // the reverse order of their start.
  if (g_filter == this) g_filter = m_previous;
}

int LogKeywordCallback(uint32_t, const char* keyword, char* buffer, int size) {
  // 0 tells the caller that the host does not answer this keyword.
  if (keyword == nullptr || std::strcmp(keyword, "Filter") != 0 || buffer == nullptr) return 0;
  auto* area = reinterpret_cast<LOG_REPORT_WORKAREA*>(buffer);
  // A size of 0 asks for the filter, any other value marks the end of the run. The pointer is
  // cleared then because it leads into the answer, which the work area must not refer to after the
  // run.
  if (size != 0) {
    // The end of the run: the filter is the host's again.
    area->filter = nullptr;
    return 1;
  }
  if (g_filter == nullptr) return 1;  // nobody filters: every entry
  std::string error;
  if (!g_filter->Answer().Fill(*area, error)) {
    // The callback can only return a number, so the reason is left in the session, where RunLog
    // finds it after the query.
    g_filter->SetError(error);
    area->filter = nullptr;
    return 0;
  }
  // The work area gets a pointer, not a copy. The answer and its id lists must stay unchanged
  // until the call that ends the run.
  area->filter = &g_filter->Answer().Filter();
  return 1;
}

// ---- Printing ----

std::string LogCellText(RTM_HANDLE table, int column, RTM_ROW row) {
  // A cell for which CellText gives no text becomes an empty field, so the columns after it keep
  // their place.
  return CellText(table, column, row).value_or("");
}

void PrintLogRows(RTM_HANDLE table, bool csv, std::ostream& out) {
  const NRV_REPORT_FORMAT format = csv ? NRV_REPORT_CSV : NRV_REPORT_TEXT;
  std::vector<int> columns;
  std::vector<std::string> cells;
  const int count = RtmGetColumnCount(table);
  // The indexes of the shown columns are collected with their names. Columns without a name are
  // dropped, and those starting with '~' appear only in CSV. With columns "~A" and "B", the text
  // form keeps index 1 alone.
  for (int c = 0; c < count; ++c) {
    const char* name = RtmGetColumnName(table, c);
    if (name == nullptr) continue;
    if (!csv && name[0] == '~') continue;
    columns.push_back(c);
    cells.emplace_back(name);
  }
  ExtnrvWriteReportLine(out, format, cells.data(), cells.size());
  for (RTM_ROW row = RtmGetRow(table, 0); row != 0; row = RtmGetNextRow(table, row)) {
    // The vector that held the headings is reused for each row; cells[i] always belongs to
    // columns[i].
    for (size_t i = 0; i < columns.size(); ++i) cells[i] = LogCellText(table, columns[i], row);
    ExtnrvWriteReportLine(out, format, cells.data(), cells.size());
  }
}

// ---- The commands ----

int RunLog(const LogOptions& options, std::ostream& out, std::ostream& err, bool interactive) {
  LogFilterAnswer answer(options);
  std::string error;
  // Filter values that cannot be used end the command before a repository is opened. They answer
  // 2, as unknown names do later; a failed report answers 1.
  if (!answer.Valid(error)) {
    err << "norva log: " << error << '\n';
    return 2;
  }
  return RunOnOpenRepository("log", options.repository, out, err, interactive, [&](CFVRepository& repository) {
    // The server log's names are checked against the repository's lists before anything runs
    // (a log without entries never asks for the filter). An archive holds lists of its own, which
    // the report's filter call checks the names against.
    const bool archive = options.archive.has_value();
    if (!archive && !answer.Check(repository.GetUserList(), repository.GetTraceEventTable(), error)) {
      err << "norva log: " << error << '\n';
      return 2;
    }
    // The session starts after the name check and ends with this function, before answer does, so
    // the callback never finds a filter that is gone.
    LogFilterSession session(answer);
    // The report takes the archive's path as a number holding the pointer. The string belongs to
    // options, which outlives the query. 0 selects the server's log.
    const unsigned long argument = archive ? reinterpret_cast<unsigned long>(options.archive->c_str()) : 0;
    int16_t result = 0;
    const NRVRC rc = CFVObject::ServerExecuteQuery(LogReportName(options.layout, archive), nullptr, &result, 256,
                                                   argument, &repository, &LogKeywordCallback, nullptr, nullptr);
    const auto table = static_cast<RTM_HANDLE>(result);
    // The session's error is looked at before rc, because it says which name or value was wrong
    // where rc is only a number.
    if (!session.Error().empty()) {
      if (table != 0) RtmDeleteTable(table);
      err << "norva log: " << session.Error() << '\n';
      return 2;
    }
    if (rc != NRVRC_OK) {
      if (table != 0) RtmDeleteTable(table);
      err << "norva log: the " << (archive ? "archive" : "log") << " report failed with code " << rc << '\n';
      return 1;
    }
    // An empty log is no failure: the note goes to err, out gets no heading line, and the exit
    // code is 0.
    if (table == 0 || RtmGetRowCount(table) == 0) {
      if (table != 0) RtmDeleteTable(table);
      err << "norva log: no log entries\n";
      return 0;
    }
    PrintLogRows(table, options.csv, out);
    RtmDeleteTable(table);
    return 0;
  });
}

// Answers 1 when the file was created with a fresh header, 0 when a regular file already stands
// there, and -1 with the reason otherwise.
int CreateArchiveFile(const std::string& path, const char* repositoryName, std::string& error) {
  // O_EXCL makes the test for an existing file and the creation one step, so an archive already
  // there is never emptied or given a second header. Mode 0600 keeps a new file to its owner.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) {
      // What stands there is appended to only when it is (or leads to) a regular file; the
      // library does not tell a file it cannot open apart from one with nothing new.
      struct stat st {};
      // stat follows links. A link whose target is missing makes open fail with EEXIST and then
      // fails here, so it is reported as unreadable.
      if (::stat(path.c_str(), &st) != 0) {
        error = path + ": cannot be read: " + std::strerror(errno);
        return -1;
      }
      if (!S_ISREG(st.st_mode)) {
        error = path + ": is not a regular file";
        return -1;
      }
      return 0;
    }
    error = path + ": cannot be created: " + std::strerror(errno);
    return -1;
  }
  std::array<unsigned char, kArchiveHeaderSize> bytes{};
  ArchiveEncodeHeader(ArchiveFreshHeader(repositoryName), bytes);
  size_t written = 0;
  // write may take fewer bytes than asked, so the loop goes on from the first unwritten one. A
  // call interrupted by a signal is repeated; any other failure leaves written short, which the
  // test below catches.
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  // close can change errno, so the value left by the write is saved first.
  const int saved = errno;
  // Some file systems report a failed write only at close, so its result counts as well.
  const bool closed = ::close(fd) == 0;
  if (written != bytes.size() || !closed) {
    // A file without its whole header is no archive: it goes again.
    ::unlink(path.c_str());
    error = path + ": its header cannot be written: " + std::strerror(written != bytes.size() ? saved : errno);
    return -1;
  }
  return 1;
}

int RunLogArchive(const LogArchiveOptions& options, std::ostream& out, std::ostream& err, bool interactive) {
  return RunOnOpenRepository("log-archive", options.repository, out, err, interactive, [&](CFVRepository& repository) {
    std::string error;
    const char* name = repository.GetName();
    // The header gets the name the open repository reports, or the one from the options when that
    // is null or empty. Both 0 and 1 lead on to the append; only -1 stops the command.
    if (CreateArchiveFile(options.file, name != nullptr && *name != '\0' ? name : options.repository.repository.c_str(),
                          error) < 0) {
      err << "norva log-archive: " << error << '\n';
      return 1;
    }
    // The append answers 0 both when nothing is newer and when it fails; a failure raises a
    // message, so the serial tells them apart.
    const uint32_t serial = CMessage::GetNextSerial();
    const uint32_t count = repository.TraceArchive(options.file.c_str());
    // Entries appended count as success even if a message was raised on the way. A count of 0 with
    // an unchanged serial means nothing was newer, and the command prints "appended 0" with exit
    // code 0.
    if (count == 0 && CMessage::GetNextSerial() != serial) {
      err << "norva log-archive: nothing was appended to " << options.file << " (see the message above)\n";
      return 1;
    }
    out << "appended " << count << " log entries to " << options.file << '\n';
    return 0;
  });
}

}  // namespace host
