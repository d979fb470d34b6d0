// The physical-model phases of a diagram open against scripted rows: tables, synonyms, columns
// and indexes with their members, the rows that are refused and what they report, and the
// refresh that brings the objects the open holds up to date in place.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "diagram_load_fixture.h"
#include "zovev/att_group.h"
#include "zovev/attribute.h"
#include "zovev/column.h"
#include "zovev/domain.h"
#include "zovev/entity.h"
#include "zovev/index.h"
#include "zovev/synonym.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

using diagram_test::Columns;
using diagram_test::Row;
using dbi::ColumnKind;

// These ids act as keys in the shared id map, so they have to stay distinct from each other and
// from the literal ids the tests use for new rows (202 to 205, 300 and up, 400 and up).
constexpr uint32_t kDiagram = 502;
constexpr uint32_t kEntity = 100, kEntity2 = 101;
constexpr uint32_t kAttr1 = 110, kAttr2 = 111;
constexpr uint32_t kLocalDomain = 120, kSharedDomain = 121;
constexpr uint32_t kGroup = 130;
constexpr uint32_t kTable = 200, kBareTable = 201;
constexpr uint32_t kCol1 = 210, kCol2 = 211;
// No test enters an object under this id, so a row that names it as twin, table, domain or column
// refers to something the open does not hold.
constexpr uint32_t kMissing = 999;

// A diagram that records what its loaders report missing and which objects it is told are
// incomplete, and then answers as a diagram does.
class RecordingDiagram : public CFVDiagram {
 public:
  struct Missing {
    std::string text;  // "class 'name' id missing-class"
    CFVObject* owner;  // compared, never read
  };
  RecordingDiagram(const char* name, CFVObject* context, uint32_t id) : CFVDiagram(name, context, id) {}
  // The report is stored before the call goes to the base class, and the base's return code is
  // passed on, so the loaders take the same branch they would take with a plain CFVDiagram. Both
  // strings are joined into a std::string and must not be null; an index member reports an empty
  // name, which shows as two quotes.
  NRVRC HandleMissingObject(const char* className, const char* name, CFVObject* owner, uint32_t id,
                            const char* missingClass) override {
    missing.push_back({std::string(className) + " '" + name + "' " + std::to_string(id) + " " + missingClass, owner});
    return CFVDiagram::HandleMissingObject(className, name, owner, id, missingClass);
  }
  // Unlike the missing-object report, this call is only recorded and does not reach the base
  // class.
  void SetIncomplete(CFVObject* object) override { incomplete.push_back(object); }
  // Leaves the owners out but keeps the order of the reports, so ElementsAre on the result also
  // checks that rows were refused in the order they were scripted.
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const Missing& m : missing) out.push_back(m.text);
    return out;
  }
  std::vector<Missing> missing;
  std::vector<CFVObject*> incomplete;
};

// A factory that makes none of the physical objects the loaders ask for.
class NullFactory : public CFVClassFactory {
 public:
  // Only these five creators are replaced; entities, attributes, domains and groups still come
  // from the inherited ones. The parameter lists have to match the base class exactly, which
  // override makes the compiler check.
  CFVTable* CreateTable(const char*, CFVObject*, uint32_t, uint16_t) override { return nullptr; }
  CFVSynonym* CreateSynonym(const char*, CFVObject*, uint32_t) override { return nullptr; }
  CFVColumn* CreateColumn(const char*, CFVTable*, CFVDomain*, uint32_t, uint16_t) override { return nullptr; }
  CFVIndex* CreateIndex(const char*, CFVObject*, uint32_t) override { return nullptr; }
  CFVIndexMember* CreateIndexMember(CFVIndex*, CFVColumn*, uint32_t) override { return nullptr; }
};

// The order here is a contract with TableRow, which fills its cells by position. A column added or
// moved here needs the same change there, and the same holds for the three lists below with
// SynonymRow, ColumnRow and IndexRow.
const Columns kTableColumns = {{"Table_Id", ColumnKind::Integer},
                               {"Version", ColumnKind::Integer},
                               {"Object_Name", ColumnKind::Text},
                               {"Twin_Id", ColumnKind::Integer},
                               {"Parent_Container_Occurrence", ColumnKind::Integer},
                               {"Parent_Container_Relationship", ColumnKind::Short}};
const Columns kSynonymColumns = {{"Synonym_Id", ColumnKind::Integer},
                                 {"Version", ColumnKind::Integer},
                                 {"Object_Name", ColumnKind::Text},
                                 {"Table_Id", ColumnKind::Integer},
                                 {"Is_Public", ColumnKind::Integer},
                                 {"Parent_Container_Occurrence", ColumnKind::Integer},
                                 {"Parent_Container_Relationship", ColumnKind::Short}};
const Columns kColumnColumns = {{"Column_Id", ColumnKind::Integer},
                                {"Version", ColumnKind::Integer},
                                {"Object_Name", ColumnKind::Text},
                                {"Twin_Id", ColumnKind::Integer},
                                {"Table_Id", ColumnKind::Integer},
                                {"Domain_Id", ColumnKind::Integer},
                                {"Sequence_Number", ColumnKind::Integer},
                                {"Parent_Container_Occurrence", ColumnKind::Integer},
                                {"Parent_Container_Relationship", ColumnKind::Short}};
// An index and one of its members share each row, so values that both have carry a prefix, such as
// "Index Version" beside "Member Version". An index with three members takes three rows that
// repeat the index part.
const Columns kIndexColumns = {{"Index_Id", ColumnKind::Integer},
                               {"Index Version", ColumnKind::Integer},
                               {"Object_Name", ColumnKind::Text},
                               {"Index_Type_Id", ColumnKind::Short},
                               {"Twin_Id", ColumnKind::Integer},
                               {"Is_Unique", ColumnKind::Integer},
                               {"Is_Clustered", ColumnKind::Integer},
                               {"Index Sort Order", ColumnKind::Short},
                               {"Is_Generated", ColumnKind::Integer},
                               {"Member_Id", ColumnKind::Integer},
                               {"Member Version", ColumnKind::Integer},
                               {"Column_Id", ColumnKind::Integer},
                               {"Sequence_Number", ColumnKind::Short},
                               {"Column Sort Order", ColumnKind::Short},
                               {"Index Parent Id", ColumnKind::Integer},
                               {"Index Parent Rel", ColumnKind::Short},
                               {"Member Parent Id", ColumnKind::Integer},
                               {"Member Parent Rel", ColumnKind::Short},
                               {"Index Container Id", ColumnKind::Integer}};

std::string N(uint32_t v) { return std::to_string(v); }

// The parent cells are fixed at 7 and 8, two different values, so a loader that swapped occurrence
// and relationship would fail the parent checks.
Row TableRow(uint32_t id, const char* name, uint32_t twin, const char* version = "1") {
  return {N(id), version, name, N(twin), "7", "8"};
}
Row SynonymRow(uint32_t id, const char* name, uint32_t table, const char* isPublic, const char* version = "1") {
  return {N(id), version, name, N(table), isPublic, "7", "8"};
}
// The sequence is passed as text, which lets a test script a number wider than the column object
// stores, such as "70000".
Row ColumnRow(uint32_t id, const char* name, uint32_t twin, uint32_t table, uint32_t domain, const char* sequence,
              const char* version = "1") {
  return {N(id), version, name, N(twin), N(table), N(domain), sequence, "7", "8"};
}
// One index row: the index's values and one member's. A column id of 0 is a NULL cell.
struct IndexCells {
  uint32_t index;
  const char* version;
  const char* name;
  uint32_t twin;
  uint32_t member;
  uint32_t column;
  const char* sequence;
  // A row counts for the diagram only when its container is this id; one test passes 777 here to
  // script a row that must be passed over.
  uint32_t container = kDiagram;
  const char* unique = "1";
};
// The type is a separate argument because its value is looked up in the repository during SetUp.
// The fixed cells differ where a mix-up is possible: parent 17 and 18 belong to the index, 27 and
// 28 to the member, and the member version is 4.
Row IndexRow(const IndexCells& c, uint16_t type) {
  return {N(c.index), c.version, c.name, N(type), N(c.twin), c.unique, "1", "1", "5",
          N(c.member), "4", c.column != 0 ? dbi::Cell(N(c.column)) : dbi::Cell(), c.sequence, "1",
          "17", "18", "27", "28", N(c.container)};
}

// Works on names and keeps the order of the remaining columns, so cells removed at the matching
// position by WithoutCell still line up with them.
Columns Without(Columns columns, const std::string& name) {
  Columns out;
  for (const dbi::Column& c : columns)
    if (c.name != name) out.push_back(c);
  return out;
}
// The position must lie inside every row, since erasing at the end of a vector is undefined.
// Dropping position 1 of a table row removes its version and leaves five cells for the five
// columns that Without returns.
std::vector<Row> WithoutCell(std::vector<Row> rows, size_t at) {
  for (Row& row : rows) row.erase(row.begin() + static_cast<long>(at));
  return rows;
}

class DiagramLoadTablesTest : public diagram_test::DiagramLoadTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because the lines below rely on the library, repository, factory
    // and map of the fixture.
    DiagramLoadTest::SetUp();
    recording = new RecordingDiagram("DG", library, kDiagram);
    recording->SetAccessId(diagram_test::kDiagramAccess);
    // The fixture's own pointer and the map entry both have to name the recording diagram;
    // otherwise the reports the tests read from it would go to another object.
    diagram = recording;
    map[kDiagram] = recording;
    entity = factory.CreateEntity("E", recording, kEntity);
    entity2 = factory.CreateEntity("E2", recording, kEntity2);
    attr1 = factory.CreateAttribute("A1", entity, kAttr1);
    attr2 = factory.CreateAttribute("A2", entity, kAttr2);
    localDomain = factory.CreateDomain("LD", recording, kLocalDomain);
    // The domain type decides whether a column load ties the domain to an attribute. LD is local
    // and can get an owner, while SD is left as created and stays without one.
    localDomain->SetDomainType(CFVDomain::kLocal);
    sharedDomain = factory.CreateDomain("SD", library, kSharedDomain);
    group = factory.CreateAttGroup("AK1", repository->GetAttGroupTypeId("Alternate Key"), entity, kGroup);
    // Creating an object does not enter it in the map here, so each one is added under its own id
    // for rows to refer to.
    for (CFVObject* o : std::initializer_list<CFVObject*>{entity, entity2, attr1, attr2, localDomain, sharedDomain,
                                                          group})
      map[o->GetId()] = o;
    akType = repository->GetIndexTypeId("Alternate Key");
    ieType = repository->GetIndexTypeId("Inversion");
  }

  // The tables TA (twin E) and TB (twin E2), and the columns C1 (A1) and C2 (A2) of TA.
  void LoadTablesAndColumns() {
    // Tables are loaded before columns because a column row names its table by id and is refused
    // when that table is not held. Each table's twin entity is already mapped by SetUp. The ASSERT
    // macros return from the function they stand in, which is why this helper has to stay void.
    Rows("Diagram Get Tables", kTableColumns, {TableRow(kTable, "TA", kEntity), TableRow(kBareTable, "TB", kEntity2)});
    ASSERT_EQ(Run(&CFVDiagram::QueryTables), NRVRC_OK);
    Rows("Diagram Get Columns", kColumnColumns,
         {ColumnRow(kCol1, "C1", kAttr1, kTable, kSharedDomain, "1"),
          ColumnRow(kCol2, "C2", kAttr2, kTable, kSharedDomain, "2")});
    ASSERT_EQ(Run(&CFVDiagram::QueryColumns), NRVRC_OK);
    ASSERT_NE(Mapped<CFVColumn>(kCol2), nullptr);
  }

  // The caller owns the iterator that GetIterator returns, hence the delete. The ids are sorted so
  // that expectations do not depend on the order in which the index hands out its members; member
  // order is checked through GetSequence instead.
  std::vector<uint32_t> MemberIds(CFVIndex* index) {
    std::vector<uint32_t> ids;
    CFVIterator* iterator = index->GetIterator(0);
    for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext()) ids.push_back(o->GetId());
    delete iterator;
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  RecordingDiagram* recording = nullptr;
  CFVEntity* entity = nullptr;
  CFVEntity* entity2 = nullptr;
  CFVAttribute* attr1 = nullptr;
  CFVAttribute* attr2 = nullptr;
  CFVDomain* localDomain = nullptr;
  CFVDomain* sharedDomain = nullptr;
  CFVAttGroup* group = nullptr;
  uint16_t akType = 0;
  uint16_t ieType = 0;
};

// ---- Rules every loader shares ----

TEST_F(DiagramLoadTablesTest, AResultLackingAColumnReportsOnceAndLoadsNothing) {
  struct Case {
    QueryOperation operation;
    const char* query;
    Columns columns;
    std::vector<Row> rows;
    const char* message;
  };
  // With the tables, columns and twins in place, every row below would be acceptable in a full
  // result, so the absent column is the only reason nothing loads.
  LoadTablesAndColumns();
  // Each case scripts two rows, which is what tells one message per result from one message per
  // row. The index rows also bring the member ids 310 and 311.
  const std::vector<Case> cases = {
      {&CFVDiagram::QueryTables, "Diagram Get Tables", kTableColumns,
       {TableRow(300, "T1", kEntity), TableRow(301, "T2", kEntity2)}, "34 Error retrieving table in diagram DG"},
      {&CFVDiagram::QuerySynonyms, "Diagram Get Synonyms", kSynonymColumns,
       {SynonymRow(300, "S1", kTable, "1"), SynonymRow(301, "S2", kTable, "0")},
       "34 Error retrieving synonyms in diagram DG"},
      {&CFVDiagram::QueryColumns, "Diagram Get Columns", kColumnColumns,
       {ColumnRow(300, "X1", kAttr1, kTable, kSharedDomain, "3"), ColumnRow(301, "X2", kAttr2, kTable, kSharedDomain, "4")},
       "34 Error retrieving columns in diagram DG"},
      {&CFVDiagram::QueryIndexes, "Diagram Get Indexes", kIndexColumns,
       {IndexRow({300, "1", "I1", 0, 310, kCol1, "1"}, akType), IndexRow({301, "1", "I2", 0, 311, kCol2, "1"}, akType)},
       "34 Error retrieving indexes in diagram DG"},
  };
  for (const Case& c : cases) {
    // The last column of each result is as necessary as the first.
    for (size_t drop : {size_t{1}, c.columns.size() - 1}) {
      SCOPED_TRACE(std::string(c.query) + " without " + c.columns[drop].name);
      // The log is emptied on each of the eight passes, four queries with two dropped columns
      // each, so that exactly one message 34 can be expected every time.
      CMessage::ClearEventLog();
      Rows(c.query, Without(c.columns, c.columns[drop].name), WithoutCell(c.rows, drop));
      // The run still returns NRVRC_OK when a column is absent; the failure shows only in the
      // event log.
      EXPECT_EQ(Run(c.operation), NRVRC_OK);
      EXPECT_THAT(LoggedOf(34), ElementsAre(c.message));
      EXPECT_EQ(map.count(300) + map.count(301) + map.count(310) + map.count(311), 0u);
    }
  }
  EXPECT_THAT(recording->Texts(), IsEmpty());
}

TEST_F(DiagramLoadTablesTest, ANullFromTheFactorySkipsTheRowAndLeavesNothingPending) {
  LoadTablesAndColumns();
  // This index has to be made while the real factory is still installed. It gives the index query
  // an object that already exists, so both the existing and the new path meet a null from the
  // factory.
  CFVIndex* held = factory.CreateIndex("IX", Mapped<CFVTable>(kTable), 400);
  map[400] = held;
  NullFactory none;
  // The factory is a static pointer shared by all objects. It is set to a local variable here, so
  // up to the line that restores it the checks are EXPECT rather than ASSERT: an early return
  // would leave the pointer aimed at a destroyed object.
  CFVObject::m_pClassFactory = &none;
  // Taken after all objects of the test exist, so any object a loader created and left behind in
  // either pass raises the count.
  const size_t before = CFVObject::HandleCount();
  for (int refresh : {0, 1}) {
    SCOPED_TRACE(refresh);
    const char* prefix = refresh ? "Diagram Get Modified " : "Diagram Get ";
    // The first row repeats the id of TA and the second is new. On a first open the repeat is
    // ignored; on a refresh the new values need a temporary from the factory, and without one TA
    // keeps its name.
    Rows(std::string(prefix) + "Tables", kTableColumns, {TableRow(kTable, "TZ", kEntity), TableRow(300, "T3", kEntity)});
    Rows(std::string(prefix) + "Synonyms", kSynonymColumns, {SynonymRow(301, "S", kTable, "1")});
    Rows(std::string(prefix) + "Columns", kColumnColumns, {ColumnRow(302, "X", kAttr1, kTable, kSharedDomain, "3")});
    Rows(std::string(prefix) + "Indexes", kIndexColumns,
         {IndexRow({400, "9", "IZ", 0, 410, kCol1, "1"}, akType), IndexRow({303, "1", "I", 0, 411, kCol1, "1"}, akType)});
    for (auto operation : {&CFVDiagram::QueryTables, &CFVDiagram::QuerySynonyms, &CFVDiagram::QueryColumns,
                           &CFVDiagram::QueryIndexes})
      EXPECT_EQ(Run(operation, refresh), NRVRC_OK);
    EXPECT_EQ(CFVObject::HandleCount(), before);
    EXPECT_EQ(Mapped<CFVTable>(kTable)->GetName(), std::string("TA"));
    EXPECT_EQ(held->GetName(), std::string("IX"));
  }
  CFVObject::m_pClassFactory = &factory;
  EXPECT_THAT(recording->Texts(), IsEmpty());
}

// ---- Tables ----

TEST_F(DiagramLoadTablesTest, TablesNeedTheirTwinOnAFirstOpenOnlyAndRefreshInPlace) {
  // The second row repeats an id and must lose to the first, which the name and version 3 show.
  // The next two fail on their twin, one because id 999 is not held and one because id 110 is an
  // attribute. The last row proves that loading goes on after a refusal.
  Rows("Diagram Get Tables", kTableColumns,
       {TableRow(kTable, "TA", kEntity, "3"), TableRow(kTable, "TA again", kEntity),
        TableRow(202, "NoTwin", kMissing), TableRow(203, "WrongTwin", kAttr1), TableRow(kBareTable, "TB", kEntity2)});
  ASSERT_EQ(Run(&CFVDiagram::QueryTables), NRVRC_OK);
  auto* ta = Mapped<CFVTable>(kTable);
  ASSERT_NE(ta, nullptr);
  EXPECT_EQ(ta->GetName(), std::string("TA"));
  EXPECT_EQ(ta->GetVersion(), 3u);
  EXPECT_EQ(ta->GetParentId(), 7u);
  EXPECT_EQ(ta->GetParentRelId(), 8u);
  EXPECT_EQ(ta->GetContext(), recording);
  EXPECT_EQ(ta->GetEntity(), entity);
  EXPECT_EQ(entity->GetTwin(), ta);
  EXPECT_EQ(map.count(202) + map.count(203), 0u);
  EXPECT_EQ(Held(CFVRepository::m_nTableClass).size(), 2u);
  // An id that is not held and an id of the wrong class give the same kind of report: the row's
  // own name, the id that was looked for and the class that was wanted.
  EXPECT_THAT(recording->Texts(), ElementsAre("Table 'NoTwin' 999 Entity", "Table 'WrongTwin' 110 Entity"));
  for (const auto& m : recording->missing) EXPECT_EQ(m.owner, recording);

  // Refresh: the existing table takes the row's name and version whatever its twin id says; an
  // id that the open holds for another class is refused and that object kept; a new id is new.
  recording->missing.clear();
  // TA and TB exist at this point. After the refresh the count may grow by one, for table 204; the
  // temporary that carried TA2's values must not be counted.
  const size_t handles = CFVObject::HandleCount();
  Rows("Diagram Get Modified Tables", kTableColumns,
       {TableRow(kTable, "TA2", kMissing, "4"), TableRow(kEntity2, "Clash", kEntity), TableRow(204, "TN", kEntity2)});
  ASSERT_EQ(Run(&CFVDiagram::QueryTables, 1), NRVRC_OK);
  // Comparing pointers matters here, since other objects hold this table by address. A replacement
  // with the same id and name would leave them with the old one.
  EXPECT_EQ(Mapped<CFVTable>(kTable), ta);
  EXPECT_EQ(ta->GetName(), std::string("TA2"));
  EXPECT_EQ(ta->GetVersion(), 4u);
  EXPECT_EQ(ta->GetEntity(), entity);
  EXPECT_EQ(Mapped<CFVEntity>(kEntity2), entity2);
  EXPECT_EQ(entity2->GetName(), std::string("E2"));
  ASSERT_NE(Mapped<CFVTable>(204), nullptr);
  EXPECT_EQ(CFVObject::HandleCount(), handles + 1) << "the temporary is gone";
  // The unknown twin 999 of TA2 brings no report, because the twin of an existing table is not
  // looked up on a refresh. Only the id that belongs to an entity is reported.
  EXPECT_THAT(recording->Texts(), ElementsAre("Table 'Clash' 101 Table"));
}

// ---- Synonyms ----

TEST_F(DiagramLoadTablesTest, SynonymsLiveWithTheTwinEntityOrWithoutContext) {
  LoadTablesAndColumns();
  // Made directly by the factory because a table loaded on a first open has to have a twin. This
  // one has none, so its synonym finds no entity to live in.
  CFVTable* twinless = factory.CreateTable("TL", recording, 205, CFVRepository::m_nTableClass);
  map[205] = twinless;
  // The repeated id 300 differs only in its public flag and version, so IsPublic of 1 and version
  // 2 show that the first row won. The last two rows name a table that is not held and an entity
  // used as a table.
  Rows("Diagram Get Synonyms", kSynonymColumns,
       {SynonymRow(300, "SA", kTable, "1", "2"), SynonymRow(300, "SA", kTable, "0"), SynonymRow(301, "SL", 205, "0"),
        SynonymRow(302, "SM", kMissing, "1"), SynonymRow(303, "SW", kEntity, "1")});
  ASSERT_EQ(Run(&CFVDiagram::QuerySynonyms), NRVRC_OK);
  auto* sa = Mapped<CFVSynonym>(300);
  auto* sl = Mapped<CFVSynonym>(301);
  ASSERT_NE(sa, nullptr);
  ASSERT_NE(sl, nullptr);
  EXPECT_EQ(sa->GetContext(), entity);
  EXPECT_EQ(sa->GetTable(), Mapped<CFVTable>(kTable));
  EXPECT_EQ(sa->IsPublic(), 1);
  EXPECT_EQ(sa->GetVersion(), 2u);
  EXPECT_EQ(sa->GetParentId(), 7u);
  EXPECT_EQ(sl->GetContext(), nullptr);
  EXPECT_EQ(map.count(302) + map.count(303), 0u);
  EXPECT_THAT(recording->Texts(), ElementsAre("Synonym 'SM' 999 Table", "Synonym 'SW' 100 Table"));

  const size_t handles = CFVObject::HandleCount();
  // The table id is unknown on purpose: a synonym that exists takes name, flag and version from
  // the row and keeps its context, so the row's table plays no part.
  Rows("Diagram Get Modified Synonyms", kSynonymColumns, {SynonymRow(300, "SA2", kMissing, "0", "5")});
  ASSERT_EQ(Run(&CFVDiagram::QuerySynonyms, 1), NRVRC_OK);
  EXPECT_EQ(Mapped<CFVSynonym>(300), sa);
  EXPECT_EQ(sa->GetName(), std::string("SA2"));
  EXPECT_EQ(sa->IsPublic(), 0);
  EXPECT_EQ(sa->GetVersion(), 5u);
  EXPECT_EQ(sa->GetContext(), entity);
  EXPECT_EQ(CFVObject::HandleCount(), handles);
  // This synonym has no context that would drop it along with its contents, so the test does it.
  // The map entry goes first, so the map never holds a dropped object.
  map.erase(301);
  sl->Drop();
}

// ---- Columns ----

TEST_F(DiagramLoadTablesTest, ColumnsReportTheirTableAsOwnerAndTakeTheLocalDomain) {
  Rows("Diagram Get Tables", kTableColumns, {TableRow(kTable, "TA", kEntity)});
  ASSERT_EQ(Run(&CFVDiagram::QueryTables), NRVRC_OK);
  CFVTable* ta = Mapped<CFVTable>(kTable);
  // The local domain starts out with attribute A2, so loading C1, whose twin is A1, has to move it
  // and clear the link on the side of A2.
  localDomain->SetLocalTo(attr2);
  Rows("Diagram Get Columns", kColumnColumns,
       {ColumnRow(kCol1, "C1", kAttr1, kTable, kLocalDomain, "70000", "6"),
        ColumnRow(kCol1, "C1 again", kAttr1, kTable, kLocalDomain, "1"),
        ColumnRow(300, "NoTable", kAttr2, kMissing, kSharedDomain, "1"),
        ColumnRow(301, "NoDomain", kAttr2, kTable, kMissing, "1"),
        ColumnRow(302, "NoTwin", kMissing, kTable, kSharedDomain, "1"),
        ColumnRow(303, "DomainIsAnEntity", kAttr2, kTable, kEntity, "1"),
        ColumnRow(304, "TableIsAGroup", kAttr2, kGroup, kSharedDomain, "1"),
        ColumnRow(kCol2, "C2", kAttr2, kTable, kSharedDomain, "2")});
  ASSERT_EQ(Run(&CFVDiagram::QueryColumns), NRVRC_OK);
  auto* c1 = Mapped<CFVColumn>(kCol1);
  auto* c2 = Mapped<CFVColumn>(kCol2);
  ASSERT_NE(c1, nullptr);
  ASSERT_NE(c2, nullptr);
  EXPECT_EQ(c1->GetTable(), ta);
  EXPECT_EQ(c1->GetDomain(), localDomain);
  // The stored value is what remains after 65536 is taken off: 70000 - 65536 = 4464.
  EXPECT_EQ(c1->GetSequence(), 4464) << "16 bits of 70000";
  EXPECT_EQ(c1->GetVersion(), 6u);
  EXPECT_EQ(c1->GetParentId(), 7u);
  EXPECT_EQ(c1->GetAttribute(), attr1);
  EXPECT_EQ(attr1->GetTwin(), c1);
  EXPECT_EQ(localDomain->GetLocalTo(), attr1);
  EXPECT_EQ(attr1->GetLocalDomain(), localDomain);
  EXPECT_EQ(attr2->GetLocalDomain(), nullptr) << "the previous owner loses it";
  EXPECT_EQ(c2->GetDomain(), sharedDomain);
  EXPECT_EQ(sharedDomain->GetLocalTo(), nullptr);
  for (uint32_t id : {300u, 301u, 302u, 303u, 304u}) EXPECT_EQ(map.count(id), 0u) << id;
  EXPECT_THAT(recording->Texts(),
              ElementsAre("Column 'NoTable' 999 Table", "Column 'NoDomain' 999 Domain", "Column 'NoTwin' 999 Attribute",
                          "Column 'DomainIsAnEntity' 100 Domain", "Column 'TableIsAGroup' 130 Table"));
  // The owner depends on how far the row got. When the table cannot be resolved, as for ids 300
  // and 304, the diagram is the owner; once it is found, a bad domain or twin is reported against
  // the table.
  const std::vector<CFVObject*> owners = {recording, ta, ta, ta, recording};
  for (size_t i = 0; i < owners.size(); ++i) EXPECT_EQ(recording->missing[i].owner, owners[i]) << i;

  // Refresh: the column keeps its identity and twin, and takes the name, sequence and domain of
  // the row; the temporary gives its use of the domain back.
  recording->missing.clear();
  const size_t handles = CFVObject::HandleCount();
  // Refreshing moves one use from the local domain to the shared one, so the counts change by one
  // each. A temporary column that kept its use would leave the shared count at plus two.
  const unsigned int sharedUses = sharedDomain->GetUseCount();
  const unsigned int localUses = localDomain->GetUseCount();
  Rows("Diagram Get Modified Columns", kColumnColumns, {ColumnRow(kCol1, "C1R", kAttr1, kTable, kSharedDomain, "9", "7")});
  ASSERT_EQ(Run(&CFVDiagram::QueryColumns, 1), NRVRC_OK);
  EXPECT_EQ(Mapped<CFVColumn>(kCol1), c1);
  EXPECT_EQ(c1->GetName(), std::string("C1R"));
  EXPECT_EQ(c1->GetSequence(), 9);
  EXPECT_EQ(c1->GetVersion(), 7u);
  EXPECT_EQ(c1->GetDomain(), sharedDomain);
  EXPECT_EQ(c1->GetTable(), ta);
  EXPECT_EQ(c1->GetAttribute(), attr1);
  EXPECT_EQ(sharedDomain->GetUseCount(), sharedUses + 1);
  EXPECT_EQ(localDomain->GetUseCount(), localUses - 1);
  EXPECT_EQ(CFVObject::HandleCount(), handles);
  EXPECT_THAT(recording->Texts(), IsEmpty());
}

// ---- Indexes ----

TEST_F(DiagramLoadTablesTest, IndexesStartAtTheirFirstLoadedColumnAndFoldTheirMembers) {
  LoadTablesAndColumns();
  CFVTable* ta = Mapped<CFVTable>(kTable);
  // Rows with the same index id follow one another and build one index, whose table is taken from
  // its first loaded column. Index 300 has five rows but ends with members 310 and 311: the repeat
  // of 311 is ignored, 312 has container 777, and 313 names a column that is not held.
  Rows("Diagram Get Indexes", kIndexColumns,
       {// Two members, a repeat of the second, a row of another container, a member whose column
        // is not loaded.
        IndexRow({300, "3", "I1", kGroup, 310, kCol1, "1"}, akType),
        IndexRow({300, "3", "I1", kGroup, 311, kCol2, "2"}, akType),
        IndexRow({300, "3", "I1", kGroup, 311, kCol1, "9"}, akType),
        IndexRow({300, "3", "I1", kGroup, 312, kCol1, "3", 777}, akType),
        IndexRow({300, "3", "I1", kGroup, 313, kMissing, "4"}, akType),
        // Without members: NULL column, not created.
        IndexRow({301, "1", "Bare", 0, 0, 0, "0"}, ieType),
        // "Member_Id" 0 at the start adds no member; the next one does.
        IndexRow({302, "1", "I3", 0, 0, kCol1, "1"}, ieType),
        IndexRow({302, "1", "I3", 0, 320, kCol2, "1"}, ieType),
        // A twin that is missing, and one of a class no index twins with.
        IndexRow({303, "1", "NoTwin", kMissing, 330, kCol1, "1"}, akType),
        IndexRow({304, "1", "TwinIsAColumn", kCol2, 340, kCol1, "1"}, akType)});
  ASSERT_EQ(Run(&CFVDiagram::QueryIndexes), NRVRC_OK);

  auto* i1 = Mapped<CFVIndex>(300);
  auto* i3 = Mapped<CFVIndex>(302);
  ASSERT_NE(i1, nullptr);
  ASSERT_NE(i3, nullptr);
  EXPECT_EQ(i1->GetTable(), ta);
  EXPECT_EQ(i1->GetType(), akType);
  EXPECT_EQ(i1->GetVersion(), 3u);
  EXPECT_EQ(i1->GetParentId(), 17u);
  EXPECT_EQ(i1->GetTwin(), group);
  EXPECT_EQ(group->GetTwin(), i1);
  EXPECT_NE(i1->IsUnique(), 0);
  EXPECT_NE(i1->IsClustered(), 0);
  EXPECT_EQ(i1->GetSortOrder(), 1);
  EXPECT_EQ(i1->GetGenerated(), 5);
  EXPECT_THAT(MemberIds(i1), ElementsAre(310u, 311u));
  EXPECT_EQ(i1->GetSize(), 2);
  auto* m311 = Mapped<CFVIndexMember>(311);
  ASSERT_NE(m311, nullptr);
  EXPECT_EQ(m311->GetIndex(), i1);
  // Column C2 and sequence 2 come from the first row for member 311; its repeat carried C1 and 9.
  EXPECT_EQ(m311->GetColumn(), Mapped<CFVColumn>(kCol2));
  EXPECT_EQ(m311->GetSequence(), 2);
  EXPECT_EQ(m311->GetSortOrder(), 1);
  EXPECT_EQ(m311->GetVersion(), 4u);
  EXPECT_EQ(m311->GetParentId(), 27u);
  EXPECT_THAT(MemberIds(i3), ElementsAre(320u));
  // Member id 0 means that the row has no member, so it must not be entered in the map as an
  // object either.
  EXPECT_EQ(map.count(0), 0u);
  for (uint32_t id : {301u, 303u, 304u, 312u, 313u}) EXPECT_EQ(map.count(id), 0u) << id;

  EXPECT_THAT(recording->Texts(),
              ElementsAre("IndexMember '' 999 Column", "Index 'Bare' 0 Column", "Index 'NoTwin' 999 Twin",
                          "Index 'TwinIsAColumn' 211 Twin"));
  // A member that fails is reported against its index, which exists by then. Without a column
  // there is no table, so 'Bare' falls to the diagram, while the two twin failures have found TA
  // through C1.
  const std::vector<CFVObject*> owners = {i1, recording, ta, ta};
  for (size_t i = 0; i < owners.size(); ++i) EXPECT_EQ(recording->missing[i].owner, owners[i]) << i;
  // Only an index that was created and then lost a member is marked incomplete; the three refused
  // indexes are reported but not marked.
  EXPECT_THAT(recording->incomplete, ElementsAre(i1));
}

TEST_F(DiagramLoadTablesTest, RefreshingTwoExistingIndexesKeepsEachItsOwnVersionAndMembers) {
  LoadTablesAndColumns();
  CFVAttGroup* group2 = factory.CreateAttGroup("IE1", repository->GetAttGroupTypeId("Inversion Entry"), entity, 131);
  map[131] = group2;
  Rows("Diagram Get Indexes", kIndexColumns,
       {IndexRow({300, "1", "I1", kGroup, 310, kCol1, "1"}, akType),
        IndexRow({300, "1", "I1", kGroup, 311, kCol2, "2"}, akType),
        IndexRow({301, "1", "I2", 131, 320, kCol2, "1"}, ieType)});
  ASSERT_EQ(Run(&CFVDiagram::QueryIndexes), NRVRC_OK);
  auto* i1 = Mapped<CFVIndex>(300);
  auto* i2 = Mapped<CFVIndex>(301);
  ASSERT_NE(i1, nullptr);
  ASSERT_NE(i2, nullptr);
  // Handles are kept instead of pointers because the refresh destroys these members. A handle can
  // still be looked up afterwards, while a pointer could not be used.
  const uint32_t old310 = Mapped<CFVIndexMember>(310)->GetHandle();
  const uint32_t old311 = Mapped<CFVIndexMember>(311)->GetHandle();
  const uint32_t old320 = Mapped<CFVIndexMember>(320)->GetHandle();
  // Three members exist now and three exist after the refresh (311, 312 and 321), so the total has
  // to come out unchanged although every member object is replaced.
  const size_t handles = CFVObject::HandleCount();

  // I1 keeps member 311 (now on C1), loses 310 and gains 312; I2 changes its type, its twin
  // (to none) and its only member; a member column that is not loaded is reported against the
  // existing index.
  Rows("Diagram Get Modified Indexes", kIndexColumns,
       {IndexRow({300, "8", "I1R", kGroup, 311, kCol1, "1"}, akType),
        IndexRow({300, "8", "I1R", kGroup, 312, kCol2, "2"}, akType),
        IndexRow({300, "8", "I1R", kGroup, 314, kMissing, "3"}, akType),
        IndexRow({301, "9", "I2R", 0, 321, kCol1, "1", kDiagram, "0"}, akType)});
  ASSERT_EQ(Run(&CFVDiagram::QueryIndexes, 1), NRVRC_OK);

  EXPECT_EQ(Mapped<CFVIndex>(300), i1);
  EXPECT_EQ(Mapped<CFVIndex>(301), i2);
  EXPECT_EQ(i1->GetName(), std::string("I1R"));
  EXPECT_EQ(i1->GetVersion(), 8u);
  EXPECT_EQ(i2->GetName(), std::string("I2R"));
  EXPECT_EQ(i2->GetVersion(), 9u);
  EXPECT_EQ(i2->GetType(), akType);
  EXPECT_EQ(i2->IsUnique(), 0);
  EXPECT_EQ(i1->GetTable(), Mapped<CFVTable>(kTable));
  EXPECT_THAT(MemberIds(i1), ElementsAre(311u, 312u));
  EXPECT_THAT(MemberIds(i2), ElementsAre(321u));
  EXPECT_EQ(i1->GetSize(), 2);
  EXPECT_EQ(i2->GetSize(), 1);
  // The twins name the indexes that stay.
  EXPECT_EQ(i1->GetTwin(), group);
  EXPECT_EQ(group->GetTwin(), i1);
  // A twin id of 0 clears the link without a report, and it has to be cleared on both sides, so
  // the group I2 used to name is checked as well.
  EXPECT_EQ(i2->GetTwin(), nullptr);
  EXPECT_EQ(group2->GetTwin(), nullptr);
  // The old members left the diagram and the map; the new ones are mapped to their index.
  for (uint32_t handle : {old310, old311, old320}) EXPECT_EQ(CFVObject::LiveObject(handle), nullptr);
  // Id 311 is not among these, because it is mapped again to the new member object even though the
  // old one with that id is gone.
  EXPECT_EQ(map.count(310) + map.count(320) + map.count(314), 0u);
  for (uint32_t id : {311u, 312u}) {
    ASSERT_NE(Mapped<CFVIndexMember>(id), nullptr) << id;
    EXPECT_EQ(Mapped<CFVIndexMember>(id)->GetIndex(), i1) << id;
  }
  ASSERT_NE(Mapped<CFVIndexMember>(321), nullptr);
  EXPECT_EQ(Mapped<CFVIndexMember>(321)->GetIndex(), i2);
  EXPECT_EQ(Mapped<CFVIndexMember>(311)->GetColumn(), Mapped<CFVColumn>(kCol1));
  EXPECT_EQ(CFVObject::HandleCount(), handles) << "the temporaries are gone and the old members with them";
  // The size is asserted first because the next lines read element 0, which exists only if a
  // report was made.
  ASSERT_EQ(recording->missing.size(), 1u);
  EXPECT_EQ(recording->missing[0].text, "IndexMember '' 999 Column");
  EXPECT_EQ(recording->missing[0].owner, i1);
  EXPECT_THAT(recording->incomplete, ElementsAre(i1));
}

}  // namespace
