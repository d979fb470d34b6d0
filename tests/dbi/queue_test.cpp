// The queue of statements on the scripted connection: the same steps in the same order as one by
// one, each answer and its messages delivered when QueueNext asks for it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "handler_reports.h"
#include "rowset/rtm.h"
#include "scripted_server.h"
#include "values.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using zovev_test::g_reports;
using zovev_test::ScriptedServer;

namespace {

// The tests drive a connection against a scripted server and check that queued statements reach it
// one at a time, in the order they were given. QueueStart begins collecting, and QueueSend ends
// the collecting without running anything here. Each QueueNext then runs one statement and
// delivers its messages, until NRV_DBI_END; QueueEnd runs what is left and returns to immediate
// execution. Answers are scripted beforehand with the server's On calls, and its log shows when a
// step really ran. Messages gather in the global g_reports, which tests clear before checking a
// new group.
class Queue : public ::testing::Test {
 protected:
  Queue() : connection(server.Type()) {
    g_reports.clear();
    EXPECT_EQ(connection.Init(zovev_test::RecordMessage, zovev_test::RecordError), 0);
    EXPECT_EQ(connection.Connect("sa", "secret", "srv"), 0);
    // Connecting leaves its own steps in the log; clearing them lets the tests compare the whole
    // summary with their own statements.
    server.ClearLog();
  }

  // Sets up one input and one output parameter and executes. While queueing, a 0 from here means
  // only that the call was accepted; the output is filled in after its QueueNext, through
  // CallRetrieveValue.
  NRVRC QueueCall(const char* name, int32_t* input, int32_t* output) {
    connection.CallInit(name);
    connection.CallSetParam(0, 0x0001, input, 4);
    // 0x8001 does not fit a positive int16_t, hence the cast. It differs from the input's 0x0001
    // in the top bit, and the log shows this parameter as "out:0".
    connection.CallSetParam(1, static_cast<int16_t>(0x8001), output, 4);
    return connection.CallExecute();
  }

  // Keeps the order of arrival, so a comparison checks both which messages came and their
  // sequence.
  std::vector<uint32_t> ReportedNumbers() const {
    std::vector<uint32_t> out;
    for (const auto& r : g_reports) out.push_back(r.number);
    return out;
  }

  // The server must stay declared before the connection: members are built in this order, and the
  // connection's constructor takes server.Type(). It also makes the connection go first on
  // destruction.
  ScriptedServer server;
  CFVServerProc connection;
};

TEST_F(Queue, AnswersComeInOrderWhenAskedForWithTheirMessages) {
  server.OnSql("SELECT a").Result({{"n", dbi::ColumnKind::Integer}, {"s", dbi::ColumnKind::Text}},
                                  {{"1", "one"}, {"2", "two"}});
  server.OnCall("nrv_x").Outputs({"42"}).Message(20001, 16, "NRV020001: locked");
  server.OnSql("SELECT b").Fail(4043, "missing");
  server.OnCommand(17).Rows({{"sa"}});

  ASSERT_EQ(connection.QueueStart(), 0);
  EXPECT_EQ(connection.IsQueueing(), 1);
  int32_t in = 5, out = 0;
  EXPECT_EQ(connection.ExecuteCommand("SELECT a", 0), 0);
  EXPECT_EQ(QueueCall("nrv_x", &in, &out), 0);
  EXPECT_EQ(connection.ExecuteCommand("SELECT b", 0), 0);
  EXPECT_EQ(connection.ExecuteCommand(17), 0);
  EXPECT_EQ(connection.GetResults(), NRV_DBI_END);  // nothing is current while queueing
  ASSERT_EQ(connection.QueueSend(), 0);
  EXPECT_THAT(server.Log(), IsEmpty());

  // A result read into a row set.
  ASSERT_EQ(connection.QueueNext(), 0);
  EXPECT_THAT(server.Summary(), ElementsAre("sql SELECT a"));
  ASSERT_EQ(connection.GetResults(), 0);
  int16_t table = 0;
  // The new table's number comes back in table, and the test deletes it after use. Column 1 in the
  // check below counts from zero, so it is the text column "s".
  ASSERT_EQ(connection.CallRetrieveRTM(&table, nullptr, "Q", 0, nullptr, nullptr, nullptr), 0);
  EXPECT_THAT(zovev_test::ColumnTexts(static_cast<RTM_HANDLE>(table), 1), ElementsAre("one", "two"));
  RtmDeleteTable(static_cast<RTM_HANDLE>(table));
  EXPECT_THAT(g_reports, IsEmpty());

  // A call: its message arrives now, its output is retrieved as after CallExecute.
  ASSERT_EQ(connection.QueueNext(), 0);
  EXPECT_THAT(ReportedNumbers(), ElementsAre(20001u));
  // Index 0 fetches the call's single output, although it was set up as parameter 1.
  EXPECT_EQ(connection.CallRetrieveValue(0, 0x8001, &out, 4), 0);
  EXPECT_EQ(out, 42);
  connection.CallEnd();

  // The suppression lists are read when the answer is taken, not when it was queued.
  connection.Suppress(4043, 0);
  // Statement b fails with 4043, but that number was suppressed after queueing, so QueueNext
  // answers 0 and the reports still hold just 20001.
  ASSERT_EQ(connection.QueueNext(), 0);
  EXPECT_EQ(connection.GetResults(), NRV_DBI_NO_ROWS);
  EXPECT_THAT(ReportedNumbers(), ElementsAre(20001u));
  EXPECT_EQ(connection.CallRetrieveValue(0, 0x8001, &out, 4), NRV_DBI_FAILED);  // not a call
  g_reports.clear();

  // A numbered command, bound and fetched.
  ASSERT_EQ(connection.QueueNext(), 0);
  char user[8] = "";
  ASSERT_EQ(connection.GetResults(), 0);
  // Bound columns count from 1, and the buffer has to be bound before FetchRow fills it.
  connection.BindString(1, user, sizeof user);
  EXPECT_EQ(connection.FetchRow(), 0);
  EXPECT_STREQ(user, "sa");

  // Four statements were queued and four answers taken, so the fifth request finds the end.
  EXPECT_EQ(connection.QueueNext(), NRV_DBI_END);
  EXPECT_EQ(connection.QueueEnd(), 0);
  EXPECT_EQ(connection.IsQueueing(), 0);
  EXPECT_THAT(server.Summary(),
              ElementsAre("sql SELECT a", "call nrv_x(5, out:0)", "sql SELECT b", "cmd 17"));
}

TEST_F(Queue, EndRunsTheRestAndDeliversTheirMessages) {
  // One pass sends the queue and takes the first answer; the other goes straight to QueueEnd
  // without sending.
  for (bool sendFirst : {true, false}) {
    SCOPED_TRACE(sendFirst);
    server.OnSql("B").Message(20002, 16, "NRV020002: b");
    server.OnSql("C").Fail(942, "c");
    server.ClearLog();
    g_reports.clear();
    ASSERT_EQ(connection.QueueStart(), 0);
    for (const char* sql : {"A", "B", "C"}) connection.ExecuteCommand(sql, 0);
    if (sendFirst) {
      ASSERT_EQ(connection.QueueSend(), 0);
      ASSERT_EQ(connection.QueueNext(), 0);
      EXPECT_THAT(server.Summary(), ElementsAre("sql A"));
    }
    // With A already taken this runs B and C, otherwise all three. Log and messages must be the
    // same either way, and the failure of C does not change the answer 0.
    EXPECT_EQ(connection.QueueEnd(), 0);
    EXPECT_THAT(server.Summary(), ElementsAre("sql A", "sql B", "sql C"));
    EXPECT_THAT(ReportedNumbers(), ElementsAre(20002u, 942u));
    EXPECT_EQ(connection.GetResults(), NRV_DBI_END);
    // Out of the queue, statements run at once again.
    EXPECT_EQ(connection.ExecuteCommand("D", 0), 0);
    EXPECT_EQ(server.Summary().back(), "sql D");
  }
}

TEST_F(Queue, RefusedStatementsAnswerAtOnceAndAreNotAnsweredAgain) {
  // LATE is accepted into the queue and refused only when it runs, unlike the two statements below
  // that are turned down when they are given.
  server.OnSql("LATE").Refuse(NRV_DBI_FAILED).ClientError(30004, 16, "refused at its turn");
  ASSERT_EQ(connection.QueueStart(), 0);
  EXPECT_EQ(connection.ExecuteCommand(nullptr, 0), NRV_DBI_FAILED);
  connection.CallEnd();
  EXPECT_EQ(connection.CallExecute(), NRV_DBI_FAILED);  // no call set up
  EXPECT_EQ(connection.ExecuteCommand("LATE", 0), 0);
  EXPECT_THAT(ReportedNumbers(), ElementsAre(NRV_DBI_ERR_BAD_COMMAND, NRV_DBI_ERR_SEQUENCE));
  ASSERT_EQ(connection.QueueSend(), 0);
  EXPECT_EQ(connection.QueueNext(), NRV_DBI_FAILED);  // what ExecuteCommand would have answered
  // Only LATE was in the queue: the two statements refused earlier had their answer and take no
  // turn here.
  EXPECT_EQ(connection.QueueNext(), NRV_DBI_END);
  EXPECT_EQ(connection.QueueEnd(), 0);

  connection.Close();
  g_reports.clear();
  // A queue can be started without a connection. The statement is then refused at once, so the
  // queue stays empty and the first QueueNext is already the end.
  ASSERT_EQ(connection.QueueStart(), 0);
  EXPECT_EQ(connection.ExecuteCommand("SELECT 1", 0), NRV_DBI_NOT_CONNECTED);
  EXPECT_THAT(ReportedNumbers(), ElementsAre(NRV_DBI_ERR_NOT_CONNECTED));
  ASSERT_EQ(connection.QueueSend(), 0);
  EXPECT_EQ(connection.QueueNext(), NRV_DBI_END);
  EXPECT_EQ(connection.QueueEnd(), 0);
}

TEST_F(Queue, StepsThatWouldRunAheadOfQueuedStatementsAreRefused) {
  ASSERT_EQ(connection.StartTransaction(), 0);  // before anything is queued
  ASSERT_EQ(connection.QueueStart(), 0);
  EXPECT_EQ(connection.QueueStart(), NRV_DBI_FAILED);
  EXPECT_EQ(connection.QueueNext(), NRV_DBI_FAILED);  // not sent yet
  connection.ExecuteCommand("UPDATE t", 0);
  // Drops whatever the refused QueueStart and QueueNext reported, so the list below holds exactly
  // the four refusals that follow.
  g_reports.clear();
  // Run at once, a begin, commit or rollback would reach the server before the UPDATE that was
  // given first. The log must therefore still show only the "begin" made before queueing.
  EXPECT_EQ(connection.StartTransaction(), NRV_DBI_FAILED);
  EXPECT_EQ(connection.Commit(), NRV_DBI_FAILED);
  EXPECT_EQ(connection.Rollback(), NRV_DBI_FAILED);
  EXPECT_EQ(connection.BulkCopyInit("t"), NRV_DBI_FAILED);
  EXPECT_THAT(ReportedNumbers(), ElementsAre(NRV_DBI_ERR_SEQUENCE, NRV_DBI_ERR_SEQUENCE,
                                             NRV_DBI_ERR_SEQUENCE, NRV_DBI_ERR_SEQUENCE));
  EXPECT_THAT(server.Summary(), ElementsAre("begin"));
  ASSERT_EQ(connection.QueueSend(), 0);
  EXPECT_EQ(connection.QueueSend(), NRV_DBI_FAILED);
  // Once sent, other steps run at once, in between the answers.
  ASSERT_EQ(connection.QueueNext(), 0);
  // The UPDATE ran in the QueueNext above, so this commit lands after it in the log.
  EXPECT_EQ(connection.Commit(), 0);
  EXPECT_EQ(connection.QueueEnd(), 0);
  EXPECT_THAT(server.Summary(), ElementsAre("begin", "sql UPDATE t", "commit"));
}

}  // namespace
