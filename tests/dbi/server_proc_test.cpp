/*
 * Runs a CFVServerProc against a scripted server: a test queues the answers, makes the calls, then
 * checks return codes, the variables written through bound pointers, the handlers' reports and the
 * server's log. Statements go through ExecuteCommand, GetResults, the bindings and FetchRow until
 * it answers nonzero; procedure calls go through CallInit, CallSetParam, CallExecute, GetResults
 * and CallRetrieveValue, closed by CallEnd. The reports live in the global g_reports, so it has to
 * be emptied before a test counts them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "platform/clock.h"
#include "handler_reports.h"
#include "rowset/rtm.h"
#include "scripted_server.h"
#include "values.h"

using ::testing::ElementsAre;
using zovev_test::ScriptedServer;

namespace {

using zovev_test::g_reports;
constexpr NRV_MSG_HANDLER OnMessage = zovev_test::RecordMessage;
constexpr NRV_MSG_HANDLER OnError = zovev_test::RecordError;

// Gives a test an open connection with no reports and an empty server log, so that Summary() lists
// just what the test itself did and not the connect made here.
class ScriptedConnection : public ::testing::Test {
 protected:
  explicit ScriptedConnection(int32_t dbms = 174) : server(dbms), connection(server.Type()) {
    g_reports.clear();
    CFVServerProc::ResetError();
    EXPECT_EQ(connection.Init(OnMessage, OnError), 0);
    EXPECT_EQ(connection.Connect("sa", "secret", "srv"), 0);
    server.ClearLog();
  }

  // Declared before the connection, which is built from server.Type() and has to be destroyed
  // first.
  ScriptedServer server;
  CFVServerProc connection;
};

// ---- Connecting ----

TEST(ScriptedConnect, RecordsLoginAndReportsFailure) {
  ScriptedServer server;
  CFVServerProc connection(server.Type());
  g_reports.clear();
  ASSERT_EQ(connection.Init(OnMessage, OnError), 0);
  server.FailConnect("password authentication failed");
  EXPECT_EQ(connection.Connect("sa", "wrong", "srv"), NRV_DBI_CONNECT_FAILED);
  EXPECT_FALSE(connection.IsConnected());
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_TRUE(g_reports[0].error);
  EXPECT_EQ(g_reports[0].number, NRV_DBI_ERR_CONNECT);

  EXPECT_EQ(connection.Connect("sa", "right", "srv"), 0);
  EXPECT_TRUE(connection.IsConnected());
  EXPECT_STREQ(connection.GetServerName(), "srv");
  EXPECT_STREQ(connection.GetUserName(), "sa");
  EXPECT_STREQ(connection.GetPassword(), "right");
  EXPECT_THAT(server.Summary(), ElementsAre("connect sa@srv", "connect sa@srv"));
  EXPECT_EQ(server.Log()[1].texts[1], "right");
  // The connection alone keeps the password, and only while it is open.
  connection.Close();
  EXPECT_STREQ(connection.GetPassword(), "");
}

// CallInit answers 0 even without a connection and reports nothing; the refusal comes with
// CallExecute. The other five operations report once each, which gives the five reports.
TEST(ScriptedConnect, OperationsWithoutConnectionAnswer69) {
  ScriptedServer server;
  CFVServerProc connection(server.Type());
  g_reports.clear();
  connection.Init(OnMessage, OnError);
  EXPECT_EQ(connection.ExecuteCommand(0), NRV_DBI_NOT_CONNECTED);
  EXPECT_EQ(connection.ExecuteCommand("SELECT 1", 0), NRV_DBI_NOT_CONNECTED);
  EXPECT_EQ(connection.CallInit("nrv_x"), 0);
  EXPECT_EQ(connection.CallExecute(), NRV_DBI_NOT_CONNECTED);
  EXPECT_EQ(connection.StartTransaction(), NRV_DBI_NOT_CONNECTED);
  EXPECT_EQ(connection.BulkCopyInit("t"), NRV_DBI_NOT_CONNECTED);
  EXPECT_EQ(g_reports.size(), 5u);
  for (const auto& r : g_reports) EXPECT_EQ(r.number, NRV_DBI_ERR_NOT_CONNECTED);
  EXPECT_TRUE(server.Log().empty());
}

TEST(ScriptedConnect, InitWithoutDriverFails) {
  // A copy, so that clearing makeDriver leaves the registered type unchanged for the other tests.
  NRV_SERVER_TYPE type = *ExtFindServerTypeByNdx(0);
  type.makeDriver = nullptr;
  CFVServerProc connection(&type);
  EXPECT_EQ(connection.Init(OnMessage, OnError), NRV_DBI_CONNECT_FAILED);
  EXPECT_EQ(connection.Connect("a", "b", "c"), NRV_DBI_CONNECT_FAILED);
}

// ---- Commands and results ----

TEST_F(ScriptedConnection, LoginQueryBindsBothColumnsLastRowWins) {
  // FetchRow writes the bound variables again for each row, so they end with the last one: login
  // goes from -1 to 3 to 7, dbo from -1 to 0 to 1.
  server.OnCommand(0).Rows({{"3", "0"}, {"7", "1"}});
  int32_t login = -1, dbo = -1;
  ASSERT_EQ(connection.ExecuteCommand(0), 0);
  ASSERT_EQ(connection.GetResults(), 0);
  connection.BindDigit(1, &login, 4);
  connection.BindDigit(2, &dbo, 4);
  int rows = 0;
  while (connection.FetchRow() == 0) ++rows;
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(login, 7);
  EXPECT_EQ(dbo, 1);
  EXPECT_EQ(connection.GetResults(), NRV_DBI_END);
  EXPECT_THAT(server.Summary(), ElementsAre("cmd 0"));
}

// The three statements answer in turn: one without rows, one with a single row, one that fails.
// ExecuteCommand still answers 0; the failure shows when GetResults reaches that result.
TEST_F(ScriptedConnection, ResultSequenceAndFailedResults) {
  server.OnSql("DROP").NoRows().Rows({{"1"}}).Fail(942, "no such table");
  ASSERT_EQ(connection.ExecuteCommand("  DROP TABLE x; SELECT 1; DROP TABLE y", 0), 0);
  EXPECT_EQ(connection.GetResults(), NRV_DBI_NO_ROWS);
  EXPECT_EQ(connection.FetchRow(), NRV_DBI_END);
  EXPECT_EQ(connection.GetResults(), 0);
  EXPECT_EQ(connection.FetchRow(), 0);
  EXPECT_EQ(connection.FetchRow(), NRV_DBI_END);
  EXPECT_EQ(connection.GetResults(), NRV_DBI_FAILED);
  EXPECT_EQ(connection.GetResults(), NRV_DBI_END);
  EXPECT_EQ(connection.GetResults(), NRV_DBI_END);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].number, 942u);
}

// Kind 0 has two effects: the handler is not called, and the failed result passes for one without
// rows, so the caller cannot tell the two apart. IsSuppressed compares number and kind together,
// so 942 counts for kind 0 but not for kind 1.
TEST_F(ScriptedConnection, SuppressionKindZeroDropsMessageAndFailure) {
  server.OnCommand(4).Fail(942, "no such table").Repeat();
  connection.Suppress(942, 0);
  ASSERT_EQ(connection.ExecuteCommand(4), 0);
  EXPECT_EQ(connection.GetResults(), NRV_DBI_NO_ROWS);  // ignored completely
  EXPECT_TRUE(g_reports.empty());
  EXPECT_EQ(CFVServerProc::IsSuppressed(942, 0), 1);
  EXPECT_EQ(CFVServerProc::IsSuppressed(942, 1), 0);

  connection.Unsuppress(942);
  EXPECT_EQ(CFVServerProc::IsSuppressed(942, 0), 0);
  ASSERT_EQ(connection.ExecuteCommand(4), 0);
  EXPECT_EQ(connection.GetResults(), NRV_DBI_FAILED);
  EXPECT_EQ(g_reports.size(), 1u);

  // Kind 1 still reaches the handler, which records it silently.
  connection.Suppress(955, 1);
  server.OnCommand(2).Fail(955, "exists");
  ASSERT_EQ(connection.ExecuteCommand(2, "m"), 0);
  EXPECT_EQ(g_reports.size(), 2u);
  EXPECT_EQ(CFVServerProc::IsSuppressed(955, 1), 1);
}

// IsSuppressed is static and answers for the connection used last. Suppress alone does not change
// which one that is; ExecuteCommand does.
TEST_F(ScriptedConnection, StaticSuppressionFollowsTheConnectionInUse) {
  ScriptedServer other;
  CFVServerProc second(other.Type());
  second.Init(OnMessage, OnError);
  second.Connect("u", "p", "s");
  connection.Suppress(1408, 0);
  EXPECT_EQ(CFVServerProc::IsSuppressed(1408, 0), 0);  // the second connection was used last
  connection.ExecuteCommand(0);
  EXPECT_EQ(CFVServerProc::IsSuppressed(1408, 0), 1);
}

TEST_F(ScriptedConnection, BoundOutputsStayWithinTheirSizes) {
  server.OnCommand(14).Rows({{"210 compatible", "70000"}});
  char text[5];
  std::memset(text, 'x', sizeof text);
  char guard = 'g';
  int16_t small = 0;
  ASSERT_EQ(connection.ExecuteCommand(14, "m"), 0);
  ASSERT_EQ(connection.GetResults(), 0);
  // The size includes the terminator: five bytes hold four characters of "210 compatible", which
  // leaves "210 ".
  EXPECT_EQ(connection.BindString(1, text, sizeof text), 0);
  EXPECT_EQ(connection.BindDigit(2, &small, 2), 0);
  EXPECT_EQ(connection.BindDigit(3, &small, 3), NRV_DBI_FAILED);  // no such width
  ASSERT_EQ(connection.FetchRow(), 0);
  EXPECT_STREQ(text, "210 ");
  EXPECT_EQ(guard, 'g');
  // 70000 keeps its low 16 bits: 70000 - 65536 = 4464.
  EXPECT_EQ(small, static_cast<int16_t>(70000));
}

// A binding points at a variable of the caller, who may have dropped it by the next command, so a
// new command has to clear the bindings. The second row holds 9, yet first stays 5.
TEST_F(ScriptedConnection, NewCommandForgetsBindingsOfTheLastOne) {
  server.OnCommand(1).Rows({{"5"}});
  server.OnCommand(2).Rows({{"9"}});
  int32_t first = 0;
  connection.ExecuteCommand(1, "m");
  connection.GetResults();
  connection.BindDigit(1, &first, 4);
  connection.FetchRow();
  EXPECT_EQ(first, 5);
  connection.ExecuteCommand(2, "m");
  connection.GetResults();
  connection.FetchRow();
  EXPECT_EQ(first, 5);  // not written through the stale binding
}

TEST_F(ScriptedConnection, CommandTextsAreRecordedAndNullsBecomeEmpty) {
  connection.ExecuteCommand(13, "", "repo");
  connection.ExecuteCommand(1, nullptr);
  // The empty first text leaves two blanks in "cmd 13  repo", and a null text is logged like an
  // empty one.
  EXPECT_THAT(server.Summary(), ElementsAre("cmd 13  repo", "cmd 1 "));
  EXPECT_EQ(connection.ExecuteCommand(nullptr, 0), NRV_DBI_FAILED);
}

// ---- Calls ----

TEST_F(ScriptedConnection, CallRecordsParametersByFlagAndSize) {
  int8_t tiny = -3;
  int16_t shortValue = 1234;
  int32_t number = 70000;
  int32_t version = 4;
  char name[] = "abcdef";
  NRV_TM when = zovev_test::Date(2024, 2, 29, 13, 5, 9);
  NRV_TM unset{};
  ASSERT_EQ(connection.CallInit("nrv_object_open"), 0);
  // In the flags, 0x0001 stands for a number, 0x0002 for text and 0x0004 for a date; 0x8000 marks
  // an output, logged as "out:". For numbers the size tells how many bytes to read.
  connection.CallSetParam(0, 0x0001, &tiny, 1);
  connection.CallSetParam(1, 0x0001, &shortValue, 2);
  connection.CallSetParam(2, 0x0001, &number, 4);
  connection.CallSetParam(3, static_cast<int16_t>(0x8001), &version, 4);
  connection.CallSetParam(4, 0x0002, name, 3);  // only three characters are read
  connection.CallSetParam(5, 0x0002, nullptr, 0);
  connection.CallSetParam(6, 0x0004, &when, sizeof when);
  connection.CallSetParam(7, static_cast<int16_t>(0x8004), &unset, sizeof unset);
  ASSERT_EQ(connection.CallExecute(), 0);
  EXPECT_THAT(server.Summary(),
              ElementsAre("call nrv_object_open(-3, 1234, 70000, out:4, abc, NULL, "
                          "2024-02-29 13:05:09, out:NULL)"));
  const auto& params = server.Log()[0].params;
  // The 16-bit flags are negative once 0x8000 is set, so widening them to 32 bits fills the upper
  // half with ones: 0x8001 becomes 0xFFFF8001. Test single bits, not the whole value.
  EXPECT_EQ(params[3].flags, static_cast<int32_t>(0xFFFF8001));
  EXPECT_EQ(params[3].size, 4);
  EXPECT_FALSE(params[2].output);
  connection.CallEnd();
}

// Reading a date from a buffer smaller than NRV_TM would run past its end. The refusal sticks:
// CallExecute fails too, so the procedure is not run without the parameter.
TEST_F(ScriptedConnection, DateParameterSmallerThanADateIsRefused) {
  char small[8] = {};
  connection.CallInit("nrv_x");
  EXPECT_EQ(connection.CallSetParam(0, 0x0004, small, sizeof small), NRV_DBI_FAILED);
  EXPECT_EQ(connection.CallExecute(), NRV_DBI_FAILED);
  EXPECT_TRUE(server.Log().empty());
}

TEST_F(ScriptedConnection, OutputsAreWrittenWithinTheirSizes) {
  server.OnCall("nrv_status").Outputs({"42", "a long user name", "2024-03-01 10:20:30.5", std::nullopt, "300"});
  int32_t id = 0;
  char user[8];
  char after = 'z';
  NRV_TM when{};
  int32_t none = 99;
  int8_t narrow = 0;
  connection.CallInit("nrv_status");
  ASSERT_EQ(connection.CallExecute(), 0);
  ASSERT_EQ(connection.GetResults(), 0);
  connection.RowBind(5);
  while (connection.FetchRow() == 0) {
  }
  EXPECT_EQ(connection.CallRetrieveValue(0, 0x8001, &id, 4), 0);
  EXPECT_EQ(connection.CallRetrieveValue(1, 0x8002, user, sizeof user), 0);
  EXPECT_EQ(connection.CallRetrieveValue(2, 0x8004, &when, sizeof when), 0);
  // none starts at 99 so that the 0 written for NULL can be seen; the number alone cannot tell
  // NULL from a real 0.
  EXPECT_EQ(connection.CallRetrieveValue(3, 0x8001, &none, 4), 0);
  EXPECT_EQ(connection.CallRetrieveValue(4, 0x8001, &narrow, 1), 0);
  EXPECT_EQ(connection.CallRetrieveValue(5, 0x8001, &none, 4), NRV_DBI_FAILED);  // no such output
  EXPECT_EQ(id, 42);
  EXPECT_STREQ(user, "a long ");
  EXPECT_EQ(after, 'z');
  // The fields follow the struct tm rules: 2024 - 1900 = 124, and months count from 0, so March is
  // 2. The weekday is worked out, since the text does not carry it.
  EXPECT_EQ(when.tm_year, 124);
  EXPECT_EQ(when.tm_mon, 2);
  EXPECT_EQ(when.tm_mday, 1);
  EXPECT_EQ(when.tm_hour, 10);
  EXPECT_EQ(when.tm_sec, 30);
  EXPECT_EQ(when.tm_wday, 5);  // a Friday
  EXPECT_EQ(none, 0);          // NULL
  // 300 keeps its low eight bits: 300 - 256 = 44.
  EXPECT_EQ(narrow, static_cast<int8_t>(300));
  char tooSmall[8];
  EXPECT_EQ(connection.CallRetrieveValue(2, 0x8004, tooSmall, sizeof tooSmall), NRV_DBI_FAILED);
  connection.CallEnd();
}

// The parameter with 0x1000 gives the number of elements, the one with 0x2000 the array; size 4 is
// that of one element. On type 174 a single answered value is counted up over the array: 100 with
// count 5 gives 100 to 104. The sixth element lies beyond the count and must keep its -1.
TEST_F(ScriptedConnection, FanOutOnType174FillsTheWholeArray) {
  int32_t count = 5;
  int32_t ids[6] = {0, 0, 0, 0, 0, -1};
  server.OnCall("nrv_reserve").Outputs({"100"});
  server.OnCall("nrv_reserve").FanOut({"7", "9"});
  for (int round = 0; round < 2; ++round) {
    connection.CallInit("nrv_reserve");
    connection.CallSetParam(0, 0x1001, &count, 4);
    connection.CallSetParam(1, static_cast<int16_t>(0xA001), ids, 4);
    ASSERT_EQ(connection.CallExecute(), 0);
    ASSERT_EQ(connection.GetResults(), 0);
    // Index 0, though the array was parameter 1: the index counts outputs, and the count parameter
    // before it is an input.
    ASSERT_EQ(connection.CallRetrieveValue(0, static_cast<int16_t>(0xA001), ids, 4), 0);
    connection.CallEnd();
    // In the second round 7 and 9 fill the first two places, and the other three count up from 9
    // itself: 9, 10, 11.
    if (round == 0) EXPECT_THAT(ids, ElementsAre(100, 101, 102, 103, 104, -1));
    else EXPECT_THAT(ids, ElementsAre(7, 9, 9, 10, 11, -1));  // given elements, then spread
  }
}

class ScriptedConnection172 : public ScriptedConnection {
 protected:
  ScriptedConnection172() : ScriptedConnection(172) {}
};

TEST_F(ScriptedConnection172, FanOutOnOtherTypesWritesOnlyTheFirstElement) {
  int32_t count = 3;
  int32_t ids[3] = {0, 0, 0};
  server.OnCall("nrv_reserve").Outputs({"100"});
  connection.CallInit("nrv_reserve");
  connection.CallSetParam(0, 0x1001, &count, 4);
  connection.CallSetParam(1, static_cast<int16_t>(0xA001), ids, 4);
  connection.CallExecute();
  connection.GetResults();
  connection.CallRetrieveValue(0, static_cast<int16_t>(0xA001), ids, 4);
  // A count of 3 was given, yet the second and third elements keep their 0: on this type the value
  // is not counted up.
  EXPECT_THAT(ids, ElementsAre(100, 0, 0));
  EXPECT_EQ(connection.GetDbmsType(), 172);
}

// Message goes to the first handler given to Init and ClientError to the second, as the error flag
// shows. Neither makes the call fail: CallExecute answers 0 even with severity 16, so a caller
// learns of it through the handler.
TEST_F(ScriptedConnection, CallMessagesReachTheHandlersWithTheirNumbers) {
  server.OnCall("nrv_x").Message(20001, 16, "NRV020001: Object is locked").ClientError(10007, 5, "lib");
  connection.CallInit("nrv_x");
  EXPECT_EQ(connection.CallExecute(), 0);
  ASSERT_EQ(g_reports.size(), 2u);
  EXPECT_FALSE(g_reports[0].error);
  EXPECT_EQ(g_reports[0].number, 20001u);
  EXPECT_EQ(g_reports[0].severity, 16u);
  EXPECT_EQ(g_reports[0].text, "NRV020001: Object is locked");
  EXPECT_TRUE(g_reports[1].error);
  EXPECT_EQ(g_reports[1].number, 10007u);
}

// The first three steps need a CallInit before them, and CallInit itself refuses an empty name.
TEST_F(ScriptedConnection, CallStepsOutOfOrderAreRefused) {
  int32_t v = 0;
  EXPECT_EQ(connection.CallSetParam(0, 1, &v, 4), NRV_DBI_FAILED);
  EXPECT_EQ(connection.CallExecute(), NRV_DBI_FAILED);
  EXPECT_EQ(connection.CallRetrieveValue(0, 0x8001, &v, 4), NRV_DBI_FAILED);
  EXPECT_EQ(connection.CallInit(""), NRV_DBI_FAILED);
  EXPECT_TRUE(server.Log().empty());
}

// ---- Results into row sets ----

struct Streamed {
  std::vector<unsigned long> rows;
  RTM_HANDLE table = 0;
  int stopAfter = -1;
};

// Notes the row set of the first row, so that the test can ask later whether it was freed; row 0
// is the end mark and is not looked up. Answering 1 stops the stream: with stopAfter 2 the first
// call answers 0 and the second 1, while a negative stopAfter lets the rows run out.
int StreamRow(unsigned long row, void* context) {
  auto* s = static_cast<Streamed*>(context);
  s->rows.push_back(row);
  if (row && !s->table) s->table = RtmGetRowTable(static_cast<RTM_ROW>(row));
  return s->stopAfter >= 0 && static_cast<int>(s->rows.size()) >= s->stopAfter ? 1 : 0;
}

// The column kinds of the result decide the column types of the row set, for example Integer gives
// RTM_LONG. NULL cells stay NULL here, whereas a bound number turns them into 0.
TEST_F(ScriptedConnection, ResultIntoARowSetWithTypedColumns) {
  server.OnSql("SELECT").Result(
      {{"Id", dbi::ColumnKind::Integer}, {"Name", dbi::ColumnKind::Text},
       {"Kind", dbi::ColumnKind::Short}, {"When", dbi::ColumnKind::Date}},
      {{"5", "first", "2", "2024-01-02 03:04:05"}, {"6", std::nullopt, std::nullopt, std::nullopt}});
  ASSERT_EQ(connection.ExecuteCommand("SELECT ...", 0), 0);
  ASSERT_EQ(connection.GetResults(), 0);
  int16_t table = 0;
  ASSERT_EQ(connection.CallRetrieveRTM(&table, "SELECT ...", "Things", 10, nullptr, nullptr, nullptr), 0);
  RTM_HANDLE t = static_cast<RTM_HANDLE>(table);
  ASSERT_NE(t, 0);
  EXPECT_STREQ(RtmGetTableName(t), "Things");
  EXPECT_EQ(RtmGetColumnCount(t), 4);
  EXPECT_EQ(RtmGetColumnType(t, 0), RTM_LONG);
  EXPECT_EQ(RtmGetColumnType(t, 1), RTM_STRING);
  EXPECT_EQ(RtmGetColumnType(t, 2), RTM_SHORT);
  EXPECT_EQ(RtmGetColumnType(t, 3), RTM_DATE);
  ASSERT_EQ(RtmGetRowCount(t), 2u);
  RTM_ROW first = RtmGetRow(t, 0), second = RtmGetRow(t, 1);
  EXPECT_EQ(RtmGetValue(0, first).lValue, 5);
  EXPECT_STREQ(RtmGetValue(1, first).pszValue, "first");
  EXPECT_EQ(RtmGetValue(3, first).pTime->tm_sec, 5);
  EXPECT_TRUE(RtmIsNull(1, second));
  EXPECT_TRUE(RtmIsNull(3, second));
  // Without a callback the row set belongs to the caller, who has to delete it; a streamed one is
  // deleted by the call itself.
  RtmDeleteTable(t);
  EXPECT_EQ(connection.GetResults(), NRV_DBI_END);
  EXPECT_EQ(connection.CallRetrieveRTM(&table, nullptr, nullptr, 0, nullptr, nullptr, nullptr), NRV_DBI_END);
  EXPECT_EQ(table, 0);
}

TEST_F(ScriptedConnection, StreamedRowsEndWithRowZeroAndTheTableIsFreed) {
  server.OnSql("SELECT").Rows({{"1"}, {"2"}, {"3"}}).Repeat();
  Streamed s;
  connection.ExecuteCommand("SELECT", 0);
  connection.GetResults();
  // With a callback the table pointer may be null. Three rows make four calls, the last with row
  // 0, and the row set is gone when the call returns.
  ASSERT_EQ(connection.CallRetrieveRTM(nullptr, nullptr, "Q", 0, nullptr, StreamRow, &s), 0);
  ASSERT_EQ(s.rows.size(), 4u);
  EXPECT_NE(s.rows[0], 0u);
  EXPECT_EQ(s.rows[3], 0u);
  EXPECT_FALSE(RtmIsTable(s.table));

  Streamed stop;
  stop.stopAfter = 2;
  connection.ExecuteCommand("SELECT", 0);
  connection.GetResults();
  connection.CallRetrieveRTM(nullptr, nullptr, "Q", 0, nullptr, StreamRow, &stop);
  // Stopping also leaves out the closing call with row 0, so a callback that stops cannot wait for
  // it to tidy up.
  EXPECT_EQ(stop.rows.size(), 2u);  // a nonzero answer stops the rows
}

TEST_F(ScriptedConnection, ResultWithoutRowsGivesNoRowSet) {
  server.OnSql("UPDATE").NoRows();
  connection.ExecuteCommand("UPDATE t SET x = 1", 0);
  EXPECT_EQ(connection.GetResults(), NRV_DBI_NO_ROWS);
  int16_t table = 5;
  EXPECT_EQ(connection.CallRetrieveRTM(&table, nullptr, "Q", 0, nullptr, nullptr, nullptr), NRV_DBI_NO_ROWS);
  EXPECT_EQ(table, 0);
}

// ---- Bulk copy ----

TEST_F(ScriptedConnection, BulkCopySendsBoundValuesAndNullMarks) {
  char name[8] = "q1";
  char longText[] = "SELECT 1";
  int16_t classId = 3;
  int8_t isSystem = 1;
  ASSERT_EQ(connection.BulkCopyInit("nrv_Query"), 0);
  // The bind keeps the address, not the value: each BulkCopySend reads what the variables hold at
  // that moment, so they must live until the last send. That is how the second row gets q2 and -1
  // without a new bind.
  ASSERT_EQ(connection.BulkCopyBind(name, nullptr, "Name", 1, NRV_BCP_TEXT, sizeof name), 0);
  ASSERT_EQ(connection.BulkCopyBind(longText, nullptr, "Text", 2, NRV_BCP_LONGTEXT, 0), 0);
  ASSERT_EQ(connection.BulkCopyBind(nullptr, nullptr, "Unused", 3, NRV_BCP_NO_NUMBER, 4), 0);
  ASSERT_EQ(connection.BulkCopyBind(&classId, nullptr, "Class_Id", 4, NRV_BCP_NUMBER, 2), 0);
  ASSERT_EQ(connection.BulkCopyBind(&isSystem, nullptr, "Is_System", 6, NRV_BCP_NUMBER, 1), 0);
  EXPECT_EQ(connection.BulkCopySend(), 0);
  std::snprintf(name, sizeof name, "q2");
  classId = -1;
  // The mark goes by column number and stays until it is cleared with 0. The binding is kept
  // meanwhile, so the third row sends the text again.
  connection.BulkCopySetNull(2, 1);
  EXPECT_EQ(connection.BulkCopySend(), 0);
  // Counts the rows since the copy began, two here; BulkCopyDone then answers 1, for the row sent
  // after the batch.
  EXPECT_EQ(connection.BulkCopyBatch(), 2);
  connection.BulkCopySetNull(2, 0);
  EXPECT_EQ(connection.BulkCopySend(), 0);
  EXPECT_EQ(connection.BulkCopyDone(), 1);
  EXPECT_THAT(server.Summary(),
              ElementsAre("bulk-init nrv_Query", "bulk-row nrv_Query: q1|SELECT 1|3|1",
                          "bulk-row nrv_Query: q2|NULL|-1|1", "bulk-batch nrv_Query",
                          "bulk-row nrv_Query: q2|SELECT 1|-1|1", "bulk-done nrv_Query"));
  const auto& columns = server.Log()[1].columns;
  ASSERT_EQ(columns.size(), 4u);  // the column without a value is left out
  EXPECT_EQ(columns[2].name, "Class_Id");
  EXPECT_EQ(columns[2].number, 4);
}

TEST_F(ScriptedConnection, BulkTextIsReadOnlyWithinItsCapacity) {
  char unterminated[4] = {'a', 'b', 'c', 'd'};
  connection.BulkCopyInit("t");
  connection.BulkCopyBind(unterminated, nullptr, "c", 1, NRV_BCP_TEXT, sizeof unterminated);
  connection.BulkCopySend();
  EXPECT_EQ(*server.BulkRows("t").at(0).at(0), "abcd");
  connection.BulkCopyDone();
}

TEST_F(ScriptedConnection, BulkCopyMisuseIsRefused) {
  int32_t v = 0;
  EXPECT_EQ(connection.BulkCopySend(), NRV_DBI_FAILED);
  EXPECT_EQ(connection.BulkCopyBind(&v, nullptr, "c", 1, NRV_BCP_NUMBER, 4), NRV_DBI_FAILED);
  // Closing when no copy is open is not a failure; it answers 0 rows.
  EXPECT_EQ(connection.BulkCopyDone(), 0);
  ASSERT_EQ(connection.BulkCopyInit("t"), 0);
  EXPECT_EQ(connection.BulkCopyBind(&v, nullptr, "c", 1, NRV_BCP_NUMBER, 3), NRV_DBI_FAILED);
  // A null pointer is refused for a text, while NRV_BCP_NO_NUMBER accepts one and leaves the
  // column out.
  EXPECT_EQ(connection.BulkCopyBind(nullptr, nullptr, "c", 1, NRV_BCP_TEXT, 8), NRV_DBI_FAILED);
  EXPECT_EQ(connection.BulkCopyBind(&v, nullptr, "c", 0, NRV_BCP_NUMBER, 4), NRV_DBI_FAILED);
  EXPECT_EQ(connection.BulkCopyBind(&v, nullptr, "c", 1, 7, 4), NRV_DBI_FAILED);
  EXPECT_EQ(connection.BulkCopySetNull(9, 1), NRV_DBI_FAILED);
  server.FailNext(ScriptedServer::Op::BulkRow);
  connection.BulkCopyBind(&v, nullptr, "c", 1, NRV_BCP_NUMBER, 4);
  EXPECT_EQ(connection.BulkCopySend(), NRV_DBI_FAILED);
  server.QueueBulkCount(-1);
  EXPECT_EQ(connection.BulkCopyDone(), 0);  // a failed close reports no rows
  EXPECT_EQ(connection.BulkCopyInit(""), NRV_DBI_FAILED);
}

// ---- Transactions ----

TEST_F(ScriptedConnection, NestedTransactionsCommitOnceAtTheOutermostLevel) {
  EXPECT_EQ(connection.Commit(), 0);  // nothing open: nothing sent
  EXPECT_EQ(connection.isTransaction(), 0);
  // Levels are counted: two starts send one begin, the first Commit goes from 2 down to 1 and
  // sends nothing, and the second reaches 0 and sends the commit.
  connection.StartTransaction();
  connection.StartTransaction();
  EXPECT_EQ(connection.isTransaction(), 1);
  connection.Commit();
  EXPECT_EQ(connection.isTransaction(), 1);
  connection.Commit();
  EXPECT_EQ(connection.isTransaction(), 0);
  connection.StartTransaction();
  connection.StartTransaction();
  // Unlike Commit, Rollback ends both levels at once, so the further Rollback finds nothing open
  // and answers 0 without sending anything.
  connection.Rollback();
  EXPECT_EQ(connection.isTransaction(), 0);
  EXPECT_EQ(connection.Rollback(), 0);
  EXPECT_THAT(server.Summary(), ElementsAre("begin", "commit", "begin", "rollback"));

  // A begin that fails must not count as a level, or isTransaction would answer 1 with nothing
  // open on the server.
  server.FailNext(ScriptedServer::Op::Begin);
  EXPECT_EQ(connection.StartTransaction(), NRV_DBI_FAILED);
  EXPECT_EQ(connection.isTransaction(), 0);
}

TEST_F(ScriptedConnection, HandlerMayShortenTheTextInPlace) {
  // Static because the handler is a plain function pointer, to which a lambda converts only if it
  // captures nothing.
  static std::string seen;
  auto shorten = [](CFVServerProc*, char* text, uint32_t, uint32_t) {
    text[3] = '\0';
    seen = text;
  };
  connection.Init(shorten, shorten);
  server.OnCommand(0).Message(5000, 10, "a longer text");
  connection.ExecuteCommand(0);
  EXPECT_EQ(seen, "a l");
}

}  // namespace

namespace {

// Cells read as numbers, into a bound number and into a row set's number column alike.
TEST_F(ScriptedConnection, CellsReadAsNumbers) {
  // Leading blanks and a sign are accepted and reading stops at the first character that is no
  // digit, so "12abc" gives 12 and "abc" 0. The words t and true give 1, and values beyond 64 bits
  // stop at the nearest limit instead of wrapping round.
  struct Case {
    dbi::Cell text;
    int64_t number;
  } cases[] = {
      {"42", 42},          {" 7", 7},       {"+5", 5},      {"-3", -3},  {"12abc", 12},
      {"t", 1},            {"true", 1},     {"f", 0},       {"false", 0}, {"", 0},
      {"abc", 0},          {std::nullopt, 0},
      {"99999999999999999999", INT64_MAX},  {"-99999999999999999999", INT64_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? *c.text : "NULL");
    server.OnSql("SELECT").Result({{"n", dbi::ColumnKind::Integer}}, {{c.text}});
    ASSERT_EQ(connection.ExecuteCommand("SELECT", 0), 0);
    ASSERT_EQ(connection.GetResults(), 0);
    int64_t bound = -1;
    connection.BindDigit(1, &bound, 8);
    ASSERT_EQ(connection.FetchRow(), 0);
    EXPECT_EQ(bound, c.number);

    // An answer serves one execution unless it is set to repeat, so the cell is scripted again for
    // the row set.
    server.OnSql("SELECT").Result({{"n", dbi::ColumnKind::Integer}}, {{c.text}});
    ASSERT_EQ(connection.ExecuteCommand("SELECT", 0), 0);
    ASSERT_EQ(connection.GetResults(), 0);
    int16_t table = 0;
    ASSERT_EQ(connection.CallRetrieveRTM(&table, nullptr, "Q", 0, nullptr, nullptr, nullptr), 0);
    const RTM_HANDLE t = static_cast<RTM_HANDLE>(table);
    const RTM_ROW row = RtmGetRow(t, 0);
    EXPECT_EQ(c.text ? RtmGetValue(0, row).lValue : (RtmIsNull(0, row) ? 0 : -1), c.number);
    RtmDeleteTable(t);
  }
}

}  // namespace
