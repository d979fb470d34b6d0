// The bulk-copy run against a scripted server of each DBMS type: progress texts for the expected
// rows, batch commits every 100 rows where the server commits them, the counts checked at each
// batch and table close, and the run's close after a failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "platform/strings.h"
#include "platform/ui.h"
#include "scripted_fixture.h"
#include "scripted_server.h"
#include "zovev/message.h"
#include "zovev/repository.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using zovev_test::ScriptedServer;

namespace {

// Drives a repository's bulk copy through a scripted server and checks what each side saw:
// progress texts caught by a hook, the server's log of steps, the row counters and the logged
// messages. Each run follows the same path: connect, start the copy with an expected row count,
// open a table, send rows, flush to close the table, then end the run. The hook can only write to
// a global list, so a test clears that list when it wants to look at one phase alone. Most tests
// are tables of cases that reconnect for each case, while the fixture's repository object lives on
// through all of them.
std::vector<std::string> g_status;
// The hook is a plain function pointer, so it can't capture the fixture. A null text is stored as
// an empty string, which Progress() leaves out.
void RecordStatus(const char* text) { g_status.emplace_back(text != nullptr ? text : ""); }

// Member order matters: connection is declared after server, so it is destroyed first and never
// outlives the server it talks to.
class BulkCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CMessage::ClearEventLog();
    // The two %d in the second text take the count the server reported and the count expected, so
    // a batch of 100 reported as 99 reads "committed 99 of 100".
    platform::SetHostStringTable({{33800, "row refused"}, {33801, "committed %d of %d"}});
    savedHook = CFVObject::m_DisplayStatus;
    CFVObject::m_DisplayStatus = RecordStatus;
    g_status.clear();
  }
  void TearDown() override {
    CFVObject::m_DisplayStatus = savedHook;
    // The current server is a static pointer that would otherwise still point at this fixture's
    // connection after it is destroyed.
    CFVObject::m_CurrentServer = nullptr;
    platform::SetHostStringTable({});
    CMessage::ClearEventLog();
  }

  // A scripted server of the type with a connection made current; its log starts empty.
  void Connect(int32_t dbms) {
    // The old connection goes before its server is replaced, the same order as at destruction.
    connection.reset();
    server = std::make_unique<ScriptedServer>(dbms);
    connection = std::make_unique<CFVServerProc>(server->Type());
    // A failed ASSERT in a helper returns from the helper only; the calling test carries on with
    // its next line.
    ASSERT_EQ(zovev_test::ConnectCurrent(*connection), 0);
    server->ClearLog();
  }

  // Opens table "T" and binds its one column, as a writer does.
  void OpenTable() {
    ASSERT_EQ(connection->BulkCopyInit("T"), 0);
    // The bind passes the address of value, so each later row is sent by changing that member and
    // not by binding again.
    ASSERT_EQ(connection->BulkCopyBind(&value, nullptr, "V", 1, NRV_BCP_NUMBER, 4), 0);
  }
  // Sends rows numbered on from value; the first failing code, else 0.
  NRVRC Send(int rows) {
    for (int i = 0; i < rows; ++i) {
      // The value rises before the send, so a refused row has used up its number too. It is not
      // reset between cases.
      ++value;
      if (const NRVRC rc = repository.BulkCopySendRow(); rc != 0) return rc;
    }
    return 0;
  }
  // The server's log without the rows.
  std::vector<std::string> Steps() const {
    std::vector<std::string> out;
    for (const std::string& line : server->Summary())
      if (line.rfind("bulk-row", 0) != 0) out.push_back(line);
    return out;
  }
  // Keeps the percent texts and the single blank that clears the display, in the order shown;
  // other status texts are dropped.
  std::vector<std::string> Progress() const {
    std::vector<std::string> out;
    for (const std::string& s : g_status)
      if (!s.empty() && (s[0] == '%' || s == " ")) out.push_back(s);
    return out;
  }

  void (*savedHook)(const char*) = nullptr;
  platform::RecordingUi ui;
  std::unique_ptr<ScriptedServer> server;
  std::unique_ptr<CFVServerProc> connection;
  CFVRepository repository{"REPO"};
  int32_t value = 0;
};

// The text counts fit an interval of the expected rows divided by 50, rounded down and held
// between 1 and 10. For 499 that is 9: row 9 gives 900 / 499 = "%1", there are 55 multiples of 9
// up to 495, and the last row adds "%100", making 56.
TEST_F(BulkCopyTest, ProgressFollowsTheExpectedRows) {
  struct Case {
    const char* what;
    unsigned long expected;
    int rows;
    size_t texts;                       // progress texts while sending
    std::vector<std::string> first;     // the first of them
    std::string last;                   // the last of them
  };
  const Case cases[] = {
      {"no count: no texts at all", 0, 120, 0, {}, ""},
      {"49: a text after every row", 49, 49, 49, {"%2", "%4", "%6"}, "%100"},
      {"120: every second row", 120, 120, 60, {"%1", "%3", "%5"}, "%100"},
      {"499: every ninth row, then 100 at the last", 499, 499, 56, {"%1", "%3", "%5"}, "%100"},
      {"500: every tenth row", 500, 500, 50, {"%2", "%4", "%6"}, "%100"},
      {"2000: still every tenth row", 2000, 2000, 200, {"%0", "%1", "%1"}, "%100"},
      {"rows beyond the count give no more texts", 49, 60, 49, {"%2", "%4", "%6"}, "%100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Connect(NRV_DBMS_174);
    g_status.clear();
    repository.StartBulkCopy(c.expected);
    EXPECT_TRUE(repository.IsBulkCopyOpen());
    OpenTable();
    ASSERT_EQ(Send(c.rows), 0);
    EXPECT_EQ(repository.GetRowsSent(), static_cast<uint32_t>(c.rows));
    ASSERT_EQ(repository.FlushBulkCopy(), 0);
    std::vector<std::string> texts = Progress();
    if (c.expected == 0) {
      EXPECT_THAT(texts, IsEmpty());
    } else {
      // A blank clears the display first.
      ASSERT_FALSE(texts.empty());
      EXPECT_EQ(texts.front(), " ");
      texts.erase(texts.begin());
      // This must stop the case on a mismatch, because the next check reads three elements from
      // the front without testing the size.
      ASSERT_EQ(texts.size(), c.texts);
      EXPECT_THAT(std::vector<std::string>(texts.begin(), texts.begin() + 3), ElementsAreArray(c.first));
      EXPECT_EQ(texts.back(), c.last);
    }
    // Emptied so that the next check sees only what EndBulkCopy shows: one more "%100" when a
    // count was announced, nothing otherwise.
    g_status.clear();
    EXPECT_EQ(repository.EndBulkCopy(), 0);
    EXPECT_EQ(Progress(), c.expected == 0 ? std::vector<std::string>{} : std::vector<std::string>{"%100"});
    EXPECT_FALSE(repository.IsBulkCopyOpen());
    EXPECT_EQ(repository.GetRowsSent(), 0u);
  }
}

// With 250 rows, batches close at rows 100 and 200 and the last 50 are counted by the table's
// close. Two tables of 60 give no batch step, since a batch count carried over would have reached
// 100 in the second table.
TEST_F(BulkCopyTest, BatchesAreCommittedEveryHundredRowsWhereTheServerCommits) {
  struct Case {
    const char* what;
    int32_t dbms;
    std::vector<int> tables;  // rows per table
    std::vector<std::string> steps;
  };
  const Case cases[] = {
      {"172: a table of exactly 100 rows closes with nothing left in the batch", NRV_DBMS_172, {100},
       {"bulk-init T", "bulk-batch T", "bulk-done T"}},
      {"173: batches run on across 250 rows", NRV_DBMS_173, {250},
       {"bulk-init T", "bulk-batch T", "bulk-batch T", "bulk-done T"}},
      {"172: the batch restarts with each table", NRV_DBMS_172, {60, 60},
       {"bulk-init T", "bulk-done T", "bulk-init T", "bulk-done T"}},
      {"174: no batches; the close counts the whole table", NRV_DBMS_174, {250}, {"bulk-init T", "bulk-done T"}},
      {"an empty table is still opened and closed", NRV_DBMS_172, {0}, {"bulk-init T", "bulk-done T"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Connect(c.dbms);
    repository.StartBulkCopy(0);
    int total = 0;
    for (int rows : c.tables) {
      OpenTable();
      ASSERT_EQ(Send(rows), 0);
      total += rows;
      // Flushing closes the current table but not the run, so GetRowsSent goes on adding up across
      // tables until EndBulkCopy.
      ASSERT_EQ(repository.FlushBulkCopy(), 0);
    }
    EXPECT_EQ(repository.GetRowsSent(), static_cast<uint32_t>(total));
    EXPECT_EQ(repository.EndBulkCopy(), 0);
    // The log was last emptied in Connect, so the steps cover the whole run, including anything
    // EndBulkCopy might add.
    EXPECT_THAT(Steps(), ElementsAreArray(c.steps));
    EXPECT_EQ(static_cast<int>(server->BulkRows("T").size()), total);
    EXPECT_THAT(ui.boxes, IsEmpty());
  }
}

TEST_F(BulkCopyTest, FailuresAnswer41WithTheirMessageAndTheRunStillCloses) {
  struct Case {
    const char* what;
    int32_t dbms;
    int rows;            // rows sent before the failure shows
    int failAt;          // row whose send the server refuses (0: none)
    int32_t batchCount;  // count the first batch or close reports (-1: the true one)
    NRVRC sendResult;
    uint32_t sentAfter;  // rows counted when the failure is answered
    std::vector<std::string> messages;   // texts logged, in order
    std::vector<std::string> endSteps;   // what EndBulkCopy asks the server
    NRVRC endResult;
  };
  // In the last case the batch at row 100 reports 99 and fails. Its 100 rows stay counted as
  // unconfirmed, so the close, which finds 0 more committed, reports "committed 0 of 100" and
  // answers 41 again.
  const Case cases[] = {
      {"a refused row is not counted; the end closes the table with the rows before it", NRV_DBMS_174, 10, 6, -1, 41,
       5, {"row refused"}, {"bulk-done T"}, 0},
      {"a refused first row leaves nothing to close", NRV_DBMS_172, 10, 1, -1, 41, 0, {"row refused"}, {}, 0},
      {"a batch count short of the rows sent; the close then reports a second mismatch", NRV_DBMS_172, 100, 0, 99,
       41, 100, {"committed 99 of 100", "committed 0 of 100"}, {"bulk-done T"}, 41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Connect(c.dbms);
    CMessage::ClearEventLog();
    ui.boxes.clear();
    repository.StartBulkCopy(0);
    OpenTable();
    NRVRC rc = 0;
    if (c.failAt > 0) {
      ASSERT_EQ(Send(c.failAt - 1), 0);
      server->FailNext(ScriptedServer::Op::BulkRow);
      // For failAt 6 of 10 rows, five go through first and this call could send the other five,
      // but Send returns at the first failing code, so only the sixth is tried.
      rc = Send(c.rows - c.failAt + 1);
    } else {
      // Queued before any row is sent, so the first count the server reports, here the batch at
      // row 100, is the false one.
      server->QueueBulkCount(c.batchCount);
      rc = Send(c.rows);
    }
    EXPECT_EQ(rc, c.sendResult);
    EXPECT_EQ(repository.GetRowsSent(), c.sentAfter);
    // Drops the steps up to the failure; what remains for endSteps is what EndBulkCopy alone asks
    // for.
    server->ClearLog();
    EXPECT_EQ(repository.EndBulkCopy(), c.endResult);
    EXPECT_THAT(Steps(), ElementsAreArray(c.endSteps));
    EXPECT_FALSE(repository.IsBulkCopyOpen());
    EXPECT_EQ(repository.GetRowsSent(), 0u);
    std::vector<CMessage*> events;
    for (CMessage* m : CMessage::m_EventLog)
      if (m != nullptr) events.push_back(m);
    // The log may have empty slots, and its slot order is not relied on; serial numbers put the
    // messages in the order expected by the case.
    std::sort(events.begin(), events.end(), [](CMessage* x, CMessage* y) { return x->GetSerial() < y->GetSerial(); });
    std::vector<std::string> logged, shown;
    for (CMessage* m : events) {
      EXPECT_EQ(m->GetMessageNo(), 41);
      EXPECT_EQ(m->GetSeverity(), 16);
      logged.push_back(m->GetMessageText());
    }
    for (const auto& box : ui.boxes) shown.push_back(box.text);
    EXPECT_THAT(logged, ElementsAreArray(c.messages));
    // Each message must be shown in a box as well as logged, with the same text and in the same
    // order.
    EXPECT_THAT(shown, ElementsAreArray(c.messages));
  }
}

// The counters are set by hand without StartBulkCopy, so nonzero counts alone must not make
// EndBulkCopy call the server or show progress.
TEST_F(BulkCopyTest, EndingARunThatIsNotOpenOnlyResetsTheCounters) {
  Connect(NRV_DBMS_172);
  repository.SetRowsAnnounced(7);
  repository.SetRowsBatched(3);
  repository.SetRowsSent(5);
  EXPECT_EQ(repository.EndBulkCopy(), 0);
  EXPECT_THAT(server->Summary(), IsEmpty());
  EXPECT_THAT(Progress(), IsEmpty());
  EXPECT_EQ(repository.GetRowsAnnounced(), 0u);
  EXPECT_EQ(repository.GetRowsBatched(), 0u);
  EXPECT_EQ(repository.GetRowsSent(), 0u);
}

// The second start must discard the 4 rows already counted, or the new run would report them as
// its own.
TEST_F(BulkCopyTest, ARunLeftOpenRestartsItsCountersAtTheNextStart) {
  Connect(NRV_DBMS_174);
  repository.StartBulkCopy(10);
  OpenTable();
  ASSERT_EQ(Send(4), 0);
  // The caller leaves the run open; the next one starts from nothing.
  repository.StartBulkCopy(0);
  EXPECT_TRUE(repository.IsBulkCopyOpen());
  EXPECT_EQ(repository.GetRowsSent(), 0u);
  EXPECT_EQ(repository.GetRowsBatched(), 0u);
  EXPECT_EQ(repository.EndBulkCopy(), 0);
}

}  // namespace
