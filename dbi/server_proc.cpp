// CFVServerProc: the program-facing side of a connection over its driver.
#include "dbi/server_proc.h"

#include "dbi/conn_string.h"

#include <charconv>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "platform/clock.h"
#include "rowset/rtm.h"

int32_t CFVServerProc::m_nLastServerError = 0;
// The connection that began an operation last: the constructor and BeginOperation set it. The
// destructor clears it only while it still points to the object being destroyed, so destroying one
// connection doesn't unset another that became active later.
CFVServerProc* CFVServerProc::s_active = nullptr;

namespace {

// The most elements a fan-out output is spread over.
constexpr int32_t kMaxFanout = 1 << 20;

// Cuts the text to size - 1 bytes and terminates it in every case: "abcdef" into a buffer of 4
// leaves "abc". A null buffer or a size of 0 writes nothing, and the test must come first because
// size - 1 would wrap around for 0.
void CopyText(char* buffer, size_t size, const char* text, size_t length) {
  if (!buffer || size == 0) return;
  size_t n = length < size - 1 ? length : size - 1;
  if (n) std::memcpy(buffer, text, n);
  buffer[n] = '\0';
}

// A text read as an integer: empty 0, "t"/"true" 1, "f"/"false" 0, else its leading number
// (after white space and a sign; out of range gives the nearest limit).
int64_t TextNumber(const char* text, size_t length) {
  const char* p = text;
  const char* end = text + length;
  // This must precede the tests below, which read the first character. "f" and "false" need no
  // test of their own: no digits are found in them, so the last line answers 0.
  if (length == 0) return 0;
  if ((length == 1 && *p == 't') || (length == 4 && std::memcmp(p, "true", 4) == 0)) return 1;
  while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
  // from_chars accepts a minus sign but no plus sign, so the plus is stepped over here.
  if (p < end && *p == '+') ++p;
  int64_t v = 0;
  // Reading stops at the first character that isn't a digit, so "12.7" gives 12. When nothing
  // could be read, stop equals p and the answer is 0.
  auto [stop, ec] = std::from_chars(p, end, v);
  if (ec == std::errc::result_out_of_range)
    return p < end && *p == '-' ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  return stop == p ? 0 : v;
}

// A NULL cell counts as 0, so callers that must tell NULL from zero have to look at the cell
// itself.
int64_t CellNumber(const dbi::Cell& cell) { return cell ? TextNumber(cell->data(), cell->size()) : 0; }

bool ValidNumberSize(int32_t size) { return size == 1 || size == 2 || size == 4 || size == 8; }

// Copies through memcpy because the caller's address need not be aligned for the type. A value too
// wide for the target loses its high bits: 300 written with size 1 becomes 44. Any size other than
// 1, 2 or 8 writes four bytes, so callers check the size first.
void WriteNumber(void* address, int32_t size, int64_t value) {
  switch (size) {
    case 1: { int8_t v = static_cast<int8_t>(value); std::memcpy(address, &v, 1); break; }
    case 2: { int16_t v = static_cast<int16_t>(value); std::memcpy(address, &v, 2); break; }
    case 8: std::memcpy(address, &value, 8); break;
    default: { int32_t v = static_cast<int32_t>(value); std::memcpy(address, &v, 4); break; }
  }
}

// Reads a signed number of the given width (8 bits for a width other than 2, 4 or 8).
int64_t ReadNumber(const void* address, int32_t size) {
  switch (size) {
    case 2: { int16_t v; std::memcpy(&v, address, 2); return v; }
    case 4: { int32_t v; std::memcpy(&v, address, 4); return v; }
    case 8: { int64_t v; std::memcpy(&v, address, 8); return v; }
    default: { int8_t v; std::memcpy(&v, address, 1); return v; }
  }
}

std::string NumberText(int64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%" PRId64, v);
  return buf;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // January and February count as the end of the year before, which puts the leap day last in the
  // shifted year and keeps the month formula free of leap cases.
  y -= m <= 2;
  // Rounds down for negative years too, so that yoe below always lies in 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 moves the zero point to 1970-01-01. For that
  // date y is 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468 gives 0.
  return era * 146097 + doe - 719468;
}

// Stops at the first character that isn't a digit, the terminating zero included. ParseServerDate
// relies on this to avoid reading past the end of a short text.
bool Digits(const char* text, int count, int& value) {
  value = 0;
  for (int i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// The server's own form, "YYYY-MM-DD HH:MM:SS" (and what follows it), read without sscanf and
// timegm: false for any other text or a date or time out of its range, which the general reading
// then takes.
bool ParseServerDate(const char* text, NRV_TM& out) {
  int y, mo, d, h = 0, mi = 0, s = 0;
  // The order of these tests matters: each position is read only after the ones before it proved
  // not to be the end of the text. The time part below follows the same rule.
  if (!Digits(text, 4, y) || text[4] != '-' || !Digits(text + 5, 2, mo) || text[7] != '-' || !Digits(text + 8, 2, d))
    return false;
  if (text[10] != '\0') {
    if ((text[10] != ' ' && text[10] != 'T') || !Digits(text + 11, 2, h) || text[13] != ':' ||
        !Digits(text + 14, 2, mi) || text[16] != ':' || !Digits(text + 17, 2, s))
      return false;
  }
  static const int kMonthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // Only the upper limits of the time need testing, since Digits can't give a negative number.
  // February has 29 days in the table, so the leap test applies to day 29 alone.
  if (mo < 1 || mo > 12 || d < 1 || d > kMonthDays[mo - 1] || (mo == 2 && d == 29 && !leap) || h > 23 ||
      mi > 59 || s > 59)
    return false;
  const int64_t days = DaysFromCivil(y, mo, d);
  out = NRV_TM{};
  out.tm_year = y - 1900;
  out.tm_mon = mo - 1;
  out.tm_mday = d;
  out.tm_hour = h;
  out.tm_min = mi;
  out.tm_sec = s;
  // Day 0 gives 11 % 7 = 4, with Sunday as 0. The 11 also keeps the sum positive for days before
  // 1970: day -1 gives 10 % 7 = 3, a Wednesday.
  out.tm_wday = static_cast<int32_t>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  out.tm_yday = static_cast<int32_t>(days - DaysFromCivil(y, 1, 1));
  out.tm_isdst = 0;
  return true;
}

// "YYYY-MM-DD[ HH:MM:SS[.fff][+zz]]" into a broken-down time with weekday and day of year.
bool ParseDate(const char* text, NRV_TM& out) {
  // The strict reading handles the usual form quickly; only what it refuses goes on to the slower
  // sscanf below, which also accepts fields without leading zeros, such as "2024-3-7".
  if (ParseServerDate(text, out)) return true;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // The skipped blank or T isn't counted in n, so a date alone gives 3 and a full time gives 6.
  // Whatever follows the seconds, such as a fraction or a zone, is ignored and doesn't shift the
  // time.
  int n = std::sscanf(text, "%d-%d-%d%*[ T]%d:%d:%d", &y, &mo, &d, &h, &mi, &s);
  if (n < 3 || mo < 1 || mo > 12 || d < 1 || d > 31) return false;
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = n >= 4 ? h : 0;
  t.tm_min = n >= 5 ? mi : 0;
  t.tm_sec = n >= 6 ? s : 0;
  // timegm rewrites the structure it is given, so it works on a copy. Only the weekday and the day
  // of the year are taken from that copy; the other fields stay as the text had them.
  std::tm norm = t;
  if (timegm(&norm) == static_cast<time_t>(-1) && errno == EOVERFLOW) return false;
  out = platform::FromStdTm(t);
  out.tm_wday = norm.tm_wday;
  out.tm_yday = norm.tm_yday;
  out.tm_isdst = 0;
  return true;
}

// A broken-down time as the server's timestamp text; NULL for an all-zero (unset) time.
dbi::Cell DateText(const NRV_TM& t) {
  // The day alone decides, because a real date has a day of at least 1. ParseDate and this
  // function thus agree on the zeroed structure that stands for NULL.
  if (t.tm_mday == 0) return std::nullopt;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(t.tm_year) + 1900,
                static_cast<int>(t.tm_mon) + 1, static_cast<int>(t.tm_mday),
                static_cast<int>(t.tm_hour), static_cast<int>(t.tm_min),
                static_cast<int>(t.tm_sec));
  return std::string(buf);
}

// Bit 15 or any higher bit marks an output: 0x8000 is one, 0x7FFF isn't. The cast keeps the test
// on plain bits when the sign bit is set.
bool IsOutputFlag(int32_t flags) { return (static_cast<uint32_t>(flags) & 0xFFFF8000u) != 0; }

// Kinds without a case of their own become strings, so their cells keep the server's text. SetCell
// and RowWindow::Cell choose their conversion by the type answered here.
int RtmTypeOf(dbi::ColumnKind kind) {
  switch (kind) {
    case dbi::ColumnKind::Short: return RTM_SHORT;
    case dbi::ColumnKind::Integer: return RTM_LONG;
    case dbi::ColumnKind::Date: return RTM_DATE;
    default: return RTM_STRING;
  }
}

// One cell of a result, in the server's text form, into a row set cell of the column's type;
// NULL cells stay as the new row has them.
void SetCell(RTM_HANDLE table, RTM_ROW row, int column, int type, const char* text, size_t length) {
  switch (type) {
    case RTM_SHORT:
    case RTM_LONG:
      RtmSetValue(table, row, column, RTM_VAL(TextNumber(text, length)));
      break;
    case RTM_DATE: {
      NRV_TM t{};
      // A text that can't be read as a date leaves the cell as the new row has it, the same as a
      // NULL cell.
      if (ParseDate(text, t)) RtmSetValue(table, row, column, RTM_VAL(&t));
      break;
    }
    default: RtmSetValue(table, row, column, RTM_VAL(text)); break;
  }
}

// A row set of the result's columns; 0 when none can be made.
RTM_HANDLE MakeRowSet(const char* name, uint32_t rowHint, const std::vector<dbi::Column>& columns,
                      std::vector<int>& types) {
  RTM_HANDLE handle =
      RtmCreateTable(name && *name ? name : "Query", rowHint, static_cast<uint32_t>(columns.size()));
  if (!handle) return 0;
  // The types are kept in column order, so types[c] belongs to column c when the cells are filled
  // later. If no table could be made, the caller's vector is left untouched.
  types.clear();
  for (const dbi::Column& c : columns) {
    types.push_back(RtmTypeOf(c.kind));
    RtmAddColumn(handle, types.back(), c.name.c_str());
  }
  return handle;
}

// The rows of a streamed result, one at a time, in a row set that holds the current row only:
// each row is a view row over the result row the client library holds, added, handed to the
// callback and removed again. The callback reads the cells where they arrived, converted as a
// stored row would hold them, and nothing is copied unless the callback writes to the row.
class RowWindow final : public dbi::RowSink, private RtmRowReader {
 public:
  // The name is kept as a pointer, not copied, so its text must stay valid until Columns has made
  // the row set.
  RowWindow(const char* name, NRV_ROW_CALLBACK callback, void* context)
      : m_name(name), m_callback(callback), m_context(context) {}
  ~RowWindow() override {
    if (m_table != 0) RtmDeleteTable(m_table);
  }
  RowWindow(const RowWindow&) = delete;
  RowWindow& operator=(const RowWindow&) = delete;

  bool Columns(const std::vector<dbi::Column>& columns) override {
    // A repeated call keeps the row set already made and only answers whether rows are still
    // wanted.
    if (m_table != 0 || m_failed) return !m_failed && !m_stopped;
    m_table = MakeRowSet(m_name, 1, columns, m_types);
    if (m_table == 0) m_failed = true;
    // Sized once, before any row arrives, because Cell hands out addresses of these elements and a
    // later resize could move them.
    m_dates.assign(m_types.size(), NRV_TM{});
    return !m_failed;
  }

  bool Row(const dbi::RowSource& source, size_t row) override {
    if (m_table == 0 || m_stopped || m_failed) return false;
    // The source is set before the view row is added, since Cell answers from it and treats a null
    // source as NULL. It is cleared again after the row is deleted, so no pointer to the driver's
    // row outlives this call.
    m_source = &source;
    m_row = row;
    const RTM_ROW current = RtmAddViewRow(m_table, this);
    if (current == 0) {
      m_source = nullptr;
      m_failed = true;
      return false;
    }
    // Without a callback every row counts as accepted, and the result simply runs through. Any
    // answer other than 0 stops the stream, and the row handle is of no use to the callback once
    // it has returned.
    const int answer = m_callback != nullptr ? m_callback(current, m_context) : 0;
    // A row the callback removed itself is gone already; the handle is then unknown.
    RtmDeleteRow(current);
    m_source = nullptr;
    if (answer != 0) m_stopped = true;
    return !m_stopped;
  }

  // The end of the result: row 0 when the rows went through to the end.
  void End(bool resultFailed) {
    // The closing call comes only if a row set was made and the rows weren't cut short by the
    // callback or a failure. A callback that asked to stop therefore never sees row 0.
    if (m_table != 0 && !m_stopped && !m_failed && !resultFailed && m_callback != nullptr)
      m_callback(0, m_context);
  }
  bool failed() const { return m_failed; }

 private:
  // A cell of the current row as SetCell would store it; NULL between rows.
  int Cell(int column, int type, RTM_VAL* value, uint32_t* length) const override {
    // The answer 0 means NULL. It also covers a column outside the result, which must be ruled out
    // before the source is asked.
    if (m_source == nullptr || column < 0 || static_cast<size_t>(column) >= m_types.size() ||
        m_source->IsNull(m_row, static_cast<size_t>(column)))
      return 0;
    const size_t c = static_cast<size_t>(column);
    const char* text = m_source->Value(m_row, c);
    switch (type) {
      case RTM_SHORT:
      case RTM_LONG:
        *value = RTM_VAL(TextNumber(text, m_source->Length(m_row, c)));
        return 1;
      case RTM_DATE:
        // Each column has its own slot, so reading a second date of the same row doesn't overwrite
        // the first one, whose address may still be in use. The slots are reused for the next row.
        if (!ParseDate(text, m_dates[c])) return 0;
        *value = RTM_VAL(&m_dates[c]);
        return 1;
      default: {
        // A stored text ends at its first zero byte; the server's texts hold none.
        const size_t len = std::strlen(text);
        if (len > UINT32_MAX) return 0;
        *value = RTM_VAL(text);
        *length = static_cast<uint32_t>(len);
        return 1;
      }
    }
  }

  const char* m_name;
  NRV_ROW_CALLBACK m_callback;
  void* m_context;
  RTM_HANDLE m_table = 0;
  std::vector<int> m_types;
  mutable std::vector<NRV_TM> m_dates;  // the dates read from the current row, one per column
  // Not null only while Row is running; it points to the driver's data and is not owned.
  const dbi::RowSource* m_source = nullptr;
  size_t m_row = 0;
  bool m_stopped = false;
  bool m_failed = false;
};

}  // namespace

CFVServerProc::CFVServerProc(const NRV_SERVER_TYPE* type)
    : m_type(type ? type : ExtFindServerTypeByNdx(0)) {
  // A server type without a driver maker leaves the driver null. The object can still be used
  // then: Init and Connect answer a failure, and the other methods test for the missing driver
  // before using it.
  if (m_type->makeDriver) m_driver = m_type->makeDriver();
  if (m_driver) m_driver->SetSink(this);
  s_active = this;
}

CFVServerProc::~CFVServerProc() {
  if (m_driver) {
    // Closed while this object is still its sink, so that messages raised by the closing can be
    // delivered; only then is the link cut.
    m_driver->Close();
    m_driver->SetSink(nullptr);
  }
  if (s_active == this) s_active = nullptr;
}

// ---- Set-up ----

NRVRC CFVServerProc::Init(NRV_MSG_HANDLER messageHandler, NRV_MSG_HANDLER errorHandler) {
  // Either handler may be null, in which case Deliver drops its messages. Init doesn't connect; it
  // only tells whether there is a driver to connect with.
  m_messageHandler = messageHandler;
  m_errorHandler = errorHandler;
  return m_driver ? NRV_DBI_OK : NRV_DBI_CONNECT_FAILED;
}

NRVRC CFVServerProc::Connect(const char* user, const char* password, const char* server) {
  BeginOperation();
  if (!m_driver) return NRV_DBI_CONNECT_FAILED;
  m_server = server ? server : "";
  m_user = user ? user : "";
  // The connection keeps the password; this copy lives only until it has been handed over (the
  // text given may be the connection's own, which the close below frees).
  std::string secret = password ? password : "";
  if (m_driver->IsConnected()) m_driver->Close();
  // Queue, transaction depth, bulk copy and call all belong to the old connection. A depth left at
  // 1, for instance, would make the next StartTransaction count to 2 without starting anything on
  // the new server.
  LeaveQueue();
  m_txDepth = 0;
  m_inBulk = false;
  m_inCall = false;
  const NRVRC rc = m_driver->Connect(m_user, secret, m_server);
  dbi::WipeSecret(secret);
  return rc ? NRV_DBI_CONNECT_FAILED : NRV_DBI_OK;
}

NRVRC CFVServerProc::OpenDatabase(const char* name) {
  // The numbered command is run and all of its results are read to the end, since an error may
  // come in a later result. Success is answered only when GetResults reports the end; a result
  // without rows is no error.
  NRVRC rc = ExecuteCommand(12, name);
  if (rc) return rc;
  for (;;) {
    rc = GetResults();
    if (rc == NRV_DBI_END) return NRV_DBI_OK;
    if (rc != NRV_DBI_OK && rc != NRV_DBI_NO_ROWS) {
      FlushResults();
      return rc;
    }
    // The command has just cleared the bindings, so this loop only steps over the rows and writes
    // to no caller's memory.
    while (FetchRow() == NRV_DBI_OK) {
    }
  }
}

int CFVServerProc::IsConnected() const { return m_driver && m_driver->IsConnected() ? 1 : 0; }

NRVRC CFVServerProc::Close() {
  if (m_driver) m_driver->Close();
  LeaveQueue();
  m_results.clear();
  m_nextResult = 0;
  m_current = -1;
  m_bindings.clear();
  m_txDepth = 0;
  m_inBulk = false;
  m_inCall = false;
  return NRV_DBI_OK;
}

int32_t CFVServerProc::GetDbmsVers() const { return m_driver ? m_driver->ServerVersion() : 0; }

const char* CFVServerProc::PackageName(const char*) const { return m_type->packagePrefix.c_str(); }

// ---- Messages ----

void CFVServerProc::ServerMessage(const std::string& text, uint32_t number, uint32_t severity) {
  // Suppression applies to messages of the server only; errors raised by this class or its driver
  // through ClientError are always passed to the error handler.
  if (HasSuppression(number, 0)) return;
  Deliver(m_messageHandler, text, number, severity);
}

void CFVServerProc::ClientError(const std::string& text, uint32_t number, uint32_t severity) {
  Deliver(m_errorHandler, text, number, severity);
}

void CFVServerProc::Deliver(NRV_MSG_HANDLER handler, const std::string& text, uint32_t number,
                            uint32_t severity) {
  if (!handler) return;
  // The handler gets a terminated copy it may write to. The copy ends with this call, so a handler
  // that needs the text later must copy it.
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  handler(this, buffer.data(), number, severity);
}

void CFVServerProc::BeginOperation() { s_active = this; }

// Reports the missing connection itself, so callers only have to answer NRV_DBI_NOT_CONNECTED and
// must not report it a second time.
bool CFVServerProc::RequireConnection() {
  if (IsConnected()) return true;
  ClientError("Not connected to the server", NRV_DBI_ERR_NOT_CONNECTED, 16);
  return false;
}

// ---- Commands and results ----

void CFVServerProc::TakeResults(std::vector<dbi::Result> results) {
  m_results = std::move(results);
  m_nextResult = 0;
  m_current = -1;
  m_nextRow = 0;
}

const dbi::Result* CFVServerProc::CurrentResult() const {
  // There is no current result at -1, before the first GetResults, nor at the size of the list,
  // after the last one or a flush.
  if (m_current < 0 || static_cast<size_t>(m_current) >= m_results.size()) return nullptr;
  return &m_results[static_cast<size_t>(m_current)];
}

NRVRC CFVServerProc::RunNumbered(int32_t number, std::vector<std::string> texts) {
  BeginOperation();
  // Results and bindings of the previous command go even if this one can't run, so old rows are
  // never mistaken for its answer. It also means that columns must be bound after the command, not
  // before.
  TakeResults({});
  m_bindings.clear();
  if (!m_driver || !RequireConnection()) return NRV_DBI_NOT_CONNECTED;
  // Between QueueStart and QueueSend the command is only stored, and NRV_DBI_OK means that it was
  // accepted, not that it ran. Its results come later from QueueNext. ExecuteCommand with SQL text
  // and CallExecute take the same path.
  if (m_queueing && !m_queueSent) {
    dbi::Statement statement;
    statement.kind = dbi::Statement::Kind::Numbered;
    statement.number = number;
    statement.texts = std::move(texts);
    return Enqueue(std::move(statement));
  }
  std::vector<dbi::Result> results;
  NRVRC rc = m_driver->ExecuteNumbered(number, texts, results);
  // The results are taken even when rc is a failure, so the caller can still step through what the
  // driver answered.
  TakeResults(std::move(results));
  return rc;
}

NRVRC CFVServerProc::ExecuteCommand(int32_t number) { return RunNumbered(number, {}); }

NRVRC CFVServerProc::ExecuteCommand(int32_t number, const char* text1) {
  // A std::string must not be made from a null pointer, so a missing text is sent as an empty one.
  return RunNumbered(number, {text1 ? text1 : ""});
}

NRVRC CFVServerProc::ExecuteCommand(int32_t number, const char* text1, const char* text2) {
  return RunNumbered(number, {text1 ? text1 : "", text2 ? text2 : ""});
}

NRVRC CFVServerProc::ExecuteCommand(const char* sql, int32_t) {
  BeginOperation();
  TakeResults({});
  m_bindings.clear();
  if (!sql) {
    ClientError("No SQL text given", NRV_DBI_ERR_BAD_COMMAND, 16);
    return NRV_DBI_FAILED;
  }
  if (!m_driver || !RequireConnection()) return NRV_DBI_NOT_CONNECTED;
  if (m_queueing && !m_queueSent) {
    dbi::Statement statement;
    statement.kind = dbi::Statement::Kind::Text;
    statement.text = sql;
    return Enqueue(std::move(statement));
  }
  std::vector<dbi::Result> results;
  NRVRC rc = m_driver->ExecuteText(sql, results);
  TakeResults(std::move(results));
  return rc;
}

NRVRC CFVServerProc::ExecuteStreamed(const char* sql, const char* name, NRV_ROW_CALLBACK rowCallback,
                                     void* context) {
  BeginOperation();
  TakeResults({});
  m_bindings.clear();
  if (!sql) {
    ClientError("No SQL text given", NRV_DBI_ERR_BAD_COMMAND, 16);
    return NRV_DBI_FAILED;
  }
  if (!m_driver || !RequireConnection()) return NRV_DBI_NOT_CONNECTED;
  // Rows can't be streamed from a queue, so the query is refused while statements wait. With a
  // queue started but still empty, it runs at once.
  if (m_queueing && !m_queueSent && RefusedWhileQueued("A streamed query")) return NRV_DBI_FAILED;
  std::vector<dbi::Result> results;
  // The window and its row set last only for this call. The rows are seen by the callback alone;
  // afterwards results holds what the driver left there, without row handles.
  RowWindow window(name, rowCallback, context);
  const NRVRC rc = m_driver->StreamText(sql, window, results);
  if (window.failed()) {
    // The rows could not be handed on: the result answers a failure instead of its rows.
    ClientError("No row set could be made for the result", NRV_DBI_ERR_SEQUENCE, 16);
    if (!results.empty()) {
      // Only the first result is replaced, as it is the one whose rows were streamed. The next
      // GetResults then answers a failure, unless that error number is suppressed.
      results.front() = dbi::Result{};
      results.front().hasRows = false;
      results.front().failed = true;
      results.front().errorNumber = NRV_DBI_ERR_SEQUENCE;
    }
  }
  // An empty result list counts as a failed result here, so the callback gets its closing call
  // only after a stream that succeeded.
  if (rc == NRV_DBI_OK) window.End(results.empty() || results.front().failed);
  TakeResults(std::move(results));
  return rc;
}

NRVRC CFVServerProc::GetResults() {
  BeginOperation();
  m_nextRow = 0;
  // With two results the first two calls make positions 0 and 1 current, and the third ends here.
  // Moving the position to the size makes FetchRow and CallRetrieveRTM answer the end as well.
  if (m_nextResult >= m_results.size()) {
    m_current = static_cast<long>(m_results.size());
    return NRV_DBI_END;
  }
  m_current = static_cast<long>(m_nextResult++);
  const dbi::Result& r = m_results[static_cast<size_t>(m_current)];
  // A failure whose number is suppressed looks like a statement without rows, so callers go on to
  // the next result.
  if (r.failed) return HasSuppression(r.errorNumber, 0) ? NRV_DBI_NO_ROWS : NRV_DBI_FAILED;
  return r.hasRows ? NRV_DBI_OK : NRV_DBI_NO_ROWS;
}

NRVRC CFVServerProc::FetchRow() {
  const dbi::Result* r = CurrentResult();
  if (!r || r->failed || !r->hasRows || m_nextRow >= r->RowCount()) return NRV_DBI_END;
  const size_t row = m_nextRow++;
  const size_t width = r->Width(row);
  for (const Binding& b : m_bindings) {
    // Bindings count columns from 1, the result from 0. The bind methods refuse numbers below 1,
    // so the subtraction can't wrap. A binding beyond the row's width is passed over and its
    // variable keeps its old value.
    size_t column = static_cast<size_t>(b.column - 1);
    if (column >= width) continue;
    const char* text = r->Value(row, column);
    const size_t length = r->Length(row, column);
    if (b.text) CopyText(static_cast<char*>(b.address), static_cast<size_t>(b.size), text, length);
    else WriteNumber(b.address, b.size, TextNumber(text, length));
  }
  return NRV_DBI_OK;
}

// The address is kept and written at each FetchRow, so it must stay valid until the bindings are
// cleared by the next command, ResetColmCount or Close. Binding a column again replaces its
// earlier binding, even one made as text.
NRVRC CFVServerProc::BindDigit(int column, void* address, int32_t size) {
  if (column < 1 || !address || !ValidNumberSize(size)) {
    ClientError("Bad column binding", NRV_DBI_ERR_SEQUENCE, 16);
    return NRV_DBI_FAILED;
  }
  for (Binding& b : m_bindings)
    if (b.column == column) {
      b = Binding{column, false, address, size};
      return NRV_DBI_OK;
    }
  m_bindings.push_back(Binding{column, false, address, size});
  return NRV_DBI_OK;
}

// The length includes the terminating zero: a buffer of 10 takes at most 9 characters, and longer
// texts are cut without an error.
NRVRC CFVServerProc::BindString(int column, char* buffer, int32_t length) {
  if (column < 1 || !buffer || length < 1) {
    ClientError("Bad column binding", NRV_DBI_ERR_SEQUENCE, 16);
    return NRV_DBI_FAILED;
  }
  for (Binding& b : m_bindings)
    if (b.column == column) {
      b = Binding{column, true, buffer, length};
      return NRV_DBI_OK;
    }
  m_bindings.push_back(Binding{column, true, buffer, length});
  return NRV_DBI_OK;
}

NRVRC CFVServerProc::FlushResults() {
  // Only the positions move to the end; the results stay in memory until the next command replaces
  // them.
  m_nextResult = m_results.size();
  m_current = static_cast<long>(m_results.size());
  m_nextRow = 0;
  return NRV_DBI_OK;
}

void CFVServerProc::ResetColmCount() { m_bindings.clear(); }

// ---- Stored-procedure calls ----

NRVRC CFVServerProc::CallInit(const char* name) {
  BeginOperation();
  TakeResults({});
  m_bindings.clear();
  m_params.clear();
  m_outputs.clear();
  m_fanoutCount = 0;
  // Cleared before the name is checked, so a bad name leaves no call open and later CallSetParam
  // calls are refused.
  m_inCall = false;
  if (!name || !*name) {
    ClientError("No procedure name given", NRV_DBI_ERR_SEQUENCE, 16);
    return NRV_DBI_FAILED;
  }
  m_callName = name;
  m_inCall = true;
  return NRV_DBI_OK;
}

NRVRC CFVServerProc::CallSetParam(int index, int32_t flags, void* address, int32_t size) {
  if (!m_inCall || index < 0 || index > 4096) {
    ClientError("Parameter set outside a call", NRV_DBI_ERR_SEQUENCE, 16);
    return NRV_DBI_FAILED;
  }
  // Parameters may be set in any order. Setting index 3 first makes four entries, and 0 to 2 keep
  // their default values until they are set.
  if (static_cast<size_t>(index) >= m_params.size()) m_params.resize(static_cast<size_t>(index) + 1);
  dbi::Param& p = m_params[static_cast<size_t>(index)];
  p.flags = flags;
  p.type = flags & 0xFF;
  p.output = IsOutputFlag(flags);
  p.size = size < 0 ? 0 : size;
  // A parameter set a second time must not keep its earlier value; with a null address it stays
  // without one, which stands for NULL.
  p.value.reset();
  if (!address) return NRV_DBI_OK;
  switch (p.type) {
    case NRV_PARAM_NUMBER: {
      int64_t v = ReadNumber(address, p.size);
      p.value = NumberText(v);
      // The first count above zero wins, and later ones don't change it. The value is held between
      // 0 and 1048576, because CallRetrieveValue writes that many elements into the caller's
      // array.
      if ((flags & NRV_PARAM_COUNT) && m_fanoutCount == 0)
        m_fanoutCount = v < 0 ? 0 : (v > kMaxFanout ? kMaxFanout : static_cast<int32_t>(v));
      break;
    }
    case NRV_PARAM_TEXT: {
      const char* text = static_cast<const char*>(address);
      // The size limits the reading, so the text need not be terminated; a size of 0 gives an
      // empty text, not NULL.
      p.value = std::string(text, strnlen(text, static_cast<size_t>(p.size)));
      break;
    }
    case NRV_PARAM_DATE: {
      // A size of 0 is taken as a whole date, because that many bytes are copied below in any
      // case. A smaller buffer would be read past its end, so the whole call is given up and
      // CallExecute will refuse it.
      if (p.size != 0 && p.size < static_cast<int32_t>(sizeof(NRV_TM))) {
        ClientError("Date parameter smaller than a date", NRV_DBI_ERR_SEQUENCE, 16);
        m_inCall = false;
        return NRV_DBI_FAILED;
      }
      NRV_TM t;
      std::memcpy(&t, address, sizeof t);
      p.value = DateText(t);
      break;
    }
    default:
      // Values of other types are the server's own; an output sends none.
      if (!p.output) {
        const char* text = static_cast<const char*>(address);
        p.value = std::string(text, strnlen(text, static_cast<size_t>(p.size)));
      }
      break;
  }
  return NRV_DBI_OK;
}

NRVRC CFVServerProc::CallExecute() {
  BeginOperation();
  if (!m_inCall) {
    ClientError("Call executed before it was set up", NRV_DBI_ERR_SEQUENCE, 16);
    return NRV_DBI_FAILED;
  }
  if (!m_driver || !RequireConnection()) return NRV_DBI_NOT_CONNECTED;
  m_outputs.clear();
  if (m_queueing && !m_queueSent) {
    dbi::Statement statement;
    statement.kind = dbi::Statement::Kind::Call;
    statement.text = m_callName;
    // Copied, not moved, so the parameters stay set in this object. The values were turned into
    // texts by CallSetParam, so the caller's variables may change before the queue is sent.
    statement.params = m_params;
    return Enqueue(std::move(statement));
  }
  std::vector<dbi::Result> results;
  NRVRC rc = m_driver->CallProcedure(m_callName, m_params, results, m_outputs);
  TakeResults(std::move(results));
  return rc;
}

// Nothing is bound here; the answer only tells whether a call is under way.
NRVRC CFVServerProc::RowBind(int) { return m_inCall ? NRV_DBI_OK : NRV_DBI_FAILED; }

NRVRC CFVServerProc::CallRetrieveValue(int outputIndex, int32_t flags, void* address, int32_t size) {
  // The index counts the outputs the server returned, from 0, and not the parameters of the call.
  // It is checked even when there is no address to write to.
  if (!m_inCall || outputIndex < 0 || static_cast<size_t>(outputIndex) >= m_outputs.size()) {
    char text[160];
    std::snprintf(text, sizeof text, "No output %d returned by %s", outputIndex, m_callName.c_str());
    ClientError(text, NRV_DBI_ERR_SEQUENCE, 16);
    return NRV_DBI_FAILED;
  }
  if (!address || size <= 0) return NRV_DBI_OK;
  const std::vector<dbi::Cell>& cells = m_outputs[static_cast<size_t>(outputIndex)];
  static const dbi::Cell kNull;
  const dbi::Cell& first = cells.empty() ? kNull : cells[0];
  switch (flags & 0xFF) {
    case NRV_PARAM_NUMBER: {
      if (!ValidNumberSize(size)) {
        ClientError("Bad size of a number output", NRV_DBI_ERR_SEQUENCE, 16);
        return NRV_DBI_FAILED;
      }
      // All three conditions are needed to fill an array: the flag, this server type, and a count
      // given by a parameter of the call. The caller's array must then hold m_fanoutCount elements
      // of the given size; otherwise one number is written.
      if ((flags & NRV_PARAM_FANOUT) && GetDbmsType() == NRV_DBMS_174 && m_fanoutCount > 0) {
        // The driver fills the whole array: from the elements the server returned, else the
        // returned value, increased by each element's index when bit 0x0001 asks for it.
        int64_t base = CellNumber(first);
        char* out = static_cast<char*>(address);
        // Returned elements are used first and the rest are worked out from the first one. With a
        // count of 3 and the returned values 7 and 9, the third element is 7 + 2 = 9.
        for (int32_t e = 0; e < m_fanoutCount; ++e) {
          int64_t v = static_cast<size_t>(e) < cells.size()
                          ? CellNumber(cells[static_cast<size_t>(e)])
                          : base + ((flags & NRV_PARAM_NUMBER) ? e : 0);
          WriteNumber(out + static_cast<size_t>(e) * static_cast<size_t>(size), size, v);
        }
      } else {
        WriteNumber(address, size, CellNumber(first));
      }
      break;
    }
    case NRV_PARAM_TEXT:
      // A NULL text becomes an empty one, so the caller can't tell the two apart.
      if (first) CopyText(static_cast<char*>(address), static_cast<size_t>(size), first->data(), first->size());
      else CopyText(static_cast<char*>(address), static_cast<size_t>(size), "", 0);
      break;
    case NRV_PARAM_DATE: {
      if (size < static_cast<int32_t>(sizeof(NRV_TM))) {
        ClientError("Date output smaller than a date", NRV_DBI_ERR_SEQUENCE, 16);
        return NRV_DBI_FAILED;
      }
      NRV_TM t{};
      // A text that can't be read gives the same zeroed date as NULL, instead of a partly filled
      // one.
      if (first && !ParseDate(first->c_str(), t)) t = NRV_TM{};
      std::memcpy(address, &t, sizeof t);
      break;
    }
    default: {
      // The whole buffer is cleared first, so the bytes behind a short text are zero and NULL
      // leaves nothing but zeros.
      std::memset(address, 0, static_cast<size_t>(size));
      if (first) CopyText(static_cast<char*>(address), static_cast<size_t>(size), first->data(), first->size());
      break;
    }
  }
  return NRV_DBI_OK;
}

NRVRC CFVServerProc::CallEnd() {
  m_inCall = false;
  m_params.clear();
  m_outputs.clear();
  m_fanoutCount = 0;
  // Unread results are dropped too, so rows and outputs must be fetched before the call is ended.
  TakeResults({});
  return NRV_DBI_OK;
}

NRVRC CFVServerProc::CallRetrieveRTM(int16_t* table, const char*, const char* name, uint32_t rowHint,
                                     NRV_KEYWORD_CALLBACK, NRV_ROW_CALLBACK rowCallback,
                                     void* context) {
  // Set first, so that every early return leaves the caller with 0 and not with an old handle.
  if (table) *table = 0;
  const dbi::Result* r = CurrentResult();
  if (!r) return NRV_DBI_END;
  if (r->failed || !r->hasRows) return NRV_DBI_NO_ROWS;
  std::vector<int> types;
  RTM_HANDLE handle = MakeRowSet(name, rowHint, r->columns, types);
  if (!handle) {
    ClientError("No row set could be made for the result", NRV_DBI_ERR_SEQUENCE, 16);
    return NRV_DBI_FAILED;
  }
  bool stopped = false;
  const size_t rows = r->RowCount();
  // Starts at the next unread row, so rows already taken by FetchRow are not in the row set. When
  // the loop is over, the result counts as read.
  for (; m_nextRow < rows; ++m_nextRow) {
    const size_t width = r->Width(m_nextRow);
    RTM_ROW row = RtmAddRow(handle);
    for (size_t c = 0; c < width && c < types.size(); ++c)
      if (!r->IsNull(m_nextRow, c))
        SetCell(handle, row, static_cast<int>(c), types[c], r->Value(m_nextRow, c), r->Length(m_nextRow, c));
    if (rowCallback && rowCallback(row, context) != 0) {
      stopped = true;
      // The rows not yet reached are given up, but those added so far, including the one just
      // refused, stay in the row set.
      m_nextRow = rows;
      break;
    }
  }
  if (rowCallback && !stopped) rowCallback(0, context);
  // The caller owns the row set from here on. Without a place for the handle it is deleted, and
  // the rows were of use to the callback only.
  if (table) *table = static_cast<int16_t>(handle);
  else RtmDeleteTable(handle);
  return NRV_DBI_OK;
}

// ---- Bulk copy ----

NRVRC CFVServerProc::BulkCopyInit(const char* table) {
  BeginOperation();
  if (!m_driver || !RequireConnection()) return NRV_DBI_NOT_CONNECTED;
  if (RefusedWhileQueued("Bulk copy")) return NRV_DBI_FAILED;
  // A copy still open is finished before a new one starts, and its bindings are dropped. If the
  // new one can't be started, no copy is open afterwards.
  if (m_inBulk) m_driver->BulkDone();
  m_inBulk = false;
  m_bulk.clear();
  m_bulkColumnsStale = true;
  if (!table || !*table) {
    ClientError("No table named for bulk copy", NRV_DBI_ERR_BAD_NAME, 16);
    return NRV_DBI_FAILED;
  }
  NRVRC rc = m_driver->BulkInit(table);
  if (rc) return rc;
  m_inBulk = true;
  return NRV_DBI_OK;
}

NRVRC CFVServerProc::BulkCopyBind(void* data, void*, const char* column, int32_t number, int32_t type,
                                  int32_t length) {
  // Only these three types carry data. The two others mark a column that gets no value: they need
  // no address and BulkCopySend leaves them out.
  bool valued = type == NRV_BCP_NUMBER || type == NRV_BCP_TEXT || type == NRV_BCP_LONGTEXT;
  bool bad = !m_inBulk || number < 1 ||
             (!valued && type != NRV_BCP_NO_NUMBER && type != NRV_BCP_NO_TEXT) ||
             (valued && !data) || (type == NRV_BCP_NUMBER && !ValidNumberSize(length)) || length < 0;
  if (bad) {
    ClientError("Bad bulk-copy column binding", NRV_DBI_ERR_SEQUENCE, 16);
    return NRV_DBI_FAILED;
  }
  // The name is copied but the data isn't: the address is read at each BulkCopySend, so the caller
  // changes the variable between rows and must keep it valid. A new binding starts without a null
  // mark, also when it replaces an old one.
  BulkBinding b{data, column ? column : "", number, type, length, false};
  m_bulkColumnsStale = true;
  for (BulkBinding& old : m_bulk)
    if (old.number == number) {
      old = b;
      return NRV_DBI_OK;
    }
  m_bulk.push_back(b);
  return NRV_DBI_OK;
}

NRVRC CFVServerProc::BulkCopySetNull(int32_t number, int isNull) {
  for (BulkBinding& b : m_bulk)
    if (b.number == number) {
      // The mark stays for all following rows until it is taken back with 0 or the column is bound
      // again.
      b.isNull = isNull != 0;
      return NRV_DBI_OK;
    }
  ClientError("Null mark for a column that is not bound", NRV_DBI_ERR_SEQUENCE, 16);
  return NRV_DBI_FAILED;
}

NRVRC CFVServerProc::BulkCopySend() {
  BeginOperation();
  if (!m_inBulk || !m_driver) {
    ClientError("Bulk-copy row sent outside a bulk copy", NRV_DBI_ERR_SEQUENCE, 16);
    return NRV_DBI_FAILED;
  }
  // The column list is rebuilt only after a binding changed, so sending many rows costs no new
  // list for each.
  if (m_bulkColumnsStale) {
    m_bulkColumns.clear();
    for (const BulkBinding& b : m_bulk)
      if (b.type != NRV_BCP_NO_NUMBER && b.type != NRV_BCP_NO_TEXT)
        m_bulkColumns.push_back(dbi::BulkColumn{b.name, b.number});
    m_bulkRow.resize(m_bulkColumns.size());
    m_bulkColumnsStale = false;
  }
  size_t i = 0;
  for (const BulkBinding& b : m_bulk) {
    if (b.type == NRV_BCP_NO_NUMBER || b.type == NRV_BCP_NO_TEXT) continue;
    // This loop leaves out the same types in the same order as the list above, so cell i always
    // belongs to column i. Changing one filter without the other would put values into wrong
    // columns.
    dbi::Cell& cell = m_bulkRow[i++];
    if (b.isNull) {
      cell.reset();
      continue;
    }
    // An existing text is reused, which usually saves an allocation for each row.
    if (!cell) cell.emplace();
    if (b.type == NRV_BCP_NUMBER) {
      char digits[32];
      int n = std::snprintf(digits, sizeof digits, "%" PRId64, ReadNumber(b.data, b.length));
      cell->assign(digits, static_cast<size_t>(n));
    } else {
      const char* text = static_cast<const char*>(b.data);
      // A length of 0 means the text runs to its terminating zero; otherwise the length is the
      // most that is read, and the zero may be missing.
      cell->assign(text, b.length > 0 ? strnlen(text, static_cast<size_t>(b.length)) : std::strlen(text));
    }
  }
  return m_driver->BulkSend(m_bulkColumns, m_bulkRow);
}

int32_t CFVServerProc::BulkCopyBatch() {
  BeginOperation();
  if (!m_inBulk || !m_driver) return 0;
  int32_t n = m_driver->BulkBatch();
  return n < 0 ? 0 : n;
}

int32_t CFVServerProc::BulkCopyDone() {
  BeginOperation();
  if (!m_inBulk || !m_driver) return 0;
  int32_t n = m_driver->BulkDone();
  m_inBulk = false;
  // The addresses are forgotten with the copy; a new one needs BulkCopyInit and fresh bindings.
  m_bulk.clear();
  return n < 0 ? 0 : n;
}

// ---- Transactions ----

NRVRC CFVServerProc::StartTransaction() {
  BeginOperation();
  if (!m_driver || !RequireConnection()) return NRV_DBI_NOT_CONNECTED;
  if (RefusedWhileQueued("A transaction start")) return NRV_DBI_FAILED;
  // Only the outermost start reaches the server; inner ones are merely counted. If the server
  // refuses, the depth stays 0 and no commit is expected.
  if (m_txDepth == 0) {
    NRVRC rc = m_driver->StartTransaction();
    if (rc) return rc;
  }
  ++m_txDepth;
  return NRV_DBI_OK;
}

NRVRC CFVServerProc::Commit() {
  BeginOperation();
  if (m_txDepth == 0) return NRV_DBI_OK;  // nothing open: every call was committed already
  // An inner commit sends nothing, so it is allowed while statements wait; only the last one would
  // reach the server ahead of them.
  if (m_txDepth == 1 && RefusedWhileQueued("A commit")) return NRV_DBI_FAILED;
  // With a depth of 2 the first commit only lowers it to 1, and the second goes to the server. The
  // depth is lowered before the connection is tested, so it reaches 0 even if the commit then
  // fails.
  if (--m_txDepth > 0) return NRV_DBI_OK;
  if (!m_driver || !RequireConnection()) return NRV_DBI_NOT_CONNECTED;
  return m_driver->Commit();
}

NRVRC CFVServerProc::Rollback() {
  BeginOperation();
  if (m_txDepth == 0) return NRV_DBI_OK;
  if (RefusedWhileQueued("A rollback")) return NRV_DBI_FAILED;
  // A rollback ends every level at once. After a depth of 3, the commits of the outer levels find
  // 0 and answer NRV_DBI_OK without sending anything.
  m_txDepth = 0;
  if (!m_driver || !RequireConnection()) return NRV_DBI_NOT_CONNECTED;
  return m_driver->Rollback();
}

// ---- Queued statements ----

void CFVServerProc::LeaveQueue() {
  // The driver is told while m_queueing still says that a queue is open; the statements and
  // answers left in it are dropped without being sent or read.
  if (m_driver && m_queueing) m_driver->QueueEnd();
  m_queueing = false;
  m_queueSent = false;
  m_queue.clear();
  m_queueInfo.clear();
}

bool CFVServerProc::RefusedWhileQueued(const char* what) {
  // A started queue without statements, or one already sent, refuses nothing, since nothing could
  // be overtaken.
  if (!m_queueing || m_queueSent || m_queue.empty()) return false;
  ClientError(std::string(what) + " is not allowed while statements wait to be sent",
              NRV_DBI_ERR_SEQUENCE, 16);
  return true;
}

NRVRC CFVServerProc::Enqueue(dbi::Statement statement) {
  // Checked before anything is stored, so a refused statement leaves the queue as it was.
  NRVRC rc = m_driver->QueueCheck(statement);
  if (rc) return rc;
  QueuedInfo info;
  if (statement.kind == dbi::Statement::Kind::Call) {
    info.call = true;
    // The name must be copied before the statement is moved into the queue below. Both lists grow
    // together, which is how QueueNext matches each answer to its statement.
    info.name = statement.text;
    // Kept with the call because another CallInit resets the count before this call's outputs are
    // read.
    info.fanoutCount = m_fanoutCount;
  }
  m_queue.push_back(std::move(statement));
  m_queueInfo.push_back(std::move(info));
  return NRV_DBI_OK;
}

NRVRC CFVServerProc::QueueStart(int asOne) {
  BeginOperation();
  if (!m_driver) return NRV_DBI_FAILED;
  if (m_queueing) {
    ClientError("Statements are queued already", NRV_DBI_ERR_SEQUENCE, 16);
    return NRV_DBI_FAILED;
  }
  m_queueing = true;
  m_queueSent = false;
  m_queueAsOne = asOne != 0;
  return NRV_DBI_OK;
}

NRVRC CFVServerProc::QueueSend() {
  BeginOperation();
  if (!m_queueing || m_queueSent) {
    ClientError("Queue sent outside a queue or twice", NRV_DBI_ERR_SEQUENCE, 16);
    return NRV_DBI_FAILED;
  }
  m_queueSent = true;
  std::vector<dbi::Statement> statements;
  // Leaves m_queue empty, so RefusedWhileQueued no longer holds back other work.
  statements.swap(m_queue);
  m_driver->QueueAsOne(m_queueAsOne);
  NRVRC rc = m_driver->QueueSend(std::move(statements));
  // The setting is for this one sending and is taken back whether it succeeded or not.
  m_driver->QueueAsOne(false);
  if (rc) m_queueInfo.clear();  // nothing of it will be answered
  return rc;
}

NRVRC CFVServerProc::QueueNext() {
  BeginOperation();
  if (!m_queueing || !m_queueSent) {
    ClientError("Queued answer asked for before the queue was sent", NRV_DBI_ERR_SEQUENCE, 16);
    return NRV_DBI_FAILED;
  }
  TakeResults({});
  m_bindings.clear();
  if (m_queueInfo.empty()) return NRV_DBI_END;
  // Taken off before the driver is asked, so a failed answer still counts as read and the loop in
  // QueueEnd comes to its end.
  QueuedInfo info = std::move(m_queueInfo.front());
  m_queueInfo.pop_front();
  std::vector<dbi::Result> results;
  std::vector<std::vector<dbi::Cell>> outputs;
  NRVRC rc = m_driver->QueueNext(results, outputs);
  TakeResults(std::move(results));
  if (info.call) {
    // The call's answer becomes the call under way, so its outputs can be retrieved.
    m_inCall = true;
    m_callName = std::move(info.name);
    m_params.clear();
    m_fanoutCount = info.fanoutCount;
    m_outputs = std::move(outputs);
  }
  return rc;
}

NRVRC CFVServerProc::QueueEnd() {
  BeginOperation();
  if (!m_queueing) return NRV_DBI_OK;
  NRVRC rc = NRV_DBI_OK;
  // Statements still waiting are sent, not thrown away. The result of this method is that of the
  // sending; failures in the single answers read and dropped below don't change it. To see them,
  // call QueueNext until it answers NRV_DBI_END first.
  if (!m_queueSent) rc = QueueSend();
  while (!m_queueInfo.empty()) QueueNext();
  LeaveQueue();
  TakeResults({});
  m_bindings.clear();
  m_inCall = false;
  m_outputs.clear();
  return rc;
}
