// Named queries: lookup, keyword expansion and its quoting, aliases, row callbacks, the built-in
// functions, consolidation and the one-value wrappers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "platform/ui.h"
#include "rowset/rtm.h"
#include "scripted_fixture.h"
#include "scripted_server.h"
#include "values.h"
#include "zovev/message.h"
#include "zovev/object.h"
#include "zovev/repository.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using zovev_test::ScriptedServer;

namespace {

// The smallest object that can be named by handle: class and id are chosen by the test, so the
// value expected for %Object_Id is known.
class Thing : public CFVObject {
 public:
  Thing(uint16_t cls, uint32_t id) : CFVObject(cls, "thing", nullptr, id) {}
};

// A repository whose query list the test sets.
class QueryRepository : public CFVRepository {
 public:
  explicit QueryRepository(const char* name) : CFVRepository(name) {}
  void SetQueryList(RTM_HANDLE list) { m_hQueryList = list; }
};

// The query list: name and text (null text: a built-in function).
RTM_HANDLE MakeQueryList(const std::vector<std::pair<std::string, const char*>>& queries) {
  RTM_HANDLE list = RtmCreateTable("Query List", 10, 5);
  // Name and Text must stay columns 0 and 1, because the cells below are set by index. The
  // remaining columns are left without values.
  RtmAddColumn(list, RTM_STRING, "Name");
  RtmAddColumn(list, RTM_STRING, "Text");
  RtmAddColumn(list, RTM_STRING, "Description");
  RtmAddColumn(list, RTM_STRING, "Author");
  RtmAddColumn(list, RTM_SHORT, "Is_System");
  for (const auto& [name, text] : queries) {
    RTM_ROW row = RtmAddRow(list);
    RtmSetValue(list, row, 0, RTM_VAL(name.c_str()));
    // The cell stays NULL for a null text. That is what marks the query as a built-in function, as
    // opposed to an empty text.
    if (text != nullptr) RtmSetValue(list, row, 1, RTM_VAL(text));
  }
  return list;
}

std::vector<std::string> ColumnNames(RTM_HANDLE table) {
  std::vector<std::string> names;
  for (int c = 0; c < RtmGetColumnCount(table); ++c) names.push_back(RtmGetColumnName(table, c));
  return names;
}

using zovev_test::ColumnTexts;

// Queries run through static pointers in CFVObject to the current repository and server. SetUp
// points them at this fixture's members and TearDown clears them, so nothing refers to the members
// once they are gone.
class NamedQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CMessage::ClearEventLog();
    ASSERT_EQ(zovev_test::ConnectCurrent(connection), 0);
    // "Builtin" and "No Function" look alike here, both without a text. They differ in that a test
    // registers a function for the first, while the second has none and must be reported as
    // unknown.
    repository.SetQueryList(MakeQueryList({
        {"Object Query", "SELECT a FROM t WHERE id = %Object_Id"},
        {"Builtin", nullptr},
        {"No Function", nullptr},
    }));
    CFVObject::m_pCurrentRepository = &repository;
    // Drops what connecting logged, so the tests see just the statements of their own queries.
    server.ClearLog();
  }
  void TearDown() override {
    CFVObject::m_pCurrentRepository = nullptr;
    CFVObject::m_CurrentServer = nullptr;
    CFVObject::m_QueryServer = nullptr;
    CFVObject::m_RetrieveFunctionTable = nullptr;
    CFVObject::m_nRetrieveFunctionCount = 0;
    CMessage::ClearEventLog();
  }

  std::vector<std::string> SqlSent() const {
    std::vector<std::string> out;
    for (const auto& op : server.OpsOf(ScriptedServer::Op::Sql)) out.push_back(op.name);
    return out;
  }
  // Gives an empty text when nothing was logged, so a missing message fails as a plain text
  // difference.
  static std::string LastMessage() {
    CMessage* m = CMessage::LastEvent();
    return m != nullptr ? m->GetMessageText() : "";
  }

  platform::RecordingUi ui;
  ScriptedServer server;
  // Declared after the server because its type is read here. Members are destroyed in reverse
  // order, so the connection also goes before the server it talks to.
  CFVServerProc connection{server.Type()};
  QueryRepository repository{"REPO"};
};

// ---- Keyword expansion ----

// The host's keyword callback of the expansion cases: answers by keyword.
int CaseCallback(uint32_t, const char* keyword, char* buffer, int size) {
  // Returning 1 means the keyword is answered, and what the buffer holds becomes its value.
  // Returning 0 would cancel the query, as a later test shows.
  std::string k = keyword;
  const char* answer = nullptr;
  if (k == "%Name") answer = "O'Brien";
  else if (k == "%Count") answer = "42";
  else if (k == "%Quoted") answer = "'abc'";
  else if (k == "%Inject") answer = "x' OR '1'='1";
  else if (k == "%Backslash") answer = "a\\b";
  else if (k == "%Object_Idx") answer = "7";
  else if (k == "%Negative") answer = "-1";
  else if (k == "%Unterminated") {
    // Fills the buffer to its last byte. The expansion must not read on beyond it, so the expected
    // text is exactly 128 letters long.
    std::memset(buffer, 'z', static_cast<size_t>(size));  // no terminator within the buffer
    return 1;
  }
  // The buffer is left as it came. The %Empty case expects '' from this, so it relies on the
  // caller passing the buffer in empty.
  if (answer == nullptr) return 1;  // answered with an empty buffer
  std::snprintf(buffer, static_cast<size_t>(size), "%s", answer);
  return 1;
}

TEST_F(NamedQueryTest, KeywordExpansion) {
  Thing thing(5, 4096);
  // Each case gives a text, whether a callback is passed, and the statement the server must
  // receive. For example, O'Brien is no number, so it is quoted and its inner quote doubled:
  // 'O''Brien'. The answer 'abc' is a complete literal already and goes in as it is, while x' OR
  // '1'='1 is not one, so all its quotes are doubled and it stays a single value.
  struct Case {
    const char* text;
    // Without a callback a keyword unknown to the built-in table stays in the text as written; the
    // pair of %Object_Idx cases shows both outcomes.
    bool callback;
    std::string sql;
  } cases[] = {
      {"WHERE id = %Object_Id", false, "WHERE id = 4096"},
      // A keyword followed by a further letter is no keyword of the table.
      {"WHERE id = %Object_Idx", false, "WHERE id = %Object_Idx"},
      {"WHERE id = %Object_Idx", true, "WHERE id = 7"},
      // Repository keywords get the object argument.
      {"WHERE r = %Repository_Object_Id", false, "WHERE r = " + std::to_string(thing.GetHandle())},
      // A lone '%' is sent unchanged and never asked of the callback.
      {"WHERE n LIKE 'A%' AND m LIKE '%'", true, "WHERE n LIKE 'A%' AND m LIKE '%'"},
      {"100%", true, "100%"},
      // Values that are not plain numbers become literals; literals stay as they are.
      {"WHERE n = %Name", true, "WHERE n = 'O''Brien'"},
      {"WHERE c = %Count", true, "WHERE c = 42"},
      // A negative number after a '-' must not turn into a "--" comment.
      {"WHERE c = 5-%Negative AND d = 1", true, "WHERE c = 5- -1 AND d = 1"},
      {"WHERE c = %Negative", true, "WHERE c = -1"},
      // Nor join another operator into a new one.
      {"WHERE c !=%Negative OR d ||/%Negative", true, "WHERE c != -1 OR d ||/ -1"},
      {"WHERE q = %Quoted", true, "WHERE q = 'abc'"},
      {"WHERE q = %Inject", true, "WHERE q = 'x'' OR ''1''=''1'"},
      {"WHERE q = %Backslash", true, "WHERE q = E'a\\\\b'"},
      {"WHERE e = %Empty", true, "WHERE e = ''"},
      // The callback's answer is cut at the buffer's size when it lacks a terminator.
      {"%Unterminated", true, "'" + std::string(128, 'z') + "'"},
      // Aliases: c and the number go into the text; a "%$" without its '$' is dropped.
      {"SELECT x AS %$1Long Column Name$ FROM t", false, "SELECT x AS c1 FROM t"},
      {"SELECT %$2abc", false, "SELECT 2abc"},
  };
  for (const Case& c : cases) {
    // The log is emptied per case so that the comparison sees one statement.
    server.ClearLog();
    NRVRC rc = CFVObject::ServerExecuteQuery("Q", c.text, nullptr, 1, thing.GetHandle(), nullptr,
                                             c.callback ? CaseCallback : nullptr, nullptr, nullptr);
    EXPECT_EQ(rc, 0) << c.text;
    EXPECT_THAT(SqlSent(), ElementsAre(c.sql)) << c.text;
  }
}

TEST_F(NamedQueryTest, CallbackCancelsQueryAndSeesCurrentRepository) {
  // The lambda below must convert to a plain function pointer and so cannot capture; static
  // variables carry its findings out. They survive a repeated run of the test, hence the clearing.
  static uint32_t seenRepository;
  static std::vector<std::string> asked;
  asked.clear();
  auto cancel = [](uint32_t repo, const char* keyword, char*, int size) {
    seenRepository = repo;
    asked.push_back(std::string(keyword) + "/" + std::to_string(size));
    return 0;
  };
  // Starts as a nonzero value so that the 0 expected afterwards proves the call wrote to it.
  int16_t table = 77;
  EXPECT_EQ(CFVObject::ServerExecuteQuery("Q", "SELECT %Unknown, %Other", &table, 1, 0, nullptr,
                                          cancel, nullptr, nullptr),
            1);
  EXPECT_EQ(table, 0);
  EXPECT_THAT(SqlSent(), IsEmpty());
  // One entry shows that the first refusal ends the expansion: %Other is not asked about. The
  // number is the buffer size the callback is given.
  EXPECT_THAT(asked, ElementsAre("%Unknown/128"));
  EXPECT_EQ(seenRepository, repository.GetHandle());
}

// ---- Lookup by name and failures ----

TEST_F(NamedQueryTest, NamedQueryRunsItsTextWithObjectKeywords) {
  Thing thing(5, 12);
  // The script is matched by the beginning of the statement, so the expanded id need not be
  // repeated here; the full text is checked separately below.
  server.OnSql("SELECT a").Rows({{"1"}, {"2"}});
  int16_t table = 0;
  // A null text makes the call look the name up in the repository's query list. In the other cases
  // a given text is run directly and "Q" is just a label.
  ASSERT_EQ(CFVObject::ServerExecuteQuery("Object Query", nullptr, &table, 5, thing.GetHandle(),
                                          nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_THAT(SqlSent(), ElementsAre("SELECT a FROM t WHERE id = 12"));
  ASSERT_NE(table, 0);
  EXPECT_THAT(ColumnTexts(table, 0), ElementsAre("1", "2"));
  EXPECT_STREQ(RtmGetTableName(table), "Object Query");
  RtmDeleteTable(table);
  EXPECT_EQ(CFVObject::m_QueryServer, nullptr);
}

TEST_F(NamedQueryTest, FailuresReportAndHandBackNoTable) {
  // The first three cases have a repository but no runnable query and give 20. The last one has no
  // repository to look in and gives 2 before the name matters.
  struct Case {
    const char* name;
    bool withRepository;
    NRVRC rc;
    std::string message;
  } cases[] = {
      {"Missing Query", true, 20, "Query 'Missing Query' unknown"},
      {"object query", true, 20, "Query 'object query' unknown"},  // names compare exactly
      {"No Function", true, 20, "Query 'No Function' unknown"},
      {"Object Query", false, 2,
       "Internal error. Attempt to execute query 'Object Query' without specifying a Ferrovast"},
  };
  for (const Case& c : cases) {
    CFVObject::m_pCurrentRepository = c.withRepository ? &repository : nullptr;
    CMessage::ClearEventLog();
    ui.boxes.clear();
    // A leftover handle stands in the result variable, so a caller that ignores the code still
    // finds 0 and not a stale table.
    int16_t table = 5;
    EXPECT_EQ(CFVObject::ServerExecuteQuery(c.name, nullptr, &table, 1, 0, nullptr, nullptr,
                                            nullptr, nullptr),
              c.rc)
        << c.name;
    EXPECT_EQ(table, 0);
    EXPECT_EQ(LastMessage(), c.message);
    ASSERT_EQ(ui.boxes.size(), 1u) << c.name;
    // The code returned is also the number of the logged message.
    EXPECT_EQ(CMessage::LastEvent()->GetMessageNo(), c.rc);
    EXPECT_EQ(CMessage::LastEvent()->GetSeverity(), 16);
  }
  EXPECT_THAT(SqlSent(), IsEmpty());
}

TEST_F(NamedQueryTest, RefusedOrFailedTextGivesCodeAndNoTable) {
  // A refused statement gives 20, the same code as an unknown name, while one that runs into a
  // server error gives 19.
  server.OnSql("SELECT bad").Refuse();
  int16_t table = 0;
  EXPECT_EQ(CFVObject::ServerExecuteQuery("Q", "SELECT bad", &table, 1, 0, nullptr, nullptr,
                                          nullptr, nullptr),
            20);
  EXPECT_EQ(table, 0);
  server.OnSql("SELECT fails").Fail(942, "no table");
  EXPECT_EQ(CFVObject::ServerExecuteQuery("Q", "SELECT fails", &table, 1, 0, nullptr, nullptr,
                                          nullptr, nullptr),
            19);
  EXPECT_EQ(table, 0);
}

TEST_F(NamedQueryTest, EmptyResultGivesNoTable) {
  // The result has a column but no rows. That counts as success with no table, so callers must
  // test the handle as well as the code.
  server.OnSql("SELECT none").Result({{"a", dbi::ColumnKind::Text}}, {});
  int16_t table = 9;
  EXPECT_EQ(CFVObject::ServerExecuteQuery("Q", "SELECT none", &table, 1, 0, nullptr, nullptr,
                                          nullptr, nullptr),
            0);
  EXPECT_EQ(table, 0);
}

TEST_F(NamedQueryTest, AliasRenamesColumnByPosition) {
  // The long name between the dollar signs never reaches the server, which sees and returns c1. It
  // is put back as the column's name in the finished table; the first column has no alias and
  // keeps its own.
  server.OnSql("SELECT").Result({{"Object_Id", dbi::ColumnKind::Integer},
                                 {"c1", dbi::ColumnKind::Text}},
                                {{"1", "x"}});
  int16_t table = 0;
  ASSERT_EQ(CFVObject::ServerExecuteQuery("Q", "SELECT \"Object_Id\", n AS %$1A Long Description$",
                                          &table, 1, 0, nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_THAT(SqlSent(), ElementsAre("SELECT \"Object_Id\", n AS c1"));
  EXPECT_THAT(ColumnNames(table), ElementsAre("Object_Id", "A Long Description"));
  RtmDeleteTable(table);
}

// ---- The query connection ----

TEST_F(NamedQueryTest, RepositoryThatIsNotCurrentRunsOnItsQueryConnection) {
  QueryRepository other("OTHER");
  // "Other Query" exists just in this repository's list, so finding it also shows that the lookup
  // uses the repository passed in and not the current one.
  other.SetQueryList(MakeQueryList({{"Other Query", "SELECT b"}}));
  ASSERT_EQ(CFVObject::ServerExecuteQuery("Other Query", nullptr, nullptr, 1, 0, &other, nullptr,
                                          nullptr, nullptr),
            0);
  ASSERT_NE(other.GetQueryServer(), nullptr);
  const auto sql = server.OpsOf(ScriptedServer::Op::Sql);
  ASSERT_EQ(sql.size(), 1u);
  EXPECT_EQ(sql[0].name, "SELECT b");
  // Connections are numbered in the order they were opened: 1 is the fixture's, 2 the one opened
  // for this repository's queries.
  EXPECT_EQ(sql[0].connection, 2);
  // The static query server is set back once the query has ended, so later queries are not sent
  // there by mistake.
  EXPECT_EQ(CFVObject::m_QueryServer, nullptr);

  // The current repository's own queries stay on the main connection.
  server.ClearLog();
  ASSERT_EQ(CFVObject::ServerExecuteQuery("Q", "SELECT c", nullptr, 1, 0, &repository, nullptr,
                                          nullptr, nullptr),
            0);
  EXPECT_EQ(server.OpsOf(ScriptedServer::Op::Sql).at(0).connection, 1);
}

TEST_F(NamedQueryTest, QueryConnectionThatCannotConnectStopsTheQuery) {
  QueryRepository other("OTHER");
  other.SetQueryList(MakeQueryList({{"Other Query", "SELECT b"}}));
  // The main connection is already up, so the refusal hits the connection that the other
  // repository needs for its query. The code is 9, and the statement is not sent over the main
  // connection instead.
  server.FailConnect("refused");
  int16_t table = 4;
  EXPECT_EQ(CFVObject::ServerExecuteQuery("Other Query", nullptr, &table, 1, 0, &other, nullptr,
                                          nullptr, nullptr),
            9);
  EXPECT_EQ(table, 0);
  EXPECT_THAT(SqlSent(), IsEmpty());
}

// ---- Rows to a callback ----

struct Streamed {
  std::vector<std::string> seen;  // the "c1" text of each row, "END" for row 0
};

// Row 0 is the end signal and not a row, so it must be handled before a value is read. For real
// rows the answer decides: nonzero keeps the row, 0 drops it, so "1" and "3" stay and "2" and "4"
// go.
int KeepOdd(unsigned long row, void* context) {
  auto* s = static_cast<Streamed*>(context);
  if (row == 0) {
    s->seen.push_back("END");
    return 0;
  }
  const char* text = RtmGetValue(0, static_cast<RTM_ROW>(row)).pszValue;
  s->seen.push_back(text);
  return std::atoi(text) % 2;
}

TEST_F(NamedQueryTest, RowCallbackSeesEveryRowAndDecidesWhichStay) {
  server.OnSql("SELECT n").Rows({{"1"}, {"2"}, {"3"}, {"4"}});
  Streamed streamed;
  int16_t table = 0;
  ASSERT_EQ(CFVObject::ServerExecuteQuery("Q", "SELECT n", &table, 4, 0, nullptr, nullptr,
                                          KeepOdd, &streamed),
            0);
  // Dropped rows are still seen, in server order, and the end signal comes once after the last.
  EXPECT_THAT(streamed.seen, ElementsAre("1", "2", "3", "4", "END"));
  ASSERT_NE(table, 0);
  EXPECT_THAT(ColumnTexts(table, 0), ElementsAre("1", "3"));
  RtmDeleteTable(table);

  // Without a result address the rows go to the callback only.
  server.OnSql("SELECT n").Rows({{"5"}});
  streamed.seen.clear();
  ASSERT_EQ(CFVObject::ServerExecuteQuery("Q", "SELECT n", nullptr, 1, 0, nullptr, nullptr,
                                          KeepOdd, &streamed),
            0);
  EXPECT_THAT(streamed.seen, ElementsAre("5", "END"));
}

// Counts the rows a callback is given and whether each was its row set's only row; keeps all.
struct Window {
  int rows = 0, ends = 0;
  bool alone = true;
};
int KeepAll(unsigned long row, void* context) {
  auto* w = static_cast<Window*>(context);
  if (row == 0) {
    ++w->ends;
    return 1;
  }
  ++w->rows;
  // Counts the rows of the table this row lives in. A count of 1 means that the previous row was
  // removed before the next was passed, so without a result address a row handle must not be kept
  // beyond its call.
  if (RtmGetRowCount(RtmGetRowTable(static_cast<RTM_ROW>(row))) != 1) w->alone = false;
  return 1;
}

TEST_F(NamedQueryTest, RowsThatNobodyKeepsPassOneAtATimeAndANonzeroAnswerStopsNothing) {
  server.OnSql("SELECT n").Rows({{"1"}, {"2"}, {"3"}});
  Window window;
  // The callback answers 1 for each row and for the end signal as well; the query must neither
  // stop early nor be sent again.
  ASSERT_EQ(CFVObject::ServerExecuteQuery("Q", "SELECT n", nullptr, 1, 0, nullptr, nullptr, KeepAll, &window), 0);
  EXPECT_EQ(window.rows, 3);
  EXPECT_EQ(window.ends, 1);
  EXPECT_TRUE(window.alone);
  EXPECT_THAT(SqlSent(), ElementsAre("SELECT n"));
}

TEST_F(NamedQueryTest, OnlyFirstResultOn174AllResultsOtherwise) {
  server.OnSql("SELECT two").Rows({{"a"}}).Rows({{"b"}});
  int16_t table = 0;
  ASSERT_EQ(CFVObject::ServerExecuteQuery("Q", "SELECT two", &table, 1, 0, nullptr, nullptr,
                                          nullptr, nullptr),
            0);
  EXPECT_THAT(ColumnTexts(table, 0), ElementsAre("a"));
  RtmDeleteTable(table);

  // A second server of another type replaces the fixture's for the rest of the test. The
  // connection is declared after it and so is destroyed first.
  ScriptedServer other(NRV_DBMS_172, "S172");
  CFVServerProc connection172(other.Type());
  ASSERT_EQ(zovev_test::ConnectCurrent(connection172), 0);
  // The statement has three results, the middle one without rows. It must be passed over rather
  // than end the reading, so both rows land in one table.
  other.OnSql("SELECT two").Rows({{"a"}}).NoRows().Rows({{"b"}});
  ASSERT_EQ(CFVObject::ServerExecuteQuery("Q", "SELECT two", &table, 1, 0, nullptr, nullptr,
                                          nullptr, nullptr),
            0);
  EXPECT_THAT(ColumnTexts(table, 0), ElementsAre("a", "b"));
  RtmDeleteTable(table);
  // The second connection ends with this test body, so the static pointer goes back to the
  // fixture's connection, which lives on until after TearDown.
  CFVObject::m_CurrentServer = &connection;
}

// ---- Built-in functions ----

NRVRC BuiltinHandler(int index, unsigned long argument, CFVRepository* repository, int16_t* result,
                     NRV_KEYWORD_CALLBACK, NRV_ROW_CALLBACK, void*) {
  *result = 0;
  RTM_HANDLE t = RtmCreateTable("Builtin", 2, 2);
  RtmAddColumn(t, RTM_LONG, "Key");
  RtmAddColumn(t, RTM_STRING, "+Text");
  // Two rows with the same key: joining their "+Text" cells afterwards gives "abcd" in a single
  // row.
  const char* pieces[] = {"ab", "cd"};
  for (const char* p : pieces) {
    RTM_ROW r = RtmAddRow(t);
    // Packs both inputs into the key so the test can read them back: table index 1 and argument 7
    // give 1 * 100 + 7 = 107.
    RtmSetValue(t, r, 0, RTM_VAL(index * 100 + static_cast<int>(argument)));
    RtmSetValue(t, r, 1, RTM_VAL(p));
  }
  *result = static_cast<int16_t>(t);
  // The test passes no repository, so a result of 0 shows that the current one was filled in for
  // the handler.
  return repository == CFVObject::m_pCurrentRepository ? 0 : 2;
}

TEST_F(NamedQueryTest, RowWithoutTextCallsBuiltinAndConsolidates) {
  // Static because CFVObject keeps the pointer until TearDown, which runs after this body's locals
  // are gone. The entry before "Builtin" shows that the search goes by name and hands on the index
  // found, 1.
  static const CFVObject::RetrieveFunction table[] = {
      {"Other", "", "", "", nullptr},
      {"Builtin", "Some Query", "d", "a", BuiltinHandler},
  };
  CFVObject::m_RetrieveFunctionTable = table;
  CFVObject::m_nRetrieveFunctionCount = 2;
  int16_t result = 0;
  ASSERT_EQ(CFVObject::ServerExecuteQuery("Builtin", nullptr, &result, 1, 7, nullptr, nullptr,
                                          nullptr, nullptr),
            0);
  EXPECT_THAT(SqlSent(), IsEmpty());
  ASSERT_NE(result, 0);
  EXPECT_THAT(ColumnTexts(result, 0), ElementsAre("107"));
  EXPECT_THAT(ColumnTexts(result, 1), ElementsAre("abcd"));
  RtmDeleteTable(result);
}

// ---- Consolidation ----

TEST(ConsolidateQueryTest, MergesConsecutiveRowsThatAgreeOutsideThePlusColumn) {
  RTM_HANDLE t = RtmCreateTable("Texts", 8, 4);
  RtmAddColumn(t, RTM_LONG, "Id");
  RtmAddColumn(t, RTM_STRING, "Kind");
  RtmAddColumn(t, RTM_STRING, "+Value");
  RtmAddColumn(t, RTM_DATE, "When");
  // The rows cover the cases one group at a time. Those of one id and kind that follow each other
  // form a group, and a cell left unset stays NULL.
  struct Row {
    int id;
    const char* kind;   // null: NULL
    const char* value;  // null: NULL
    bool date;
  } rows[] = {
      {1, "a", "one ", false}, {1, "a", "two ", false}, {1, "a", "three", false},
      {1, "b", "x", false},                                  // differs in a text
      {2, nullptr, "p", false}, {2, nullptr, nullptr, false}, {2, nullptr, "q", false},  // NULL == NULL
      {3, "c", "d1", true}, {3, "c", "d2", true},            // dates always differ
      {1, "a", "again", false},                              // not consecutive with the first
  };
  NRV_TM when{};
  // Years count from 1900, so 120 is 2020.
  when.tm_year = 120;
  when.tm_mday = 1;
  for (const Row& r : rows) {
    RTM_ROW row = RtmAddRow(t);
    RtmSetValue(t, row, 0, RTM_VAL(r.id));
    if (r.kind) RtmSetValue(t, row, 1, RTM_VAL(r.kind));
    if (r.value) RtmSetValue(t, row, 2, RTM_VAL(r.value));
    if (r.date) RtmSetValue(t, row, 3, RTM_VAL(&when));
  }
  // The call uses up its argument: it builds a new table and deletes the old one, so from here on
  // just the returned handle may be used.
  RTM_HANDLE merged = static_cast<RTM_HANDLE>(CFVObject::ConsolidateQuery(static_cast<int16_t>(t)));
  ASSERT_NE(merged, 0);
  EXPECT_FALSE(RtmIsTable(t));
  EXPECT_STREQ(RtmGetTableName(merged), "Consolidated Texts");
  EXPECT_THAT(ColumnNames(merged), ElementsAre("Id", "Kind", "+Value", "When"));
  EXPECT_EQ(RtmGetColumnType(merged, 3), RTM_DATE);
  // Ten rows become six. The three of 1/a, the one of 1/b and the three of id 2 give one each, the
  // two dated rows stay apart, and the late 1/a row is not joined to the first group.
  EXPECT_THAT(ColumnTexts(merged, 0), ElementsAre("1", "1", "2", "3", "3", "1"));
  EXPECT_THAT(ColumnTexts(merged, 1), ElementsAre("a", "b", "NULL", "c", "c", "a"));
  // A NULL piece adds nothing to the joined text: "p", NULL and "q" give "pq".
  EXPECT_THAT(ColumnTexts(merged, 2), ElementsAre("one two three", "x", "pq", "d1", "d2", "again"));
  EXPECT_FALSE(RtmIsNull(3, RtmGetRow(merged, 3)));
  RtmDeleteTable(merged);
}

// A "+" column of any type is merged by its cells' text form into a text column.
TEST(ConsolidateQueryTest, PlusColumnsOfEveryTypeMergeByTheirText) {
  NRV_TM when{};
  when.tm_year = 120;
  when.tm_mon = 1;
  when.tm_mday = 3;
  when.tm_hour = 4;
  struct Case {
    int type;
    // The date values hold a pointer to "when", so it must outlive the cases. 4000000000 does not
    // fit a signed 32-bit number, which shows that long cells keep 64 bits; the joined text is its
    // digits followed by 7.
    RTM_VAL first, second;
    const char* merged;
  } cases[] = {
      {RTM_SHORT, RTM_VAL(5), RTM_VAL(-6), "5-6"},
      {RTM_LONG, RTM_VAL(int64_t{4000000000}), RTM_VAL(7), "40000000007"},
      {RTM_STRING, RTM_VAL("ab"), RTM_VAL("cd"), "abcd"},
      {RTM_DATE, RTM_VAL(&when), RTM_VAL(&when), "2020-02-03 04:00:002020-02-03 04:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    RTM_HANDLE t = RtmCreateTable("Numbers", 3, 2);
    RtmAddColumn(t, RTM_LONG, "K");
    RtmAddColumn(t, c.type, "+N");
    const RTM_VAL values[] = {c.first, c.second, c.first};
    for (int i = 0; i < 3; ++i) {
      RTM_ROW row = RtmAddRow(t);
      // Keys 1, 1, 2: the first two rows merge, and the third starts a group of its own although
      // its value equals the first. With the NULL row below, four rows become three.
      RtmSetValue(t, row, 0, RTM_VAL(i < 2 ? 1 : 2));
      RtmSetValue(t, row, 1, values[i]);
    }
    RtmSetNull(t, RtmAddRow(t), 1);  // K NULL, "+N" NULL: a row of its own that stays NULL
    RTM_HANDLE merged = static_cast<RTM_HANDLE>(CFVObject::ConsolidateQuery(static_cast<int16_t>(t)));
    ASSERT_NE(merged, 0);
    EXPECT_EQ(RtmGetColumnType(merged, 1), RTM_STRING);
    EXPECT_EQ(RtmGetColumnType(merged, 0), RTM_LONG);
    ASSERT_EQ(RtmGetRowCount(merged), 3u);
    EXPECT_STREQ(RtmGetValue(1, RtmGetRow(merged, 0)).pszValue, c.merged);
    // A group without a single value stays NULL and does not turn into an empty text.
    EXPECT_TRUE(RtmIsNull(1, RtmGetRow(merged, 2)));
    RtmDeleteTable(merged);
  }
}

TEST(ConsolidateQueryTest, TableWithoutPlusColumnStaysAsItIs) {
  RTM_HANDLE t = RtmCreateTable("Plain", 2, 1);
  // The plus sign must lead the name; at its end it has no meaning. The two equal rows therefore
  // stay, and the same handle comes back still alive, to be deleted by the test.
  RtmAddColumn(t, RTM_STRING, "Value+");
  RtmSetValue(t, RtmAddRow(t), 0, RTM_VAL("v"));
  RtmSetValue(t, RtmAddRow(t), 0, RTM_VAL("v"));
  EXPECT_EQ(CFVObject::ConsolidateQuery(static_cast<int16_t>(t)), static_cast<int16_t>(t));
  EXPECT_EQ(RtmGetRowCount(t), 2u);
  RtmDeleteTable(t);
  EXPECT_EQ(CFVObject::ConsolidateQuery(0), 0);
}

// ---- One-value wrappers ----

TEST_F(NamedQueryTest, DescriptionAndProfileAssignmentsComeFromTheirQueries) {
  // The wrappers look for these fixed query names, so the fixture's list is replaced by one that
  // has them.
  repository.SetQueryList(MakeQueryList({
      {"Object Get Description", "SELECT d FROM x WHERE id = %Object_Id"},
      {"Server Get Profile Assignments", "SELECT p FROM y WHERE id = %Object_Id"},
  }));
  Thing thing(5, 12);
  server.OnSql("SELECT d").Result({{"Value", dbi::ColumnKind::Text}}, {{"a long description"}});
  // Seven bytes hold six characters and the terminator, so "a long description" is cut to "a
  // long".
  char buffer[7];
  EXPECT_STREQ(thing.ServerGetDescription(buffer, sizeof buffer), "a long");
  server.OnSql("SELECT p").Result({{"ProfileId", dbi::ColumnKind::Integer}, {"UserId", dbi::ColumnKind::Integer}},
                                  {{"3", "4"}, {"5", "6"}});
  EXPECT_EQ(thing.RetrieveProfileAssignments(), 0);
  EXPECT_THAT(SqlSent(), ElementsAre("SELECT d FROM x WHERE id = 12", "SELECT p FROM y WHERE id = 12"));
  ASSERT_NE(thing.GetProfileAssignments(), 0);
  EXPECT_THAT(ColumnTexts(thing.GetProfileAssignments(), "UserId"), ElementsAre("4", "6"));
  // A failed read keeps what the object held.
  server.OnSql("SELECT p").Fail(942, "gone");
  // The failing read must not replace the table early: the code is nonzero, and the rows from the
  // successful read are still there.
  EXPECT_NE(thing.RetrieveProfileAssignments(), 0);
  EXPECT_THAT(ColumnTexts(thing.GetProfileAssignments(), "ProfileId"), ElementsAre("3", "5"));
}

TEST_F(NamedQueryTest, IntegerAndStringQueries) {
  long number = -1;
  // Two rows come back, and the wrapper takes the first column of the first row.
  server.OnSql("SELECT 1").Result({{"n", dbi::ColumnKind::Integer}}, {{"41"}, {"42"}});
  EXPECT_EQ(CFVObject::ServerExecuteIntegerQuery("Q", "SELECT 1", &number, 0, nullptr, nullptr), 0);
  EXPECT_EQ(number, 41);

  server.OnSql("SELECT 1").Result({{"n", dbi::ColumnKind::Text}}, {{"abc"}});
  EXPECT_EQ(CFVObject::ServerExecuteIntegerQuery("Q", "SELECT 1", &number, 0, nullptr, nullptr), 2);
  // On a value that is no number the result is set to 0 and does not keep the 41 from before, so
  // callers need the code to tell this from a real 0.
  EXPECT_EQ(number, 0);
  EXPECT_EQ(LastMessage(), "Internal error. Integer query returned non-numeric value");

  std::string text = "old";
  server.OnSql("SELECT 1").Result({{"s", dbi::ColumnKind::Text}}, {{"first"}, {"second"}});
  EXPECT_EQ(CFVObject::ServerExecuteStringQuery("Q", "SELECT 1", &text, 0, nullptr, nullptr), 0);
  EXPECT_EQ(text, "first");
  // No rows is a success for the string wrapper and empties the text, so "first" from the previous
  // call does not linger.
  server.OnSql("SELECT 1").Result({{"s", dbi::ColumnKind::Text}}, {});
  EXPECT_EQ(CFVObject::ServerExecuteStringQuery("Q", "SELECT 1", &text, 0, nullptr, nullptr), 0);
  EXPECT_EQ(text, "");
}

}  // namespace
