// The PostgreSQL driver: numbered commands, SQL text, function calls, transactions and bulk copy
// over libpq.
//
// Each repository is a schema of one database; command 12 puts the repository's schema and the
// master schema on the search path. Values always travel as bound parameters; names that come
// from outside are checked as plain identifiers or quoted with PQescapeIdentifier. Inside a client
// transaction every statement runs under a savepoint, so a failing statement is undone alone and
// the transaction stays usable.
#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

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
  for (char c : *cell) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c; break;
    }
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

class PgDriver final : public Driver {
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
    m_bulkTable.clear();
    m_procs.clear();
    m_current.clear();  // a new session starts on the default search path
  }

  bool IsConnected() const override { return m_conn && PQstatus(m_conn) == CONNECTION_OK; }

  int32_t ServerVersion() const override { return m_conn ? PQserverVersion(m_conn) : 0; }

  NRVRC ExecuteNumbered(int32_t number, const std::vector<std::string>& texts,
                        std::vector<Result>& results) override {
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
      default: {
        char message[80];
        std::snprintf(message, sizeof message, "Unknown server command %d", static_cast<int>(number));
        Client(message, NRV_DBI_ERR_BAD_COMMAND);
        return NRV_DBI_FAILED;
      }
    }
  }

  NRVRC ExecuteText(const std::string& sql, std::vector<Result>& results) override {
    // A text may create or drop functions: their argument modes are asked again afterwards.
    m_procs.clear();
    std::vector<std::string> statements = SplitStatements(sql);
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

  NRVRC CallProcedure(const std::string& name, const std::vector<Param>& params,
                      std::vector<Result>& results,
                      std::vector<std::vector<Cell>>& outputs) override {
    outputs.clear();
    std::string qualified;
    if (!QuoteQualified(name, qualified)) return NRV_DBI_FAILED;
    const ProcInfo* proc = LookUp(qualified);
    if (!proc) return NRV_DBI_FAILED;
    if (!proc->found) {
      Result failed;
      failed.failed = true;
      failed.errorNumber = 4043;
      Server("Procedure " + name + " does not exist", 4043, 16);
      results.push_back(failed);
      return NRV_DBI_OK;
    }
    if (params.size() != proc->modes.size()) {
      char message[200];
      std::snprintf(message, sizeof message, "Procedure %.120s takes %zu parameters, %zu given",
                    name.c_str(), proc->modes.size(), params.size());
      Client(message, NRV_DBI_ERR_SEQUENCE);
      return NRV_DBI_FAILED;
    }
    // Inputs and in/outs are sent; outputs are the result's columns, in order.
    std::string sql = proc->procedure ? "CALL " + qualified + "(" : "SELECT * FROM " + qualified + "(";
    std::vector<Cell> sent;
    std::vector<int> outColumn(params.size(), -1);
    int outs = 0;
    for (size_t i = 0; i < params.size(); ++i) {
      char mode = proc->modes[i];
      bool isOut = mode == 'o' || mode == 'b' || mode == 't';
      bool isIn = mode == 'i' || mode == 'b' || mode == 'v';
      if (isOut) outColumn[i] = outs++;
      if (isIn || (proc->procedure && mode == 'o')) {
        if (!sent.empty()) sql += ", ";
        if (isIn) {
          sent.push_back(params[i].value);
          sql += "$" + std::to_string(sent.size());
        } else {
          sql += "NULL";
        }
      }
    }
    sql += ")";
    NRVRC rc = Run(sql.c_str(), sent, results);
    if (rc) return rc;
    const Result* r = results.empty() ? nullptr : &results.front();
    if (!r || r->failed) return NRV_DBI_OK;
    for (size_t i = 0; i < params.size(); ++i) {
      if (!params[i].output) continue;
      std::vector<Cell> cells;
      int column = outColumn[i];
      if (column < 0) {
        cells.push_back(params[i].value);  // not an output of the function: the value sent
      } else if (!r->rows.empty() && static_cast<size_t>(column) < r->columns.size()) {
        const Cell& last = r->rows.back()[static_cast<size_t>(column)];
        bool fanout = (params[i].flags & NRV_PARAM_FANOUT) != 0;
        if (fanout && last && !last->empty() && last->front() == '{') {
          cells = SplitArray(*last);
        } else if (fanout && r->rows.size() > 1) {
          for (const auto& row : r->rows) cells.push_back(row[static_cast<size_t>(column)]);
        } else {
          cells.push_back(last);
        }
      }
      outputs.push_back(std::move(cells));
    }
    return NRV_DBI_OK;
  }

  NRVRC StartTransaction() override {
    if (!Simple("BEGIN")) return NRV_DBI_FAILED;
    m_inTx = true;
    return NRV_DBI_OK;
  }

  NRVRC Commit() override {
    if (!m_inTx) return NRV_DBI_OK;
    m_inTx = false;
    std::string status;
    if (!Simple("COMMIT", &status)) return NRV_DBI_FAILED;
    if (status == "ROLLBACK") {
      Client("The transaction was rolled back by the server", NRV_DBI_ERR_SEQUENCE);
      return NRV_DBI_FAILED;
    }
    return NRV_DBI_OK;
  }

  NRVRC Rollback() override {
    if (!m_inTx) return NRV_DBI_OK;
    m_inTx = false;
    return Simple("ROLLBACK") ? NRV_DBI_OK : NRV_DBI_FAILED;
  }

  NRVRC BulkInit(const std::string& table) override {
    if (m_copying) EndCopy();
    m_bulkTable.clear();
    m_attributes.clear();
    std::string qualified;
    if (!QuoteQualified(table, qualified)) return NRV_DBI_FAILED;
    std::vector<Result> results;
    NRVRC rc = Run(
        "SELECT a.attnum::pg_catalog.int4, a.attname::text FROM pg_catalog.pg_attribute a WHERE "
        "a.attrelid = pg_catalog.to_regclass($1) AND a.attnum > 0 AND NOT a.attisdropped ORDER BY "
        "a.attnum",
        {qualified}, results);
    if (rc) return rc;
    if (results.empty() || results[0].failed) return NRV_DBI_FAILED;
    if (results[0].rows.empty()) {
      Server("Table " + table + " does not exist", 942, 16);
      return NRV_DBI_FAILED;
    }
    for (const auto& row : results[0].rows)
      if (row[0] && row[1]) m_attributes[std::atoi(row[0]->c_str())] = *row[1];
    m_bulkTable = qualified;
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

  int32_t BulkBatch() override { return m_copying ? EndCopy() : 0; }

  int32_t BulkDone() override {
    int32_t n = m_copying ? EndCopy() : 0;
    m_bulkTable.clear();
    m_attributes.clear();
    return n;
  }

 private:
  struct ProcInfo {
    bool found = false;
    bool procedure = false;
    std::string modes;  // one of i, o, b, v, t per argument
  };

  static void OnNotice(void* self, const PGresult* result) {
    // Only the repository's own messages (class N9) are reported; the server's notices
    // ("already exists, skipping" and the like) are not messages of this system.
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    if (StartsWith(state, "N9")) static_cast<PgDriver*>(self)->ReportError(result, 0);
  }

  void Client(const std::string& text, uint32_t number) {
    if (m_deferring) m_deferred.push_back(Deferred{true, text, number, 16});
    else if (m_sink) m_sink->ClientError(text, number, 16);
  }
  void Server(const std::string& text, uint32_t number, uint32_t severity) {
    if (m_deferring) m_deferred.push_back(Deferred{false, text, number, severity});
    else if (m_sink) m_sink->ServerMessage(text, number, severity);
  }

  // Reports an error or notice result to the sink; answers its number.
  uint32_t ReportError(const PGresult* result, uint32_t severity) {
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
        number = static_cast<uint32_t>(std::atoi(detail));
      } else {
        const char* p = rest;
        while (*p >= '0' && *p <= '9') ++p;
        if (p != rest && *p == ':' && p - rest <= 6) {
          number = static_cast<uint32_t>(std::atoi(rest));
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
    uint32_t number = MapSqlState(state, primary);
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
    bool savepoint = m_inTx;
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
      Result out;
      switch (PQresultStatus(r)) {
        case PGRES_TUPLES_OK:
        case PGRES_SINGLE_TUPLE: {
          int nf = PQnfields(r), nt = PQntuples(r);
          for (int f = 0; f < nf; ++f) out.columns.push_back(Column{PQfname(r, f), KindOf(PQftype(r, f))});
          out.rows.resize(static_cast<size_t>(nt));
          for (int t = 0; t < nt; ++t) {
            auto& row = out.rows[static_cast<size_t>(t)];
            row.reserve(static_cast<size_t>(nf));
            for (int f = 0; f < nf; ++f) {
              if (PQgetisnull(r, t, f)) row.emplace_back(std::nullopt);
              else row.emplace_back(std::string(PQgetvalue(r, t, f), static_cast<size_t>(PQgetlength(r, t, f))));
            }
          }
          break;
        }
        case PGRES_COMMAND_OK:
        case PGRES_EMPTY_QUERY:
          out.hasRows = false;
          break;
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
          out.hasRows = false;
          out.failed = true;
          out.errorNumber = ReportError(r, 16);
          failed = true;
          break;
      }
      PQclear(r);
      results.push_back(std::move(out));
    }
    CheckLost();
    if (savepoint && IsConnected())
      Simple(failed ? "ROLLBACK TO SAVEPOINT nrv_stmt; RELEASE SAVEPOINT nrv_stmt"
                    : "RELEASE SAVEPOINT nrv_stmt");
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
    if (check[0].rows.empty()) {
      Client("Schema \"" + schema + "\" does not exist", NRV_DBI_ERR_NO_SCHEMA);
      return NRV_DBI_FAILED;
    }
    std::string path = Quote(schema);
    if (!m_master.empty() && m_master != schema) path += ", " + Quote(m_master);
    rc = Run("SELECT pg_catalog.set_config('search_path', $1, false)", {path}, results);
    if (rc == NRV_DBI_OK) {
      m_current = schema;
      m_procs.clear();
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
      if (!check.empty() && !check[0].failed && !check[0].rows.empty()) {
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
  const ProcInfo* LookUp(const std::string& qualified) {
    auto it = m_procs.find(qualified);
    if (it != m_procs.end()) return &it->second;
    std::vector<Result> results;
    NRVRC rc = Run(
        "SELECT p.pronargs::pg_catalog.int4, coalesce(array_to_string(p.proargmodes, ''), ''), "
        "p.prokind::text FROM pg_catalog.pg_proc p WHERE p.oid = pg_catalog.to_regproc($1)",
        {qualified}, results);
    if (rc || results.empty() || results[0].failed) return nullptr;
    ProcInfo info;
    if (!results[0].rows.empty()) {
      const auto& row = results[0].rows[0];
      info.found = true;
      info.modes = row[1] ? *row[1] : "";
      if (info.modes.empty()) info.modes.assign(static_cast<size_t>(row[0] ? std::atoi(row[0]->c_str()) : 0), 'i');
      info.procedure = row[2] && *row[2] == "p";
      return &m_procs.emplace(qualified, info).first->second;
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
      if (PQresultStatus(r) == PGRES_COMMAND_OK) count = std::atoi(PQcmdTuples(r));
      else ReportError(r, 16);
      PQclear(r);
    }
    CheckLost();
    return sent ? count : -1;
  }

  // A message held back while a text is tried whole.
  struct Deferred {
    bool client;
    std::string text;
    uint32_t number;
    uint32_t severity;
  };

  PGconn* m_conn = nullptr;
  MessageSink* m_sink = nullptr;
  bool m_deferring = false;
  std::vector<Deferred> m_deferred;
  std::string m_master;   // the master schema given last
  std::string m_current;  // the repository schema made current last
  bool m_inTx = false;
  std::map<std::string, ProcInfo> m_procs;

  std::string m_bulkTable;  // quoted name of the bulk-copy table
  std::map<int, std::string> m_attributes;
  bool m_copying = false;
  size_t m_copyColumns = 0;
  std::string m_copyBuffer;
};

}  // namespace

std::unique_ptr<Driver> MakePgDriver() { return std::make_unique<PgDriver>(); }

}  // namespace dbi
