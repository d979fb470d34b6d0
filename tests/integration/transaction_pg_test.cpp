// Statements inside and outside a client transaction against the private cluster: the same
// answers and messages either way, the state a failure leaves, when BEGIN reaches the server,
// and the columns a bulk copy knows a table by.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "handler_reports.h"
#include "pg_connection.h"
#include "pg_env.h"

namespace {

using zovev_test::g_reports;

void OnMessage(CFVServerProc* connection, char* text, uint32_t number, uint32_t severity) {
  zovev_test::RecordMessage(connection, text, number, severity);
  CFVServerProc::m_nLastServerError = static_cast<int32_t>(number);
}
void OnError(CFVServerProc* connection, char* text, uint32_t number, uint32_t severity) {
  zovev_test::RecordError(connection, text, number, severity);
  CFVServerProc::m_nLastServerError = static_cast<int32_t>(number);
}

class PgTransaction : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zovev_test::ClusterAvailable()) GTEST_SKIP() << "no test cluster";
    db = std::make_unique<zovev_test::ScratchDatabase>();
    g_reports.clear();
    CFVServerProc::ResetError();
    ASSERT_EQ(zovev_test::ConnectToScratch(connection, *db, OnMessage, OnError), 0);
  }

  NRVRC Sql(const std::string& sql) { return zovev_test::RunSql(connection, sql); }

  // The first column of a query's rows, on the connection given.
  static std::vector<std::string> Rows(CFVServerProc& on, const char* sql) {
    std::vector<std::string> out;
    if (on.ExecuteCommand(sql, 0) != 0 || on.GetResults() != 0) {
      on.FlushResults();
      return {"failed"};
    }
    char buffer[256];
    on.BindString(1, buffer, sizeof buffer);
    while (on.FetchRow() == 0) out.push_back(buffer);
    on.FlushResults();
    return out;
  }

  // What another session sees: only what was committed.
  std::vector<std::string> Committed(const char* sql) {
    CFVServerProc other;
    if (zovev_test::ConnectToScratch(other, *db, OnMessage, OnError) != 0) return {"no connection"};
    return Rows(other, sql);
  }

  // The answer of a text and the messages it gave: "rc [number text]...".
  std::string Answer(const std::string& sql) {
    g_reports.clear();
    std::string out = std::to_string(Sql(sql));
    for (const auto& r : g_reports) out += " [" + std::to_string(r.number) + " " + r.text + "]";
    return out;
  }

  std::unique_ptr<zovev_test::ScratchDatabase> db;
  CFVServerProc connection;
};

// Each statement answers the same inside a transaction as outside one, a failure undoes that
// statement alone, and the transaction stays usable after it.
TEST_F(PgTransaction, StatementsAnswerAlikeInsideAndOutsideATransaction) {
  const std::vector<std::string> steps = {
      "INSERT INTO t VALUES (1)",
      "INSERT INTO t VALUES (1)",                                  // duplicate key
      "SELECT * FROM no_such_table",                               // 942
      "SELECT 1/0",
      "SELECT $1",                                                 // a parameter the text lacks
      "UPDATE t SET v = v + 10 WHERE v = 1",
      "CREATE TABLE u (x int)",
      "INSERT INTO u VALUES (1); INSERT INTO u VALUES ('x')",      // several: undone whole
      "INSERT INTO t VALUES (2) RETURNING v",
  };
  std::vector<std::vector<std::string>> answers(2);
  std::vector<std::vector<std::string>> finals(2);
  for (int inTx = 0; inTx < 2; ++inTx) {
    ASSERT_EQ(Sql("DROP TABLE IF EXISTS t; DROP TABLE IF EXISTS u; CREATE TABLE t (v int PRIMARY KEY)"), 0);
    if (inTx) {
      ASSERT_EQ(connection.StartTransaction(), 0);
    }
    for (const std::string& step : steps) answers[inTx].push_back(Answer(step));
    if (inTx) {
      ASSERT_EQ(connection.Commit(), 0);
    }
    finals[inTx] = Committed("SELECT (SELECT string_agg(v::text, ',' ORDER BY v) FROM t) || '/' || "
                             "(SELECT count(*) FROM u)");
  }
  for (size_t i = 0; i < steps.size(); ++i)
    EXPECT_EQ(answers[1][i], answers[0][i]) << steps[i];
  EXPECT_EQ(answers[1][0], "0");
  EXPECT_EQ(answers[1][2].rfind(std::to_string(NRV_DBI_FAILED) + " [942 ", 0), 0u) << answers[1][2];
  EXPECT_NE(answers[1][3].find("division by zero"), std::string::npos);
  EXPECT_NE(answers[1][4].find("there is no parameter $1"), std::string::npos);
  EXPECT_EQ(finals[0], std::vector<std::string>{"2,11/0"});
  EXPECT_EQ(finals[1], finals[0]);
}

// BEGIN goes with the first statement of a transaction, whatever kind it is: a rollback undoes
// it and a commit keeps it. A transaction that sent nothing ends without trouble.
TEST_F(PgTransaction, TheFirstStatementOfEachKindRunsInsideTheTransaction) {
  ASSERT_EQ(Sql("CREATE TABLE t (v int); CREATE FUNCTION put(p int) RETURNS void LANGUAGE sql AS "
                "'INSERT INTO t VALUES (p)'"),
            0);
  int32_t value = 0;
  const std::vector<std::pair<const char*, std::function<NRVRC()>>> firsts = {
      {"text", [&] { return Sql("INSERT INTO t VALUES (" + std::to_string(value) + ")"); }},
      {"several", [&] { return Sql("INSERT INTO t VALUES (" + std::to_string(value) + "); SELECT 1"); }},
      {"call",
       [&] {
         NRVRC rc = connection.CallInit("put");
         connection.CallSetParam(0, 0x0001, &value, 4);
         if (rc == 0) rc = connection.CallExecute();
         connection.CallEnd();
         return rc;
       }},
      {"queue",
       [&] {
         connection.QueueStart();
         const std::string sql = "INSERT INTO t VALUES (" + std::to_string(value) + ")";
         connection.ExecuteCommand(sql.c_str(), 0);
         NRVRC rc = connection.QueueSend();
         if (rc == 0) rc = connection.QueueNext();
         connection.QueueEnd();
         return rc;
       }},
      {"bulk copy",
       [&] {
         NRVRC rc = connection.BulkCopyInit("t");
         if (rc == 0) rc = connection.BulkCopyBind(&value, nullptr, "v", 1, NRV_BCP_NUMBER, 4);
         if (rc == 0) rc = connection.BulkCopySend();
         return connection.BulkCopyDone() == 1 ? rc : -1;
       }},
  };
  std::string expected;
  for (const auto& [kind, first] : firsts) {
    for (bool commit : {false, true}) {
      ++value;
      ASSERT_EQ(connection.StartTransaction(), 0);
      EXPECT_EQ(first(), 0) << kind;
      EXPECT_EQ(commit ? connection.Commit() : connection.Rollback(), 0) << kind;
      if (commit) expected += (expected.empty() ? "" : ",") + std::to_string(value);
      EXPECT_EQ(Committed("SELECT coalesce(string_agg(v::text, ',' ORDER BY v), '') FROM t"),
                std::vector<std::string>{expected})
          << kind << (commit ? " committed" : " rolled back");
    }
  }
  g_reports.clear();
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(connection.StartTransaction(), 0);
    EXPECT_EQ(connection.isTransaction(), 1);
    EXPECT_EQ(i ? connection.Commit() : connection.Rollback(), 0);
    EXPECT_EQ(connection.isTransaction(), 0);
  }
  EXPECT_TRUE(g_reports.empty());
}

// A transaction the session opened with its own BEGIN is the one the client transaction commits.
TEST_F(PgTransaction, ASessionsOwnTransactionIsCommittedByTheClientOne) {
  ASSERT_EQ(Sql("CREATE TABLE t (v int)"), 0);
  ASSERT_EQ(Sql("BEGIN"), 0);
  ASSERT_EQ(Sql("INSERT INTO t VALUES (5)"), 0);
  ASSERT_EQ(connection.StartTransaction(), 0);
  ASSERT_EQ(connection.Commit(), 0);
  EXPECT_EQ(Committed("SELECT count(*) FROM t"), std::vector<std::string>{"1"});
}

// A session lost after the transaction started fails the first statement, and the commit.
TEST_F(PgTransaction, ALostSessionFailsTheFirstStatementAndTheCommit) {
  ASSERT_EQ(Sql("CREATE TABLE t (v int)"), 0);
  const std::vector<std::string> pid = Rows(connection, "SELECT pg_backend_pid()::text");
  ASSERT_EQ(pid.size(), 1u);
  ASSERT_EQ(connection.StartTransaction(), 0);
  {
    CFVServerProc other;
    ASSERT_EQ(zovev_test::ConnectToScratch(other, *db, OnMessage, OnError), 0);
    const std::string kill = "SELECT pg_terminate_backend(" + pid[0] + ", 5000)::text";
    ASSERT_EQ(Rows(other, kill.c_str()), std::vector<std::string>{"true"});
  }
  g_reports.clear();
  EXPECT_NE(Sql("INSERT INTO t VALUES (1)"), 0);
  EXPECT_FALSE(g_reports.empty());
  EXPECT_NE(connection.Commit(), 0);
  EXPECT_EQ(Committed("SELECT count(*) FROM t"), std::vector<std::string>{"0"});
}

// The columns of a bulk-copy table are asked again once they may have changed: a dropped table
// is missing, one made by a transaction undone is missing, a renamed column is copied into by
// its number.
TEST_F(PgTransaction, ABulkCopyTableIsLookedUpAgainAfterItMayHaveChanged) {
  auto copyOne = [&](const char* table, int32_t v) {
    g_reports.clear();
    NRVRC rc = connection.BulkCopyInit(table);
    if (rc != 0) return rc;
    connection.BulkCopyBind(&v, nullptr, nullptr, 2, NRV_BCP_NUMBER, 4);
    rc = connection.BulkCopySend();
    return connection.BulkCopyDone() == 1 ? rc : -1;
  };
  ASSERT_EQ(Sql("CREATE TABLE a (k int, v int)"), 0);
  ASSERT_EQ(copyOne("a", 1), 0);
  ASSERT_EQ(Sql("DROP TABLE a"), 0);
  EXPECT_EQ(copyOne("a", 2), NRV_DBI_FAILED);
  ASSERT_FALSE(g_reports.empty());
  EXPECT_EQ(g_reports.back().number, 942u);
  EXPECT_EQ(g_reports.back().text, "Table a does not exist");

  // Made by a function, which the connection cannot see as DDL.
  ASSERT_EQ(Sql("CREATE FUNCTION make_b() RETURNS void LANGUAGE plpgsql AS "
                "$$ BEGIN CREATE TABLE b (k int, v int); END $$"),
            0);
  ASSERT_EQ(connection.StartTransaction(), 0);  // ends what the DDL above may have changed
  ASSERT_EQ(connection.Commit(), 0);
  ASSERT_EQ(connection.StartTransaction(), 0);
  ASSERT_EQ(Sql("SELECT make_b()"), 0);
  EXPECT_EQ(copyOne("b", 3), 0);
  ASSERT_EQ(connection.Rollback(), 0);
  EXPECT_EQ(copyOne("b", 4), NRV_DBI_FAILED);
  EXPECT_EQ(g_reports.back().number, 942u);

  ASSERT_EQ(Sql("CREATE TABLE c (k int, v int)"), 0);
  ASSERT_EQ(copyOne("c", 5), 0);
  ASSERT_EQ(Sql("ALTER TABLE c RENAME COLUMN v TO w"), 0);
  ASSERT_EQ(copyOne("c", 6), 0);  // column 2 is now w
  EXPECT_EQ(Rows(connection, "SELECT w::text FROM c ORDER BY w"), (std::vector<std::string>{"5", "6"}));
}

}  // namespace
