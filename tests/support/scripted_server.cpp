/*
 * Plays a database server from a script held in memory. A test queues answers by key through
 * OnCommand, OnSql and OnCall; the type's makeDriver gives a connection its ScriptedDriver, which
 * appends each step to the server's shared log, takes the matching answer and delivers it: reports
 * first, then the return code, then results and outputs. Transaction and bulk steps have no keyed
 * answer and draw codes and counts from queues of their own. The drivers hold a plain pointer to
 * the server and write into it.
 */
#include "scripted_server.h"

#include <algorithm>

namespace zovev_test {

// ---- ScriptedAnswer ----

ScriptedAnswer& ScriptedAnswer::Rows(std::vector<std::vector<Cell>> rows) {
  dbi::Result r;
  // The widest row sets the column count and shorter rows are padded with null cells: {{"7", "1"},
  // {"8"}} gives columns c1 and c2, and the second row becomes "8", null.
  size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.size());
  for (size_t i = 0; i < width; ++i) r.columns.push_back({"c" + std::to_string(i + 1), dbi::ColumnKind::Text});
  for (auto& row : rows) row.resize(width);
  r.rows = std::move(rows);
  results.push_back(std::move(r));
  return *this;
}

ScriptedAnswer& ScriptedAnswer::Result(std::vector<dbi::Column> columns,
                                       std::vector<std::vector<Cell>> rows) {
  dbi::Result r;
  // Each row is cut or padded with nulls to the column count. This comes before the columns are
  // moved away, because their size is needed here.
  for (auto& row : rows) row.resize(columns.size());
  r.columns = std::move(columns);
  r.rows = std::move(rows);
  results.push_back(std::move(r));
  return *this;
}

ScriptedAnswer& ScriptedAnswer::NoRows() {
  dbi::Result r;
  r.hasRows = false;
  results.push_back(std::move(r));
  return *this;
}

ScriptedAnswer& ScriptedAnswer::Fail(uint32_t number, const std::string& text, uint32_t severity) {
  dbi::Result r;
  r.hasRows = false;
  r.failed = true;
  r.errorNumber = number;
  // The answer's rc stays 0, so the step itself returns NRV_DBI_OK; the failure shows in the
  // result's failed flag and in the report added below.
  results.push_back(std::move(r));
  return Message(number, severity, text);
}

ScriptedAnswer& ScriptedAnswer::Outputs(std::vector<Cell> values) {
  // Each value becomes an output of its own with one element, where FanOut adds a single output
  // with many: Outputs({"5"}).FanOut({"a", "b"}) gives two outputs, {5} and {a, b}.
  for (auto& v : values) outputs.push_back({std::move(v)});
  return *this;
}

ScriptedAnswer& ScriptedAnswer::FanOut(std::vector<Cell> elements) {
  outputs.push_back(std::move(elements));
  return *this;
}

ScriptedAnswer& ScriptedAnswer::Message(uint32_t number, uint32_t severity, const std::string& text) {
  reports.push_back({false, text, number, severity});
  return *this;
}

ScriptedAnswer& ScriptedAnswer::ClientError(uint32_t number, uint32_t severity, const std::string& text) {
  reports.push_back({true, text, number, severity});
  return *this;
}

ScriptedAnswer& ScriptedAnswer::Refuse(NRVRC code) {
  // The driver still logs a refused step and delivers its reports; only the results and outputs
  // are held back. A code of 0 refuses nothing.
  rc = code;
  return *this;
}

ScriptedAnswer& ScriptedAnswer::Repeat() {
  repeat = true;
  return *this;
}

// ---- The driver of one scripted connection ----

class ScriptedDriver final : public dbi::Driver {
 public:
  explicit ScriptedDriver(ScriptedServer* server) : m_server(server), m_id(++server->m_connections) {}

  void SetSink(dbi::MessageSink* sink) override { m_sink = sink; }

  NRVRC Connect(const std::string& user, const std::string& password,
                const std::string& server) override {
    // The attempt is logged before its outcome is known, so a failed login shows in the log too.
    // Each queued failure is used by one attempt, oldest first.
    Record(ScriptedServer::Op::Connect).texts = {user, password, server};
    if (!m_server->m_connectFailures.empty()) {
      auto failure = m_server->m_connectFailures.front();
      m_server->m_connectFailures.pop_front();
      m_connected = false;
      if (m_sink) m_sink->ClientError(failure.first, failure.second, 16);
      return NRV_DBI_CONNECT_FAILED;
    }
    m_connected = true;
    m_password = password;
    return NRV_DBI_OK;
  }

  // Kept like libpq keeps it: while the connection is there.
  const char* Password() const override { return m_password.c_str(); }

  void Close() override {
    m_password.clear();
    // Closing twice, or after a failed login, leaves no further "close" in the log.
    if (!m_connected) return;
    m_connected = false;
    Record(ScriptedServer::Op::Close);
  }

  bool IsConnected() const override { return m_connected; }
  int32_t ServerVersion() const override { return m_server->serverVersion; }

  NRVRC ExecuteNumbered(int32_t number, const std::vector<std::string>& texts,
                        std::vector<dbi::Result>& results) override {
    // Record returns a reference into the log vector, so the entry is filled before anything else
    // can append and move it.
    auto& op = Record(ScriptedServer::Op::Command);
    op.number = number;
    op.texts = texts;
    return Answer(m_server->Take(m_server->m_commands, std::to_string(number)), results, nullptr);
  }

  NRVRC ExecuteText(const std::string& sql, std::vector<dbi::Result>& results) override {
    Record(ScriptedServer::Op::Sql).name = sql;
    // Without an outputs vector, Answer ignores scripted outputs; only CallProcedure hands them
    // out.
    return Answer(m_server->TakeSql(sql), results, nullptr);
  }

  NRVRC CallProcedure(const std::string& name, const std::vector<dbi::Param>& params,
                      std::vector<dbi::Result>& results,
                      std::vector<std::vector<Cell>>& outputs) override {
    auto& op = Record(ScriptedServer::Op::Call);
    op.name = name;
    op.params = params;
    return Answer(m_server->Take(m_server->m_calls, name), results, &outputs);
  }

  NRVRC StartTransaction() override { return Step(ScriptedServer::Op::Begin); }
  NRVRC Commit() override { return Step(ScriptedServer::Op::Commit); }
  NRVRC Rollback() override { return Step(ScriptedServer::Op::Rollback); }

  NRVRC BulkInit(const std::string& table) override {
    // The table name is set before Step, because Record copies it into the log entry of this very
    // step.
    m_table = table;
    m_rows = 0;
    return Step(ScriptedServer::Op::BulkInit);
  }

  NRVRC BulkSend(const std::vector<dbi::BulkColumn>& columns, const std::vector<Cell>& row) override {
    // Step has just appended the entry, so back() is this row's. A refused row is logged like an
    // accepted one but not counted.
    NRVRC rc = Step(ScriptedServer::Op::BulkRow);
    auto& op = m_server->m_log.back();
    op.columns = columns;
    op.row = row;
    if (rc == NRV_DBI_OK) ++m_rows;
    return rc;
  }

  int32_t BulkBatch() override { return Count(ScriptedServer::Op::BulkBatch); }
  int32_t BulkDone() override { return Count(ScriptedServer::Op::BulkDone); }

 private:
  ScriptedServer::Op& Record(ScriptedServer::Op::Kind kind) {
    ScriptedServer::Op op{};
    op.kind = kind;
    op.connection = m_id;
    // This relies on the order of Op::Kind: BulkInit and the kinds after it are the bulk steps,
    // which carry the table name. A kind of another sort belongs before BulkInit.
    if (kind >= ScriptedServer::Op::BulkInit) op.name = m_table;
    m_server->m_log.push_back(std::move(op));
    return m_server->m_log.back();
  }

  NRVRC Step(ScriptedServer::Op::Kind kind) {
    Record(kind);
    auto& queue = m_server->m_failures[kind];
    // Queued codes are used one per step, and 0 lets a step pass: FailNext(BulkRow, 0) and then
    // FailNext(BulkRow) accept the first row and refuse the second.
    if (queue.empty()) return NRV_DBI_OK;
    NRVRC rc = queue.front();
    queue.pop_front();
    return rc;
  }

  int32_t Count(ScriptedServer::Op::Kind kind) {
    Record(kind);
    // The count covers the rows accepted since the last count: three rows, BulkBatch, two rows,
    // BulkDone answer 3 and then 2. A queued count replaces the number, but the tally starts again
    // at 0 all the same.
    int32_t n = m_rows;
    m_rows = 0;
    if (!m_server->m_bulkCounts.empty()) {
      n = m_server->m_bulkCounts.front();
      m_server->m_bulkCounts.pop_front();
    }
    return n;
  }

  NRVRC Answer(ScriptedAnswer answer, std::vector<dbi::Result>& results,
               std::vector<std::vector<Cell>>* outputs) {
    for (const auto& report : answer.reports) {
      if (!m_sink) break;
      if (report.client) m_sink->ClientError(report.text, report.number, report.severity);
      else m_sink->ServerMessage(report.text, report.number, report.severity);
    }
    // A refusal leaves the caller's results and outputs as they were.
    if (answer.rc) return answer.rc;
    if (outputs) {
      *outputs = answer.outputs;
      // A call with outputs but no result gets one made from them: Outputs({"5", "abc"}) gives
      // columns o1 and o2 and the row "5", "abc". A fan-out output puts only its first element
      // there, and an output without elements gives null.
      if (answer.results.empty() && !answer.outputs.empty()) {
        dbi::Result r;
        std::vector<Cell> row;
        for (size_t i = 0; i < answer.outputs.size(); ++i) {
          r.columns.push_back({"o" + std::to_string(i + 1), dbi::ColumnKind::Text});
          row.push_back(answer.outputs[i].empty() ? Cell() : answer.outputs[i][0]);
        }
        r.rows.push_back(std::move(row));
        answer.results.push_back(std::move(r));
      }
    }
    results = std::move(answer.results);
    return NRV_DBI_OK;
  }

  ScriptedServer* m_server;
  int m_id;
  dbi::MessageSink* m_sink = nullptr;
  bool m_connected = false;
  std::string m_password;
  std::string m_table;
  int32_t m_rows = 0;
};

// ---- ScriptedServer ----

ScriptedServer::ScriptedServer(int32_t dbmsType, const std::string& typeName) {
  // The descriptor starts as a copy of the first registered type, so fields not set below keep
  // that type's values. At least one type must be registered by then.
  const NRV_SERVER_TYPE* base = ExtFindServerTypeByNdx(0);
  m_type = *base;
  m_type.name = typeName;
  m_type.dbmsName = typeName;
  m_type.dbmsType = dbmsType;
  m_type.batchExt = ".scr";
  // Query files are stored one query at a time unless a test sets it (MutableType()).
  m_type.oneStepQueryLoad = false;
  // The lambda holds this object's address, and the registry is given the address of m_type, which
  // is why the class cannot be copied.
  m_type.makeDriver = [this] { return std::make_unique<ScriptedDriver>(this); };
  ExtRegisterServerType(&m_type);
}

ScriptedServer::~ScriptedServer() { ExtUnregisterServerType(&m_type); }

// The reference stays good while more answers are queued, since a deque keeps its elements in
// place when it grows at the end. It ends when a step uses the answer up, so finish the chained
// calls before the connection runs.
ScriptedAnswer& ScriptedServer::OnCommand(int32_t number) {
  auto& q = m_commands[std::to_string(number)];
  q.emplace_back();
  return q.back();
}

ScriptedAnswer& ScriptedServer::OnSql(const std::string& prefix) {
  auto& q = m_sql[prefix];
  q.emplace_back();
  return q.back();
}

ScriptedAnswer& ScriptedServer::OnCall(const std::string& procedure) {
  auto& q = m_calls[procedure];
  q.emplace_back();
  return q.back();
}

void ScriptedServer::FailConnect(const std::string& text, uint32_t number) {
  m_connectFailures.emplace_back(text, number);
}

void ScriptedServer::FailNext(Op::Kind kind, NRVRC rc) { m_failures[kind].push_back(rc); }

void ScriptedServer::QueueBulkCount(int32_t count) { m_bulkCounts.push_back(count); }

ScriptedAnswer ScriptedServer::Take(std::map<std::string, std::deque<ScriptedAnswer>>& queues,
                                    const std::string& key) {
  auto it = queues.find(key);
  if (it == queues.end() || it->second.empty()) return ScriptedAnswer{};
  auto& q = it->second;
  ScriptedAnswer answer = q.front();
  // Repeat holds only while nothing is queued behind the answer. With A marked Repeat and B queued
  // after it, the steps get A, then B, then an empty answer, so a later script takes over from a
  // repeating default.
  if (q.size() > 1 || !answer.repeat) q.pop_front();
  return answer;
}

ScriptedAnswer ScriptedServer::TakeSql(const std::string& sql) {
  size_t start = sql.find_first_not_of(" \t\r\n");
  std::string text = start == std::string::npos ? "" : sql.substr(start);
  const std::string* best = nullptr;
  // Prefixes whose answers are used up are passed over, so a shorter one takes their place. With
  // one answer each for "SELECT" and "SELECT a", the text "SELECT a" gets the longer prefix's
  // answer first, the shorter one's next, and then an empty answer.
  for (auto& [prefix, queue] : m_sql)
    if (!queue.empty() && text.compare(0, prefix.size(), prefix) == 0 &&
        (!best || prefix.size() > best->size()))
      best = &prefix;
  return best ? Take(m_sql, *best) : ScriptedAnswer{};
}

std::vector<ScriptedServer::Op> ScriptedServer::OpsOf(Op::Kind kind) const {
  std::vector<Op> out;
  for (const Op& op : m_log)
    if (op.kind == kind) out.push_back(op);
  return out;
}

std::vector<std::string> ScriptedServer::NamesOf(Op::Kind kind) const {
  std::vector<std::string> out;
  for (const Op& op : m_log)
    if (op.kind == kind) out.push_back(op.name);
  return out;
}

// The rows come from the whole log, whichever connection sent them, and include rows that FailNext
// refused.
std::vector<std::vector<Cell>> ScriptedServer::BulkRows(const std::string& table) const {
  std::vector<std::vector<Cell>> out;
  for (const Op& op : m_log)
    if (op.kind == Op::BulkRow && op.name == table) out.push_back(op.row);
  return out;
}

namespace {
// A null cell and the text "NULL" look alike in a summary; compare the logged cells where the
// difference matters.
std::string CellText(const Cell& c) { return c ? *c : "NULL"; }
}  // namespace

std::vector<std::string> ScriptedServer::Summary() const {
  std::vector<std::string> lines;
  for (const Op& op : m_log) {
    std::string line;
    switch (op.kind) {
      // The password, texts[1], is left out of the line.
      case Op::Connect: line = "connect " + op.texts[0] + "@" + op.texts[2]; break;
      case Op::Close: line = "close"; break;
      case Op::Command:
        line = "cmd " + std::to_string(op.number);
        for (const auto& t : op.texts) line += " " + t;
        break;
      case Op::Sql: line = "sql " + op.name; break;
      case Op::Call: {
        line = "call " + op.name + "(";
        for (size_t i = 0; i < op.params.size(); ++i) {
          if (i) line += ", ";
          if (op.params[i].output) line += "out:";
          line += CellText(op.params[i].value);
        }
        line += ")";
        break;
      }
      case Op::Begin: line = "begin"; break;
      case Op::Commit: line = "commit"; break;
      case Op::Rollback: line = "rollback"; break;
      case Op::BulkInit: line = "bulk-init " + op.name; break;
      case Op::BulkRow: {
        line = "bulk-row " + op.name + ":";
        for (size_t i = 0; i < op.row.size(); ++i) line += (i ? "|" : " ") + CellText(op.row[i]);
        break;
      }
      case Op::BulkBatch: line = "bulk-batch " + op.name; break;
      case Op::BulkDone: line = "bulk-done " + op.name; break;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace zovev_test
