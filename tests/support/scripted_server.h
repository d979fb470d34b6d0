// The scripted server: a server type for tests whose connections record everything they are
// asked (connects, numbered commands, SQL texts, calls with their parameters, bulk-copy rows,
// transaction steps) and answer from a script that the test gives.
//
//   zovev_test::ScriptedServer server(174);
//   server.OnCommand(0).Rows({{"7", "1"}});
//   server.OnCall("nrv_x").Outputs({"5", "abc"}).Message(20001, 16, "NRV020001: locked");
//   CFVServerProc connection(server.Type());     // or ServerInit(..., server.Type(), ...)
//   ... EXPECT_THAT(server.Summary(), ElementsAre("connect sa@srv", "cmd 0", "call nrv_x(...)"));
//
// Answers given for a key are used once each, in order; the last one repeats when marked
// Repeat(). Without an answer a step succeeds with no results. The server must outlive the
// connections made from its type. Its type is registered under its name while it lives, so
// ExtFindServerTypeByName finds it.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbi/driver.h"
#include "dbi/server_proc.h"
#include "dbi/server_type.h"

namespace zovev_test {

using dbi::Cell;

// What one command, text or call answers.
struct ScriptedAnswer {
  struct Report {
    bool client = false;  // to the error handler instead of the message handler
    std::string text;
    uint32_t number = 0;
    uint32_t severity = 0;
  };

  NRVRC rc = 0;  // the answer of ExecuteCommand / CallExecute
  std::vector<dbi::Result> results;
  std::vector<std::vector<Cell>> outputs;
  std::vector<Report> reports;
  bool repeat = false;

  // A result with rows; the columns are named "c1", "c2" ... and typed as texts.
  ScriptedAnswer& Rows(std::vector<std::vector<Cell>> rows);
  // A result with named, typed columns.
  ScriptedAnswer& Result(std::vector<dbi::Column> columns, std::vector<std::vector<Cell>> rows);
  // A result without rows (GetResults answers 72).
  ScriptedAnswer& NoRows();
  // A failed result, reported to the message handler with number, severity and text.
  ScriptedAnswer& Fail(uint32_t number, const std::string& text, uint32_t severity = 16);
  // The output values of a call, one per output parameter in order. A call with outputs and no
  // scripted result gets a result of one row holding them.
  ScriptedAnswer& Outputs(std::vector<Cell> values);
  // Appends one output that carries several elements (a fan-out output on type 174).
  ScriptedAnswer& FanOut(std::vector<Cell> elements);
  // A server message delivered while the step runs.
  ScriptedAnswer& Message(uint32_t number, uint32_t severity, const std::string& text);
  // A client-library error delivered while the step runs.
  ScriptedAnswer& ClientError(uint32_t number, uint32_t severity, const std::string& text);
  // The step is refused with rc (nothing reaches the server).
  ScriptedAnswer& Refuse(NRVRC code = NRV_DBI_FAILED);
  ScriptedAnswer& Repeat();
};

class ScriptedServer {
 public:
  // One recorded step.
  struct Op {
    enum Kind {
      Connect, Close, Command, Sql, Call, Begin, Commit, Rollback,
      BulkInit, BulkRow, BulkBatch, BulkDone
    } kind;
    int connection = 0;               // which connection (1, 2 ... in order of creation)
    int32_t number = 0;               // command number
    std::vector<std::string> texts;   // command texts; Connect: user, password, server
    std::string name;                 // SQL text, procedure or table
    std::vector<dbi::Param> params;   // call parameters
    std::vector<dbi::BulkColumn> columns;
    std::vector<Cell> row;            // bulk-copy row
  };

  explicit ScriptedServer(int32_t dbmsType = NRV_DBMS_174, const std::string& typeName = "Scripted");
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  const NRV_SERVER_TYPE* Type() const { return &m_type; }
  // The descriptor, to change its texts before connections are made.
  NRV_SERVER_TYPE& MutableType() { return m_type; }

  // ---- The script ----
  ScriptedAnswer& OnCommand(int32_t number);
  // SQL texts that begin with prefix (after leading white space); the longest prefix wins.
  ScriptedAnswer& OnSql(const std::string& prefix);
  // Calls of the procedure, by the full name CallInit got.
  ScriptedAnswer& OnCall(const std::string& procedure);
  // The next Connect fails with the text reported to the error handler.
  void FailConnect(const std::string& text, uint32_t number = NRV_DBI_ERR_CONNECT);
  // The next step of a kind (Begin, Commit, Rollback, BulkInit, BulkRow) answers rc.
  void FailNext(Op::Kind kind, NRVRC rc = NRV_DBI_FAILED);
  // The next BulkBatch or BulkDone reports this count instead of the rows sent.
  void QueueBulkCount(int32_t count);
  int32_t serverVersion = 150000;

  // ---- What was asked ----
  const std::vector<Op>& Log() const { return m_log; }
  std::vector<Op> OpsOf(Op::Kind kind) const;
  // The names of the steps of that kind, in order (a call's procedure, a query's text).
  std::vector<std::string> NamesOf(Op::Kind kind) const;
  // One line per step: "connect USER@SERVER", "close", "cmd N TEXT...", "sql TEXT",
  // "call NAME(V, V, out:V)", "begin", "commit", "rollback", "bulk-init T",
  // "bulk-row T: V|V|NULL", "bulk-batch T", "bulk-done T".
  std::vector<std::string> Summary() const;
  void ClearLog() { m_log.clear(); }
  // The rows sent to a table, in order.
  std::vector<std::vector<Cell>> BulkRows(const std::string& table) const;

 private:
  friend class ScriptedDriver;
  ScriptedAnswer Take(std::map<std::string, std::deque<ScriptedAnswer>>& queues, const std::string& key);
  ScriptedAnswer TakeSql(const std::string& sql);

  NRV_SERVER_TYPE m_type;
  std::vector<Op> m_log;
  std::map<std::string, std::deque<ScriptedAnswer>> m_commands, m_sql, m_calls;
  std::deque<std::pair<std::string, uint32_t>> m_connectFailures;
  std::map<int, std::deque<NRVRC>> m_failures;
  std::deque<int32_t> m_bulkCounts;
  int m_connections = 0;
};

}  // namespace zovev_test
