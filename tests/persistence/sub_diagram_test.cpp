// The open of a diagram through one of its subject areas against a scripted server: the marks
// the entities get and what is cut away with the entities left out, the hidden cell, the
// attribute, domain, group and index phases over what remains, the subject area held from the
// open to the close, and the opens that fail or refresh.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "event_log.h"
#include "open_row_layouts.h"
#include "project_queries.h"
#include "scripted_fixture.h"
#include "system_tables_fixture.h"
#include "zovev/attribute.h"
#include "zovev/att_group.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/domain.h"
#include "zovev/entity.h"
#include "zovev/index.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/object_open.h"
#include "zovev/relationship.h"
#include "zovev/relationship_forms.h"
#include "zovev/repository.h"
#include "zovev/sub_diagram.h"
#include "zovev/subject_area.h"

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAreArray;
using zovev_test::ProjectQueryKey;

namespace {

using dbi::Cell;
using dbi::Column;
using dbi::ColumnKind;
using zovev_test::kAttributeColumns;
using zovev_test::kDependencyColumns;
using zovev_test::kEntityColumns;
using Row = std::vector<Cell>;

constexpr uint32_t kLibrary = 500;
constexpr uint32_t kDiagram = 501;
constexpr uint32_t kArea = 900;

const std::vector<Column> kSubtypeColumns = {
    {"Relationship_Id", ColumnKind::Integer},   {"Version", ColumnKind::Integer},
    {"Relationship_Type_Id", ColumnKind::Short}, {"Parent_Id", ColumnKind::Integer},
    {"Child_Id", ColumnKind::Integer},          {"Discriminator_Id", ColumnKind::Integer},
    {"Parent_Update_Rule", ColumnKind::Short},  {"Parent_Insert_Rule", ColumnKind::Short},
    {"Parent_Delete_Rule", ColumnKind::Short},  {"Child_Update_Rule", ColumnKind::Short},
    {"Child_Insert_Rule", ColumnKind::Short},   {"Child_Delete_Rule", ColumnKind::Short},
    {"Parent_Container_Occurrence", ColumnKind::Integer}, {"Parent_Container_Relationship", ColumnKind::Short}};
const std::vector<Column> kDomainColumns = {
    {"Domain_Id", ColumnKind::Integer},   {"Version", ColumnKind::Integer},       {"Parent_Domain_Id", ColumnKind::Integer},
    {"Object_Name", ColumnKind::Text},    {"DataType_Id", ColumnKind::Short},    {"Maximum_Length", ColumnKind::Integer},
    {"Precision", ColumnKind::Short},     {"Nulls_Allowed", ColumnKind::Short},  {"Field_Name", ColumnKind::Text},
    {"Parent_Container_Occurrence", ColumnKind::Integer}, {"Parent_Container_Relationship", ColumnKind::Short},
    {"DataType_Override", ColumnKind::Short}};
const std::vector<Column> kGroupColumns = {
    {"Group_Id", ColumnKind::Integer},    {"Version", ColumnKind::Integer},       {"Object_Name", ColumnKind::Text},
    {"Att_Group_Type_Id", ColumnKind::Short}, {"Attribute_Id", ColumnKind::Integer},
    {"Parent_Container_Occurrence", ColumnKind::Integer}, {"Parent_Container_Relationship", ColumnKind::Short},
    {"Container_Id", ColumnKind::Integer}};
const std::vector<Column> kTableColumns = {
    {"Table_Id", ColumnKind::Integer}, {"Version", ColumnKind::Integer}, {"Object_Name", ColumnKind::Text},
    {"Twin_Id", ColumnKind::Integer},  {"Parent_Container_Occurrence", ColumnKind::Integer},
    {"Parent_Container_Relationship", ColumnKind::Short}};
const std::vector<Column> kColumnColumns = {
    {"Column_Id", ColumnKind::Integer}, {"Version", ColumnKind::Integer}, {"Object_Name", ColumnKind::Text},
    {"Twin_Id", ColumnKind::Integer},   {"Table_Id", ColumnKind::Integer}, {"Domain_Id", ColumnKind::Integer},
    {"Sequence_Number", ColumnKind::Short}, {"Parent_Container_Occurrence", ColumnKind::Integer},
    {"Parent_Container_Relationship", ColumnKind::Short}};
const std::vector<Column> kIndexColumns = {
    {"Index_Id", ColumnKind::Integer},         {"Index Version", ColumnKind::Integer},
    {"Object_Name", ColumnKind::Text},         {"Index_Type_Id", ColumnKind::Short},
    {"Twin_Id", ColumnKind::Integer},          {"Is_Unique", ColumnKind::Short},
    {"Is_Clustered", ColumnKind::Short},       {"Index Sort Order", ColumnKind::Short},
    {"Is_Generated", ColumnKind::Short},       {"Member_Id", ColumnKind::Integer},
    {"Member Version", ColumnKind::Integer},   {"Column_Id", ColumnKind::Integer},
    {"Sequence_Number", ColumnKind::Short},    {"Column Sort Order", ColumnKind::Short},
    {"Index Parent Id", ColumnKind::Integer},  {"Index Parent Rel", ColumnKind::Short},
    {"Member Parent Id", ColumnKind::Integer}, {"Member Parent Rel", ColumnKind::Short},
    {"Index Container Id", ColumnKind::Integer}};

Cell OrNull(const std::string& text) { return text.empty() ? Cell() : Cell(text); }

// An entity row: hidden "" (NULL: outside the subject area), "0" or "1".
Row EntityRow(uint32_t id, const std::string& name, const std::string& hidden, bool derived = false) {
  return {std::to_string(id), "1", name, OrNull(hidden), derived ? "1" : "0", "0", "0"};
}
// A dependency row of a type (1 identifying, 2 non-identifying, 8 derived).
Row DependencyRow(uint32_t id, uint32_t parent, uint32_t child, int type = 1) {
  return {std::to_string(id), "1", std::to_string(type), std::to_string(parent), std::to_string(child), "1", "has",
          "of", "0", "0", "0", "0", "0", "0", "1", "0", "0"};
}
// An attribute row; a foreign key names its carrier and parent.
Row AttributeRow(uint32_t id, const std::string& name, uint32_t entity, uint32_t domain, uint32_t relationship = 0,
                 uint32_t parent = 0) {
  auto id_or_null = [](uint32_t v) { return v != 0 ? Cell(std::to_string(v)) : Cell(); };
  return {std::to_string(id), "1", name, std::to_string(entity), Cell(), relationship != 0 ? "0" : "1",
          id_or_null(relationship), id_or_null(parent), Cell(), "0", "0", std::to_string(domain)};
}
Row DomainRow(uint32_t id, const std::string& name) {
  return {std::to_string(id), "1", "0", name, "1", "10", "0", "1", "", "0", "0", "0"};
}
Row IndexRow(uint32_t id, const std::string& name, uint32_t member, uint32_t column) {
  return {std::to_string(id), "1", name, "1", Cell(), "0", "0", "0", "0",
          member != 0 ? Cell(std::to_string(member)) : Cell(), "1", std::to_string(column), "1", "0", "0", "0", "0",
          "0", std::to_string(kDiagram)};
}

// A factory whose subject areas can be refused, as a repository without the class would.
class AreaFactory : public CFVClassFactory {
 public:
  CFVSubjectArea* CreateSubjectArea(const char* name, CFVObject* context, uint32_t id) override {
    return refuseAreas ? nullptr : CFVClassFactory::CreateSubjectArea(name, context, id);
  }
  bool refuseAreas = false;
};

class SubDiagramTest : public zovev_test::ScriptedServerTest {
 protected:
  void SetUp() override {
    ScriptedServerTest::SetUp();
    Connect();
    repository = zovev_test::MakeSeededRepository(factory);
    zovev_test::AddProjectQueries(*repository);
    repository->SetAccessId(9);
    library = factory.CreateLibrary("L", repository, kLibrary);
    library->SetAccessId(70);
    diagram = factory.CreateSubDiagram("D", library, kDiagram, kArea);
    diagramHandle = diagram->GetHandle();
    ScriptServer();
  }
  void TearDown() override {
    if (CFVObject::LiveObject(diagramHandle) != nullptr) diagram->Close(1);
    zovev_test::ReleaseSeededRepository(repository);
    ScriptedServerTest::TearDown();
  }

  // What every open needs: the server opens (the diagram's access, then the area's), no
  // permissions, the diagram's properties and an access status that holds no lock.
  void ScriptServer(bool changed = false) {
    server->OnCall("nrv_object_open").Outputs({"4", "1", "72"}).Repeat();
    server->OnSql(zovev_test::SessionQuerySql("Object Has Permissions"))
        .Result({{"Count", ColumnKind::Integer}}, {{"0"}})
        .Repeat();
    server->OnSql(ProjectQueryKey("Diagram Get Properties"))
        .Result({{"DBMS_Id", ColumnKind::Short},
                 {"Client_Id", ColumnKind::Short},
                 {"Entity_Count", ColumnKind::Integer},
                 {"Relationship_Count", ColumnKind::Integer},
                 {"Attribute_Count", ColumnKind::Integer},
                 {"Physical_Property_Count", ColumnKind::Integer},
                 {"Feature_Count", ColumnKind::Integer}},
                {{"2", "0", "0", "0", "0", "0", "0"}})
        .Repeat();
    if (changed) server->OnCall("nrv_access_status").Outputs({"0", "1", "4"});
    server->OnCall("nrv_access_status").Outputs({"0", "0", "4"}).Repeat();
  }
  zovev_test::ScriptedAnswer& Rows(const std::string& query, std::vector<Column> columns, std::vector<Row> rows) {
    return server->OnSql(ProjectQueryKey(query)).Result(std::move(columns), std::move(rows));
  }

  // The names of the project queries the open ran, in order.
  std::vector<std::string> QueriesRan() const {
    std::vector<std::string> out;
    const std::string project = "sql select project query '";
    for (const std::string& line : server->Summary())
      if (line.rfind(project, 0) == 0)
        out.push_back(line.substr(project.size(), line.find('\'', project.size()) - project.size()));
    return out;
  }
  // The log line of a query with its keywords as answered.
  std::string SqlLine(const std::string& query) const {
    for (const std::string& line : server->Summary())
      if (line.rfind("sql " + ProjectQueryKey(query), 0) == 0) return line;
    return "";
  }
  static std::vector<std::string> Logged() {
    std::vector<std::string> out;
    for (CMessage* m : zovev_test::LoggedMessages())
      out.push_back(std::to_string(m->GetMessageNo()) + " " + m->GetMessageText());
    return out;
  }
  std::vector<CFVObject*> Held(uint16_t classId) const {
    std::vector<CFVObject*> out;
    CFVIterator* iterator = diagram->GetIterator(0);
    for (CFVObject* o = iterator->GetFirst(classId); o != nullptr; o = iterator->GetNext()) out.push_back(o);
    delete iterator;
    return out;
  }
  std::vector<uint32_t> HeldIds(uint16_t classId) const {
    std::vector<uint32_t> out;
    for (CFVObject* o : Held(classId)) out.push_back(o->GetId());
    std::sort(out.begin(), out.end());
    return out;
  }
  template <class T>
  T* Find(uint32_t id) const {
    for (CFVObject* o : Held(0))
      if (o->GetId() == id) return dynamic_cast<T*>(o);
    return nullptr;
  }
  // An entity's marks as "included", "upstream", "downstream" joined by "+"; "-" for none and
  // "dropped" for an entity the sub-diagram no longer holds.
  std::string Marks(uint32_t id) const {
    CFVEntity* entity = Find<CFVEntity>(id);
    if (entity == nullptr) return "dropped";
    std::string out;
    auto add = [&out](const char* mark) { out += (out.empty() ? "" : "+") + std::string(mark); };
    if (entity->IsFlagged(CFVEntity::kIncluded)) add("included");
    if (entity->IsFlagged(CFVEntity::kReachedUp)) add("upstream");
    if (entity->IsFlagged(CFVEntity::kReachedDown)) add("downstream");
    return out.empty() ? "-" : out;
  }
  uint32_t EntityHandle(uint32_t id) const {
    CFVEntity* entity = Find<CFVEntity>(id);
    return entity != nullptr ? entity->GetHandle() : 0;
  }

  AreaFactory factory;
  CFVRepository* repository = nullptr;
  CFVLibrary* library = nullptr;
  CFVSubDiagram* diagram = nullptr;
  uint32_t diagramHandle = 0;
};

TEST_F(SubDiagramTest, TheEntityGraphIsCutToTheAreaWithWhatItTakesKeysFromAndGivesThemTo) {
  struct Edge {
    uint32_t parent, child;
    int type;
  };
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, bool>> entities;  // id, inside the subject area
    std::vector<Edge> edges;
    std::map<uint32_t, std::string> marks;
    size_t relationshipsLeft;
  };
  // 101 C, 100 P, 102 K and 103 U as in the subject area's picture; the others added per case.
  const std::vector<Case> cases = {
      {"C with parent P, child K and an unrelated U",
       {{100, false}, {101, true}, {102, false}, {103, false}},
       {{100, 101, 1}, {101, 102, 1}},
       {{100, "upstream"}, {101, "included"}, {102, "downstream"}, {103, "dropped"}},
       2},
      {"a parent outside of a downstream entity goes with its relationship",
       {{100, false}, {101, true}, {102, false}, {103, false}},
       {{100, 101, 1}, {101, 102, 1}, {103, 102, 1}},
       {{100, "upstream"}, {101, "included"}, {102, "downstream"}, {103, "dropped"}},
       2},
      {"keys reach further down through a non-identifying relationship",
       {{101, true}, {102, false}, {104, false}},
       {{101, 102, 2}, {102, 104, 1}},
       {{101, "included"}, {102, "downstream"}, {104, "downstream"}},
       2},
      {"a diamond below the area and a chain above it",
       {{99, false}, {100, false}, {101, true}, {105, false}, {106, false}, {107, false}},
       {{99, 100, 1}, {100, 101, 1}, {101, 105, 1}, {101, 106, 1}, {105, 107, 1}, {106, 107, 1}},
       {{99, "upstream"}, {100, "upstream"}, {101, "included"}, {105, "downstream"}, {106, "downstream"},
        {107, "downstream"}},
       6},
      {"an entity between two included ones is both",
       {{101, true}, {108, false}, {109, true}},
       {{101, 108, 1}, {108, 109, 1}},
       {{101, "included"}, {108, "upstream+downstream"}, {109, "included"}},
       2},
      {"a cycle outside the area is dropped whole",
       {{101, true}, {110, false}, {111, false}, {112, false}},
       {{110, 111, 1}, {111, 110, 1}, {111, 112, 1}},
       {{101, "included"}, {110, "dropped"}, {111, "dropped"}, {112, "dropped"}},
       0},
      {"a parent above nothing of the area goes, its children stay through the area",
       {{101, true}, {113, false}, {114, false}, {115, false}, {116, false}},
       {{114, 113, 1}, {113, 115, 1}, {101, 115, 1}, {113, 116, 1}, {101, 116, 1}},
       {{101, "included"}, {113, "dropped"}, {114, "dropped"}, {115, "downstream"}, {116, "downstream"}},
       2},
      {"a cycle below the area is downstream whole",
       {{101, true}, {117, false}, {118, false}, {119, false}},
       {{101, 117, 1}, {117, 118, 1}, {118, 117, 1}, {118, 119, 1}},
       {{101, "included"}, {117, "downstream"}, {118, "downstream"}, {119, "downstream"}},
       4},
      {"non-migrating relationships carry no keys",
       {{100, false}, {101, true}, {102, false}},
       {{100, 101, 7}, {101, 102, 7}},
       {{100, "dropped"}, {101, "included"}, {102, "dropped"}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    diagram->Close(0);
    std::vector<Row> entityRows;
    for (const auto& [id, inside] : c.entities) entityRows.push_back(EntityRow(id, "E" + std::to_string(id), inside ? "0" : ""));
    std::vector<Row> edgeRows;
    uint32_t next = 200;
    for (const Edge& e : c.edges) edgeRows.push_back(DependencyRow(next++, e.parent, e.child, e.type));
    Rows("Sub-Diagram Get Entities", kEntityColumns, entityRows);
    Rows("Diagram Get Dependency Relationships", kDependencyColumns, edgeRows);
    // The attributes of every entity come; those of dropped entities find no entity.
    std::vector<Row> attributeRows;
    for (const auto& [id, inside] : c.entities)
      attributeRows.push_back(AttributeRow(id + 1000, "A" + std::to_string(id), id, 0));
    Rows("Sub-Diagram Get Attributes", kAttributeColumns, attributeRows);
    CMessage::ClearEventLog();
    server->ClearLog();

    ASSERT_EQ(diagram->Open(0), 0);
    for (const auto& [id, marks] : c.marks) EXPECT_EQ(Marks(id), marks) << "entity " << id;
    EXPECT_THAT(Logged(), IsEmpty());
    EXPECT_EQ(Held(CFVRepository::m_nRelationshipClass).size(), c.relationshipsLeft);
    // Every relationship left joins two entities the sub-diagram holds.
    for (CFVObject* o : Held(CFVRepository::m_nRelationshipClass)) {
      auto* relationship = dynamic_cast<CFVRelationship*>(o);
      ASSERT_NE(relationship, nullptr);
      EXPECT_NE(Find<CFVEntity>(relationship->GetParent()->GetId()), nullptr);
    }
    // Each entity has one key attribute that is no foreign key: the entities held keep it,
    // except those reached only downwards, which keep their foreign keys alone.
    std::vector<uint32_t> expected;
    for (const auto& [id, marks] : c.marks)
      if (marks.find("included") != std::string::npos || marks.find("upstream") != std::string::npos)
        expected.push_back(id + 1000);
    EXPECT_THAT(HeldIds(CFVRepository::m_nAttributeClass), UnorderedElementsAreArray(expected));
    // The marks stay on the entities after the open.
    for (const auto& [id, marks] : c.marks)
      if (marks != "dropped") {
        EXPECT_NE(Find<CFVEntity>(id)->GetEntityFlags() & 0x000E, 0);
      }
  }
}

TEST_F(SubDiagramTest, DroppedEntitiesAreFreedOnceTheExtractionEnds) {
  // U is the parent of K, which C gives keys to: the relationship U-K names U after U went.
  Rows("Sub-Diagram Get Entities", kEntityColumns,
       {EntityRow(101, "C", "0"), EntityRow(102, "K", ""), EntityRow(103, "U", "")});
  Rows("Diagram Get Dependency Relationships", kDependencyColumns,
       {DependencyRow(200, 101, 102), DependencyRow(201, 103, 102)});
  ASSERT_EQ(diagram->Open(0), 0);
  EXPECT_THAT(HeldIds(CFVRepository::m_nEntityClass), ElementsAre(101, 102));
  EXPECT_THAT(HeldIds(CFVRepository::m_nRelationshipClass), ElementsAre(200));
  // No object of the class chain is the dropped entity.
  for (CFVObject* o = CFVEntity::m_pFirst; o != nullptr; o = o->GetNextInClass()) EXPECT_NE(o->GetId(), 103u);
}

TEST_F(SubDiagramTest, TheHiddenCellTellsTheAreaFromTheRest) {
  struct Case {
    const char* cell;
    bool included;
    bool visible;
  };
  const std::vector<Case> cases = {{"", false, false}, {"0", true, true}, {"1", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("cell '") + c.cell + "'");
    diagram->Close(0);
    // A second entity in the area keeps the one looked at from being dropped for lack of marks.
    Rows("Sub-Diagram Get Entities", kEntityColumns, {EntityRow(100, "P", ""), EntityRow(101, "C", c.cell), EntityRow(102, "I", "0")});
    Rows("Diagram Get Dependency Relationships", kDependencyColumns, {DependencyRow(200, 100, 102)});
    ASSERT_EQ(diagram->Open(0), 0);
    // P is upstream of I; C is included only when its cell is not NULL.
    auto* p = Find<CFVEntity>(100);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->IsVisible());
    EXPECT_EQ(Marks(100), "upstream");
    auto* entity = Find<CFVEntity>(101);
    if (!c.included) {
      EXPECT_EQ(entity, nullptr);
      continue;
    }
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->GetFlag(CFVEntity::kIncluded), 1);
    EXPECT_EQ(entity->IsVisible() ? 1 : 0, c.visible ? 1 : 0);
  }
}

TEST_F(SubDiagramTest, WhatRemainsLoadsOnlyWhatItNeeds) {
  // C (101) is in the area and gives K (102) its key (303 from 301); K passes keys on to G (104).
  // U (103) gives K a foreign key (310, from U's 300) that K passes on to G (311); U lies outside.
  Rows("Sub-Diagram Get Entities", kEntityColumns,
       {EntityRow(101, "C", "0"), EntityRow(102, "K", ""), EntityRow(103, "U", ""), EntityRow(104, "G", "")});
  Rows("Diagram Get Dependency Relationships", kDependencyColumns,
       {DependencyRow(200, 103, 102), DependencyRow(201, 101, 102), DependencyRow(202, 102, 104)});
  Rows("Sub-Diagram Get Attributes", kAttributeColumns,
       {AttributeRow(301, "c1", 101, 400), AttributeRow(302, "k1", 102, 400), AttributeRow(303, "c1", 102, 400, 201, 301),
        AttributeRow(310, "fk", 102, 402, 200, 300),
        AttributeRow(300, "u1", 103, 401), AttributeRow(311, "fk2", 104, 402, 202, 310)});
  Rows("Get Domains", kDomainColumns, {DomainRow(400, "used"), DomainRow(401, "of U"), DomainRow(402, "of the keys")});
  Rows("Diagram Get Attribute Groups", kGroupColumns,
       {{"800", "1", "PK", "1", "303", "0", "0", std::to_string(kDiagram)},
        {"800", "1", "PK", "1", "310", "0", "0", std::to_string(kDiagram)}});
  Rows("Diagram Get Tables", kTableColumns, {{"600", "1", "T_K", "102", "0", "0"}});
  Rows("Diagram Get Columns", kColumnColumns,
       {{"601", "1", "c1", "303", "600", "400", "1", "0", "0"}, {"602", "1", "fk", "310", "600", "402", "2", "0", "0"}});
  // 700 names only the column of the removed key; 701 has a row without a member; 702 keeps one.
  Rows("Diagram Get Indexes", kIndexColumns,
       {IndexRow(700, "X_FK", 710, 602), IndexRow(701, "X_EMPTY", 0, 601), IndexRow(702, "X_K1", 712, 601)});
  CMessage::ClearEventLog();
  ASSERT_EQ(diagram->Open(0), 0);
  EXPECT_THAT(Logged(), IsEmpty());

  EXPECT_THAT(HeldIds(CFVRepository::m_nEntityClass), ElementsAre(101, 102, 104));
  // The foreign key whose parent lies outside goes with the key migrated from it; K, reached
  // only downwards, keeps its foreign key from C alone.
  EXPECT_THAT(HeldIds(CFVRepository::m_nAttributeClass), ElementsAre(301, 303));
  // Only the domain an attribute left uses loads.
  std::vector<uint32_t> domains;
  if (CFVIterator* iterator = diagram->GetIterator(0)) {
    for (CFVObject* o = iterator->GetFirst(CFVRepository::m_nDomainClass); o != nullptr; o = iterator->GetNext())
      domains.push_back(o->GetId());
    delete iterator;
  }
  EXPECT_THAT(domains, ElementsAre(400));
  // The key group lost a member: it stays, marked incomplete.
  auto* group = Find<CFVAttGroup>(800);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->GetSize(), 1);
  EXPECT_TRUE(group->IsIncomplete());
  // Indexes without members leave; the one with a member stays.
  EXPECT_THAT(HeldIds(CFVRepository::m_nIndexClass), ElementsAre(702));
}

TEST_F(SubDiagramTest, TheOpenReadsThroughTheAreaAndHoldsIt) {
  Rows("Sub-Diagram Get Entities", kEntityColumns, {EntityRow(101, "C", "0")});
  ASSERT_EQ(diagram->Open(0), 0);
  const std::vector<std::string> ran = QueriesRan();
  for (const char* q : {"Sub-Diagram Get Entities", "Sub-Diagram Get Text Blocks", "Sub-Diagram Get Attributes",
                        "Sub-Diagram Get Subject Areas", "Sub-Diagram Get Stored Displays",
                        "Diagram Get Dependency Relationships", "Diagram Get Indexes"})
    EXPECT_THAT(ran, Contains(q));
  for (const char* q : {"Diagram Get Entities", "Diagram Get Attributes", "Diagram Get Subject Areas"})
    EXPECT_THAT(ran, testing::Not(Contains(q)));
  // The subject area's id answers its keyword.
  EXPECT_THAT(SqlLine("Sub-Diagram Get Entities"), testing::HasSubstr(" 900"));
  std::string text;
  EXPECT_EQ(diagram->Eval(QP_SUBJECT_AREA_ID, text, 0), 1);
  EXPECT_EQ(text, "900");
  EXPECT_EQ(diagram->Eval(QP_DIAGRAM_ID, text, 0), 1);
  EXPECT_EQ(text, "501");
  EXPECT_EQ(diagram->GetSubObjectId(), kArea);

  CFVSubjectArea* area = diagram->GetSubjectArea();
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->GetId(), kArea);
  EXPECT_TRUE(area->IsOpen());
  EXPECT_EQ(area->GetContext(), nullptr);
}

TEST_F(SubDiagramTest, TheCloseGivesBackTheAreaOnlyWhenTheDiagramClosed) {
  struct Case {
    const char* what;
    bool diagramCloseFails;
  };
  for (const Case& c : {Case{"a close that succeeds", false}, Case{"a diagram close that fails", true}}) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(diagram->Open(0), 0);
    CFVSubjectArea* area = diagram->GetSubjectArea();
    ASSERT_NE(area, nullptr);
    const uint32_t areaHandle = area->GetHandle();
    area->Use();  // kept alive to be looked at
    if (c.diagramCloseFails) server->OnCall("nrv_object_close").Refuse(NRV_DBI_FAILED);
    const NRVRC rc = diagram->Close(0);
    if (c.diagramCloseFails) {
      EXPECT_NE(rc, 0);
      EXPECT_EQ(diagram->GetSubjectArea(), area);
      EXPECT_TRUE(area->IsOpen());
      // Opened again, the sub-diagram goes on with the area it kept; its next close gives it back.
      ASSERT_EQ(diagram->Open(0), 0);
      EXPECT_EQ(diagram->GetSubjectArea(), area);
      EXPECT_EQ(diagram->Close(0), 0);
      EXPECT_FALSE(area->IsOpen());
    } else {
      EXPECT_EQ(rc, 0);
      EXPECT_FALSE(area->IsOpen());
    }
    EXPECT_EQ(diagram->GetSubjectArea(), nullptr);
    EXPECT_EQ(area->GetUseCount(), 1u) << "only the test's use is left";
    area->Drop();
    EXPECT_EQ(CFVObject::LiveObject(areaHandle), nullptr);
  }
}

TEST_F(SubDiagramTest, AFailedOpenLeavesNothingOpen) {
  struct Case {
    const char* what;
    bool refuseAreas;
    bool areaOpenFails;
  };
  for (const Case& c : {Case{"the area cannot be allocated", true, false},
                        Case{"the area's open fails", false, true}}) {
    SCOPED_TRACE(c.what);
    diagram->Close(0);
    factory.refuseAreas = c.refuseAreas;
    Connect();
    server->OnCall("nrv_object_open").Outputs({"4", "1", "72"});
    if (c.areaOpenFails)
      server->OnCall("nrv_object_open").Refuse(NRV_DBI_FAILED);
    else
      server->OnCall("nrv_object_open").Outputs({"4", "1", "73"}).Repeat();
    ScriptServer();
    server->ClearLog();
    const uint32_t objectsBefore = static_cast<uint32_t>(Held(0).size());
    EXPECT_NE(diagram->Open(0), 0);
    factory.refuseAreas = false;
    EXPECT_FALSE(diagram->IsOpen());
    EXPECT_EQ(diagram->GetAccessId(), 0);
    EXPECT_EQ(diagram->GetSubjectArea(), nullptr);
    EXPECT_EQ(Held(0).size(), objectsBefore);
    // The diagram's access was closed on the server.
    EXPECT_THAT(server->NamesOf(zovev_test::ScriptedServer::Op::Call), Contains("nrv_object_close"));
    // No subject area object is left behind.
    for (CFVObject* o = CFVSubjectArea::m_pFirst; o != nullptr; o = o->GetNextInClass()) EXPECT_NE(o->GetId(), kArea);
  }
}

TEST_F(SubDiagramTest, ARefreshGivesBackTheAreaItHeld) {
  Rows("Sub-Diagram Get Entities", kEntityColumns, {EntityRow(101, "C", "0")});
  ASSERT_EQ(diagram->Open(0), 0);
  CFVSubjectArea* first = diagram->GetSubjectArea();
  ASSERT_NE(first, nullptr);
  const uint32_t firstHandle = first->GetHandle();

  // An open again without the refresh bit keeps it.
  ASSERT_EQ(diagram->Open(0), 0);
  EXPECT_EQ(diagram->GetSubjectArea(), first);

  Connect();
  ScriptServer(true);
  Rows("Sub-Diagram Get Modified Entities", kEntityColumns, {EntityRow(101, "C", "0")});
  ASSERT_EQ(diagram->Open(NRV_OPEN_REFRESH), 0);
  EXPECT_EQ(CFVObject::LiveObject(firstHandle), nullptr) << "the old area was released";
  CFVSubjectArea* second = diagram->GetSubjectArea();
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->IsOpen());
  EXPECT_THAT(QueriesRan(), Contains("Sub-Diagram Get Modified Entities"));
  int areas = 0;
  for (CFVObject* o = CFVSubjectArea::m_pFirst; o != nullptr; o = o->GetNextInClass())
    if (o->GetId() == kArea) ++areas;
  EXPECT_EQ(areas, 1);
  EXPECT_EQ(Marks(101), "included");
}

// The sub-diagram reads its attributes with the same texts as the diagram (under names of its
// own): a change to one pair must be made to the other.
TEST(SubDiagramQueries, TheAttributeReadsAreTheDiagramsOwn) {
  for (const char* name : {"Get Attributes", "Get Modified Attributes"}) {
    SCOPED_TRACE(name);
    const std::string diagram = zovev_test::ProjectQueryText(std::string("Diagram ") + name);
    ASSERT_FALSE(diagram.empty());
    EXPECT_EQ(zovev_test::ProjectQueryText(std::string("Sub-Diagram ") + name), diagram);
  }
}

}  // namespace
