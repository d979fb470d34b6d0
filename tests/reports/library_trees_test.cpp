// The "Library Trees" report: the built-in report reached through ServerExecuteQuery on a
// scripted server, its tree over small inputs (the order, who hangs from what, rows that are not
// listed, cycles, accesses and locks), its failures, and the rebuild from a finished tree.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "reports/library_trees.h"
#include "rowset/rtm.h"
#include "scripted_fixture.h"
#include "system_tables_fixture.h"
#include "zovev/class_factory.h"
#include "zovev/object.h"
#include "zovev/repository.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

constexpr int kLib = 2;
constexpr int kDia = 3;
constexpr int kRepo = 1;

// One row of the objects query: id (nullopt: NULL), name, class, parent, container, type
// (0: NULL), snapshot mark.
struct Obj {
  std::optional<int> id;
  const char* name;
  int cls;
  int parent = 0;
  int container = 0;
  int type = 0;
  int archive = 0;
};

// One row of the accesses query: object, session, lock type (0: NULL).
struct Acc {
  int object;
  int session;
  int lock = 0;
};

std::vector<dbi::Column> ObjectColumns() {
  using K = dbi::ColumnKind;
  return {{"Object Id", K::Integer},  {"Object Name", K::Text},   {"Class Id", K::Short},
          {"Parent Id", K::Integer},  {"Container Id", K::Integer}, {"Type", K::Short},
          {"Entity Count", K::Integer}, {"Object Count", K::Integer}, {"Created", K::Date},
          {"Created By", K::Text},    {"Updated", K::Date},       {"Updated By", K::Text},
          {"Is_Archive", K::Short},   {"Description", K::Text},   {"IsTemplate", K::Short}};
}

std::vector<std::vector<dbi::Cell>> ObjectRows(const std::vector<Obj>& objects) {
  std::vector<std::vector<dbi::Cell>> rows;
  for (const Obj& o : objects) {
    const bool diagram = o.cls == kDia;
    rows.push_back({o.id ? dbi::Cell(std::to_string(*o.id)) : std::nullopt, std::string(o.name),
                    std::to_string(o.cls), std::to_string(o.parent), std::to_string(o.container),
                    o.type != 0 ? dbi::Cell(std::to_string(o.type)) : std::nullopt,
                    diagram ? dbi::Cell("4") : std::nullopt, diagram ? dbi::Cell("40") : std::nullopt,
                    std::string("2026-12-01 10:00:00"), std::string("ann"), std::string("2026-12-02 11:30:00"),
                    diagram ? dbi::Cell("bob") : std::nullopt, std::to_string(o.archive),
                    diagram ? dbi::Cell(std::string("about ") + o.name) : std::nullopt,
                    diagram ? dbi::Cell("0") : std::nullopt});
  }
  return rows;
}

// A cell as text: "NULL", a number, a text, or a date as "YYYY-MM-DD HH:MM:SS".
std::string Cell(RTM_HANDLE table, int column, RTM_ROW row) {
  if (column < 0 || RtmIsNull(column, row)) return "NULL";
  const RTM_VAL value = RtmGetValue(column, row);
  switch (RtmGetColumnType(table, column)) {
    case RTM_STRING: return value.pszValue;
    case RTM_DATE: {
      char text[96];
      const NRV_TM& t = *value.pTime;
      std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                    t.tm_hour, t.tm_min, t.tm_sec);
      return text;
    }
    default: return std::to_string(value.lValue);
  }
}

// Each row as "indent + name (class) ^parent-row type accesses/locked-by": the tree as read.
std::vector<std::string> Tree(RTM_HANDLE table) {
  std::vector<std::string> lines;
  auto at = [&](const char* name) { return RtmGetColumnIndex(table, name); };
  for (RTM_ROW r = RtmGetRow(table, 0); r != 0; r = RtmGetNextRow(table, r)) {
    const int level = static_cast<int>(RtmGetValue(at("Level"), r).lValue);
    lines.push_back(std::string(2 * static_cast<size_t>(level), ' ') + Cell(table, at("Name"), r) + " (" +
                    Cell(table, at("Class"), r) + ") ^" + Cell(table, at("Parent Row Number"), r) + " " +
                    Cell(table, at("Type"), r) + " " + Cell(table, at("Accesses"), r) + "/" +
                    Cell(table, at("Locked By"), r));
  }
  return lines;
}

// Every cell of every row, '|'-joined.
std::vector<std::string> AllCells(RTM_HANDLE table) {
  std::vector<std::string> lines;
  for (RTM_ROW r = RtmGetRow(table, 0); r != 0; r = RtmGetNextRow(table, r)) {
    std::string line;
    for (int c = 0; c < RtmGetColumnCount(table); ++c) line += (c ? "|" : "") + Cell(table, c, r);
    lines.push_back(line);
  }
  return lines;
}

class LibraryTreesTest : public zovev_test::ScriptedServerTest {
 protected:
  void SetUp() override {
    ScriptedServerTest::SetUp();
    Connect();
    repository = zovev_test::MakeSeededRepository(factory);
    const RTM_HANDLE list = repository->GetQueryList();
    const int name = RtmGetColumnIndex(list, "Name");
    const int text = RtmGetColumnIndex(list, "Text");
    for (const auto& [query, sql] : std::vector<std::pair<const char*, const char*>>{
             {"Repository Map To Diagrams", "SELECT map"}, {"Repository Get Accesses", "SELECT acc"},
             {"Library Trees", nullptr}}) {
      const RTM_ROW row = RtmAddRow(list);
      RtmSetValue(list, row, name, RTM_VAL(query));
      if (sql != nullptr) RtmSetValue(list, row, text, RTM_VAL(sql));
    }
    server->ClearLog();
  }
  void TearDown() override {
    for (RTM_HANDLE t : tables)
      if (RtmIsTable(t)) RtmDeleteTable(t);
    zovev_test::ReleaseSeededRepository(repository);
    ScriptedServerTest::TearDown();
  }

  void Script(const std::vector<Obj>& objects, const std::vector<Acc>& accesses) {
    if (objects.empty()) server->OnSql("SELECT map").NoRows();
    else server->OnSql("SELECT map").Result(ObjectColumns(), ObjectRows(objects));
    std::vector<std::vector<dbi::Cell>> rows;
    for (const Acc& a : accesses)
      rows.push_back({std::to_string(a.object), std::to_string(a.session),
                      a.lock != 0 ? dbi::Cell(std::to_string(a.lock)) : std::nullopt});
    using K = dbi::ColumnKind;
    if (accesses.empty()) server->OnSql("SELECT acc").NoRows();
    else
      server->OnSql("SELECT acc").Result({{"Object_Id", K::Integer}, {"Session_Id", K::Integer}, {"Lock_Type_Id", K::Short}},
                                         rows);
  }
  // Runs the report as a host does; the result (0 on failure) is freed at the end of the test.
  RTM_HANDLE Run(NRVRC* rc = nullptr) {
    int16_t result = 0;
    const NRVRC answer =
        CFVObject::ServerExecuteQuery("Library Trees", nullptr, &result, 20, 0, repository, nullptr, nullptr, nullptr);
    if (rc != nullptr) *rc = answer;
    tables.push_back(static_cast<RTM_HANDLE>(result));
    return static_cast<RTM_HANDLE>(result);
  }
  std::vector<std::string> SqlSent() const { return server->NamesOf(zovev_test::ScriptedServer::Op::Sql); }

  platform::RecordingUi ui;
  CFVClassFactory factory;
  CFVRepository* repository = nullptr;
  std::vector<RTM_HANDLE> tables;
};

TEST_F(LibraryTreesTest, TheBuiltInTableNamesTheReportAndItsQuery) {
  ASSERT_GE(CFVObject::m_nRetrieveFunctionCount, 1);
  const CFVObject::RetrieveFunction* row = nullptr;
  for (int i = 0; i < CFVObject::m_nRetrieveFunctionCount; ++i)
    if (std::strcmp(CFVObject::m_RetrieveFunctionTable[i].name, "Library Trees") == 0)
      row = &CFVObject::m_RetrieveFunctionTable[i];
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row->queryName, "Repository Map To Diagrams");
  EXPECT_STREQ(row->description, "List QEX diagrams depth-first within libraries");
  EXPECT_STREQ(row->author, "##internal");
  EXPECT_EQ(row->handler, &LibraryTreesRetrieve);
}

TEST_F(LibraryTreesTest, TheResultHasItsColumnsTypesAndMarks) {
  Script({}, {});
  const RTM_HANDLE t = Run();
  ASSERT_NE(t, 0);
  EXPECT_STREQ(RtmGetTableName(t), "Library Trees");
  const std::vector<std::tuple<std::string, int, bool>> expected = {
      {"Id", RTM_LONG, false},           {"Name", RTM_STRING, false},        {"Class", RTM_STRING, false},
      {"Class Id", RTM_SHORT, false},    {"Type", RTM_STRING, true},         {"Level", RTM_SHORT, false},
      {"Parent Row Number", RTM_LONG, true}, {"Container", RTM_LONG, false}, {"Accesses", RTM_SHORT, false},
      {"Locked By", RTM_LONG, true},     {"Entity Count", RTM_LONG, true},   {"Object Count", RTM_LONG, true},
      {"Created", RTM_DATE, true},       {"Created By", RTM_STRING, true},   {"Updated", RTM_DATE, true},
      {"Updated By", RTM_STRING, true},  {"Description", RTM_STRING, true},  {"Auto-Archive", RTM_STRING, true},
      {"Is_Archive", RTM_SHORT, true},   {"IsTemplate", RTM_SHORT, true}};
  std::vector<std::tuple<std::string, int, bool>> actual;
  for (int c = 0; c < RtmGetColumnCount(t); ++c)
    actual.emplace_back(RtmGetColumnName(t, c), RtmGetColumnType(t, c), RtmIsColumnMarked(t, c) != 0);
  EXPECT_EQ(actual, expected);
  // An empty repository: its own row alone, and no accesses are asked for.
  EXPECT_THAT(AllCells(t), ElementsAre("0|REPO|Ferrovast|1|NULL|0|NULL|0|0|NULL|NULL|NULL|NULL|NULL|NULL|NULL|"
                                       "NULL|NULL|0|NULL"));
  EXPECT_THAT(SqlSent(), ElementsAre("SELECT map"));
}

TEST_F(LibraryTreesTest, RowsAreListedDepthFirstUnderWhatTheyHangFrom) {
  struct Case {
    const char* what;
    std::vector<Obj> objects;
    std::vector<std::string> tree;
  };
  const Case cases[] = {
      {"a parent wins over the container; a library with a parent is not listed",
       {{10, "L1", kLib},
        {11, "D1", kDia, 0, 10},
        {20, "L2", kLib},
        {21, "D2", kDia, 0, 20},
        {30, "Frozen lib", kLib, 10, 0, 2, 1},        // a snapshot library: not listed
        {31, "D1 frozen", kDia, 11, 30, 2, 1},        // its diagram hangs from its source
        {12, "D1 child", kDia, 11, 20, 3},            // a child lying in another library
        {40, "Orphan", kDia, 0, 99}},                 // its container is not there
       {"REPO (Ferrovast) ^NULL NULL 0/NULL", "  L1 (Library) ^0 NULL 0/NULL", "    D1 (Diagram) ^1 NULL 0/NULL",
        "      D1 frozen (Diagram) ^2 Snapshot 0/NULL", "      D1 child (Diagram) ^2 Member 0/NULL",
        "  L2 (Library) ^0 NULL 0/NULL", "    D2 (Diagram) ^5 NULL 0/NULL"}},
      {"children by parent and by container keep their input order",
       {{10, "L", kLib}, {11, "A", kDia, 0, 10}, {12, "B", kDia, 10, 20, 1}, {13, "C", kDia, 0, 10}, {20, "M", kLib}},
       {"REPO (Ferrovast) ^NULL NULL 0/NULL", "  L (Library) ^0 NULL 0/NULL", "    A (Diagram) ^1 NULL 0/NULL",
        "    B (Diagram) ^1 Independent 0/NULL", "    C (Diagram) ^1 NULL 0/NULL", "  M (Library) ^0 NULL 0/NULL"}},
      {"rows without an id are passed over, and so are their would-be children",
       {{std::nullopt, "No id", kLib}, {10, "L1", kLib}, {11, "D1", kDia, 0, 10}},
       {"REPO (Ferrovast) ^NULL NULL 0/NULL", "  L1 (Library) ^0 NULL 0/NULL", "    D1 (Diagram) ^1 NULL 0/NULL"}},
      {"an id 0 row is listed without children; the repository's own row once, without its siblings",
       {{0, "Zero", kDia}, {0, "Repository again", kRepo}, {10, "L1", kLib}, {11, "D1", kDia, 0, 10}},
       {"REPO (Ferrovast) ^NULL NULL 0/NULL", "  Zero (Diagram) ^0 NULL 0/NULL",
        "  Repository again (Ferrovast) ^0 NULL 0/NULL", "  L1 (Library) ^0 NULL 0/NULL",
        "    D1 (Diagram) ^3 NULL 0/NULL"}},
      {"links that form a cycle end the walk: each row at most once",
       {{10, "L1", kLib},
        {11, "D1", kDia, 10},
        {10, "Same id as L1", kDia, 11},   // hangs from D1, which hangs from an id 10
        {50, "A", kDia, 51},               // A and B hang from each other only: not reached
        {51, "B", kDia, 50},
        {60, "Self", kDia, 60}},
       {"REPO (Ferrovast) ^NULL NULL 0/NULL", "  L1 (Library) ^0 NULL 0/NULL", "    D1 (Diagram) ^1 NULL 0/NULL",
        "      Same id as L1 (Diagram) ^2 NULL 0/NULL"}},
      {"two rows of one id: what hangs from the id is listed under the first only",
       {{10, "L1", kLib}, {10, "L1 twin", kLib}, {11, "D1", kDia, 0, 10}},
       {"REPO (Ferrovast) ^NULL NULL 0/NULL", "  L1 (Library) ^0 NULL 0/NULL", "    D1 (Diagram) ^1 NULL 0/NULL",
        "  L1 twin (Library) ^0 NULL 0/NULL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Connect();
    Script(c.objects, {});
    const RTM_HANDLE t = Run();
    ASSERT_NE(t, 0);
    EXPECT_THAT(Tree(t), ElementsAreArray(c.tree));
    EXPECT_THAT(SqlSent(), ElementsAre("SELECT map", "SELECT acc"));
  }
}

TEST_F(LibraryTreesTest, ACellOfTheInputIsCopiedAndTheLockIsTheFirstAccessWithALockType) {
  Script({{10, "L1", kLib}, {11, "D1", kDia, 0, 10}, {12, "D2", kDia, 0, 10}, {13, "D3", kDia, 0, 10}},
         {{10, 7}, {11, 7}, {11, 8, 0}, {11, 9, 2}, {11, 5, 3}, {12, 6, 0}});
  const RTM_HANDLE t = Run();
  ASSERT_NE(t, 0);
  // The library is open without a lock; D1's first locking access is session 9's; D2 has an
  // access whose lock type is 0; D3 none.
  EXPECT_THAT(Tree(t), ElementsAre("REPO (Ferrovast) ^NULL NULL 0/NULL", "  L1 (Library) ^0 NULL 1/NULL",
                                   "    D1 (Diagram) ^1 NULL 1/9", "    D2 (Diagram) ^1 NULL 1/NULL",
                                   "    D3 (Diagram) ^1 NULL 0/NULL"));
  EXPECT_EQ(AllCells(t)[2],
            "11|D1|Diagram|3|NULL|2|1|10|1|9|4|40|2026-12-01 10:00:00|ann|2026-12-02 11:30:00|bob|about D1|NULL|0|0");
  // A library's missing counts stay NULL.
  EXPECT_EQ(AllCells(t)[1],
            "10|L1|Library|2|NULL|1|0|0|1|NULL|NULL|NULL|2026-12-01 10:00:00|ann|2026-12-02 11:30:00|NULL|NULL|NULL|0|"
            "NULL");
}

TEST_F(LibraryTreesTest, AFailingQueryEndsTheReportWithItsCodeAndNoRowSet) {
  struct Case {
    const char* what;
    bool failMap;
    std::vector<std::string> sent;
  };
  for (const Case& c : {Case{"objects", true, {"SELECT map"}}, Case{"accesses", false, {"SELECT map", "SELECT acc"}}}) {
    SCOPED_TRACE(c.what);
    Connect();
    if (c.failMap) {
      server->OnSql("SELECT map").Fail(20001, "NRV020001: no objects");
    } else {
      server->OnSql("SELECT map").Result(ObjectColumns(), ObjectRows({{10, "L1", kLib}}));
      server->OnSql("SELECT acc").Fail(20001, "NRV020001: no accesses");
    }
    NRVRC rc = 0;
    EXPECT_EQ(Run(&rc), 0);
    EXPECT_NE(rc, 0);
    EXPECT_THAT(SqlSent(), ElementsAreArray(c.sent));
  }
}

TEST_F(LibraryTreesTest, ARebuildOfATreeGivesTheSameTreeAndLeavesItsInput) {
  Script({{10, "L1", kLib}, {20, "L2", kLib}, {11, "D1", kDia, 0, 10}, {21, "D2", kDia, 0, 20}, {12, "D3", kDia, 0, 10}},
         {{11, 4, 2}, {20, 4}});
  const RTM_HANDLE built = Run();
  ASSERT_NE(built, 0);
  const std::vector<std::string> before = AllCells(built);
  ASSERT_EQ(before.size(), 6u);
  short rebuilt = 0;
  EXPECT_EQ(LibraryTreesUpdate(repository->GetHandle(), static_cast<short>(built), &rebuilt), 0);
  tables.push_back(static_cast<RTM_HANDLE>(rebuilt));
  ASSERT_NE(rebuilt, 0);
  EXPECT_NE(static_cast<RTM_HANDLE>(rebuilt), built);
  EXPECT_THAT(AllCells(static_cast<RTM_HANDLE>(rebuilt)), ElementsAreArray(before));
  EXPECT_THAT(AllCells(built), ElementsAreArray(before));
  // A rebuild asks nothing of the server.
  EXPECT_THAT(SqlSent(), ElementsAre("SELECT map", "SELECT acc"));
}

TEST_F(LibraryTreesTest, ARebuildOfOddInputsEnds) {
  // The root and rows in the layout of the result: id, name, class id, container, level.
  struct Row {
    std::optional<int> id;
    const char* name;
    int cls;
    int container;
  };
  struct Case {
    const char* what;
    std::vector<Row> rows;
    std::vector<std::string> names;  // the result's names, indented by level
  };
  const Case cases[] = {
      {"no rows", {}, {}},
      {"the root alone", {{0, "R", kRepo, 0}}, {"R"}},
      {"a row lying in itself and a library inside a library are left out",
       {{0, "R", kRepo, 0}, {5, "L", kLib, 0}, {6, "D", kDia, 5}, {7, "Self", kDia, 7}, {8, "Inner", kLib, 5}},
       {"R", "  L", "    D"}},
      {"a row with the id of an ancestor is listed without repeating the walk",
       {{0, "R", kRepo, 0}, {5, "L", kLib, 0}, {5, "Twin", kDia, 5}, {0, "Zero repo", kRepo, 0}},
       {"R", "  L", "    Twin", "  Zero repo"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RTM_HANDLE in = RtmCreateTable("Library Trees", 4, 5);
    tables.push_back(in);
    RtmAddColumn(in, RTM_LONG, "Id");
    RtmAddColumn(in, RTM_STRING, "Name");
    RtmAddColumn(in, RTM_STRING, "Class");
    RtmAddColumn(in, RTM_SHORT, "Class Id");
    RtmAddColumn(in, RTM_STRING, "Type");
    RtmAddColumn(in, RTM_SHORT, "Level");
    RtmAddColumn(in, RTM_LONG, "Parent Row Number");
    RtmAddColumn(in, RTM_LONG, "Container");
    for (const Row& r : c.rows) {
      const RTM_ROW row = RtmAddRow(in);
      if (r.id) RtmSetValue(in, row, 0, RTM_VAL(*r.id));
      RtmSetValue(in, row, 1, RTM_VAL(r.name));
      RtmSetValue(in, row, 3, RTM_VAL(r.cls));
      RtmSetValue(in, row, 5, RTM_VAL(0));
      RtmSetValue(in, row, 7, RTM_VAL(r.container));
    }
    short out = 0;
    EXPECT_EQ(LibraryTreesUpdate(0, static_cast<short>(in), &out), 0);
    tables.push_back(static_cast<RTM_HANDLE>(out));
    ASSERT_NE(out, 0);
    EXPECT_EQ(RtmGetColumnCount(static_cast<RTM_HANDLE>(out)), kLibraryTreesColumns);
    std::vector<std::string> names;
    const RTM_HANDLE t = static_cast<RTM_HANDLE>(out);
    for (RTM_ROW r = RtmGetRow(t, 0); r != 0; r = RtmGetNextRow(t, r))
      names.push_back(std::string(2 * static_cast<size_t>(RtmGetValue(5, r).lValue), ' ') + RtmGetValue(1, r).pszValue);
    EXPECT_THAT(names, ElementsAreArray(c.names));
    EXPECT_EQ(RtmGetRowCount(in), c.rows.size());
  }
  // An unknown input row set answers an empty tree.
  short out = 0;
  EXPECT_EQ(LibraryTreesUpdate(0, 0, &out), 0);
  tables.push_back(static_cast<RTM_HANDLE>(out));
  EXPECT_EQ(RtmGetRowCount(static_cast<RTM_HANDLE>(out)), 0u);
}

}  // namespace
