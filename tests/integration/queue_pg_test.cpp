// Queued statements and prepared calls against the private cluster: the answers of a queue are
// those of running its statements one by one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "handler_reports.h"
#include "pg_connection.h"
#include "pg_env.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using zovev_test::g_reports;

namespace {

// Recorded, and kept as the last server error as the library's handlers do.
constexpr auto OnMessage = &zovev_test::RecordMessageAsLast;
constexpr auto OnError = &zovev_test::RecordErrorAsLast;

// The tables and functions the steps use, made afresh before each run.
constexpr const char* kSetUp =
    "DROP SCHEMA IF EXISTS q CASCADE; CREATE SCHEMA q;"
    "CREATE TABLE q.t (k int PRIMARY KEY, v text);"
    "INSERT INTO q.t VALUES (1, 'one'), (2, NULL);"
    // Adds a row and answers what the table holds; k 0 fails with the repository's error.
    "CREATE FUNCTION q.nrv_put(p_k integer, p_v text, OUT p_count integer, OUT p_all text) "
    "LANGUAGE plpgsql AS $$ BEGIN "
    "IF p_k = 0 THEN RAISE EXCEPTION '20077: Key % refused', p_k USING ERRCODE = 'N9000'; END IF; "
    "RAISE NOTICE '20001: put %', p_k USING ERRCODE = 'N9001'; "
    "INSERT INTO q.t VALUES (p_k, p_v); "
    "SELECT count(*), string_agg(k::text, ',' ORDER BY k) INTO p_count, p_all FROM q.t; END $$;"
    "SET search_path TO q";

// One statement of a run.
struct Step {
  const char* sql = nullptr;  // an SQL text, else a call of nrv_put
  int32_t key = 0;
  const char* value = nullptr;
};

Step Sql(const char* sql) { return Step{sql, 0, nullptr}; }
Step Put(int32_t key, const char* value) { return Step{nullptr, key, value}; }

class QueuePg : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zovev_test::ClusterAvailable()) GTEST_SKIP() << "no test cluster";
    db = std::make_unique<zovev_test::ScratchDatabase>();
    Reconnect();
  }

  void Reconnect() {
    connection = std::make_unique<CFVServerProc>();
    ASSERT_EQ(zovev_test::ConnectToScratch(*connection, *db, OnMessage, OnError), 0);
  }

  NRVRC Run(const std::string& sql) { return zovev_test::RunSql(*connection, sql); }

  // Issues a step: runs it, or queues it while the connection queues.
  NRVRC Issue(Step& step) {
    if (step.sql) return connection->ExecuteCommand(step.sql, 0);
    connection->CallInit("nrv_put");
    connection->CallSetParam(0, 0x0001, &step.key, 4);
    connection->CallSetParam(1, 0x0002, const_cast<char*>(step.value),
                             step.value ? static_cast<int32_t>(std::strlen(step.value)) : 0);
    connection->CallSetParam(2, static_cast<int16_t>(0x8001), &m_count, 4);
    connection->CallSetParam(3, static_cast<int16_t>(0x8002), m_all, sizeof m_all);
    return connection->CallExecute();
  }

  // Everything a program can see of the current answer: the code, each result's code and rows,
  // a call's outputs, and the messages that came with it.
  std::string Describe(NRVRC rc, const Step& step) {
    std::string out = "rc " + std::to_string(rc);
    for (int n = 0; n < 8; ++n) {
      NRVRC r = connection->GetResults();
      out += " | " + std::to_string(r);
      if (r == NRV_DBI_END) break;
      char cells[3][64];
      for (int c = 0; c < 3; ++c) connection->BindString(c + 1, cells[c], sizeof cells[c]);
      for (;;) {
        for (auto& cell : cells) std::snprintf(cell, sizeof cell, "-");
        if (connection->FetchRow() != 0) break;
        out += std::string(" [") + cells[0] + "," + cells[1] + "," + cells[2] + "]";
      }
    }
    if (!step.sql) {
      int32_t count = -1;
      char all[64] = "-";
      NRVRC a = connection->CallRetrieveValue(0, static_cast<int16_t>(0x8001), &count, 4);
      NRVRC b = connection->CallRetrieveValue(1, static_cast<int16_t>(0x8002), all, sizeof all);
      out += " out " + std::to_string(a) + ":" + std::to_string(count) + " " + std::to_string(b) + ":" + all;
      connection->CallEnd();
    }
    out += " last " + std::to_string(CFVServerProc::m_nLastServerError);
    // The client library's own text of a lost connection depends on what it had read.
    for (const auto& r : g_reports)
      out += std::string(" {") + (r.error ? "E" : "M") + std::to_string(r.number) +
             (r.number == NRV_DBI_ERR_LOST ? "" : " " + r.text) + "}";
    g_reports.clear();
    CFVServerProc::ResetError();
    return out;
  }

  // The answers of the steps, then what the table holds: run one by one or queued, inside a
  // transaction or not.
  // With asOne the queue's statements stand or fall together.
  std::vector<std::string> Answers(std::vector<Step> steps, bool queued, bool inTransaction, bool asOne = false) {
    std::vector<std::string> out;
    if (Run(kSetUp) != 0) return {"set-up failed"};
    g_reports.clear();
    CFVServerProc::ResetError();
    if (inTransaction) connection->StartTransaction();
    if (queued) {
      connection->QueueStart(asOne ? 1 : 0);
      std::vector<bool> refused;
      for (Step& step : steps) {
        NRVRC rc = Issue(step);
        refused.push_back(rc != 0);
        if (rc) out.push_back(Describe(rc, step));
      }
      out.push_back("sent " + std::to_string(connection->QueueSend()));
      for (size_t i = 0; i < steps.size(); ++i)
        if (!refused[i]) out.push_back(Describe(connection->QueueNext(), steps[i]));
      out.push_back("end " + std::to_string(connection->QueueNext()));
      connection->QueueEnd();
    } else {
      out.push_back("sent 0");
      for (Step& step : steps) out.push_back(Describe(Issue(step), step));
      out.push_back("end 71");
    }
    if (inTransaction) out.push_back("commit " + std::to_string(connection->Commit()));
    if (connection->IsConnected()) {
      out.push_back(Describe(connection->ExecuteCommand("SELECT k, v FROM q.t ORDER BY k", 0), Sql("")));
    }
    return out;
  }

  void ExpectSameAnswers(const std::vector<Step>& steps, bool inTransaction) {
    const std::vector<std::string> one = Answers(steps, false, inTransaction);
    const std::vector<std::string> queued = Answers(steps, true, inTransaction);
    EXPECT_EQ(queued, one);
  }

  std::unique_ptr<zovev_test::ScratchDatabase> db;
  std::unique_ptr<CFVServerProc> connection;
  int32_t m_count = 0;
  char m_all[64] = "";
};

TEST_F(QueuePg, QueuedAnswersAreThoseOfOneByOne) {
  const std::vector<Step> steps = {
      Sql("SELECT k, v, k * 10 FROM q.t ORDER BY k"),
      Put(3, "three"),
      Sql("INSERT INTO q.t VALUES (4, 'four')"),
      Put(0, "refused"),                        // the repository's error, in the middle
      Sql("INSERT INTO q.t VALUES (4, 'again')"),  // a duplicate key
      Put(5, nullptr),
      Sql("SELECT * FROM q.missing"),            // forgiven: no message, no rows
      Sql("INSERT INTO q.t VALUES (6, 'a'); INSERT INTO q.t VALUES (7, 'b')"),  // on its own
      Sql("SELECT count(*), max(k), min(v) FROM q.t"),
      Put(8, "eight"),
  };
  for (bool inTransaction : {false, true}) {
    SCOPED_TRACE(inTransaction ? "inside a transaction" : "outside a transaction");
    connection->Suppress(942, 0);
    ExpectSameAnswers(steps, inTransaction);
  }
  // The answers themselves, once: the failure in the middle took nothing else along.
  std::vector<std::string> queued = Answers(steps, true, true);
  ASSERT_EQ(queued.size(), 14u);
  EXPECT_THAT(queued[4], HasSubstr("{M20077 NRV20077: Key 0 refused}"));
  EXPECT_THAT(queued[2], HasSubstr("out 0:3 0:1,2,3"));
  EXPECT_THAT(queued[7], HasSubstr("rc 0 | 72 | 71"));
  EXPECT_THAT(queued[13], HasSubstr("[8,eight,-]"));
}

// A queue whose statements stand or fall together: outside a transaction its answers are those of
// one by one; inside one, the first failure undoes the statements sent with it, those after it
// answer that they were not run, and the transaction can still be used.
TEST_F(QueuePg, AQueueAsOneStopsAtItsFirstFailureInsideATransaction) {
  const std::vector<Step> steps = {
      Put(3, "three"),
      Sql("INSERT INTO q.t VALUES (4, 'four')"),
      Put(0, "refused"),
      Put(5, "five"),
      Sql("INSERT INTO q.t VALUES (6, 'six')"),
  };
  EXPECT_EQ(Answers(steps, true, false, true), Answers(steps, false, false));

  const std::vector<std::string> clean = Answers({Put(3, "three"), Put(5, "five")}, true, true, true);
  EXPECT_EQ(clean, Answers({Put(3, "three"), Put(5, "five")}, false, true));

  const std::vector<std::string> joint = Answers(steps, true, true, true);
  ASSERT_EQ(joint.size(), 9u);
  EXPECT_THAT(joint[1], HasSubstr("out 0:3 0:1,2,3"));
  EXPECT_THAT(joint[2], HasSubstr("rc 0 | 72 | 71"));
  EXPECT_THAT(joint[3], HasSubstr("{M20077 NRV20077: Key 0 refused}"));
  // Not run, and told by the failure alone: a failed result with no message of its own.
  for (size_t i : {4u, 5u}) {
    SCOPED_TRACE(i);
    EXPECT_THAT(joint[i], HasSubstr("rc 0 | 19 | 71"));
    EXPECT_THAT(joint[i], Not(HasSubstr("not run")));
  }
  EXPECT_THAT(joint[5], HasSubstr("last 0"));
  // The commit went through, with none of the queue's rows.
  EXPECT_EQ(joint[7], "commit 0");
  EXPECT_THAT(joint[8], HasSubstr("[1,one,-] [2,,-] | 71"));
  EXPECT_THAT(joint[8], Not(HasSubstr("[3,")));
}

// The failure of a batch's statement that carries its own savepoint (a procedure's first call,
// sent with its prepare), and a first call skipped after a failure: the whole batch is undone,
// nothing after the failure runs, and the transaction commits without the batch's rows.
TEST_F(QueuePg, AQueueAsOneIsUndoneWhateverStatementOfItFails) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    size_t failing;  // the step that fails
  };
  const std::vector<Case> cases = {
      {"the procedure's first call fails",
       {Sql("INSERT INTO q.t VALUES (3, 'three')"), Put(0, "refused"), Put(5, "five"),
        Sql("INSERT INTO q.t VALUES (6, 'six')")},
       1},
      {"the first call is skipped",
       {Sql("INSERT INTO q.t VALUES (3, 'three')"), Sql("INSERT INTO q.t VALUES (1, 'again')"), Put(5, "five"),
        Put(6, "six"), Sql("INSERT INTO q.t VALUES (7, 'seven')")},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> answers = Answers(c.steps, true, true, true);
    ASSERT_EQ(answers.size(), c.steps.size() + 4);
    for (size_t i = 0; i < c.failing; ++i) EXPECT_THAT(answers[1 + i], Not(HasSubstr("{")));
    EXPECT_THAT(answers[1 + c.failing], HasSubstr("{"));
    for (size_t i = c.failing + 1; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_THAT(answers[1 + i], HasSubstr("rc 0 | 19 | 71"));
      EXPECT_THAT(answers[1 + i], Not(HasSubstr("not run")));
    }
    EXPECT_EQ(answers[c.steps.size() + 2], "commit 0");
    EXPECT_THAT(answers.back(), HasSubstr("[1,one,-] [2,,-] | 71"));
    EXPECT_THAT(answers.back(), Not(HasSubstr("[3,")));
    // The procedure still answers, inside a transaction and out.
    Step again = Put(8, "eight");
    connection->StartTransaction();
    EXPECT_THAT(Describe(Issue(again), again), HasSubstr("out 0:3 0:1,2,8"));
    EXPECT_EQ(connection->Commit(), 0);
  }
}

TEST_F(QueuePg, AProcedureRedefinedInTheQueueIsCalledAfresh) {
  // The redefinition runs on its own; the calls after it see the new definition, prepared anew.
  const std::vector<Step> steps = {
      Put(3, "three"),
      Sql("CREATE OR REPLACE FUNCTION q.nrv_put(p_k integer, p_v text, OUT p_count integer, "
          "OUT p_all text) LANGUAGE sql AS $$ SELECT p_k * 100, p_v || '!' $$"),
      Put(4, "four"),
  };
  for (bool inTransaction : {false, true}) {
    SCOPED_TRACE(inTransaction);
    ExpectSameAnswers(steps, inTransaction);
  }
  EXPECT_THAT(Answers(steps, true, false)[3], HasSubstr("out 0:400 0:four!"));
}

TEST_F(QueuePg, ALostConnectionAnswersLikeOneByOne) {
  const std::vector<Step> steps = {
      Put(3, "three"),
      Sql("SELECT pg_terminate_backend(pg_backend_pid())"),
      Put(4, "four"),
      Sql("SELECT 1"),
  };
  const std::vector<std::string> one = Answers(steps, false, false);
  Reconnect();
  const std::vector<std::string> queued = Answers(steps, true, false);
  EXPECT_EQ(queued, one);
  ASSERT_EQ(queued.size(), 6u);
  EXPECT_THAT(queued[2], HasSubstr("{E30007"));
  EXPECT_THAT(queued[3], HasSubstr("rc 69"));
}

// The procedure cache and the prepared statements seen from the server.
class PreparedCallsPg : public QueuePg {
 protected:
  std::vector<std::string> Prepared() {
    std::vector<std::string> out;
    if (connection->ExecuteCommand("SELECT statement FROM pg_prepared_statements ORDER BY name", 0)) return out;
    if (connection->GetResults() != 0) return out;
    char text[256];
    connection->BindString(1, text, sizeof text);
    while (connection->FetchRow() == 0) out.push_back(text);
    return out;
  }

  std::string Call(int32_t key) {
    Step step = Put(key, "x");
    return Describe(Issue(step), step);
  }

  // Looks the procedure up without preparing its statement: a call with too few parameters.
  void LookUpOnly() {
    connection->CallInit("nrv_put");
    connection->CallSetParam(0, 0x0001, &m_count, 4);
    EXPECT_NE(connection->CallExecute(), 0);
    connection->CallEnd();
    g_reports.clear();
    CFVServerProc::ResetError();
  }

  // Runs a statement on a connection of its own.
  void Elsewhere(const std::string& sql) {
    PGconn* other = PQconnectdb(db->ConnInfo().c_str());
    ASSERT_EQ(PQstatus(other), CONNECTION_OK);
    PGresult* r = PQexec(other, sql.c_str());
    EXPECT_TRUE(PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK)
        << PQerrorMessage(other);
    PQclear(r);
    PQfinish(other);
  }

  std::string BackendPid() {
    char pid[32] = "";
    if (connection->ExecuteCommand("SELECT pg_backend_pid()::text", 0) || connection->GetResults() != 0) return pid;
    connection->BindString(1, pid, sizeof pid);
    connection->FetchRow();
    connection->FlushResults();
    return pid;
  }

  // Answers a step: run, or queued and sent on its own.
  std::string Answer(Step& step, bool queued) {
    if (!queued) return Describe(Issue(step), step);
    EXPECT_EQ(connection->QueueStart(), 0);
    EXPECT_EQ(Issue(step), 0);
    EXPECT_EQ(connection->QueueSend(), 0);
    std::string out = Describe(connection->QueueNext(), step);
    connection->QueueEnd();
    return out;
  }
};

constexpr const char* kCallStatement = "SELECT * FROM \"nrv_put\"($1, $2)";

// The first call of a procedure carries the prepare of its statement: it answers as the calls
// after it, one by one or queued, in a transaction or not, after a failing statement before it
// and when it fails itself.
TEST_F(PreparedCallsPg, FirstCallsAnswerAsLaterOnesAndPrepareTheStatement) {
  const std::vector<Step> steps = {
      Sql("INSERT INTO q.t VALUES (1, 'again')"),  // fails before the first call
      Put(0, "refused"), Put(3, "three"), Put(0, "refused"), Put(4, "four"),
  };
  for (bool inTransaction : {false, true}) {
    SCOPED_TRACE(inTransaction ? "inside a transaction" : "outside a transaction");
    const std::vector<std::string> one = Answers(steps, false, inTransaction);
    // (The commit of a transaction after the set-up's DDL drops the statements.)
    if (!inTransaction) {
      EXPECT_THAT(Prepared(), testing::Contains(kCallStatement));
    }
    const std::vector<std::string> queued = Answers(steps, true, inTransaction);
    if (!inTransaction) {
      EXPECT_THAT(Prepared(), testing::Contains(kCallStatement));
    }
    EXPECT_EQ(queued, one);
    ASSERT_GE(one.size(), 8u);
    EXPECT_THAT(one[2], HasSubstr("{M20077 NRV20077: Key 0 refused}"));
    EXPECT_EQ(one[2], one[4]);
    EXPECT_THAT(one[3], HasSubstr("out 0:3 0:1,2,3 "));
    EXPECT_THAT(one[5], HasSubstr("out 0:4 0:1,2,3,4 "));
    EXPECT_THAT(one.back(), HasSubstr("[3,three,-] [4,four,-] |"));
  }
  // Inside a transaction too the first call prepares the statement; the savepoint steps were
  // prepared by the first transaction.
  ASSERT_EQ(connection->StartTransaction(), 0);
  EXPECT_THAT(Call(5), HasSubstr("out 0:5 "));
  EXPECT_THAT(Prepared(), testing::IsSupersetOf({kCallStatement, "SAVEPOINT nrv_stmt", "RELEASE SAVEPOINT nrv_stmt"}));
  EXPECT_EQ(connection->Commit(), 0);
}

// The procedure is renamed on another connection after it was looked up and before its first
// call, so the prepare fails: the call answers the server's error once, exactly as the
// unprepared call after it; nothing is left prepared and a transaction goes on.
TEST_F(PreparedCallsPg, AFailedPrepareAnswersOnceAndTheTransactionGoesOn) {
  for (bool queued : {false, true})
    for (bool inTransaction : {false, true}) {
      SCOPED_TRACE(std::string(queued ? "queued" : "one by one") + (inTransaction ? ", in a transaction" : ""));
      ASSERT_EQ(Run(kSetUp), 0);
      LookUpOnly();
      Elsewhere("ALTER FUNCTION q.nrv_put(integer, text) RENAME TO nrv_put_away");
      if (inTransaction) {
        ASSERT_EQ(connection->StartTransaction(), 0);
      }
      ASSERT_EQ(Run("INSERT INTO q.t VALUES (7, 'seven')"), 0);
      Step step = Put(3, "three");
      std::string first;
      if (queued) {
        ASSERT_EQ(connection->QueueStart(), 0);
        ASSERT_EQ(Issue(step), 0);
        ASSERT_EQ(connection->QueueSend(), 0);
        first = Describe(connection->QueueNext(), step);
        EXPECT_EQ(connection->QueueEnd(), 0);
      } else {
        first = Describe(Issue(step), step);
      }
      EXPECT_THAT(first, HasSubstr("{M4043 "));
      EXPECT_EQ(first.find("{M"), first.rfind("{M")) << first;  // one server message
      EXPECT_EQ(Describe(Issue(step), step), first);
      EXPECT_THAT(Prepared(), Not(testing::Contains(kCallStatement)));
      ASSERT_EQ(Run("INSERT INTO q.t VALUES (8, 'eight')"), 0);
      if (inTransaction) {
        EXPECT_EQ(connection->Commit(), 0);
      }
      Elsewhere("ALTER FUNCTION q.nrv_put_away(integer, text) RENAME TO nrv_put");
      EXPECT_THAT(Call(4), HasSubstr("out 0:5 0:1,2,4,7,8 "));
    }
}

// The connection is lost just before a first call, whose prepare and statement go together: the
// call fails as one whose statement was prepared before, reports the loss and nothing of the
// prepare, and a transaction fails to commit. (Whether libpq sees the loss while sending or
// only while reading is a matter of timing; both answers are accepted.)
TEST_F(PreparedCallsPg, ALostConnectionAtAFirstCallFailsAsAtALaterOne) {
  auto lost = [&](bool queued, bool inTransaction, bool prepared) {
    Reconnect();
    if (Run(kSetUp) != 0) return std::string("set-up failed");
    if (prepared) Call(5);
    else LookUpOnly();
    const std::string pid = BackendPid();
    if (inTransaction) connection->StartTransaction();
    Elsewhere("SELECT pg_terminate_backend(" + pid + ", 5000)");
    g_reports.clear();
    CFVServerProc::ResetError();
    Step step = Put(3, "three");
    std::string out = Answer(step, queued);
    if (inTransaction) out += connection->Commit() != 0 ? " commit failed" : " committed";
    return out + (connection->IsConnected() ? " connected" : " not connected");
  };
  for (bool queued : {false, true})
    for (bool inTransaction : {false, true})
      for (bool prepared : {false, true}) {
        SCOPED_TRACE(std::string(queued ? "queued" : "one by one") + (inTransaction ? ", in a transaction" : "") +
                     (prepared ? ", prepared before" : ", first call"));
        const std::string out = lost(queued, inTransaction, prepared);
        EXPECT_TRUE(out.find("{E30007}") != std::string::npos ||
                    out.find("{E30002 Not connected to the server}") != std::string::npos)
            << out;
        EXPECT_THAT(out, HasSubstr(" 19:-1 19:- "));  // no outputs
        EXPECT_THAT(out, Not(HasSubstr("prepared statement")));
        EXPECT_THAT(out, HasSubstr(inTransaction ? " commit failed not connected" : " not connected"));
      }
}

TEST_F(PreparedCallsPg, PreparedOnceAndDroppedOnlyWhenProceduresMayChange) {
  ASSERT_EQ(Run(kSetUp), 0);
  EXPECT_THAT(Prepared(), ElementsAre());
  EXPECT_THAT(Call(3), HasSubstr("out 0:3 0:1,2,3"));
  EXPECT_THAT(Call(4), HasSubstr("out 0:4 0:1,2,3,4"));
  EXPECT_THAT(Prepared(), ElementsAre("SELECT * FROM \"nrv_put\"($1, $2)"));
  // Plain text keeps it; a text that may change procedures drops it with the next statement.
  ASSERT_EQ(Run("UPDATE q.t SET v = 'y' WHERE k = 4"), 0);
  EXPECT_THAT(Prepared(), ElementsAre("SELECT * FROM \"nrv_put\"($1, $2)"));
  for (const char* sql : {"CREATE TABLE q.u (a int)", "SET search_path TO q, public"}) {
    SCOPED_TRACE(sql);
    ASSERT_EQ(Run(sql), 0);
    EXPECT_THAT(Prepared(), ElementsAre());
    EXPECT_THAT(Call(10 + static_cast<int32_t>(std::strlen(sql))), HasSubstr("out 0:"));
    EXPECT_THAT(Prepared(), ElementsAre("SELECT * FROM \"nrv_put\"($1, $2)"));
  }
  // A schema change drops it too; a reconnect starts without any.
  ASSERT_EQ(connection->OpenDatabase("q"), 0);
  EXPECT_THAT(Prepared(), ElementsAre());
  EXPECT_THAT(Call(40), HasSubstr("rc 0 | 0"));
  Reconnect();
  ASSERT_EQ(Run("SET search_path TO q"), 0);
  EXPECT_THAT(Call(41), HasSubstr("rc 0 | 0"));
  EXPECT_THAT(Prepared(), ElementsAre("SELECT * FROM \"nrv_put\"($1, $2)"));
}

// The procedure changes on another connection between the queueing of a call (which looks it up)
// and its sending (which prepares it): the prepare fails, the call answers the server's error,
// and later calls are not sent to a statement that does not exist.
TEST_F(PreparedCallsPg, AFailedPrepareLeavesNothingBehind) {
  ASSERT_EQ(Run(kSetUp), 0);
  PGconn* other = PQconnectdb(db->ConnInfo().c_str());
  ASSERT_EQ(PQstatus(other), CONNECTION_OK);
  auto exec = [&](const char* sql) {
    PGresult* r = PQexec(other, sql);
    EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(other);
    PQclear(r);
  };
  ASSERT_EQ(connection->QueueStart(), 0);
  Step step = Put(3, "three");
  ASSERT_EQ(Issue(step), 0);
  exec("ALTER FUNCTION q.nrv_put(integer, text) RENAME TO nrv_put_away");
  ASSERT_EQ(connection->QueueSend(), 0);
  EXPECT_THAT(Describe(connection->QueueNext(), step), HasSubstr("{M4043"));
  EXPECT_EQ(connection->QueueEnd(), 0);
  exec("ALTER FUNCTION q.nrv_put_away(integer, text) RENAME TO nrv_put");
  ASSERT_EQ(connection->StartTransaction(), 0);
  EXPECT_THAT(Call(4), HasSubstr("out 0:3 0:1,2,4 "));
  EXPECT_THAT(Call(5), HasSubstr("out 0:4 0:1,2,4,5 "));
  EXPECT_EQ(connection->Commit(), 0);
  EXPECT_THAT(Describe(connection->ExecuteCommand("SELECT k FROM q.t ORDER BY k", 0), Sql("")),
              HasSubstr("[1,-,-] [2,-,-] [4,-,-] [5,-,-] | 71 last 0"));
  PQfinish(other);
}

// A call made while a bulk copy is open ends the copy first: the call sees the rows sent, and its
// statement is prepared as any other.
TEST_F(PreparedCallsPg, ACallDuringABulkCopyEndsTheCopyFirst) {
  ASSERT_EQ(Run(kSetUp), 0);
  int32_t key = 9;
  char value[8] = "nine";
  ASSERT_EQ(connection->BulkCopyInit("q.t"), 0);
  ASSERT_EQ(connection->BulkCopyBind(&key, nullptr, "k", 1, NRV_BCP_NUMBER, 4), 0);
  ASSERT_EQ(connection->BulkCopyBind(value, nullptr, "v", 2, NRV_BCP_TEXT, sizeof value), 0);
  ASSERT_EQ(connection->BulkCopySend(), 0);
  EXPECT_THAT(Call(3), HasSubstr("out 0:4 0:1,2,3,9 "));
  EXPECT_THAT(Prepared(), ElementsAre("SELECT * FROM \"nrv_put\"($1, $2)"));
}

}  // namespace
