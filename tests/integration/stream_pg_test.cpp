// Rows streamed from the server to a row callback as they arrive: a query whose rows nobody keeps
// hands them over one at a time through a one-row row set, in order, with row 0 at the end; a
// failure after some rows answers the failure and leaves the connection usable; a callback can
// stop the rows of the connection's own stream.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "handler_reports.h"
#include "pg_connection.h"
#include "pg_env.h"
#include "rowset/rtm.h"
#include "zovev/object.h"
#include "zovev/repository.h"

using ::testing::HasSubstr;
using zovev_test::g_reports;

namespace {

constexpr int kManyRows = 100000;

// What a loader sees: the row set of its first row, the column positions read through it, and
// the cells of every row it was given.
struct Seen {
  RTM_HANDLE table = 0;
  int id = -1, name = -1, twice = -1;
  long rows = 0;
  long endCalls = 0;
  bool endWasLast = true;
  bool ordered = true;
  bool cellsRight = true;
  bool oneRowAtATime = true;
  bool sameTable = true;
  int answer = 0;   // what the callback answers for a row
  long stopAt = 0;  // answer 1 from this row on (0: never)
};

int Loader(unsigned long row, void* context) {
  auto* s = static_cast<Seen*>(context);
  if (row == 0) {
    ++s->endCalls;
    return 0;
  }
  if (s->endCalls != 0) s->endWasLast = false;
  const auto r = static_cast<RTM_ROW>(row);
  if (s->table == 0) {
    s->table = RtmGetRowTable(r);
    s->id = RtmGetColumnIndex(s->table, "Id");
    s->name = RtmGetColumnIndex(s->table, "Name");
    s->twice = RtmGetColumnIndex(s->table, "Twice");
  }
  if (RtmGetRowTable(r) != s->table) s->sameTable = false;
  if (RtmGetRowCount(s->table) != 1) s->oneRowAtATime = false;
  ++s->rows;
  const long id = static_cast<long>(RtmGetValue(s->id, r).lValue);
  if (id != s->rows) s->ordered = false;
  const char* name = RtmGetValue(s->name, r).pszValue;
  const std::string expected = "row " + std::to_string(id);
  if (name == nullptr || expected != name) s->cellsRight = false;
  const bool null = RtmIsNull(s->twice, r) != 0;
  if (id % 10 == 0 ? !null : (null || RtmGetValue(s->twice, r).lValue != 2 * id)) s->cellsRight = false;
  if (s->stopAt != 0 && s->rows >= s->stopAt) return 1;
  return s->answer;
}

std::string ManyRows(int count) {
  return "SELECT g AS \"Id\", 'row ' || g AS \"Name\", CASE WHEN g % 10 = 0 THEN NULL ELSE g * 2 END AS "
         "\"Twice\" FROM generate_series(1, " + std::to_string(count) + ") g ORDER BY g";
}

// Rows 1 to 5000, then the server fails on row 5001 (no sort, so rows go out as they are made).
constexpr const char* kFailsLater =
    "SELECT g AS \"Id\", 'row ' || g AS \"Name\", CASE WHEN g % 10 = 0 THEN NULL ELSE g * 2 END + "
    "0 / (5001 - g) AS \"Twice\" FROM generate_series(1, 9000) g";

class StreamPg : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zovev_test::ClusterAvailable()) GTEST_SKIP() << "no test cluster";
    db = std::make_unique<zovev_test::ScratchDatabase>();
    g_reports.clear();
    ASSERT_EQ(zovev_test::ConnectToScratch(main, *db, zovev_test::RecordMessage, zovev_test::RecordError), 0);
    CFVObject::m_CurrentServer = &main;
  }
  void TearDown() override {
    CFVObject::m_CurrentServer = nullptr;
    CFVObject::m_QueryServer = nullptr;
    g_reports.clear();
  }

  NRVRC Stream(const std::string& sql, Seen& seen) {
    return CFVObject::ServerExecuteQuery("Stream", sql.c_str(), nullptr, 1, 0, &repository, nullptr, Loader,
                                         &seen);
  }

  // The connection answers a plain query with its own rows afterwards.
  void ExpectUsable() {
    int16_t table = 0;
    ASSERT_EQ(CFVObject::ServerExecuteQuery("After", "SELECT 41 + 1 AS n", &table, 1, 0, &repository, nullptr,
                                            nullptr, nullptr),
              0);
    ASSERT_NE(table, 0);
    EXPECT_EQ(RtmGetRowCount(static_cast<RTM_HANDLE>(table)), 1u);
    EXPECT_EQ(RtmGetValue(0, RtmGetRow(static_cast<RTM_HANDLE>(table), 0)).lValue, 42);
    RtmDeleteTable(static_cast<RTM_HANDLE>(table));
  }

  std::unique_ptr<zovev_test::ScratchDatabase> db;
  CFVServerProc main;
  CFVRepository repository{"stream"};
};

TEST_F(StreamPg, ManyRowsReachTheLoaderInOrderOneAtATimeWithRowZeroLast) {
  Seen seen;
  ASSERT_EQ(Stream(ManyRows(kManyRows), seen), 0);
  EXPECT_EQ(seen.rows, kManyRows);
  EXPECT_TRUE(seen.ordered);
  EXPECT_TRUE(seen.cellsRight);
  EXPECT_TRUE(seen.sameTable);
  // The row set never holds more than the row being handled, and goes with the query.
  EXPECT_TRUE(seen.oneRowAtATime);
  EXPECT_FALSE(RtmIsTable(seen.table));
  EXPECT_EQ(seen.endCalls, 1);
  EXPECT_TRUE(seen.endWasLast);
  ExpectUsable();
}

TEST_F(StreamPg, ResultsWithoutRows) {
  // A query without rows still ends with row 0; a command has no rows to stream at all.
  Seen none;
  EXPECT_EQ(Stream("SELECT 1 AS \"Id\" WHERE false", none), 0);
  EXPECT_EQ(none.rows, 0);
  EXPECT_EQ(none.endCalls, 1);

  ASSERT_EQ(zovev_test::RunSql(main, "CREATE TABLE t (n int)"), 0);
  Seen command;
  EXPECT_EQ(Stream("INSERT INTO t VALUES (1)", command), NRV_DBI_NO_ROWS);
  EXPECT_EQ(command.rows, 0);
  EXPECT_EQ(command.endCalls, 0);
  ExpectUsable();
}

TEST_F(StreamPg, AFailureAfterRowsAnswersTheFailureWithoutRowZeroAndTheConnectionGoesOn) {
  for (const bool inTransaction : {false, true}) {
    SCOPED_TRACE(inTransaction ? "in a transaction" : "outside a transaction");
    g_reports.clear();
    if (inTransaction) {
      ASSERT_EQ(main.StartTransaction(), 0);
    }
    Seen seen;
    EXPECT_EQ(Stream(kFailsLater, seen), NRV_DBI_FAILED);
    EXPECT_EQ(seen.rows, 5000);
    EXPECT_TRUE(seen.ordered);
    EXPECT_TRUE(seen.cellsRight);
    EXPECT_EQ(seen.endCalls, 0);
    ASSERT_FALSE(g_reports.empty());
    EXPECT_THAT(g_reports.back().text, HasSubstr("division by zero"));
    // The next query on the same connection (and in the same transaction) runs as usual.
    ExpectUsable();
    Seen again;
    ASSERT_EQ(Stream(ManyRows(10), again), 0);
    EXPECT_EQ(again.rows, 10);
    EXPECT_EQ(again.endCalls, 1);
    if (inTransaction) {
      EXPECT_EQ(main.Commit(), 0);
    }
  }
}

// A loader that asks the same connection something while the rows stream.
struct Nested {
  Seen seen;
  CFVRepository* repository = nullptr;
  int asked = 0, answered = 0;
};
int AskWhileStreaming(unsigned long row, void* context) {
  auto* n = static_cast<Nested*>(context);
  if (row != 0 && RtmGetValue(RtmGetColumnIndex(RtmGetRowTable(static_cast<RTM_ROW>(row)), "Id"),
                              static_cast<RTM_ROW>(row)).lValue % 1000 == 0) {
    ++n->asked;
    int16_t table = 0;
    if (CFVObject::ServerExecuteQuery("Inner", "SELECT 7 AS n", &table, 1, 0, n->repository, nullptr, nullptr,
                                      nullptr) == 0 &&
        table != 0 && RtmGetValue(0, RtmGetRow(static_cast<RTM_HANDLE>(table), 0)).lValue == 7)
      ++n->answered;
    if (table != 0) RtmDeleteTable(static_cast<RTM_HANDLE>(table));
  }
  return Loader(row, &n->seen);
}

TEST_F(StreamPg, ALoaderMayUseTheConnectionWhileRowsStream) {
  for (const bool inTransaction : {false, true}) {
    SCOPED_TRACE(inTransaction ? "in a transaction" : "outside a transaction");
    if (inTransaction) {
      ASSERT_EQ(main.StartTransaction(), 0);
    }
    Nested nested;
    nested.repository = &repository;
    ASSERT_EQ(CFVObject::ServerExecuteQuery("Stream", ManyRows(5000).c_str(), nullptr, 1, 0, &repository, nullptr,
                                            AskWhileStreaming, &nested),
              0);
    EXPECT_EQ(nested.asked, 5);
    EXPECT_EQ(nested.answered, 5);
    EXPECT_EQ(nested.seen.rows, 5000);
    EXPECT_TRUE(nested.seen.ordered);
    EXPECT_TRUE(nested.seen.cellsRight);
    EXPECT_EQ(nested.seen.endCalls, 1);
    if (inTransaction) {
      EXPECT_EQ(main.Commit(), 0);
    }
    ExpectUsable();
  }
}

TEST_F(StreamPg, ANonzeroAnswerKeepsTheRowWithoutStoppingTheQuery) {
  // A query's callback answers which rows a result keeps; with no result nothing stops.
  Seen seen;
  seen.answer = 1;
  ASSERT_EQ(Stream(ManyRows(1000), seen), 0);
  EXPECT_EQ(seen.rows, 1000);
  EXPECT_EQ(seen.endCalls, 1);
}

TEST_F(StreamPg, TheConnectionsOwnStreamStopsAtANonzeroAnswerAndStaysUsable) {
  Seen seen;
  seen.stopAt = 3;
  ASSERT_EQ(main.ExecuteStreamed(ManyRows(kManyRows).c_str(), "Stream", Loader, &seen), 0);
  EXPECT_EQ(main.GetResults(), 0);
  EXPECT_EQ(seen.rows, 3);
  EXPECT_EQ(seen.endCalls, 0);
  main.FlushResults();
  ExpectUsable();
}

}  // namespace
