// The PostgreSQL driver: numbered commands, SQL text, function calls, transactions and bulk copy
// over libpq.
//
// Each repository is a schema of one database; command 12 puts the repository's schema and the
// master schema on the search path. Values always travel as bound parameters; names that come
// from outside are checked as plain identifiers or quoted with PQescapeIdentifier. Inside a client
// transaction every statement runs under a savepoint, so a failing statement is undone alone and
// the transaction stays usable.
//
// A procedure's call statement is prepared once per connection, in the round trip of its first
// call; the prepared statements are dropped when the cache of procedures is (a text holding DDL,
// a schema change, a reconnect), in the round trip of the next statement. Calls and queued statements go through libpq's pipeline
// mode, so a queue costs one round trip; results are read in place from libpq's results.
#include <libpq-fe.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

#include "dbi/conn_string.h"
#include "dbi/driver.h"
#include "dbi/server_proc.h"
#include "dbi/sql_split.h"

namespace dbi {
namespace {

// Type oids of the columns that are not texts in a row set.
constexpr Oid kBoolOid = 16, kInt8Oid = 20, kInt2Oid = 21, kInt4Oid = 23, kOidOid = 26;
constexpr Oid kDateOid = 1082, kTimestampOid = 1114, kTimestampTzOid = 1184;

// Rows of a bulk copy are sent in pieces of about this size.
constexpr size_t kCopyChunk = 64 * 1024;

// The repository tables whose bulk copies the repository stages: a copy into one of them goes
// into the connection's staging table of it (nrv_stage_open), and its close has the server check
// and move the staged rows (nrv_stage_move). The named queries keep their own staging, which
// their loader runs itself.
bool IsStagedTable(const std::string& table) {
  static const char* const kStaged[] = {
      "nrv_Object", "nrv_Object_Feature", "nrv_Object_Physical_Property", "nrv_Object_Text_Value",
      "nrv_Entity", "nrv_Relationship", "nrv_Dependency_Relationship", "nrv_Subtype_Relationship",
      "nrv_Attribute", "nrv_Foreign_Key", "nrv_Attribute_Group", "nrv_Attribute_Group_Member",
      "nrv_Subject_Area", "nrv_Subject_Area_Member", "nrv_Stored_Display", "nrv_Domain", "nrv_Table",
      "nrv_Synonym", "nrv_Column", "nrv_Index", "nrv_Index_Member", "nrv_Physical_Object",
      "nrv_Permission_Profile", "nrv_Permission", "nrv_Profile_Assignment"};
  for (const char* name : kStaged)
    if (table == name) return true;
  return false;
}

ColumnKind KindOf(Oid type) {
  switch (type) {
    case kInt2Oid: return ColumnKind::Short;
    case kBoolOid:
    case kInt4Oid:
    case kInt8Oid:
    case kOidOid: return ColumnKind::Integer;
    case kDateOid:
    case kTimestampOid:
    case kTimestampTzOid: return ColumnKind::Date;
    default: return ColumnKind::Text;
  }
}

bool StartsWith(const char* text, const char* prefix) {
  return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The number of a SQLSTATE read in base 36; at least 93312 for every error class.
uint32_t SqlStateNumber(const char* state) {
  uint32_t n = 0;
  for (int i = 0; i < 5 && state[i]; ++i) {
    char c = state[i];
    uint32_t d = (c >= '0' && c <= '9') ? static_cast<uint32_t>(c - '0')
                 : (c >= 'A' && c <= 'Z') ? static_cast<uint32_t>(c - 'A' + 10)
                                          : 0;
    n = n * 36 + d;
  }
  return n;
}

// The numbers the drop and create errors are known by.
uint32_t MapSqlState(const char* state, const char* primary) {
  if (!state || !*state) return SqlStateNumber("XX000");
  if (std::strcmp(state, "42P01") == 0) return StartsWith(primary, "sequence") ? 2289 : 942;
  if (std::strcmp(state, "42704") == 0) return StartsWith(primary, "index") ? 1418 : 4043;
  if (std::strcmp(state, "42883") == 0) return 4043;
  if (std::strcmp(state, "42701") == 0) return 1430;
  if (std::strcmp(state, "42P07") == 0 || std::strcmp(state, "42710") == 0 ||
      std::strcmp(state, "42723") == 0 || std::strcmp(state, "42P06") == 0)
    return 955;
  return SqlStateNumber(state);
}

bool AllDigits(const char* s) {
  if (!s || !*s) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

void TrimEnd(std::string& s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
}

// Appends one value in COPY's text form.
void AppendCopyValue(std::string& out, const Cell& cell) {
  if (!cell) {
    out += "\\N";
    return;
  }
  // Runs of plain characters are appended whole; only the four special ones are escaped.
  const char* p = cell->data();
  const char* const end = p + cell->size();
  while (p < end) {
    const char* run = p;
    while (p < end && *p != '\\' && *p != '\t' && *p != '\n' && *p != '\r') ++p;
    out.append(run, static_cast<size_t>(p - run));
    if (p == end) break;
    out += '\\';
    out += *p == '\\' ? '\\' : *p == '\t' ? 't' : *p == '\n' ? 'n' : 'r';
    ++p;
  }
}

// Splits a libpq array literal "{a,b,"c d"}" into its elements (one level, NULL as nullopt).
std::vector<Cell> SplitArray(const std::string& text) {
  std::vector<Cell> out;
  if (text.size() < 2 || text.front() != '{' || text.back() != '}') return out;
  size_t i = 1, end = text.size() - 1;
  while (i < end) {
    std::string item;
    bool quoted = false;
    if (text[i] == '"') {
      quoted = true;
      ++i;
      while (i < end && text[i] != '"') {
        if (text[i] == '\\' && i + 1 < end) ++i;
        item += text[i++];
      }
      ++i;
    } else {
      while (i < end && text[i] != ',') item += text[i++];
    }
    if (!quoted && item == "NULL") out.emplace_back(std::nullopt);
    else out.emplace_back(item);
    if (i < end && text[i] == ',') ++i;
  }
  return out;
}

// A leading decimal number of a text (0 when there is none).
int32_t ParseInt(const char* text) {
  int32_t v = 0;
  if (text) std::from_chars(text, text + std::strlen(text), v);
  return v;
}

// The rows of a libpq result that someone else frees, read in place.
class PgView : public RowSource {
 public:
  explicit PgView(const PGresult* result) : m_result(result) {}
  size_t Rows() const override { return static_cast<size_t>(PQntuples(m_result)); }
  bool IsNull(size_t row, size_t column) const override {
    return PQgetisnull(m_result, static_cast<int>(row), static_cast<int>(column)) != 0;
  }
  const char* Value(size_t row, size_t column) const override {
    return PQgetvalue(m_result, static_cast<int>(row), static_cast<int>(column));
  }
  size_t Length(size_t row, size_t column) const override {
    return static_cast<size_t>(PQgetlength(m_result, static_cast<int>(row), static_cast<int>(column)));
  }

 private:
  const PGresult* m_result;
};

// The same rows, owned: the result is freed with the last reader.
class PgRows final : public PgView {
 public:
  explicit PgRows(PGresult* result) : PgView(result), m_owned(result) {}
  ~PgRows() override { PQclear(m_owned); }
  PgRows(const PgRows&) = delete;
  PgRows& operator=(const PgRows&) = delete;

 private:
  PGresult* m_owned;
};

std::vector<Column> ColumnsOf(const PGresult* r) {
  std::vector<Column> columns;
  const int nf = PQnfields(r);
  columns.reserve(static_cast<size_t>(nf));
  for (int f = 0; f < nf; ++f) columns.push_back(Column{PQfname(r, f), KindOf(PQftype(r, f))});
  return columns;
}

// Whether a statement beginning with the word may change which procedures exist, their
// parameters or how their names resolve (the search path), or drop prepared statements.
bool MayChangeProcedures(const std::string& word) {
  static const char* const kWords[] = {"CREATE", "ALTER",   "DROP",       "COMMENT", "DO",
                                       "SET",    "RESET",   "DISCARD",    "IMPORT",  "SECURITY",
                                       "DEALLOCATE"};
  for (const char* w : kWords)
    if (word == w) return true;
  return false;
}

// Whether a single statement beginning with the word may go into a pipeline: plain queries and
// data changes. Everything else runs on its own.
bool Pipelinable(const std::string& word) {
  static const char* const kWords[] = {"SELECT", "INSERT", "UPDATE", "DELETE", "WITH", "VALUES", "TABLE"};
  for (const char* w : kWords)
    if (word == w) return true;
  return false;
}

class PgDriver final : public Driver {
  // A streamed result being read. A row callback that uses the connection itself parks the rest
  // of that result first, so that the connection is free for it.
  struct Stream {
    bool parked = false;         // everything left was read into rest
    std::deque<PGresult*> rest;  // the results read ahead, in order
    Stream* outer = nullptr;     // the stream a callback of which started this one
  };

 public:
  ~PgDriver() override { Close(); }

  void SetSink(MessageSink* sink) override { m_sink = sink; }

  NRVRC Connect(const std::string& user, const std::string& password,
                const std::string& server) override {
    Close();
    std::vector<const char*> keys, values;
    auto add = [&](const char* k, const char* v) {
      keys.push_back(k);
      values.push_back(v);
    };
    // Defaults first, so that a connection string may override them; the login last.
    add("connect_timeout", "10");
    add("application_name", "norva");
    // Literals are quoted for UTF8; a connection string that chooses another client encoding is
    // refused below.
    add("client_encoding", "UTF8");
    // The open's named queries look each object of a class up by its key, so their estimated
    // cost grows with the diagram; past the just-in-time compiler's threshold compiling a large
    // read would take longer than the read. The library's sessions run without the compiler.
    add("options", "-c jit=off");
    std::string host, port, database;
    int expand = 0;
    if (IsConnectionString(server)) {
      add("dbname", server.c_str());
      expand = 1;
    } else {
      std::string hostPort = server;
      size_t slash = server.find('/');
      if (slash != std::string::npos) {
        hostPort = server.substr(0, slash);
        database = server.substr(slash + 1);
      }
      size_t colon = hostPort.rfind(':');
      if (colon != std::string::npos && AllDigits(hostPort.c_str() + colon + 1)) {
        port = hostPort.substr(colon + 1);
        hostPort.resize(colon);
      }
      host = hostPort;
      if (!host.empty()) add("host", host.c_str());
      if (!port.empty()) add("port", port.c_str());
      if (!database.empty()) add("dbname", database.c_str());
    }
    if (!user.empty()) add("user", user.c_str());
    if (!password.empty()) add("password", password.c_str());
    keys.push_back(nullptr);
    values.push_back(nullptr);

    m_conn = PQconnectdbParams(keys.data(), values.data(), expand);
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
      std::string text = m_conn ? PQerrorMessage(m_conn) : "out of memory";
      TrimEnd(text);
      if (m_conn) PQfinish(m_conn);
      m_conn = nullptr;
      Client(text.empty() ? "Connection failed" : text, NRV_DBI_ERR_CONNECT);
      return NRV_DBI_CONNECT_FAILED;
    }
    const char* encoding = PQparameterStatus(m_conn, "client_encoding");
    if (encoding == nullptr || std::strcmp(encoding, "UTF8") != 0) {
      std::string text = std::string("The client encoding must be UTF8, not ") +
                         (encoding != nullptr ? encoding : "none");
      PQfinish(m_conn);
      m_conn = nullptr;
      Client(text, NRV_DBI_ERR_CONNECT);
      return NRV_DBI_CONNECT_FAILED;
    }
    PQsetNoticeReceiver(m_conn, &PgDriver::OnNotice, this);
    return NRV_DBI_OK;
  }

  // libpq's copy of the password is the only one kept while the connection lives; PQfinish
  // clears it.
  const char* Password() const override {
    const char* password = m_conn != nullptr ? PQpass(m_conn) : nullptr;
    return password != nullptr ? password : "";
  }

  void Close() override {
    if (!m_conn) return;
    if (m_copying) PQputCopyEnd(m_conn, "closed");
    PQfinish(m_conn);
    m_conn = nullptr;
    m_copying = false;
    m_inTx = false;
    m_beginDue = false;
    m_bulkTable.clear();
    m_stagedFor.clear();
    m_tableColumns.clear();
    m_procs.clear();          // a new session has no prepared statements
    m_deallocate.clear();
    m_savepointsPrepared = false;
    m_savepointsRefused = false;
    m_prepareFailed = 0;
    m_ddlPending = false;
    m_pending.clear();
    m_wire.clear();
    DropFatal();
    m_piping = false;
    for (Stream* st = m_stream; st != nullptr; st = st->outer) {
      for (PGresult* r : st->rest) PQclear(r);
      st->rest.clear();
      st->parked = true;  // nothing more comes for it
    }
    m_current.clear();  // a new session starts on the default search path
  }

  bool IsConnected() const override { return m_conn && PQstatus(m_conn) == CONNECTION_OK; }

  int32_t ServerVersion() const override { return m_conn ? PQserverVersion(m_conn) : 0; }

  NRVRC ExecuteNumbered(int32_t number, const std::vector<std::string>& texts,
                        std::vector<Result>& results) override {
    Settle();
    auto text = [&](size_t i) -> const std::string& {
      static const std::string empty;
      return i < texts.size() ? texts[i] : empty;
    };
    switch (number) {
      case 0:
        return Run(
            "SELECT r.oid::pg_catalog.int4, CASE WHEN r.rolsuper OR d.datdba = r.oid THEN 1 ELSE 0 "
            "END FROM pg_catalog.pg_roles r, pg_catalog.pg_database d WHERE r.rolname = "
            "current_user AND d.datname = pg_catalog.current_database()",
            {}, results);
      case 1:
        if (!CheckName(text(0))) return NRV_DBI_FAILED;
        m_master = text(0);
        return Run("SELECT count(*)::pg_catalog.int4 FROM pg_catalog.pg_namespace WHERE nspname = $1",
                   {text(0)}, results);
      case 2:
        if (!CheckName(text(0))) return NRV_DBI_FAILED;
        m_master = text(0);
        return Run(
            "SELECT count(*)::pg_catalog.int4 FROM pg_catalog.pg_class c JOIN "
            "pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = $1 AND "
            "c.relname = 'nrv_Version' AND c.relkind = 'r'",
            {text(0)}, results);
      case 4:
        return Run("SELECT pg_catalog.version()", {}, results);
      case 12:
        return UseSchema(text(0), text(1), results);
      case 13:
        if (text(1).empty()) return Run("SELECT pg_catalog.current_schema()::text", {}, results);
        if (!CheckName(text(1))) return NRV_DBI_FAILED;
        return Run("SELECT nspname::text FROM pg_catalog.pg_namespace WHERE nspname = $1", {text(1)},
                   results);
      case 14: {
        if (!CheckName(text(0))) return NRV_DBI_FAILED;
        m_master = text(0);
        std::string sql = "SELECT \"Client_Version\"::text FROM " + Quote(text(0)) +
                          ".\"nrv_Version\"";
        return Run(sql.c_str(), {}, results);
      }
      case 15:
        return IndexTablespace(results);
      case 17:
        return Run("SELECT current_user::text", {}, results);
      default:
        return UnknownCommand(number);
    }
  }

  NRVRC ExecuteText(const std::string& sql, std::vector<Result>& results) override {
    Settle();
    std::vector<std::string> statements = SplitStatements(sql);
    const NRVRC rc = RunText(sql, statements, results);
    // A text that may (re)define procedures or end a transaction that did: their parameters
    // are asked again and their statements prepared again afterwards.
    bool changes = false, ends = false;
    for (const std::string& statement : statements) {
      const std::string word = FirstWord(statement);
      if (MayChangeProcedures(word)) changes = true;
      if (word == "COMMIT" || word == "END" || word == "ROLLBACK" || word == "ABORT") ends = true;
      // These drop prepared statements on the server themselves.
      if (word == "DISCARD" || word == "DEALLOCATE") DropPrepared();
    }
    if (changes || (ends && m_ddlPending)) ForgetProcedures();
    if (changes) m_ddlPending = true;
    else if (ends) m_ddlPending = false;
    return rc;
  }

  // One query statement streams in libpq's single-row mode: each row is handed on as it arrives
  // and freed before the next is read, so the client holds one row whatever the result's size.
  // Other texts (several statements, COPY, commands) run as ExecuteText and hand their first
  // result on from there.
  NRVRC StreamText(const std::string& sql, RowSink& sink, std::vector<Result>& results) override {
    Settle();
    const std::vector<std::string> statements = SplitStatements(sql);
    if (statements.size() != 1 || !Pipelinable(FirstWord(statements[0])))
      return Driver::StreamText(sql, sink, results);
    if (!IsConnected()) {
      Client("Not connected to the server", NRV_DBI_ERR_NOT_CONNECTED);
      return NRV_DBI_NOT_CONNECTED;
    }
    if (m_copying) EndCopy();
    FlushDeallocations();
    // Inside the client transaction the statement runs under its savepoint, so that a failure
    // after some rows is undone alone and the transaction stays usable.
    const bool savepoint = m_inTx;
    if (savepoint && !BeginNow()) return IsConnected() ? NRV_DBI_FAILED : NRV_DBI_NOT_CONNECTED;
    if (savepoint) Simple("SAVEPOINT nrv_stmt");
    if (!PQsendQuery(m_conn, sql.c_str())) {
      CheckLost();
      if (!IsConnected()) return NRV_DBI_NOT_CONNECTED;
      std::string text = PQerrorMessage(m_conn);
      TrimEnd(text);
      Client(text, NRV_DBI_ERR_SEQUENCE);
      return NRV_DBI_FAILED;
    }
    // Refused only right after a send, which this is; the rows then come whole and are handed on
    // from the final result the same way.
    PQsetSingleRowMode(m_conn);
    Stream stream;
    stream.outer = m_stream;
    m_stream = &stream;
    bool failed = false;
    bool streaming = true;  // the rows still go to the sink
    bool begun = false;     // the sink has the columns
    bool first = true;      // the next result is the statement's own
    Result own;
    while (PGresult* r = NextStreamed(stream)) {
      const ExecStatusType status = PQresultStatus(r);
      if (!first) {
        // Nothing follows one statement's result; whatever does is kept as ExecuteText would.
        if (TakeResult(r, results)) failed = true;
        continue;
      }
      switch (status) {
        case PGRES_SINGLE_TUPLE:
        case PGRES_TUPLES_OK: {
          if (!begun) {
            begun = true;
            own.columns = ColumnsOf(r);
            streaming = sink.Columns(own.columns);
          }
          const PgView view(r);
          for (size_t row = 0; streaming && row < view.Rows(); ++row) streaming = sink.Row(view, row);
          if (status == PGRES_TUPLES_OK) first = false;  // the end of the rows
          break;
        }
        case PGRES_COPY_IN:
        case PGRES_COPY_OUT:
          // Only COPY answers so, and COPY never streams; ended as ExecuteText ends it.
          if (m_conn != nullptr && status == PGRES_COPY_IN) {
            PQputCopyEnd(m_conn, "COPY FROM STDIN is only available through bulk copy");
          } else if (m_conn != nullptr) {
            char* buffer = nullptr;
            while (PQgetCopyData(m_conn, &buffer, 0) > 0) PQfreemem(buffer);
          }
          break;
        case PGRES_COMMAND_OK:
        case PGRES_EMPTY_QUERY:
          own.hasRows = false;
          first = false;
          break;
        default:
          // A failure, also one after rows were handed on: the result answers it.
          own = Result{};
          own.hasRows = false;
          own.failed = true;
          own.errorNumber = ReportError(r, 16);
          failed = true;
          first = false;
          break;
      }
      PQclear(r);
    }
    m_stream = stream.outer;
    CheckLost();
    if (first && begun && !failed) {
      // The connection broke before the end of the rows.
      own = Result{};
      own.hasRows = false;
      own.failed = true;
      own.errorNumber = NRV_DBI_ERR_LOST;
      failed = true;
    }
    if (!first || begun) results.insert(results.begin(), std::move(own));
    if (savepoint && IsConnected())
      Simple(failed ? "ROLLBACK TO SAVEPOINT nrv_stmt; RELEASE SAVEPOINT nrv_stmt"
                    : "RELEASE SAVEPOINT nrv_stmt");
    return NRV_DBI_OK;
  }

 private:
  NRVRC RunText(const std::string& sql, const std::vector<std::string>& statements,
                std::vector<Result>& results) {
    if (statements.size() <= 1) return Run(sql.c_str(), {}, results, /*simple=*/true);

    // The server stops a text of several statements at its first error and undoes the whole
    // text. The text is sent whole first, with its messages held back; when it fails with an
    // error the connection forgives, it is run again statement by statement, so that the rest
    // of it still runs.
    m_deferring = true;
    std::vector<Result> attempt;
    NRVRC rc = Run(sql.c_str(), {}, attempt, /*simple=*/true);
    m_deferring = false;
    const Result* failure = nullptr;
    for (const Result& r : attempt)
      if (r.failed) {
        failure = &r;
        break;
      }
    if (rc != NRV_DBI_OK || failure == nullptr || !m_sink || !m_sink->IsForgiven(failure->errorNumber) ||
        !IsConnected() || HasTransactionControl(statements)) {
      ReleaseDeferred();
      results = std::move(attempt);
      return rc;
    }
    m_deferred.clear();
    return RunEach(statements, results);
  }

 public:
  NRVRC CallProcedure(const std::string& name, const std::vector<Param>& params,
                      std::vector<Result>& results,
                      std::vector<std::vector<Cell>>& outputs) override {
    Settle();
    outputs.clear();
    std::string qualified;
    if (!QuoteQualified(name, qualified)) return NRV_DBI_FAILED;
    ProcInfo* proc = LookUp(qualified);
    if (!proc) return NRV_DBI_FAILED;
    if (!proc->found) {
      Result failed;
      failed.failed = true;
      failed.errorNumber = 4043;
      Server("Procedure " + name + " does not exist", 4043, 16);
      results.push_back(failed);
      return NRV_DBI_OK;
    }
    if (!CheckCount(name, *proc, params.size())) return NRV_DBI_FAILED;
    if (!IsConnected()) return NotConnected();
    Pending call;
    call.seq = ++m_seq;
    call.st.kind = Statement::Kind::Call;
    call.params = &params;
    if (m_copying) EndCopy();
    MakeCall(*proc, qualified, params, call);
    if (!EnterPipeline()) {
      DropPrepare(call);
      return SendFailure();
    }
    SendBeginDue();
    SendDeallocations();
    if (!SendPiped(call, /*alone=*/true)) {
      DropPrepare(call);
      const NRVRC rc = SendFailure();
      Finish();
      return rc;
    }
    if (m_inTx) SendSync();
    Answer answer;
    if (!ReadUntil(call, answer)) answer.rc = NotConnected();
    Finish();
    results = std::move(answer.results);
    outputs = std::move(answer.outputs);
    return answer.rc;
  }

  // ---- Queued statements ----

  NRVRC QueueCheck(const Statement& st) override {
    Settle();
    switch (st.kind) {
      case Statement::Kind::Numbered: return CheckNumbered(st.number, st.texts);
      case Statement::Kind::Text: return NRV_DBI_OK;
      case Statement::Kind::Call: {
        std::string qualified;
        if (!QuoteQualified(st.text, qualified)) return NRV_DBI_FAILED;
        ProcInfo* proc = LookUp(qualified);
        if (!proc) return NRV_DBI_FAILED;
        // A procedure not found is answered at its turn: it may be created before then.
        if (proc->found && !CheckCount(st.text, *proc, st.params.size())) return NRV_DBI_FAILED;
        return NRV_DBI_OK;
      }
    }
    return NRV_DBI_OK;
  }

  void QueueAsOne(bool on) override { m_queueAsOne = on; }

  NRVRC QueueSend(std::vector<Statement> statements) override {
    Settle();
    for (Statement& st : statements) {
      Pending p;
      p.seq = ++m_seq;
      p.asOne = m_queueAsOne;
      p.st = std::move(st);
      m_pending.push_back(std::move(p));
    }
    if (!m_pending.empty() && IsConnected()) SendBatch();
    return NRV_DBI_OK;
  }

  NRVRC QueueNext(std::vector<Result>& results, std::vector<std::vector<Cell>>& outputs) override {
    if (m_pending.empty()) return NRV_DBI_END;
    if (!m_pending.front().resolved) {
      // Everything before it has been answered: the statements up to the next one that runs on
      // its own go now.
      Finish();
      if (IsConnected()) SendBatch();
    }
    Pending& p = m_pending.front();
    NRVRC rc = NRV_DBI_OK;
    if (p.answered) {
      // Read ahead while another operation needed the connection: its messages go now.
      m_deferred = std::move(p.answer.messages);
      ReleaseDeferred();
      rc = p.answer.rc;
      results = std::move(p.answer.results);
      outputs = std::move(p.answer.outputs);
    } else if (p.sent) {
      Answer answer;
      if (!ReadUntil(p, answer)) answer.rc = NotConnected();
      rc = answer.rc;
      results = std::move(answer.results);
      outputs = std::move(answer.outputs);
    } else {
      Finish();
      Statement st = std::move(p.st);
      m_pending.pop_front();
      if (!IsConnected()) return NotConnected();
      switch (st.kind) {
        case Statement::Kind::Numbered: return ExecuteNumbered(st.number, st.texts, results);
        case Statement::Kind::Call: return CallProcedure(st.text, st.params, results, outputs);
        default: return ExecuteText(st.text, results);
      }
    }
    m_pending.pop_front();
    return rc;
  }

  void QueueEnd() override {
    Finish();
    m_pending.clear();
  }

  NRVRC StartTransaction() override {
    Settle();
    // On an idle session BEGIN waits for the first statement of the transaction and goes with
    // it; otherwise (a transaction of the session's own, a copy under way) it goes now, as its
    // warning or failure belongs to this call.
    if (m_conn != nullptr && PQtransactionStatus(m_conn) == PQTRANS_IDLE) {
      m_inTx = true;
      m_beginDue = true;
      return NRV_DBI_OK;
    }
    if (!Simple("BEGIN")) return NRV_DBI_FAILED;
    m_inTx = true;
    return NRV_DBI_OK;
  }

  NRVRC Commit() override {
    Settle();
    if (!m_inTx) return NRV_DBI_OK;
    m_inTx = false;
    EndOfTransaction();
    if (m_beginDue) {  // nothing was sent: nothing to commit
      m_beginDue = false;
      return NRV_DBI_OK;
    }
    std::string status;
    if (!Simple("COMMIT", &status)) return NRV_DBI_FAILED;
    if (status == "ROLLBACK") {
      m_tableColumns.clear();  // tables the transaction made are gone
      Client("The transaction was rolled back by the server", NRV_DBI_ERR_SEQUENCE);
      return NRV_DBI_FAILED;
    }
    return NRV_DBI_OK;
  }

  NRVRC Rollback() override {
    Settle();
    if (!m_inTx) return NRV_DBI_OK;
    m_inTx = false;
    EndOfTransaction();
    if (m_beginDue) {  // nothing was sent: nothing to undo
      m_beginDue = false;
      return NRV_DBI_OK;
    }
    m_tableColumns.clear();  // tables the transaction made are gone
    return Simple("ROLLBACK") ? NRV_DBI_OK : NRV_DBI_FAILED;
  }

  NRVRC BulkInit(const std::string& table) override {
    Settle();
    if (m_copying) EndCopy();
    m_bulkTable.clear();
    m_attributes.clear();
    m_stagedFor.clear();
    m_staged = 0;
    m_stageBroken = false;
    std::string qualified;
    if (!QuoteQualified(table, qualified)) return NRV_DBI_FAILED;
    // A repository table is copied into its staging table; its columns are the table's own, so
    // columns bound by number name the table's columns.
    if (IsStagedTable(table)) {
      std::vector<Result> opened;
      NRVRC rc = Run("SELECT nrv_stage_open($1)", {table}, opened);
      if (rc) return rc;
      if (opened.empty() || opened[0].failed) return NRV_DBI_FAILED;
    }
    const std::string copyInto = IsStagedTable(table) ? "pg_temp." + Quote(table + "_Stage") : qualified;
    // The columns of a table found before are kept until the procedures' cache goes (a text
    // holding DDL, a schema change, a reconnect) or a transaction is undone.
    if (auto known = m_tableColumns.find(qualified); known != m_tableColumns.end()) {
      if (!IsConnected()) return NotConnected();
      m_attributes = known->second;
      m_bulkTable = copyInto;
      if (copyInto != qualified) m_stagedFor = table;
      return NRV_DBI_OK;
    }
    std::vector<Result> results;
    NRVRC rc = Run(
        "SELECT a.attnum::pg_catalog.int4, a.attname::text FROM pg_catalog.pg_attribute a WHERE "
        "a.attrelid = pg_catalog.to_regclass($1) AND a.attnum > 0 AND NOT a.attisdropped ORDER BY "
        "a.attnum",
        {qualified}, results);
    if (rc) return rc;
    if (results.empty() || results[0].failed) return NRV_DBI_FAILED;
    if (results[0].RowCount() == 0) {
      Server("Table " + table + " does not exist", 942, 16);
      return NRV_DBI_FAILED;
    }
    const Result& attributes = results[0];
    for (size_t row = 0; row < attributes.RowCount(); ++row)
      if (!attributes.IsNull(row, 0) && !attributes.IsNull(row, 1))
        m_attributes[ParseInt(attributes.Value(row, 0))] = attributes.Value(row, 1);
    m_tableColumns[qualified] = m_attributes;
    m_bulkTable = copyInto;
    if (copyInto != qualified) m_stagedFor = table;
    return NRV_DBI_OK;
  }

  NRVRC BulkSend(const std::vector<BulkColumn>& columns, const std::vector<Cell>& row) override {
    if (m_bulkTable.empty() || !IsConnected()) {
      Client("Bulk-copy row sent without an open table", NRV_DBI_ERR_SEQUENCE);
      return NRV_DBI_FAILED;
    }
    if (!m_copying && !StartCopy(columns)) return NRV_DBI_FAILED;
    if (columns.size() != m_copyColumns) {
      Client("Bulk-copy columns changed while rows were being sent", NRV_DBI_ERR_SEQUENCE);
      return NRV_DBI_FAILED;
    }
    for (size_t i = 0; i < row.size(); ++i) {
      if (i) m_copyBuffer += '\t';
      AppendCopyValue(m_copyBuffer, row[i]);
    }
    m_copyBuffer += '\n';
    if (m_copyBuffer.size() >= kCopyChunk && !FlushCopy()) return NRV_DBI_FAILED;
    return NRV_DBI_OK;
  }

  int32_t BulkBatch() override {
    const int32_t n = m_copying ? EndCopy() : 0;
    if (n < 0) m_stageBroken = true;
    else m_staged += n;
    return n;
  }

  // The rows the table took; for a staged table the rows the server moved, -1 when it refused
  // them (its message says why) or when a batch failed before (nothing is moved then).
  int32_t BulkDone() override {
    int32_t n = m_copying ? EndCopy() : 0;
    const std::string staged = m_stagedFor;
    m_bulkTable.clear();
    m_attributes.clear();
    m_stagedFor.clear();
    if (staged.empty()) return n;
    if (n < 0 || m_stageBroken) return -1;
    if (m_staged + n == 0) return 0;
    std::vector<Result> moved;
    if (Run("SELECT nrv_stage_move($1)::pg_catalog.int4", {staged}, moved) != 0 || moved.empty() ||
        moved[0].failed || moved[0].RowCount() != 1 || moved[0].IsNull(0, 0))
      return -1;
    return ParseInt(moved[0].Value(0, 0));
  }

 private:
  struct ProcInfo {
    bool found = false;
    bool procedure = false;
    std::string modes;          // one of i, o, b, v, t per argument
    std::string sql;            // the call statement, its inputs $1, $2 ...
    std::vector<size_t> inputs;  // the parameter sent as each $n
    std::vector<int> outColumn;  // per parameter, its column of the result (-1 when none)
    std::string statement;       // its prepared statement on this connection ("" when none)
    std::string preparing;       // its statement sent to be prepared, not answered yet
    bool unpreparable = false;   // preparing failed: the call goes unprepared
  };

  // A message held back while a text is tried whole or an answer is read ahead.
  struct Deferred {
    bool client;
    std::string text;
    uint32_t number;
    uint32_t severity;
  };

  // The answer of one statement: what ExecuteNumbered, ExecuteText or CallProcedure answer.
  struct Answer {
    NRVRC rc = NRV_DBI_OK;
    std::vector<Result> results;
    std::vector<std::vector<Cell>> outputs;
    std::vector<Deferred> messages;  // an answer read ahead: its messages, not delivered yet
  };

  // A statement of the queue, or a call, on its way through the pipeline.
  struct Pending {
    uint64_t seq = 0;
    Statement st;
    bool resolved = false;  // whether it goes through the pipeline has been decided
    bool piped = false;     // it goes through the pipeline; else it runs on its own at its turn
    bool sent = false;
    bool inTx = false;      // sent inside a client transaction, under a savepoint
    bool asOne = false;     // queued to stand or fall with the statements sent with it
    bool joint = false;     // sent inside a client transaction under its batch's savepoint only
    bool inBatch = false;   // sent inside a client transaction within its batch's savepoint
    bool answered = false;  // its answer was read ahead into answer
    std::string sql;        // sent as is when statement is empty
    std::string statement;  // a prepared call's statement
    std::string prepare;    // a first call: the statement prepared in the same round trip
    std::string procKey;    // a first call: its procedure's entry in the cache
    std::vector<Cell> values;
    std::vector<int> outColumn;  // a call's outputs
    const std::vector<Param>* params = nullptr;  // a call's parameters, when not st.params
    Answer answer;
  };

  // What one step sent in pipeline mode gives back, in order.
  struct WireItem {
    enum Kind { Own, Begin, Main, Sync, Prepare } kind = Own;
    uint64_t seq = 0;    // Main: the statement; Prepare: the call it goes with (0: a savepoint step)
    bool stale = false;  // skipped by the server after a failure; its results are discarded
    std::string name;    // Prepare: the statement's name
    std::string key;     // Prepare: the procedure's entry in the cache
  };

  static void OnNotice(void* self, const PGresult* result) {
    // Only the repository's own messages (class N9) and the warnings of a transaction command
    // that found no transaction, or one already open, are reported; the server's other notices
    // ("already exists, skipping" and the like) are not messages of this system.
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    if (StartsWith(state, "N9")) {
      static_cast<PgDriver*>(self)->ReportError(result, 0);
    } else if (const uint32_t number = TransactionWarningNumber(result)) {
      static_cast<PgDriver*>(self)->ReportError(result, 10, number);
    }
  }

  // The numbers of the two warnings of transaction commands: "there is no transaction in
  // progress" 3902, "there is already a transaction in progress" 266 (0 for any other notice).
  // Errors of the same SQLSTATEs keep the numbers of MapSqlState.
  static uint32_t TransactionWarningNumber(const PGresult* result) {
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    const char* level = PQresultErrorField(result, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (!StartsWith(level, "WARNING") || state == nullptr) return 0;
    if (std::strcmp(state, "25P01") == 0) return 3902;
    if (std::strcmp(state, "25001") == 0) return 266;
    return 0;
  }

  void Client(const std::string& text, uint32_t number) {
    if (m_muted) return;
    if (m_deferring) m_deferred.push_back(Deferred{true, text, number, 16});
    else if (m_sink) m_sink->ClientError(text, number, 16);
  }
  void Server(const std::string& text, uint32_t number, uint32_t severity) {
    if (m_muted) return;
    if (m_deferring) m_deferred.push_back(Deferred{false, text, number, severity});
    else if (m_sink) m_sink->ServerMessage(text, number, severity);
  }

  // Reports an error or notice result to the sink; answers its number. A server message (not
  // the repository's own) takes the number given, else the one of its SQLSTATE.
  uint32_t ReportError(const PGresult* result, uint32_t severity, uint32_t given = 0) {
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    const char* detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL);
    const char* hint = PQresultErrorField(result, PG_DIAG_MESSAGE_HINT);
    const char* level = PQresultErrorField(result, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (!primary) primary = PQresultErrorMessage(result);
    if (severity && (StartsWith(level, "FATAL") || StartsWith(level, "PANIC"))) severity = 20;
    if (StartsWith(state, "N9")) {
      // The repository's own error: its number is the DETAIL, or the digits before a ':' at the
      // start of the message.
      uint32_t number = 0;
      const char* rest = primary ? primary : "";
      if (AllDigits(detail) && std::strlen(detail) <= 6) {
        number = static_cast<uint32_t>(ParseInt(detail));
      } else {
        const char* p = rest;
        while (*p >= '0' && *p <= '9') ++p;
        if (p != rest && *p == ':' && p - rest <= 6) {
          number = static_cast<uint32_t>(ParseInt(rest));
          rest = p + 1;
          while (*rest == ' ') ++rest;
        }
      }
      if (number == 0) number = 20000;
      // Exactly ten characters before the message, which the message handler cuts off.
      char prefix[16];
      if (number <= 99999)
        std::snprintf(prefix, sizeof prefix, "NRV%05u: ", static_cast<unsigned>(number));
      else
        std::snprintf(prefix, sizeof prefix, "NRV%07u", static_cast<unsigned>(number % 10000000));
      Server(std::string(prefix) + rest, number, severity);
      return number;
    }
    uint32_t number = given != 0 ? given : MapSqlState(state, primary);
    std::string text = primary ? primary : "";
    TrimEnd(text);
    if (detail && *detail) text += std::string("\n") + detail;
    if (hint && *hint) text += std::string("\n") + hint;
    Server(text, number, severity);
    return number;
  }

  // A text that runs its own transactions is not run again in pieces.
  static bool HasTransactionControl(const std::vector<std::string>& statements) {
    static const char* const kWords[] = {"BEGIN", "START", "COMMIT", "END", "ROLLBACK", "ABORT",
                                         "SAVEPOINT", "RELEASE", "PREPARE"};
    for (const std::string& statement : statements) {
      const std::string word = FirstWord(statement);
      for (const char* w : kWords)
        if (word == w) return true;
    }
    return false;
  }

  // Runs the statements one by one as one unit: under a transaction of its own when none is
  // open, each statement under its own savepoint. A statement whose error the connection
  // forgives is passed over; any other error ends the run and undoes it.
  NRVRC RunEach(const std::vector<std::string>& statements, std::vector<Result>& results) {
    const bool ownTransaction = !m_inTx;
    if (ownTransaction) {
      if (!Simple("BEGIN")) return NRV_DBI_FAILED;
      m_inTx = true;
    }
    bool stopped = false;
    NRVRC rc = NRV_DBI_OK;
    for (const std::string& statement : statements) {
      const size_t first = results.size();
      rc = Run(statement.c_str(), {}, results, /*simple=*/true);
      if (rc != NRV_DBI_OK) {
        stopped = true;
        break;
      }
      for (size_t k = first; k < results.size(); ++k)
        if (results[k].failed && !m_sink->IsForgiven(results[k].errorNumber)) stopped = true;
      if (stopped) break;
    }
    if (ownTransaction) {
      m_inTx = false;
      if (IsConnected()) {
        std::string status;
        const bool ended = Simple(stopped ? "ROLLBACK" : "COMMIT", &status);
        if (!stopped && (!ended || status == "ROLLBACK")) {
          Result failed;
          failed.hasRows = false;
          failed.failed = true;
          failed.errorNumber = NRV_DBI_ERR_SEQUENCE;
          if (ended) Client("The transaction was rolled back by the server", NRV_DBI_ERR_SEQUENCE);
          results.push_back(failed);
        }
      }
    }
    return rc;
  }

  void ReleaseDeferred() {
    std::vector<Deferred> held;
    held.swap(m_deferred);
    for (const Deferred& d : held) {
      if (d.client) Client(d.text, d.number);
      else Server(d.text, d.number, d.severity);
    }
  }

  // ---- Procedures and their prepared statements ----

  NRVRC UnknownCommand(int32_t number) {
    char message[80];
    std::snprintf(message, sizeof message, "Unknown server command %d", static_cast<int>(number));
    Client(message, NRV_DBI_ERR_BAD_COMMAND);
    return NRV_DBI_FAILED;
  }

  // What a numbered command refuses before it reaches the server.
  NRVRC CheckNumbered(int32_t number, const std::vector<std::string>& texts) {
    auto text = [&](size_t i) -> const std::string& {
      static const std::string empty;
      return i < texts.size() ? texts[i] : empty;
    };
    switch (number) {
      case 0: case 4: case 15: case 17: return NRV_DBI_OK;
      case 1: case 2: case 14: return CheckName(text(0)) ? NRV_DBI_OK : NRV_DBI_FAILED;
      case 12:
        return CheckName(text(0)) && (text(1).empty() || CheckName(text(1))) ? NRV_DBI_OK : NRV_DBI_FAILED;
      case 13: return text(1).empty() || CheckName(text(1)) ? NRV_DBI_OK : NRV_DBI_FAILED;
      default: return UnknownCommand(number);
    }
  }

  bool CheckCount(const std::string& name, const ProcInfo& proc, size_t given) {
    if (given == proc.modes.size()) return true;
    char message[200];
    std::snprintf(message, sizeof message, "Procedure %.120s takes %zu parameters, %zu given",
                  name.c_str(), proc.modes.size(), given);
    Client(message, NRV_DBI_ERR_SEQUENCE);
    return false;
  }

  NRVRC NotConnected() {
    Client("Not connected to the server", NRV_DBI_ERR_NOT_CONNECTED);
    return NRV_DBI_NOT_CONNECTED;
  }

  // After a statement could not be sent: why, and its code.
  NRVRC SendFailure() {
    CheckLost();
    if (!IsConnected()) {
      m_wire.clear();
      m_piping = false;
      return NRV_DBI_NOT_CONNECTED;
    }
    std::string text = PQerrorMessage(m_conn);
    TrimEnd(text);
    Client(text, NRV_DBI_ERR_SEQUENCE);
    return NRV_DBI_FAILED;
  }

  // The cache of procedures is cleared; their prepared statements are dropped with the next
  // statement sent.
  void ForgetProcedures() {
    for (const auto& [name, proc] : m_procs)
      if (!proc.statement.empty()) m_deallocate.push_back(proc.statement);
    m_procs.clear();
    m_tableColumns.clear();
  }

  // The server dropped the prepared statements itself.
  void DropPrepared() {
    m_savepointsPrepared = false;
    m_savepointsRefused = false;
    for (auto& [name, proc] : m_procs) proc.statement.clear();
    m_deallocate.clear();
  }

  // A transaction that ran DDL ends: what it defined may be undone, or settings it made
  // locally end.
  void EndOfTransaction() {
    if (m_ddlPending) ForgetProcedures();
    m_ddlPending = false;
  }

  // Drops the statements of forgotten procedures, in a round trip of its own.
  void FlushDeallocations() {
    if (m_deallocate.empty() || !IsConnected()) return;
    std::string sql;
    for (const std::string& name : m_deallocate) sql += "DEALLOCATE " + name + ";";
    m_deallocate.clear();
    ++m_muted;
    Simple(sql.c_str());
    --m_muted;
  }

  // The same in the pipeline, ahead of the statements that follow.
  void SendDeallocations() {
    if (m_deallocate.empty()) return;
    for (const std::string& name : m_deallocate) SendOwn(("DEALLOCATE " + name).c_str());
    m_deallocate.clear();
    if (!m_inTx) SendSync();
  }

  // What a call sends: its prepared statement (or its text) and its inputs. The call statement
  // of a procedure is prepared once per connection, in the round trip of its first call; while
  // that prepare is on its way, other calls of the procedure go unprepared. A statement that
  // could not be prepared is not tried again: its calls go unprepared.
  void MakeCall(ProcInfo& proc, const std::string& key, const std::vector<Param>& params, Pending& p) {
    p.sql = proc.sql;
    p.statement = proc.statement;
    p.prepare.clear();
    if (proc.statement.empty() && proc.preparing.empty() && !proc.unpreparable) {
      char name[32];
      std::snprintf(name, sizeof name, "nrv_call_%llu", static_cast<unsigned long long>(++m_prepareCount));
      proc.preparing = name;
      p.prepare = name;
      p.procKey = key;
    }
    p.values.clear();
    for (size_t i : proc.inputs) p.values.push_back(params[i].value);
    p.outColumn = proc.outColumn;
    p.piped = true;
    p.resolved = true;
  }

  // The outputs of a call from its first result: per output parameter, the last row's value of
  // its column (a fan-out output: the elements of an array, or the column of every row).
  static void MakeOutputs(const std::vector<Param>& params, const std::vector<int>& outColumn,
                          const std::vector<Result>& results, std::vector<std::vector<Cell>>& outputs) {
    const Result* r = results.empty() ? nullptr : &results.front();
    if (!r || r->failed) return;
    const size_t rows = r->RowCount();
    for (size_t i = 0; i < params.size(); ++i) {
      if (!params[i].output) continue;
      std::vector<Cell> cells;
      const int column = i < outColumn.size() ? outColumn[i] : -1;
      if (column < 0) {
        cells.push_back(params[i].value);  // not an output of the function: the value sent
      } else if (rows > 0 && static_cast<size_t>(column) < r->columns.size()) {
        const size_t c = static_cast<size_t>(column);
        const bool fanout = (params[i].flags & NRV_PARAM_FANOUT) != 0;
        const char* last = r->Value(rows - 1, c);
        if (fanout && !r->IsNull(rows - 1, c) && last[0] == '{') {
          cells = SplitArray(std::string(last, r->Length(rows - 1, c)));
        } else if (fanout && rows > 1) {
          for (size_t row = 0; row < rows; ++row) cells.push_back(r->CellAt(row, c));
        } else {
          cells.push_back(r->CellAt(rows - 1, c));
        }
      }
      outputs.push_back(std::move(cells));
    }
  }

  // ---- The pipeline ----
  // Each statement sent goes as SAVEPOINT / statement / RELEASE inside a client transaction
  // (one sync for them all), or in a sync segment of its own outside one. Answers are read from
  // the connection only when they are asked for; m_wire lists what is due, in order.

  bool EnterPipeline() {
    if (m_piping) return true;
    if (PQenterPipelineMode(m_conn) != 1) return false;
    m_piping = true;
    return true;
  }

  void SendOwn(const char* sql) {
    if (PQsendQueryParams(m_conn, sql, 0, nullptr, nullptr, nullptr, nullptr, 0) == 1)
      m_wire.push_back(WireItem{WireItem::Own, 0, false, {}, {}});
  }

  // The BEGIN of the client transaction, ahead of its first statement in the pipeline.
  void SendBeginDue() {
    if (!m_beginDue) return;
    m_beginDue = false;
    SendSavepointPrepares();
    if (PQsendQueryParams(m_conn, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1)
      m_wire.push_back(WireItem{WireItem::Begin, 0, false, {}, {}});
  }

  // The BEGIN of the client transaction on its own, before a step that cannot go with it.
  bool BeginNow() {
    if (!m_beginDue) return true;
    m_beginDue = false;
    return Simple("BEGIN");
  }

  void SendSync() {
    if (PQpipelineSync(m_conn) == 1) m_wire.push_back(WireItem{WireItem::Sync, 0, false, {}, {}});
  }

  // The savepoint steps of piped statements, prepared once per connection so that the server
  // does not parse them for every statement. They go ahead of the BEGIN of a client
  // transaction, in a sync segment of their own, so that a refusal touches nothing else; the
  // statements sent with them still use the steps' text.
  void SendSavepointPrepares() {
    if (m_savepointsPrepared || m_savepointsRefused) return;
    for (const auto& [name, sql] : {std::pair{"nrv_savepoint", "SAVEPOINT nrv_stmt"},
                                    std::pair{"nrv_release", "RELEASE SAVEPOINT nrv_stmt"}})
      if (PQsendPrepare(m_conn, name, sql, 0, nullptr) == 1) {
        WireItem w;
        w.kind = WireItem::Prepare;
        w.name = name;
        m_wire.push_back(std::move(w));
      }
    SendSync();
  }

  // A first call's prepare, on its way to the server.
  void SendPrepare(Pending& p) {
    if (PQsendPrepare(m_conn, p.prepare.c_str(), p.sql.c_str(), static_cast<int>(p.values.size()), nullptr) != 1) {
      DropPrepare(p);
      return;
    }
    WireItem w;
    w.kind = WireItem::Prepare;
    w.seq = p.seq;
    w.name = p.prepare;
    w.key = p.procKey;
    m_wire.push_back(std::move(w));
  }

  // A first call goes without its prepare: the procedure's next call may carry it.
  void DropPrepare(Pending& p) {
    if (p.prepare.empty()) return;
    auto it = m_procs.find(p.procKey);
    if (it != m_procs.end() && it->second.preparing == p.prepare) it->second.preparing.clear();
    p.prepare.clear();
  }

  // The answer to a prepare: the procedure's statement from now on, or none for good.
  void TakePrepare(const WireItem& w) {
    bool ok = false, refused = false;
    while (PGresult* r = PQgetResult(m_conn)) {
      const ExecStatusType st = PQresultStatus(r);
      const char* level = PQresultErrorField(r, PG_DIAG_SEVERITY_NONLOCALIZED);
      if (m_fatal == nullptr && (StartsWith(level, "FATAL") || StartsWith(level, "PANIC"))) {
        m_fatal = r;  // the end of the session: it is the answer of the statement sent next
        continue;
      }
      if (st == PGRES_COMMAND_OK) ok = true;
      else if (st != PGRES_PIPELINE_ABORTED) refused = true;
      PQclear(r);
    }
    if (w.seq == 0) {  // a savepoint step
      if (refused) m_savepointsRefused = true;
      if (ok && w.name == "nrv_release" && !m_savepointsRefused) m_savepointsPrepared = true;
      return;
    }
    auto it = m_procs.find(w.key);
    ProcInfo* proc = it != m_procs.end() && it->second.preparing == w.name ? &it->second : nullptr;
    if (ok) {
      if (proc) {
        proc->statement = w.name;
        proc->preparing.clear();
      } else {
        m_deallocate.push_back(w.name);  // the procedure was forgotten meanwhile
      }
    } else if (refused) {
      if (proc) {
        proc->preparing.clear();
        proc->unpreparable = IsConnected();
      }
      m_prepareFailed = w.seq;
    }
    // Skipped after an earlier failure: it goes again with its call.
  }

  void SendSavepointStep(bool release) {
    if (!m_savepointsPrepared) {
      SendOwn(release ? "RELEASE SAVEPOINT nrv_stmt" : "SAVEPOINT nrv_stmt");
      return;
    }
    if (PQsendQueryPrepared(m_conn, release ? "nrv_release" : "nrv_savepoint", 0, nullptr, nullptr, nullptr, 0) == 1)
      m_wire.push_back(WireItem{WireItem::Own, 0, false, {}, {}});
  }

  // Sends a statement. A first call's prepare goes just before it, in the same segment, and the
  // call runs the statement prepared when a failing prepare can be answered exactly by sending
  // the call again: inside a transaction (back to the savepoint, with what came after it) or
  // when nothing is sent after it (alone). Otherwise the prepare has a sync segment of its own
  // and the call goes unprepared this once.
  bool SendPiped(Pending& p, bool alone = false, bool joint = false) {
    p.inTx = m_inTx;
    const bool preparing = !p.prepare.empty();
    p.inBatch = joint && p.inTx;
    p.joint = p.inBatch && !preparing;
    const bool byName = preparing && (p.inTx || alone);
    if (preparing && !byName) {
      SendPrepare(p);
      SendSync();
    }
    if (p.inTx && !p.joint) SendSavepointStep(false);
    if (byName) SendPrepare(p);
    const std::string& statement = byName && !p.prepare.empty() ? p.prepare : p.statement;
    std::vector<const char*> values;
    values.reserve(p.values.size());
    for (const Cell& v : p.values) values.push_back(v ? v->c_str() : nullptr);
    const int n = static_cast<int>(values.size());
    const int ok = statement.empty()
                       ? PQsendQueryParams(m_conn, p.sql.c_str(), n, nullptr, values.data(), nullptr, nullptr, 0)
                       : PQsendQueryPrepared(m_conn, statement.c_str(), n, values.data(), nullptr, nullptr, 0);
    if (ok != 1) return false;
    m_wire.push_back(WireItem{WireItem::Main, p.seq, false, {}, {}});
    if (p.inTx && !p.joint) SendSavepointStep(true);
    else if (!p.inTx) SendSync();
    p.sent = true;
    return true;
  }

  // Decides how the front statements go and sends those up to the first that runs on its own:
  // a numbered command, a text other than one plain query or data change, a call of a
  // procedure not known yet (or whose parameters do not fit).
  void SendBatch() {
    if (m_copying) EndCopy();
    size_t count = 0;
    for (Pending& p : m_pending) {
      if (p.resolved) break;
      if (p.asOne != m_pending.front().asOne) break;  // a batch holds statements of one mode
      p.resolved = true;
      if (p.st.kind == Statement::Kind::Text) {
        const std::vector<std::string> statements = SplitStatements(p.st.text);
        p.piped = statements.size() == 1 && Pipelinable(FirstWord(statements[0]));
        p.sql = p.st.text;
      } else if (p.st.kind == Statement::Kind::Call) {
        std::string qualified;
        ++m_muted;
        const bool named = QuoteQualified(p.st.text, qualified);
        --m_muted;
        auto it = named ? m_procs.find(qualified) : m_procs.end();
        if (it != m_procs.end() && it->second.found && it->second.modes.size() == p.st.params.size())
          MakeCall(it->second, qualified, p.st.params, p);
      }
      if (!p.piped) break;
      ++count;
    }
    if (count == 0 || !IsConnected() || !EnterPipeline()) {
      for (Pending& p : m_pending) {
        p.piped = p.piped && p.sent;  // the rest runs on its own
        if (!p.sent) DropPrepare(p);
      }
      return;
    }
    SendBeginDue();
    SendDeallocations();
    // Statements queued to stand or fall together go inside a client transaction under one
    // savepoint of their batch instead of one each (a first call's prepare keeps its own, so that
    // its failure is still answered by sending the call again).
    const bool joint = m_inTx && m_pending.front().asOne;
    if (joint) SendSavepointStep(false);
    size_t sent = 0;
    for (Pending& p : m_pending) {
      if (sent == count) break;
      if (!SendPiped(p, false, joint)) {
        // Not sent (the connection broke): it and the rest run, or fail, on their own.
        for (Pending& q : m_pending)
          if (!q.sent) {
            q.piped = false;
            DropPrepare(q);
          }
        break;
      }
      ++sent;
    }
    if (joint) SendSavepointStep(true);
    if (m_inTx) SendSync();
  }

  // Reads up to the statement's answer, discarding what is due before it. False when its answer
  // cannot come (the connection is gone).
  bool ReadUntil(Pending& p, Answer& answer) {
    while (!m_wire.empty()) {
      if (!IsConnected() && m_fatal == nullptr) {
        m_wire.clear();
        return false;
      }
      const WireItem w = m_wire.front();
      m_wire.pop_front();
      if (w.kind == WireItem::Main && !w.stale && w.seq == p.seq) {
        if (ReadMain(p, answer)) return true;
        continue;  // sent again after its prepare failed
      }
      if (m_fatal == nullptr) Discard(w);  // else nothing more comes before the statement's turn
    }
    DropFatal();
    return false;
  }

  void DropFatal() {
    if (m_fatal != nullptr) PQclear(m_fatal);
    m_fatal = nullptr;
  }

  // Reads a statement's answer into answer; false when the statement was skipped because its
  // prepare failed and has been sent again unprepared.
  bool ReadMain(Pending& p, Answer& answer) {
    bool failed = false, aborted = false, fatal = false;
    PGresult* held = m_fatal;
    m_fatal = nullptr;
    for (PGresult* r = held != nullptr ? held : PQgetResult(m_conn); r != nullptr; r = PQgetResult(m_conn)) {
      if (PQresultStatus(r) == PGRES_PIPELINE_ABORTED) {
        aborted = true;
        PQclear(r);
        continue;
      }
      const char* level = PQresultErrorField(r, PG_DIAG_SEVERITY_NONLOCALIZED);
      if (StartsWith(level, "FATAL") || StartsWith(level, "PANIC")) fatal = true;
      if (TakeResult(r, answer.results)) failed = true;
    }
    if (fatal) {
      // The server ends the session after a fatal error: its end is read as part of this
      // statement, as without a pipeline. Nothing sent after it will be answered.
      for (int tries = 0; tries < 4 && IsConnected(); ++tries)
        if (PGresult* r = PQgetResult(m_conn)) {
          if (PQresultStatus(r) == PGRES_PIPELINE_SYNC || PQresultStatus(r) == PGRES_PIPELINE_ABORTED) PQclear(r);
          else TakeResult(r, answer.results);
        }
      m_wire.clear();
    }
    CheckLost();
    const bool prepareFailed = m_prepareFailed != 0 && m_prepareFailed == p.seq;
    if (prepareFailed) m_prepareFailed = 0;
    if (prepareFailed && aborted && answer.results.empty() && IsConnected()) {
      // Its prepare failed and it was not run: it goes again as text, whose answer is the one
      // the call gives (the prepare's error is not shown).
      DropPrepare(p);
      p.statement.clear();
      if (p.inTx) {
        Recover(p, /*again=*/true);
      } else {
        SendPiped(p, /*alone=*/true);
      }
      return false;
    }
    const bool notRun = aborted && answer.results.empty();
    if (notRun) {
      DropPrepare(p);  // the server skipped the prepare too: the procedure's next call carries it
      // The rest of a failed batch answers so without a message each: its failure has been told.
      if (!p.inBatch) Client("The statement was not run: the step before it failed", NRV_DBI_ERR_SEQUENCE);
      Result r;
      r.hasRows = false;
      r.failed = true;
      r.errorNumber = NRV_DBI_ERR_SEQUENCE;
      answer.results.push_back(std::move(r));
      failed = true;
    }
    answer.rc = NRV_DBI_OK;
    if (!failed && p.st.kind == Statement::Kind::Call)
      MakeOutputs(p.params ? *p.params : p.st.params, p.outColumn, answer.results, answer.outputs);
    if (failed && p.inTx && IsConnected()) {
      if (!p.inBatch) Recover(p, /*again=*/false);
      else if (!notRun) UndoBatch(/*own=*/!p.joint);  // the batch's undo is sent once, by its failure
    }
    return true;
  }

  // A statement of a batch failed: the server skipped the rest of the batch, whose statements
  // answer that they were not run. The transaction goes back to the batch's savepoint (own: from
  // the statement's own savepoint first), so that it can still be used (to be rolled back).
  void UndoBatch(bool own) {
    for (int level = own ? 2 : 1; level > 0; --level) {
      SendOwn("ROLLBACK TO SAVEPOINT nrv_stmt");
      SendOwn("RELEASE SAVEPOINT nrv_stmt");
    }
    SendSync();
  }

  // A statement failed inside the client transaction: the server skipped what was sent after
  // it. Back to its savepoint, and what came after it goes again, so that each answer is that of
  // running the statements one by one. again: the failed statement itself goes again too.
  // Inside a batch (a call whose prepare failed) the statements go again within the batch's
  // savepoint, released after them.
  void Recover(Pending& failed, bool again) {
    for (WireItem& w : m_wire) w.stale = true;
    SendOwn("ROLLBACK TO SAVEPOINT nrv_stmt");
    SendOwn("RELEASE SAVEPOINT nrv_stmt");
    const bool inBatch = failed.inBatch;
    if (again) SendPiped(failed, false, inBatch);
    for (Pending& q : m_pending)
      if (q.seq > failed.seq && q.sent && !q.answered) SendPiped(q, false, q.inBatch);
    if (inBatch) SendSavepointStep(true);
    SendSync();
  }

  void Discard(const WireItem& w) {
    if (w.kind == WireItem::Prepare) {
      TakePrepare(w);
      return;
    }
    if (w.kind == WireItem::Begin) {
      // Its failure is the failure of the statement it went with.
      while (PGresult* r = PQgetResult(m_conn)) {
        const ExecStatusType st = PQresultStatus(r);
        if (st != PGRES_COMMAND_OK && st != PGRES_PIPELINE_ABORTED) ReportError(r, 16);
        PQclear(r);
      }
      return;
    }
    ++m_muted;
    if (w.kind == WireItem::Sync) {
      for (int nulls = 0; nulls < 2;) {
        PGresult* r = PQgetResult(m_conn);
        if (!r) {
          ++nulls;
          if (!IsConnected()) break;
          continue;
        }
        const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
        PQclear(r);
        if (sync) break;
      }
    } else {
      while (PGresult* r = PQgetResult(m_conn)) PQclear(r);
    }
    --m_muted;
  }

  // Reads what is left of the streamed result into memory, so that another statement can run.
  // (A streamed statement is never a COPY, so its results end.)
  void ParkStream() {
    if (m_stream == nullptr || m_stream->parked) return;
    m_stream->parked = true;
    if (m_conn == nullptr) return;
    while (PGresult* r = PQgetResult(m_conn)) m_stream->rest.push_back(r);
  }

  // The next result of the stream: parked ones first, then from the connection.
  PGresult* NextStreamed(Stream& stream) {
    if (!stream.rest.empty()) {
      PGresult* r = stream.rest.front();
      stream.rest.pop_front();
      return r;
    }
    return stream.parked || m_conn == nullptr ? nullptr : PQgetResult(m_conn);
  }

  // Reads what is still due and leaves pipeline mode.
  void Finish() {
    if (!m_piping) return;
    if (IsConnected() && !m_wire.empty() && m_wire.back().kind != WireItem::Sync) SendSync();
    while (!m_wire.empty() && IsConnected()) {
      const WireItem w = m_wire.front();
      m_wire.pop_front();
      Discard(w);
    }
    m_wire.clear();
    DropFatal();
    if (IsConnected()) PQexitPipelineMode(m_conn);
    m_piping = false;
  }

  // Before any other operation: the answers of the statements sent are read ahead, their
  // messages kept for their turn, and the connection leaves pipeline mode.
  void Settle() {
    ParkStream();
    if (!m_piping) return;
    for (Pending& p : m_pending) {
      if (!p.sent || p.answered) continue;
      m_deferring = true;
      if (!ReadUntil(p, p.answer)) p.answer.rc = NotConnected();
      m_deferring = false;
      p.answer.messages = std::move(m_deferred);
      m_deferred.clear();
      p.answered = true;
    }
    Finish();
  }

  // One libpq result into results (it is kept there when it has rows); true when it failed.
  bool TakeResult(PGresult* r, std::vector<Result>& results) {
    Result out;
    bool failed = false;
    switch (PQresultStatus(r)) {
      case PGRES_TUPLES_OK:
      case PGRES_SINGLE_TUPLE: {
        const int nf = PQnfields(r);
        out.columns.reserve(static_cast<size_t>(nf));
        for (int f = 0; f < nf; ++f) out.columns.push_back(Column{PQfname(r, f), KindOf(PQftype(r, f))});
        out.source = std::make_shared<PgRows>(r);
        results.push_back(std::move(out));
        return false;
      }
      case PGRES_COMMAND_OK:
      case PGRES_EMPTY_QUERY:
        out.hasRows = false;
        break;
      default:
        out.hasRows = false;
        out.failed = true;
        out.errorNumber = ReportError(r, 16);
        failed = true;
        break;
    }
    PQclear(r);
    results.push_back(std::move(out));
    return failed;
  }

  void CheckLost() {
    if (m_conn && PQstatus(m_conn) != CONNECTION_OK) {
      std::string text = PQerrorMessage(m_conn);
      TrimEnd(text);
      Client(text.empty() ? "The connection to the server was lost" : text, NRV_DBI_ERR_LOST);
    }
  }

  bool CheckName(const std::string& name) {
    if (IsPlainIdentifier(name)) return true;
    char message[160];
    std::snprintf(message, sizeof message,
                  "Name '%.64s' is not allowed: use letters, digits and underscores", name.c_str());
    Client(message, NRV_DBI_ERR_BAD_NAME);
    return false;
  }

  std::string Quote(const std::string& name) {
    char* q = PQescapeIdentifier(m_conn, name.c_str(), name.size());
    if (!q) return "\"\"";
    std::string out = q;
    PQfreemem(q);
    return out;
  }

  // "a.b" with each part quoted; false (reported) for an empty part.
  bool QuoteQualified(const std::string& name, std::string& out) {
    out.clear();
    size_t start = 0;
    for (;;) {
      size_t dot = name.find('.', start);
      std::string part = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
      if (part.empty() || part.find('\0') != std::string::npos) {
        char message[160];
        std::snprintf(message, sizeof message, "Name '%.64s' is not allowed", name.c_str());
        Client(message, NRV_DBI_ERR_BAD_NAME);
        return false;
      }
      if (!out.empty()) out += '.';
      out += Quote(part);
      if (dot == std::string::npos) return true;
      start = dot + 1;
    }
  }

  // Sends one statement (or, simple, a text of several) and collects its results. 0 when it
  // reached the server.
  NRVRC Run(const char* sql, const std::vector<Cell>& params, std::vector<Result>& results,
            bool simple = false) {
    if (!IsConnected()) {
      Client("Not connected to the server", NRV_DBI_ERR_NOT_CONNECTED);
      return NRV_DBI_NOT_CONNECTED;
    }
    if (m_copying) EndCopy();
    FlushDeallocations();
    bool savepoint = m_inTx;
    // Inside a usable transaction a single statement goes with its savepoint steps in one round
    // trip; a text of several, transaction control and COPY keep the steps one by one.
    if (savepoint && PQtransactionStatus(m_conn) == (m_beginDue ? PQTRANS_IDLE : PQTRANS_INTRANS) &&
        (!simple || SingleForPipeline(sql)))
      return RunPiped(sql, params, results);
    if (savepoint && !BeginNow()) return IsConnected() ? NRV_DBI_FAILED : NRV_DBI_NOT_CONNECTED;
    if (savepoint) Simple("SAVEPOINT nrv_stmt");
    std::vector<const char*> values;
    for (const Cell& p : params) values.push_back(p ? p->c_str() : nullptr);
    int sent = simple ? PQsendQuery(m_conn, sql)
                      : PQsendQueryParams(m_conn, sql, static_cast<int>(values.size()), nullptr,
                                          values.data(), nullptr, nullptr, 0);
    if (!sent) {
      CheckLost();
      if (!IsConnected()) return NRV_DBI_NOT_CONNECTED;
      std::string text = PQerrorMessage(m_conn);
      TrimEnd(text);
      Client(text, NRV_DBI_ERR_SEQUENCE);
      return NRV_DBI_FAILED;
    }
    bool failed = false;
    while (PGresult* r = PQgetResult(m_conn)) {
      switch (PQresultStatus(r)) {
        case PGRES_COPY_IN:
          PQputCopyEnd(m_conn, "COPY FROM STDIN is only available through bulk copy");
          PQclear(r);
          continue;
        case PGRES_COPY_OUT: {
          char* buffer = nullptr;
          while (PQgetCopyData(m_conn, &buffer, 0) > 0) PQfreemem(buffer);
          PQclear(r);
          continue;
        }
        default:
          if (TakeResult(r, results)) failed = true;
          break;
      }
    }
    CheckLost();
    if (savepoint && IsConnected())
      Simple(failed ? "ROLLBACK TO SAVEPOINT nrv_stmt; RELEASE SAVEPOINT nrv_stmt"
                    : "RELEASE SAVEPOINT nrv_stmt");
    return NRV_DBI_OK;
  }

  // Whether a text is one statement that may run in a pipeline (extended protocol) with the
  // same answer as on its own: not COPY or transaction control, and no $n, which the two
  // protocols refuse with different errors.
  static bool SingleForPipeline(const char* sql) {
    const std::vector<std::string> statements = SplitStatements(sql);
    if (statements.size() != 1) return false;
    const std::string word = FirstWord(statements[0]);
    if (word == "COPY" || HasTransactionControl(statements)) return false;
    for (const char* p = sql; *p; ++p)
      if (p[0] == '$' && p[1] >= '0' && p[1] <= '9') return false;
    return true;
  }

  // One statement inside the client transaction: SAVEPOINT, the statement and RELEASE in one
  // pipeline; a failure is undone back to the savepoint afterwards.
  NRVRC RunPiped(const char* sql, const std::vector<Cell>& params, std::vector<Result>& results) {
    Pending p;
    p.seq = ++m_seq;
    p.sql = sql;
    p.values = params;
    p.piped = p.resolved = true;
    if (!EnterPipeline()) return SendFailure();
    SendBeginDue();
    if (!SendPiped(p)) {
      const NRVRC rc = SendFailure();
      Finish();
      return rc;
    }
    SendSync();
    Answer answer;
    if (!ReadUntil(p, answer)) {
      Finish();
      CheckLost();
      return NRV_DBI_NOT_CONNECTED;
    }
    Finish();
    for (Result& r : answer.results) results.push_back(std::move(r));
    return NRV_DBI_OK;
  }

  // Runs a statement of this driver's own; reports a failure. status receives the command tag.
  bool Simple(const char* sql, std::string* status = nullptr) {
    if (!IsConnected()) {
      Client("Not connected to the server", NRV_DBI_ERR_NOT_CONNECTED);
      return false;
    }
    bool ok = true;
    if (!PQsendQuery(m_conn, sql)) {
      CheckLost();
      return false;
    }
    while (PGresult* r = PQgetResult(m_conn)) {
      ExecStatusType s = PQresultStatus(r);
      if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) {
        ReportError(r, 16);
        ok = false;
      } else if (status) {
        *status = PQcmdStatus(r);
      }
      PQclear(r);
    }
    CheckLost();
    return ok;
  }

  NRVRC UseSchema(const std::string& schema, const std::string& master, std::vector<Result>& results) {
    if (!CheckName(schema)) return NRV_DBI_FAILED;
    if (!master.empty()) {
      if (!CheckName(master)) return NRV_DBI_FAILED;
      m_master = master;
    }
    std::vector<Result> check;
    NRVRC rc = Run("SELECT 1 FROM pg_catalog.pg_namespace WHERE nspname = $1", {schema}, check);
    if (rc) return rc;
    if (check.empty() || check[0].failed) return NRV_DBI_FAILED;
    if (check[0].RowCount() == 0) {
      Client("Schema \"" + schema + "\" does not exist", NRV_DBI_ERR_NO_SCHEMA);
      return NRV_DBI_FAILED;
    }
    std::string path = Quote(schema);
    if (!m_master.empty() && m_master != schema) path += ", " + Quote(m_master);
    rc = Run("SELECT pg_catalog.set_config('search_path', $1, false)", {path}, results);
    if (rc == NRV_DBI_OK) {
      m_current = schema;
      ForgetProcedures();  // names resolve on the new search path
    }
    return rc;
  }

  NRVRC IndexTablespace(std::vector<Result>& results) {
    if (!m_master.empty() && !m_current.empty()) {
      std::vector<Result> check;
      NRVRC rc = Run(
          "SELECT 1 FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = "
          "c.relnamespace WHERE n.nspname = $1 AND c.relname = 'nrv_Repository'",
          {m_master}, check);
      if (rc) return rc;
      if (!check.empty() && !check[0].failed && check[0].RowCount() > 0) {
        std::string sql = "SELECT \"Index_Tablespace\"::text FROM " + Quote(m_master) +
                          ".\"nrv_Repository\" WHERE \"Repository_Name\" = $1 AND "
                          "coalesce(\"Index_Tablespace\", '') <> ''";
        return Run(sql.c_str(), {m_current}, results);
      }
    }
    return Run(
        "SELECT setting FROM pg_catalog.pg_settings WHERE name = 'default_tablespace' AND setting "
        "<> ''",
        {}, results);
  }

  // The argument modes of a function or procedure, cached per name and search path. Null when
  // the question itself failed.
  ProcInfo* LookUp(const std::string& qualified) {
    auto it = m_procs.find(qualified);
    if (it != m_procs.end()) return &it->second;
    std::vector<Result> results;
    NRVRC rc = Run(
        "SELECT p.pronargs::pg_catalog.int4, coalesce(array_to_string(p.proargmodes, ''), ''), "
        "p.prokind::text FROM pg_catalog.pg_proc p WHERE p.oid = pg_catalog.to_regproc($1)",
        {qualified}, results);
    if (rc || results.empty() || results[0].failed) return nullptr;
    ProcInfo info;
    const Result& row = results[0];
    if (row.RowCount() > 0) {
      info.found = true;
      info.modes = row.Value(0, 1);
      if (info.modes.empty()) info.modes.assign(static_cast<size_t>(ParseInt(row.Value(0, 0))), 'i');
      info.procedure = std::strcmp(row.Value(0, 2), "p") == 0;
      // Inputs and in/outs are sent; outputs are the result's columns, in order.
      info.sql = info.procedure ? "CALL " + qualified + "(" : "SELECT * FROM " + qualified + "(";
      info.outColumn.assign(info.modes.size(), -1);
      int outs = 0;
      bool first = true;
      for (size_t i = 0; i < info.modes.size(); ++i) {
        const char mode = info.modes[i];
        const bool isOut = mode == 'o' || mode == 'b' || mode == 't';
        const bool isIn = mode == 'i' || mode == 'b' || mode == 'v';
        if (isOut) info.outColumn[i] = outs++;
        if (!isIn && !(info.procedure && mode == 'o')) continue;
        if (!first) info.sql += ", ";
        first = false;
        if (isIn) {
          info.inputs.push_back(i);
          info.sql += "$" + std::to_string(info.inputs.size());
        } else {
          info.sql += "NULL";
        }
      }
      info.sql += ")";
      return &m_procs.emplace(qualified, std::move(info)).first->second;
    }
    // Not cached: the function may be created before the next call.
    static ProcInfo missing;
    missing = info;
    return &missing;
  }

  bool StartCopy(const std::vector<BulkColumn>& columns) {
    std::string sql = "COPY " + m_bulkTable + " (";
    for (size_t i = 0; i < columns.size(); ++i) {
      std::string name = columns[i].name;
      if (name.empty()) {
        auto it = m_attributes.find(columns[i].number);
        if (it == m_attributes.end()) {
          Client("Bulk-copy column without a name or a valid number", NRV_DBI_ERR_BAD_NAME);
          return false;
        }
        name = it->second;
      }
      if (i) sql += ", ";
      sql += Quote(name);
    }
    sql += ") FROM STDIN";
    if (!BeginNow()) return false;
    PGresult* r = PQexec(m_conn, sql.c_str());
    bool ok = PQresultStatus(r) == PGRES_COPY_IN;
    if (!ok) {
      ReportError(r, 16);
      PQclear(r);
      while (PGresult* more = PQgetResult(m_conn)) PQclear(more);
      CheckLost();
      return false;
    }
    PQclear(r);
    m_copying = true;
    m_copyColumns = columns.size();
    m_copyBuffer.clear();
    return true;
  }

  bool FlushCopy() {
    if (!m_copyBuffer.empty() &&
        PQputCopyData(m_conn, m_copyBuffer.data(), static_cast<int>(m_copyBuffer.size())) != 1) {
      CheckLost();
      m_copyBuffer.clear();
      return false;
    }
    m_copyBuffer.clear();
    return true;
  }

  // Ends the COPY under way; the rows the server took, or -1.
  int32_t EndCopy() {
    m_copying = false;
    bool sent = FlushCopy();
    if (PQputCopyEnd(m_conn, sent ? nullptr : "rows could not be sent") != 1) {
      CheckLost();
      return -1;
    }
    int32_t count = -1;
    while (PGresult* r = PQgetResult(m_conn)) {
      if (PQresultStatus(r) == PGRES_COMMAND_OK) count = ParseInt(PQcmdTuples(r));
      else ReportError(r, 16);
      PQclear(r);
    }
    CheckLost();
    return sent ? count : -1;
  }

  PGconn* m_conn = nullptr;
  MessageSink* m_sink = nullptr;
  bool m_deferring = false;
  std::vector<Deferred> m_deferred;
  std::string m_master;   // the master schema given last
  std::string m_current;  // the repository schema made current last
  bool m_inTx = false;
  bool m_beginDue = false;  // the client transaction started; its BEGIN goes with the next statement
  std::map<std::string, ProcInfo> m_procs;
  std::vector<std::string> m_deallocate;  // prepared statements to drop with the next statement
  bool m_ddlPending = false;  // a text that may change procedures ran since a transaction ended
  uint64_t m_prepareCount = 0;
  bool m_savepointsPrepared = false;
  bool m_queueAsOne = false;  // statements queued now stand or fall together
  bool m_savepointsRefused = false;  // preparing the savepoint steps failed; not tried again
  uint64_t m_prepareFailed = 0;      // the call whose prepare the server refused last
  PGresult* m_fatal = nullptr;       // the session's end, read with a prepare, held for its call
  int m_muted = 0;  // the driver's own steps: their messages are not reported

  // The queue and the pipeline.
  std::deque<Pending> m_pending;  // statements whose answers have not been taken, in order
  std::deque<WireItem> m_wire;    // what the connection still owes, in order
  bool m_piping = false;
  // The streamed result being read, when there is one.
  Stream* m_stream = nullptr;
  uint64_t m_seq = 0;

  std::string m_bulkTable;  // quoted name of the bulk-copy table
  std::string m_stagedFor;  // the repository table whose staging table m_bulkTable is ("" when none)
  int64_t m_staged = 0;     // rows staged by the batches ended so far
  bool m_stageBroken = false;  // a batch of the staged copy failed
  std::map<int, std::string> m_attributes;
  std::map<std::string, std::map<int, std::string>> m_tableColumns;  // per quoted table name
  bool m_copying = false;
  size_t m_copyColumns = 0;
  std::string m_copyBuffer;
};

}  // namespace

std::unique_ptr<Driver> MakePgDriver() { return std::make_unique<PgDriver>(); }

}  // namespace dbi
