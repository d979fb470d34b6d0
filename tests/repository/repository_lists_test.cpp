// The repository's lists loaded on request, the query-list upkeep, its keyword answers and its
// timing lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lookups_fixture.h"
#include "zovev/iterator.h"
#include "zovev/timer.h"

using lookups_test::kNull;
using lookups_test::LoggedTexts;
using lookups_test::LookupRepository;
using lookups_test::LookupsFixture;
using lookups_test::MakeTable;
using lookups_test::QueryList;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Seeds a query list of three named queries, then lets each test look at two sides of a repository
// method: the rows of that table, through QueryRow and Cell, and the traffic it caused, through
// Calls. A server answer has to be scripted before the method that uses it runs.
class RepositoryListsTest : public LookupsFixture {
 protected:
  // The base SetUp comes first because the next statement already writes through repository.
  void SetUp() override {
    LookupsFixture::SetUp();
    // %Repository_Diagram_Id is replaced when the query is run: with diagram 77 set, the server
    // receives "id = 77". The names matter too, since a load finds its text by name.
    repository->m_hQueryList = QueryList({
        {"Diagram Get Entities Sorted", "SELECT e FROM d WHERE id = %Repository_Diagram_Id"},
        {"Server Get Permission Objects", "SELECT p"},
        {"Old", "SELECT old"},
    });
  }
  // Finds a query's row through the "Name" column and gives 0 when there is none, which is how the
  // tests see that a query has left the list. The list handle is read again on each call.
  RTM_ROW QueryRow(const char* name) {
    const RTM_HANDLE list = repository->m_hQueryList;
    return RtmFindRow(list, RtmGetColumnIndex(list, "Name"), RTM_VAL(name));
  }
  // Turns a cell into text so that strings, numbers and NULL can be compared alike; a stored 1
  // reads "1".
  std::string Cell(RTM_ROW row, const char* column) {
    const RTM_HANDLE list = repository->m_hQueryList;
    const int c = RtmGetColumnIndex(list, column);
    // NULL is tested before the value is read, so that no string is built from an absent text.
    if (RtmIsNull(c, row)) return "NULL";
    if (RtmGetColumnType(list, c) == RTM_STRING) return RtmGetValue(c, row).pszValue;
    return std::to_string(RtmGetValue(c, row).lValue);
  }
  // Keeps the procedure calls, bulk loads and SQL texts in the order they were sent and leaves out
  // other log lines, so ElementsAre can demand an exact sequence.
  std::vector<std::string> Calls() {
    std::vector<std::string> out;
    // rfind with start position 0 can match at the beginning alone, so this is a prefix test.
    for (const std::string& line : server.Summary())
      if (line.rfind("call ", 0) == 0 || line.rfind("bulk-init", 0) == 0 || line.rfind("sql ", 0) == 0)
        out.push_back(line);
    return out;
  }
};

TEST_F(RepositoryListsTest, LoadRunsItsQueryWithTheRepositoryKeywordsAndFreesTheOldList) {
  // The diagram id must be set before the load, because it is put into the query text at that
  // time.
  repository->SetDiagramId(77);
  // The script names just the opening words of the query; the text really sent is longer.
  server.OnSql("SELECT e").Result({{"Object_Id", dbi::ColumnKind::Integer}}, {{"1"}, {"2"}});
  ASSERT_EQ(repository->LoadEntitiesInDiagram(), 0);
  EXPECT_THAT(Calls(), ElementsAre("sql SELECT e FROM d WHERE id = 77"));
  const RTM_HANDLE first = repository->GetDiagramEntityList();
  ASSERT_NE(first, 0);
  EXPECT_EQ(RtmGetRowCount(first), 2u);

  // A second load frees the first list before its query runs, even when that query fails.
  server.OnSql("SELECT e").Refuse();
  EXPECT_NE(repository->LoadEntitiesInDiagram(), 0);
  EXPECT_EQ(repository->GetDiagramEntityList(), 0);
  // The copy of the old handle proves that the table itself is gone, not merely that the
  // repository forgot it.
  EXPECT_FALSE(RtmIsTable(first));

  // The failed load left handle 0; a later load starts from there and works normally.
  server.OnSql("SELECT e").Result({{"Object_Id", dbi::ColumnKind::Integer}}, {{"3"}});
  ASSERT_EQ(repository->LoadEntitiesInDiagram(), 0);
  repository->UnloadDiagramEntities();
  EXPECT_EQ(repository->GetDiagramEntityList(), 0);
}

// The seeded list does contain the permission query, so the 10 comes from the absent current
// repository and not from a failed lookup. No SQL is sent and the list handle stays 0.
TEST_F(RepositoryListsTest, PermissionObjectsNeedACurrentRepository) {
  CFVObject::m_pCurrentRepository = nullptr;
  EXPECT_EQ(repository->LoadPermObjects(), 10);
  EXPECT_THAT(Calls(), IsEmpty());
  EXPECT_EQ(repository->GetPermObjectList(), 0);
  // An unknown query name is passed on with its code.
  CFVObject::m_pCurrentRepository = repository.get();
  // The seeded list has no query for users, so the lookup itself fails and no list is made.
  EXPECT_EQ(repository->LoadUsers(), NRVRC_NO_QUERY);
  EXPECT_EQ(repository->GetUserList(), 0);
}

TEST_F(RepositoryListsTest, ReportDefinitionsAreReadRowByRowIntoBoundedBuffers) {
  // The table is put into the member directly, so no load query is involved. Its second row has a
  // NULL value, for the empty case below.
  repository->m_hReportDefinitions = MakeTable("Get Report Definitions",
                                               {{RTM_STRING, "Object_Name"}, {RTM_STRING, "+Value"}},
                                               {{"Monthly", "0123456789"}, {"Weekly", kNull}});
  const RTM_ROW first = repository->GetFirstReportDefinition();
  ASSERT_NE(first, 0u);
  // Five bytes leave room for four characters and the terminator, so "Monthly" comes back as
  // "Mont".
  char name[5];
  EXPECT_STREQ(repository->GetReportDefinitionName(first, name, sizeof name), "Mont");
  char value[32];
  EXPECT_STREQ(repository->GetReportDefinitionValue(first, value, sizeof value), "0123456789");
  uint32_t size = 0;
  // The size is the full length of the stored text without a terminator: ten digits give 10.
  repository->GetReportDefinitionSize(first, &size);
  EXPECT_EQ(size, 10u);

  const RTM_ROW second = repository->GetNextReportDefinition(first);
  ASSERT_NE(second, 0u);
  // The buffer still holds the first row's digits, so an empty result shows that a NULL value
  // clears it. The size is likewise set back from 10 to 0.
  EXPECT_STREQ(repository->GetReportDefinitionValue(second, value, sizeof value), "");
  repository->GetReportDefinitionSize(second, &size);
  EXPECT_EQ(size, 0u);
  // Row 0 marks the end of the walk, and is also the answer once the table is unloaded.
  EXPECT_EQ(repository->GetNextReportDefinition(second), 0u);
  // A row of another table is not a report definition.
  EXPECT_EQ(repository->GetNextReportDefinition(QueryRow("Old")), 0u);
  repository->UnloadReportDefinitions();
  EXPECT_EQ(repository->GetFirstReportDefinition(), 0u);
}

// The row argument works both ways: 0 going in means the query is not in the list yet, and on
// success it comes back as the added row.
TEST_F(RepositoryListsTest, QueryListUpdateOfANewQueryAddsItsRow) {
  RTM_ROW row = 0;
  // With neither a row nor a name there is nothing to add or delete, so the call succeeds without
  // reaching the server.
  EXPECT_EQ(repository->QueryListUpdate(row, nullptr, "SELECT 1", "d", "me"), 0);
  EXPECT_EQ(row, 0u);
  EXPECT_THAT(Calls(), IsEmpty());

  ASSERT_EQ(repository->QueryListUpdate(row, "New", "SELECT 2", "About", "System Queries"), 0);
  // The write goes through a stage: it is opened, filled by a bulk load and then moved into place,
  // in that order.
  EXPECT_THAT(Calls(), ElementsAre("call nrv_stage_open(nrv_Query)", "bulk-init pg_temp.nrv_Query_Stage", "call nrv_stage_move(nrv_Query)"));  // nothing to delete first
  ASSERT_NE(row, 0u);
  EXPECT_EQ(row, QueryRow("New"));
  EXPECT_EQ(Cell(row, "Text"), "SELECT 2");
  EXPECT_EQ(Cell(row, "Description"), "About");
  EXPECT_EQ(Cell(row, "Author"), "System Queries");
  // No argument carries this flag; the update fills it in itself, here with the author "System
  // Queries".
  EXPECT_EQ(Cell(row, "Is_System"), "1");
}

// Changing a stored query means deleting it on the server and writing it anew, while the list
// keeps the same row and has its cells rewritten.
TEST_F(RepositoryListsTest, QueryListUpdateOfAnExistingRow) {
  RTM_ROW row = QueryRow("Old");
  ASSERT_EQ(repository->QueryListUpdate(row, "Old", "SELECT new", "Changed", "someone"), 0);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_query_delete(Old)", "call nrv_stage_open(nrv_Query)", "bulk-init pg_temp.nrv_Query_Stage", "call nrv_stage_move(nrv_Query)"));
  EXPECT_EQ(row, QueryRow("Old"));
  EXPECT_EQ(Cell(row, "Text"), "SELECT new");
  EXPECT_EQ(Cell(row, "Description"), "Changed");
  // The argument "someone" does not reach the cell, which still holds the text it was seeded with.
  EXPECT_EQ(Cell(row, "Author"), "Author");  // kept for an existing row

  // Without a name the stored query goes and the row leaves the list.
  server.ClearLog();
  // A row together with a null name asks for deletion: one delete call and no stage steps after
  // it.
  ASSERT_EQ(repository->QueryListUpdate(row, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_query_delete(Old)"));
  EXPECT_EQ(QueryRow("Old"), 0u);
  EXPECT_EQ(Cell(row, "Name"), "NULL");
}

// The server is asked first and the list is touched after it agrees, so a refusal leaves list and
// server in step.
TEST_F(RepositoryListsTest, QueryListUpdateChangesNothingWhenTheServerRefuses) {
  server.OnCall("nrv_query_delete").Refuse();
  RTM_ROW row = QueryRow("Old");
  EXPECT_NE(repository->QueryListUpdate(row, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(Cell(row, "Name"), "Old");
  // A scripted refusal serves one call, so it is set again for the second attempt.
  server.OnCall("nrv_query_delete").Refuse();
  EXPECT_NE(repository->QueryListUpdate(row, "Old", "SELECT x", "", ""), 0);
  EXPECT_EQ(Cell(row, "Text"), "SELECT old");
  // Two deletes and no stage call: the refused delete ends the update before the new text is
  // written.
  EXPECT_THAT(Calls(), ElementsAre("call nrv_query_delete(Old)", "call nrv_query_delete(Old)"));

  // A row that is not one of the query list is refused before any server call.
  server.ClearLog();
  // This row carries the same name, "Old", as one in the query list, so the refusal must rest on
  // the row's table and not on its name.
  RTM_HANDLE other = MakeTable("Other", {{RTM_STRING, "Name"}}, {{"Old"}});
  RTM_ROW stray = RtmGetRow(other, 0);
  EXPECT_EQ(repository->QueryListUpdate(stray, nullptr, nullptr, nullptr, nullptr), NRVRC_INTERNAL);
  EXPECT_THAT(Calls(), IsEmpty());
  RtmDeleteTable(other);
}

// Unlike QueryListUpdate with row 0, this form sends the delete even though Q1 is not in the
// seeded list. When the delete is refused, the stage is not opened.
TEST_F(RepositoryListsTest, QueryUpdateDeletesThenWrites) {
  EXPECT_EQ(repository->QueryUpdate("Q1", "SELECT 1", "", "me", 4, 0), 0);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_query_delete(Q1)", "call nrv_stage_open(nrv_Query)", "bulk-init pg_temp.nrv_Query_Stage", "call nrv_stage_move(nrv_Query)"));
  server.ClearLog();
  server.OnCall("nrv_query_delete").Refuse();
  EXPECT_NE(repository->QueryUpdate("Q1", "SELECT 1", "", "me", 4, 0), 0);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_query_delete(Q1)"));
}

// An object whose name the report-definition keyword reads.
class Named : public CFVObject {
 public:
  // Class 21 is the number QP_REPORT_DEF_CLASS answers with. The object has no context and is
  // reached through its handle.
  explicit Named(const char* name) : CFVObject(21, name, nullptr, 0) {}
};

// Eval returns 1 when it has answered a keyword and 0 when it has not. The answer is text ready to
// stand in a query, so names arrive quoted and numbers bare.
TEST_F(RepositoryListsTest, KeywordAnswers) {
  LookupRepository& r = *repository;
  // Four different numbers, so that an answer taken from the wrong setting cannot pass unnoticed.
  r.SetSessionId(42);
  r.SetDiagramId(7);
  r.SetSubjectAreaId(8);
  r.SetQueryClassId(9);
  // The name has a quote and one backslash. Both are doubled in the answer, and the E prefix makes
  // the server read the doubled backslash as one.
  Named quoted("Bob's \\ report");
  struct Case {
    int keyword;
    uint32_t id;
    const char* text;
  };
  const Case cases[] = {
      {QP_OBJECT_ID, 4096, "4096"},
      {QP_PHYSICAL_OBJ_TYPE, 10, "10"},
      {QP_SESSION_ID, 5, "42"},  // the repository's own session
      {QP_LIBRARY_CLASS, 0, "2"},
      {QP_DIAGRAM_CLASS, 0, "3"},
      {QP_TEXT_BLOCK_CLASS, 0, "15"},
      {QP_SUBJECT_AREA_CLASS, 0, "17"},
      {QP_STORED_DISPLAY_CLASS, 0, "18"},
      {QP_PERM_PROFILE_CLASS, 0, "19"},
      {QP_USER_CLASS, 0, "14"},
      {QP_ENTITY_CLASS, 0, "4"},
      {17, 0, "20"},
      {QP_USER_ID, 0, "0"},  // no user logged in
      {QP_INDEPENDENT, 0, "1"},
      {QP_SNAPSHOT, 0, "2"},
      {QP_FULL_SUBJECT_NAME, 0, "'<Main Subject Area>'"},
      {QP_REPOSITORY_DIAGRAM_ID, 0, "7"},
      {QP_REPOSITORY_SUBJECT_AREA_ID, 0, "8"},
      {QP_REPOSITORY_CLASS_ID, 0, "9"},
      {QP_REPORT_DEF_CLASS, 0, "21"},
      {QP_REPORT_DEF_NAME, 0, "''"},
      {QP_REPORT_DEF_NAME, quoted.GetHandle(), "E'Bob''s \\\\ report'"},
      {QP_CLASS_ID, 0, "1"},               // the base answer: the repository's class
      {QP_REPOSITORY_OBJECT_ID, 31, "31"},  // the base answer too
  };
  for (const Case& c : cases) {
    // Starting from "old" shows that each answer replaces the text and does not add to it.
    std::string out = "old";
    EXPECT_EQ(r.Eval(static_cast<QUERY_PARAMETER>(c.keyword), out, c.id), 1) << c.keyword;
    EXPECT_EQ(out, c.text) << c.keyword;
  }
  std::string out = "old";
  // Keywords without an answer here return 0 and leave the caller's text as it was.
  EXPECT_EQ(r.Eval(static_cast<QUERY_PARAMETER>(33), out, 0), 0);
  EXPECT_EQ(r.Eval(QP_LIBRARY_ID, out, 0), 0);
  EXPECT_EQ(out, "old");
  r.SetSessionId(0);
}

TEST_F(RepositoryListsTest, ReportDefinitionNameOfAStaleHandleIsEmpty) {
  uint32_t stale = 0;
  {
    // The object dies at the end of this block while its handle number lives on in stale, so the
    // lookup has to notice that nothing is behind it.
    Named gone("Gone");
    stale = gone.GetHandle();
  }
  std::string out;
  EXPECT_EQ(repository->Eval(QP_REPORT_DEF_NAME, out, stale), 1);
  // An unknown name still gives a quoted empty string, which keeps the surrounding SQL well
  // formed.
  EXPECT_EQ(out, "''");
}

// A clock the timing tests move by hand.
int32_t g_now = 0;
// Counts in milliseconds: moving it by 1234 is reported as 1.234 secs.
int32_t Now() { return g_now; }

// A container whose iterator yields a given number of objects.
class Box;
// Hands out the same object m_count times and then nullptr. ShowTiming reports how many objects
// there were, so their identity does not matter.
class BoxIterator : public CFVIterator {
 public:
  BoxIterator(CFVObject* box, int count) : CFVIterator(box, 0), m_count(count) {}
  // Resetting m_done lets a second walk yield the full number again.
  void Initialize(int select) override {
    CFVIterator::Initialize(select);
    m_done = 0;
  }
  // The comma expression counts the step and then yields the object. With a count of 3, three
  // calls give the object and the fourth gives nullptr.
  CFVObject* GetNext() override { return m_done < m_count ? (++m_done, m_pObject) : nullptr; }

 private:
  int m_count;
  int m_done = 0;
};

class Box : public CFVObject {
 public:
  Box(const char* name, int count) : CFVObject(8, name, nullptr, 0), m_count(count) {}
  // A negative count means a container without an iterator. Otherwise each call makes a new one
  // that Box does not keep, so releasing it falls to the caller.
  CFVIterator* GetIterator(uint16_t) override { return m_count < 0 ? nullptr : new BoxIterator(this, m_count); }
  const char* GetClassName() override { return "Table"; }

 private:
  int m_count;
};

class TimingTest : public RepositoryListsTest {
 protected:
  // The clock is set and installed before a test body creates its first timer, so start times come
  // from g_now.
  void SetUp() override {
    RepositoryListsTest::SetUp();
    g_now = 1000;
    CFVTimer::SetTimeSource(&Now);
  }
  void TearDown() override {
    // The time source is a static setting and would otherwise stay in force after this test.
    CFVTimer::SetTimeSource(nullptr);
    RepositoryListsTest::TearDown();
  }
};

// Timing was not switched on, so the call returns early in effect: even the timer is left running,
// although the last two arguments ask for a box and a note.
TEST_F(TimingTest, OffDoesNothing) {
  CFVTimer timer;
  g_now += 500;
  repository->ShowTiming(timer, nullptr, "load", 0, 1, 1);
  EXPECT_FALSE(timer.IsStopped());
  EXPECT_THAT(LoggedTexts(), IsEmpty());
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(TimingTest, LinesWithAndWithoutAnObject) {
  repository->SetTiming(1);
  CFVTimer timer;
  g_now += 1234;
  // The last three arguments are switches: keep the timer running as an interval, show the line in
  // a message box, and note it on the server.
  repository->ShowTiming(timer, nullptr, "load", 0, 0, 0);
  EXPECT_TRUE(timer.IsStopped());

  CFVTimer lap;
  g_now += 50;
  Box box("T1", 3), bare("T2", -1);
  repository->ShowTiming(lap, &box, "open", 1, 1, 0);
  EXPECT_FALSE(lap.IsStopped());  // an interval leaves the timer running
  // An interval starts the next measurement: the following line reads 2.005 secs, not 2.055, so
  // the earlier 50 are not counted again.
  g_now += 2005;
  // The percent sign must come out unchanged, so the label may not be used as a format. A box
  // without an iterator counts 0 objects.
  repository->ShowTiming(lap, &bare, "100%s", 1, 0, 0);

  EXPECT_THAT(LoggedTexts(), ElementsAre("load: 1.234 secs", "[Table T1] open: 0.050 secs #objs: 3",
                                         "[Table T2] 100%s: 2.005 secs #objs: 0"));
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "[Table T1] open: 0.050 secs #objs: 3");
  EXPECT_THAT(Calls(), IsEmpty());  // no session: nothing is noted on the server
}

TEST_F(TimingTest, NotesTheLineOnTheServerWhenTheSessionIsActive) {
  repository->SetTiming(1);
  repository->SetSessionId(42);
  CFVTimer timer;
  g_now += 7;
  repository->ShowTiming(timer, nullptr, "save", 0, 0, 0);
  EXPECT_THAT(Calls(), IsEmpty());  // the server-note switch is off
  CFVTimer again;
  g_now += 7;
  server.OnCall("nrv_note_log").Refuse();  // its answer is not examined
  repository->ShowTiming(again, nullptr, "save", 0, 0, 1);
  // The note carries the session id 42 first and the finished timing line last.
  EXPECT_THAT(Calls(), ElementsAre("call nrv_note_log(42, 0, save: 0.007 secs)"));
  repository->SetTiming(0);
  repository->SetSessionId(0);
}

}  // namespace
