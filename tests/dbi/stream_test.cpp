// Streamed results on the scripted connection: each row goes to the callback while it is the only
// row of the row set, then row 0; what a failure, a result without rows, a stop and a queue do.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "handler_reports.h"
#include "rowset/rtm.h"
#include "scripted_server.h"

using ::testing::ElementsAre;
using zovev_test::ScriptedServer;

namespace {

// What the callback saw, kept outside the row set because the rows and the set are gone by the
// time the test checks them.
struct Seen {
  std::vector<std::string> cells;  // per row: "id|name|kind|second", "END" for row 0
  std::vector<RTM_ROW> rows;
  RTM_HANDLE table = 0;
  bool oneRowAtATime = true;
  int stopAt = 0;  // answer 1 at this row (from 1; 0 never)
};

// Turns a cell into text. NULL is asked for first, since the value of such a cell says nothing; a
// date is cut down to its seconds, so 03:04:05 gives "5".
std::string Cell(RTM_HANDLE table, int column, RTM_ROW row) {
  if (RtmIsNull(column, row)) return "NULL";
  switch (RtmGetColumnType(table, column)) {
    case RTM_STRING: return RtmGetValue(column, row).pszValue;
    case RTM_DATE: return std::to_string(RtmGetValue(column, row).pTime->tm_sec);
    default: return std::to_string(RtmGetValue(column, row).lValue);
  }
}

// The callback. Row 0 is noted as "END" before anything else, because it is no row that could be
// looked up. For the others the row set must stay the same and hold exactly one row; otherwise
// oneRowAtATime turns false and stays so.
int Record(unsigned long row, void* context) {
  auto* s = static_cast<Seen*>(context);
  if (row == 0) {
    s->cells.push_back("END");
    return 0;
  }
  const auto r = static_cast<RTM_ROW>(row);
  if (s->table == 0) s->table = RtmGetRowTable(r);
  if (RtmGetRowTable(r) != s->table || RtmGetRowCount(s->table) != 1) s->oneRowAtATime = false;
  std::string text;
  for (int c = 0; c < RtmGetColumnCount(s->table); ++c) text += (c ? "|" : "") + Cell(s->table, c, r);
  s->cells.push_back(text);
  s->rows.push_back(r);
  // Answers 1 at the chosen row to stop: with stopAt 2 the first row gives 0 and the second 1.
  return s->stopAt != 0 && static_cast<int>(s->rows.size()) == s->stopAt ? 1 : 0;
}

class StreamedConnection : public ::testing::Test {
 protected:
  StreamedConnection() : connection(server.Type()) {
    zovev_test::g_reports.clear();
    EXPECT_EQ(connection.Init(zovev_test::RecordMessage, zovev_test::RecordError), 0);
    EXPECT_EQ(connection.Connect("sa", "secret", "srv"), 0);
    server.ClearLog();
  }

  ScriptedServer server;
  CFVServerProc connection;
};

TEST_F(StreamedConnection, EachRowAloneInATypedRowSetThenRowZero) {
  server.OnSql("SELECT").Result({{"Id", dbi::ColumnKind::Integer},
                                 {"Name", dbi::ColumnKind::Text},
                                 {"Kind", dbi::ColumnKind::Short},
                                 {"When", dbi::ColumnKind::Date}},
                                {{"5", "first", "2", "2024-01-02 03:04:05"},
                                 {"6", std::nullopt, std::nullopt, std::nullopt},
                                 {"7", "third", "-1", "2024-01-02 03:04:09"}});
  Seen seen;
  ASSERT_EQ(connection.ExecuteStreamed("SELECT things", "Things", Record, &seen), 0);
  EXPECT_THAT(seen.cells, ElementsAre("5|first|2|5", "6|NULL|NULL|NULL", "7|third|-1|9", "END"));
  EXPECT_TRUE(seen.oneRowAtATime);
  // Every row had a handle of its own, each gone once handled; the row set went with the query.
  EXPECT_NE(seen.rows[0], seen.rows[1]);
  // A row handle that is no longer valid gives table 0, which shows that the row was freed.
  for (RTM_ROW row : seen.rows) EXPECT_EQ(RtmGetRowTable(row), 0);
  EXPECT_FALSE(RtmIsTable(seen.table));
  EXPECT_THAT(server.Summary(), ElementsAre("sql SELECT things"));
  // The result answers as after ExecuteCommand, its rows gone.
  EXPECT_EQ(connection.GetResults(), 0);
  int16_t table = 0;
  ASSERT_EQ(connection.CallRetrieveRTM(&table, nullptr, "Q", 0, nullptr, nullptr, nullptr), 0);
  // The streamed result can still be fetched, with its columns but no rows, since the callback has
  // already had them.
  EXPECT_EQ(RtmGetRowCount(static_cast<RTM_HANDLE>(table)), 0u);
  RtmDeleteTable(static_cast<RTM_HANDLE>(table));
  EXPECT_EQ(connection.GetResults(), NRV_DBI_END);
}

// ExecuteStreamed answers 0 even when the statement fails; the failure comes from GetResults, as
// with ExecuteCommand. A refused statement fails at once and leaves no result. A query without
// rows still calls back with row 0, a command without a result set does not call back, and a stop
// leaves out row 0.
TEST_F(StreamedConnection, FailuresResultsWithoutRowsAndStops) {
  struct Case {
    const char* what;
    void (*script)(zovev_test::ScriptedAnswer&);
    bool suppress;
    int stopAt;
    NRVRC streamed, results;
    std::vector<std::string> cells;
  };
  const std::vector<Case> cases = {
      {"rows", [](zovev_test::ScriptedAnswer& a) { a.Rows({{"1"}, {"2"}}); }, false, 0, 0, 0, {"1", "2", "END"}},
      {"no rows yet a query", [](zovev_test::ScriptedAnswer& a) { a.Rows({}); }, false, 0, 0, 0, {"END"}},
      {"a command", [](zovev_test::ScriptedAnswer& a) { a.NoRows(); }, false, 0, 0, NRV_DBI_NO_ROWS, {}},
      {"failed", [](zovev_test::ScriptedAnswer& a) { a.Fail(942, "no such table"); }, false, 0, 0, NRV_DBI_FAILED,
       {}},
      {"failed, suppressed", [](zovev_test::ScriptedAnswer& a) { a.Fail(942, "no such table"); }, true, 0, 0,
       NRV_DBI_NO_ROWS, {}},
      {"stopped", [](zovev_test::ScriptedAnswer& a) { a.Rows({{"1"}, {"2"}, {"3"}}); }, false, 2, 0, 0, {"1", "2"}},
      {"refused", [](zovev_test::ScriptedAnswer& a) { a.Refuse(); }, false, 0, NRV_DBI_FAILED, NRV_DBI_END, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Scripted anew for each case, just before the statement that uses up the answer.
    c.script(server.OnSql("SELECT"));
    if (c.suppress) connection.Suppress(942, 0);
    Seen seen;
    seen.stopAt = c.stopAt;
    EXPECT_EQ(connection.ExecuteStreamed("SELECT x", nullptr, Record, &seen), c.streamed);
    EXPECT_EQ(connection.GetResults(), c.results);
    EXPECT_EQ(seen.cells, c.cells);
    // Lifted after each case, or a suppressed 942 would hide the failure from the cases that
    // follow.
    connection.Unsuppress(942);
  }
}

// While a queue is open, ExecuteCommand answers 0 without having sent the statement. Streaming
// would need its rows at once, so it is refused with a sequence error and the callback is not
// called. The queue survives the refusal: QueueEnd still answers 0 and the waiting UPDATE is run.
TEST_F(StreamedConnection, RefusedWhileStatementsWaitInAQueue) {
  ASSERT_EQ(connection.QueueStart(), 0);
  ASSERT_EQ(connection.ExecuteCommand("UPDATE t SET x = 1", 0), 0);
  Seen seen;
  EXPECT_EQ(connection.ExecuteStreamed("SELECT x", nullptr, Record, &seen), NRV_DBI_FAILED);
  EXPECT_TRUE(seen.cells.empty());
  ASSERT_FALSE(zovev_test::g_reports.empty());
  EXPECT_EQ(zovev_test::g_reports.back().number, NRV_DBI_ERR_SEQUENCE);
  EXPECT_EQ(connection.QueueEnd(), 0);
  // Only the queued statement ran.
  EXPECT_THAT(server.Summary(), ElementsAre("sql UPDATE t SET x = 1"));
}

}  // namespace
