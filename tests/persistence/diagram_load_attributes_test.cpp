// The diagram's attribute and attribute-group phases against a scripted server: the attributes
// made from their rows with their keys, carriers and successors, the rows refused (missing
// columns, repeats, missing or wrong-class references, the key filter of a sub-diagram's
// entities), the refresh in place, and the key groups built from one row per member.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "diagram_load_fixture.h"
#include "zovev/att_group.h"
#include "zovev/attribute.h"
#include "zovev/entity.h"
#include "zovev/relationship.h"
#include "zovev/relationship_forms.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

using diagram_test::Columns;
using diagram_test::Row;

// Group rows are stamped with this id unless told otherwise, so a row carrying another container,
// such as 777, can be seen to be ignored.
constexpr uint32_t kRecordingDiagramId = 502;
constexpr uint32_t kEntityA = 100;
constexpr uint32_t kEntityB = 101;
constexpr uint32_t kRelationship = 110;
constexpr uint16_t kPrimaryKeyType = 1;
constexpr uint16_t kAlternateKeyType = 3;

const std::optional<std::string> kNull = std::nullopt;

// A diagram that records what its loaders report missing, with the owner's name.
class RecordingDiagram : public CFVDiagram {
 public:
  using CFVDiagram::CFVDiagram;
  // Replaces the inherited report instead of extending it, so a test can compare the exact text,
  // for example "Attribute 'NoEntity' Entity 999 on RD". The owner may be null, and its name is
  // copied at once so the record does not depend on the owner afterwards.
  NRVRC HandleMissingObject(const char* className, const char* name, CFVObject* owner, uint32_t id,
                            const char* missingClass) override {
    missing.push_back(std::string(className) + " '" + name + "' " + missingClass + " " + std::to_string(id) +
                      " on " + (owner != nullptr ? owner->GetName() : "(none)"));
    // Tests that record misses still expect NRVRC_OK from the run, so this value does not become
    // the result of the query.
    return 15;
  }
  std::vector<std::string> missing;
};

// The order here must match the cells built by AttributeRow, because cells are paired with columns
// by position.
Columns AttributeColumns() {
  using dbi::ColumnKind;
  return {{"Attribute_Id", ColumnKind::Integer},        {"Version", ColumnKind::Integer},
          {"Object_Name", ColumnKind::Text},            {"Entity_Id", ColumnKind::Integer},
          {"Successor_Attribute_Id", ColumnKind::Integer}, {"Is_Primary_Key", ColumnKind::Short},
          {"Relationship_Id", ColumnKind::Integer},     {"Parent_Attribute_Id", ColumnKind::Integer},
          {"Base_Attribute_Id", ColumnKind::Integer},   {"Parent_Container_Occurrence", ColumnKind::Integer},
          {"Parent_Container_Relationship", ColumnKind::Short}, {"Domain_Id", ColumnKind::Integer}};
}

// The order must match GroupRow. One result row stands for one member, so the group's own columns
// are repeated on each of its rows.
Columns GroupColumns() {
  using dbi::ColumnKind;
  return {{"Group_Id", ColumnKind::Integer},     {"Version", ColumnKind::Integer},
          {"Object_Name", ColumnKind::Text},     {"Att_Group_Type_Id", ColumnKind::Short},
          {"Attribute_Id", ColumnKind::Integer}, {"Parent_Container_Occurrence", ColumnKind::Integer},
          {"Parent_Container_Relationship", ColumnKind::Short}, {"Container_Id", ColumnKind::Integer}};
}

// Tests fill this positionally, so reordering fields or inserting one in the middle would silently
// shift values in their initializers. The defaults describe a plain attribute: no successor, no
// key, no relationship, version 1, no domain.
struct Att {
  uint32_t id;
  uint32_t entity;
  const char* name;
  uint32_t successor = 0;
  int primary = 0;
  std::optional<uint32_t> relationship = std::nullopt;  // NULL when none
  uint32_t parent = 0;
  uint32_t base = 0;
  uint32_t version = 1;
  uint32_t domain = 0;
};

// Parent and base go out as NULL whenever the relationship is absent, whatever the fields hold. A
// relationship of 0 is still a present value, so {211, ..., 0u, 999, 999} sends "0", "999", "999".
// The fixed 7 and 8 are what the tests read back through GetParentId and GetParentRelId.
Row AttributeRow(const Att& a) {
  auto cell = [](uint32_t v) -> dbi::Cell { return std::to_string(v); };
  return {cell(a.id),
          cell(a.version),
          std::string(a.name),
          cell(a.entity),
          cell(a.successor),
          cell(static_cast<uint32_t>(a.primary)),
          a.relationship ? cell(*a.relationship) : kNull,
          a.relationship ? cell(a.parent) : kNull,
          a.relationship ? cell(a.base) : kNull,
          cell(7),
          cell(8),
          cell(a.domain)};
}

// The fixed "5" is the container occurrence that comes back as the group's parent id. The
// container comes last so that most calls can leave it at the recording diagram.
Row GroupRow(uint32_t group, const char* name, uint16_t type, uint32_t attribute, uint32_t version = 1,
             uint32_t container = kRecordingDiagramId) {
  return {std::to_string(group), std::to_string(version), std::string(name), std::to_string(type),
          std::to_string(attribute), "5", "6", std::to_string(container)};
}

// Drops one column (and its cells) from a result.
void Without(Columns& columns, std::vector<Row>& rows, const std::string& name) {
  // The same index is erased from the column list and from the rows, which keeps the remaining
  // cells lined up. The function returns right after the erase, so the loop does not go on with a
  // shifted index. An unknown name changes nothing, and callers detect that by the unchanged size.
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].name != name) continue;
    columns.erase(columns.begin() + static_cast<long>(i));
    for (Row& row : rows) row.erase(row.begin() + static_cast<long>(i));
    return;
  }
}

std::vector<std::string> NamesInOrder(CFVEntity* entity) {
  std::vector<std::string> out;
  // The limit of 50 names makes a chain that loops back on itself end in a failed comparison
  // rather than a hang.
  for (CFVAttribute* a = entity->GetLogicalChainAnchor(); a != nullptr && out.size() < 50; a = a->GetNextLogical())
    out.push_back(a->GetName());
  return out;
}

std::vector<std::string> MemberNames(CFVAttGroup* group) {
  std::vector<std::string> out;
  for (CFVAttribute* a : group->GetMembers()) out.push_back(a->GetName());
  return out;
}

// The attribute groups of the process that have no context (temporaries left behind).
int LooseGroups() {
  int count = 0;
  // The walk covers the whole class chain, not one diagram, so a context-free group left by
  // anything else in the process would be counted too.
  for (CFVObject* o = CFVAttGroup::GetFirstInClass(); o != nullptr; o = o->GetNextInClass())
    if (o->GetContext() == nullptr) ++count;
  return count;
}

class DiagramAttributesTest : public diagram_test::DiagramLoadTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first, since the lines below build on the library, factory and
    // map it provides.
    DiagramLoadTest::SetUp();
    // The loaders report through a diagram that records what it is told.
    recording = new RecordingDiagram("RD", library, kRecordingDiagramId);
    recording->SetAccessId(diagram_test::kDiagramAccess);
    // Swapping the fixture's diagram makes the factory calls below and the later runs work on the
    // recorder, so reports reach its list.
    diagram = recording;
    map[recording->GetId()] = recording;
    entityA = factory.CreateEntity("EA", diagram, kEntityA);
    entityB = factory.CreateEntity("EB", diagram, kEntityB);
    relationship = factory.CreateDependencyRelationship(entityA, entityB, kRelationship);
    // Rows refer to these objects by id and the loaders look ids up in the map, so an object left
    // out would be reported missing. The list type is spelled out because the elements have
    // different pointer types and none could be deduced.
    for (CFVObject* o : std::initializer_list<CFVObject*>{entityA, entityB, relationship}) map[o->GetId()] = o;
  }

  // Scripts the server's answer without running anything. The refresh flag chooses the query name
  // and must agree with the second argument of Run: true here goes with Run(..., 1).
  void Attributes(const std::vector<Att>& atts, bool refresh = false) {
    std::vector<Row> rows;
    for (const Att& a : atts) rows.push_back(AttributeRow(a));
    Rows(refresh ? "Diagram Get Modified Attributes" : "Diagram Get Attributes", AttributeColumns(), rows);
  }
  // Takes ready-made rows rather than a struct, since GroupRow already supplies the defaults. The
  // refresh flag pairs with Run in the same way as for attributes.
  void Groups(std::vector<Row> rows, bool refresh = false) {
    Rows(refresh ? "Diagram Get Modified Attributes Groups" : "Diagram Get Attribute Groups", GroupColumns(),
         std::move(rows));
  }

  // The same object as the fixture's diagram, kept under its own type so that tests can reach the
  // missing list.
  RecordingDiagram* recording = nullptr;
  CFVEntity* entityA = nullptr;
  CFVEntity* entityB = nullptr;
  CFVDependencyRelationship* relationship = nullptr;
};

}  // namespace

TEST_F(DiagramAttributesTest, RowsMakeAttributesWithKeysCarriersAndSuccessors) {
  // A1 names successor 201 before the row of 201 has arrived, so the loader has to store the id
  // and cannot link the objects yet.
  Attributes({{200, kEntityA, "A1", 201, 1, std::nullopt, 0, 0, 3, 900},
              {200, kEntityA, "A1 again"},  // a repeat of the row before
              {201, kEntityA, "A2", 0, 0, std::nullopt, 0, 0, 4, 901},
              {210, kEntityB, "A1", 0, 1, kRelationship, 200, 200},
              {211, kEntityB, "B2", 210, 0, 0u, 999, 999}});  // 0 names no relationship, as NULL does
  ASSERT_EQ(Run(&CFVDiagram::QueryAttributes), NRVRC_OK);

  EXPECT_THAT(NamesInOrder(entityA), ElementsAre("A1", "A2"));
  EXPECT_THAT(NamesInOrder(entityB), ElementsAre("A1", "B2"));
  auto* a1 = Mapped<CFVAttribute>(200);
  auto* a2 = Mapped<CFVAttribute>(201);
  auto* fk = Mapped<CFVAttribute>(210);
  auto* b2 = Mapped<CFVAttribute>(211);
  ASSERT_TRUE(a1 && a2 && fk && b2);
  EXPECT_EQ(a1->GetContext(), entityA);
  // The repeated row carries version 1 and no primary key, so 3 here and 1 in the key check below
  // show that the first row wins.
  EXPECT_EQ(a1->GetVersion(), 3u);
  EXPECT_EQ(a1->GetParentId(), 7u);
  EXPECT_EQ(a1->GetParentRelId(), 8u);
  EXPECT_EQ(a1->IsPrimaryKey(), 1);
  // The successor is kept as the plain id from the row: 201 for A1, and 210 for B2 further down.
  EXPECT_EQ(a1->GetWord(), 201u);
  EXPECT_EQ(a2->IsPrimaryKey(), 0);
  // A NULL relationship cell: no carrier and no parent or base id recorded.
  EXPECT_EQ(a1->GetCarrierRel(), nullptr);
  EXPECT_EQ(a1->GetPendingParentAttId(), 0u);
  EXPECT_EQ(b2->GetCarrierRel(), nullptr);
  // B2 is the stronger case: its row did send 999 for parent and base, yet both ids are dropped
  // because relationship 0 counts as none.
  EXPECT_EQ(b2->GetPendingParentAttId(), 0u);
  EXPECT_EQ(b2->GetPendingBaseAttId(), 0u);
  EXPECT_EQ(b2->GetWord(), 210u);
  // A migrated key keeps its carrier and the ids the open resolves.
  EXPECT_EQ(fk->GetCarrierRel(), relationship);
  EXPECT_EQ(fk->GetPendingParentAttId(), 200u);
  EXPECT_EQ(fk->GetPendingBaseAttId(), 200u);
  EXPECT_THAT(recording->missing, IsEmpty());
  EXPECT_THAT(LoggedOf(34), IsEmpty());
}

TEST_F(DiagramAttributesTest, AResultLackingAColumnIsReportedOnceAndLoadsNothing) {
  struct Case {
    const char* query;
    QueryOperation operation;
    Columns columns;
    std::vector<Row> rows;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"Diagram Get Attributes", &CFVDiagram::QueryAttributes, AttributeColumns(),
       {AttributeRow({200, kEntityA, "A1"}), AttributeRow({201, kEntityA, "A2"})},
       "34 Error retrieving attributes in Diagram RD"},
      {"Diagram Get Attribute Groups", &CFVDiagram::QueryAttributeGroups, GroupColumns(),
       {GroupRow(300, "PK", kPrimaryKeyType, kEntityA), GroupRow(301, "AK", kAlternateKeyType, kEntityA)},
       "34 Error retrieving attribute groups in Diagram RD"},
  };
  CFVAttribute* member = factory.CreateAttribute("M", entityA, 250);
  map[250] = member;
  for (const Case& c : cases) {
    // Not every name exists in both results: Version is in both, Container_Id in groups, Domain_Id
    // in attributes. Of the six combinations four are run, and the size check skips the other two.
    for (const char* dropped : {"Version", "Container_Id", "Domain_Id"}) {
      SCOPED_TRACE(std::string(c.query) + " without " + dropped);
      // Columns and rows are copied so that each drop starts from a complete result and does not
      // add to the one before.
      Columns columns = c.columns;
      std::vector<Row> rows = c.rows;
      const size_t before = columns.size();
      Without(columns, rows, dropped);
      if (columns.size() == before) continue;  // the loader has no such column
      zovev_test::LoggedMessages();
      // Taking the count beforehand isolates this run. Both results have two rows, so exactly one
      // new message shows that the report is made per result and not per row.
      const size_t logged = LoggedOf(34).size();
      const size_t mapped = map.size();
      Rows(c.query, columns, rows);
      // An unusable result still gives NRVRC_OK; the failure shows in the log alone.
      ASSERT_EQ(Run(c.operation), NRVRC_OK);
      const std::vector<std::string> now = LoggedOf(34);
      ASSERT_EQ(now.size(), logged + 1);
      EXPECT_EQ(now.back(), c.message);
      EXPECT_EQ(map.size(), mapped);
      EXPECT_EQ(member->GetAttGroupArraySize(), 0);
    }
  }
  // Checked after the loop so that it covers the attribute rows of the whole run: neither A1 nor
  // A2 was added beside the attribute made by hand.
  EXPECT_THAT(NamesInOrder(entityA), ElementsAre("M"));
}

TEST_F(DiagramAttributesTest, MissingOrWrongClassReferencesSkipTheRowAndAreReportedWithTheirOwner) {
  // The owner in the report depends on how far the row got. Without a usable entity it is the
  // diagram RD; once the entity is found and the relationship fails, it is the entity EB.
  Attributes({{200, 999, "NoEntity"},
              {201, open_test::kTableId, "TableIsNoEntity"},
              {202, kEntityB, "NoRelationship", 0, 0, 998u},
              {203, kEntityB, "EntityIsNoRelationship", 0, 0, kEntityA},
              {204, kEntityB, "Kept"}});
  ASSERT_EQ(Run(&CFVDiagram::QueryAttributes), NRVRC_OK);
  EXPECT_THAT(recording->missing,
              ElementsAre("Attribute 'NoEntity' Entity 999 on RD", "Attribute 'TableIsNoEntity' Entity 43 on RD",
                          "Attribute 'NoRelationship' Relationship 998 on EB",
                          "Attribute 'EntityIsNoRelationship' Relationship 100 on EB"));
  EXPECT_THAT(NamesInOrder(entityB), ElementsAre("Kept"));
  // A refused row must leave no map entry either, or later references to its id would find
  // something.
  for (uint32_t id : {200u, 201u, 202u, 203u}) EXPECT_EQ(map.count(id), 0u) << id;
}

TEST_F(DiagramAttributesTest, KeyFilterOfEntitiesShownForTheirKeys) {
  // Rows: a plain attribute, a primary-key attribute, a migrated key, a migrated primary key.
  struct Case {
    uint16_t flags;
    std::vector<std::string> kept;
  };
  // The two directions add up. Reached up keeps primary and migrated keys, and kFlag100 widens
  // that to everything. Reached down keeps migrated keys, and kFlag100 does not change it. With
  // both set, {fk, pkfk} joined with {pk, fk, pkfk} gives {pk, fk, pkfk}.
  const std::vector<Case> cases = {
      {0, {"plain", "pk", "fk", "pkfk"}},
      {CFVEntity::kReachedUp, {"pk", "fk", "pkfk"}},
      {CFVEntity::kReachedUp | CFVEntity::kFlag100, {"plain", "pk", "fk", "pkfk"}},
      {CFVEntity::kReachedDown, {"fk", "pkfk"}},
      {CFVEntity::kReachedDown | CFVEntity::kFlag100, {"fk", "pkfk"}},
      {CFVEntity::kReachedDown | CFVEntity::kReachedUp, {"pk", "fk", "pkfk"}},
      {CFVEntity::kReachedDown | CFVEntity::kReachedUp | CFVEntity::kFlag100, {"plain", "pk", "fk", "pkfk"}},
  };
  // The map is kept across the cases, so ids must not be reused. Seven cases with steps of 10 use
  // attribute ids up to 1063, clear of the entity ids that start at 2000.
  uint32_t id = 1000, entityId = 2000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    CFVEntity* entity = factory.CreateEntity("F", diagram, entityId);
    map[entityId] = entity;
    // The flags have to be on the entity before the run, because the filter is applied while rows
    // are loaded.
    entity->SetFlag(c.flags, 1);
    Attributes({{id, entityId, "plain"},
                {id + 1, entityId, "pk", 0, 1},
                {id + 2, entityId, "fk", 0, 0, kRelationship, 0, 0},
                {id + 3, entityId, "pkfk", 0, 1, kRelationship, 0, 0}});
    ASSERT_EQ(Run(&CFVDiagram::QueryAttributes), NRVRC_OK);
    EXPECT_EQ(NamesInOrder(entity), c.kept);
    id += 10;
    ++entityId;
  }
  // Rows dropped by the filter are left out silently and are not treated as missing objects. The
  // parent id 0 of the migrated keys raises no report at this stage either.
  EXPECT_THAT(recording->missing, IsEmpty());
}

TEST_F(DiagramAttributesTest, RefreshUpdatesAHeldAttributeInPlace) {
  // Held: A1 (primary, in a group, parent of a migrated key), A2, A3 in that order.
  CFVAttribute* a1 = factory.CreateAttribute("A1", entityA, 200);
  CFVAttribute* a2 = factory.CreateAttribute("A2", entityA, 201);
  CFVAttribute* a3 = factory.CreateAttribute("A3", entityA, 202);
  CFVAttribute* child = factory.CreateAttribute("A1", entityB, 210);
  for (CFVAttribute* a : {a1, a2, a3, child}) map[a->GetId()] = a;
  a1->SetPrimary(1);
  // Version and parent ids are given values unlike those in the coming row (9, 7 and 8), so that
  // the checks can tell kept from overwritten.
  a1->SetVersion(5);
  a1->SetParent(1, 2);
  a1->MakeChild(child);
  child->SetCarrierRel(relationship);
  CFVAttGroup* group = entityA->GetAttGroup("PK", "Primary Key");
  group->Enroll(a1);
  a1->SetTextProp(1, NRV_DT_TEXTPTR, 0, "note");

  // A1 comes back renamed, no longer primary, as a migrated key; a new A4 arrives.
  Attributes({{200, kEntityA, "A1x", 0, 0, kRelationship, 210, 211, 9},
              {203, kEntityA, "A4", 0, 0, std::nullopt, 0, 0, 2}},
             true);
  // The argument 1 runs the query as a refresh, which reads the modified-attributes result
  // scripted above.
  ASSERT_EQ(Run(&CFVDiagram::QueryAttributes, 1), NRVRC_OK);

  EXPECT_EQ(Mapped<CFVAttribute>(200), a1);
  EXPECT_STREQ(a1->GetName(), "A1x");
  // An attribute already held keeps its version 5 although the row says 9, and its parent id 1
  // although the row says 7. Name, key, carrier and pending ids do come from the row.
  EXPECT_EQ(a1->GetVersion(), 5u);
  EXPECT_EQ(a1->GetParentId(), 1u);
  EXPECT_EQ(a1->IsPrimaryKey(), 0);
  EXPECT_EQ(a1->GetCarrierRel(), relationship);
  EXPECT_EQ(a1->GetPendingParentAttId(), 210u);
  // Id 211 belongs to nothing in the map. It is accepted here because pending ids are stored
  // without being looked up.
  EXPECT_EQ(a1->GetPendingBaseAttId(), 211u);
  // The old ties are undone from both ends: the group loses the member as well as the member the
  // group, and the child loses its parent as well as the parent its child.
  EXPECT_EQ(a1->GetAttGroupArraySize(), 0);
  EXPECT_EQ(group->GetSize(), 0);
  EXPECT_EQ(a1->GetFirstChild(), nullptr);
  EXPECT_EQ(child->GetParentAttribute(), nullptr);
  char note[16] = {};
  // The text set before the refresh is gone, so this lookup gives 0.
  EXPECT_EQ(a1->GetTextProp(1, NRV_DT_STRING, sizeof note, note), 0);
  // A refreshed attribute is taken out of the chain and put back at the end. A1, A2, A3 becomes
  // A2, A3, A1x, and the new A4 follows.
  EXPECT_THAT(NamesInOrder(entityA), ElementsAre("A2", "A3", "A1x", "A4"));
  ASSERT_NE(Mapped<CFVAttribute>(203), nullptr);
  // In contrast to a held attribute, a new one takes the version of its row.
  EXPECT_EQ(Mapped<CFVAttribute>(203)->GetVersion(), 2u);
  // Three held in EA, the child in EB and the new A4 make five; a second object for id 200 would
  // make it six.
  EXPECT_THAT(Held(CFVRepository::m_nAttributeClass), testing::SizeIs(5));
}

TEST_F(DiagramAttributesTest, TheDiagramRecordsNoDomainUseButTheLoaderDoesForAMapItIsGiven) {
  const std::vector<Att> rows = {{200, kEntityA, "A1", 0, 0, std::nullopt, 0, 0, 1, 900},
                                 {201, kEntityA, "A2", 0, 0, std::nullopt, 0, 0, 1, 900},
                                 {202, kEntityA, "A3", 0, 0, std::nullopt, 0, 0, 1, 0},
                                 {203, kEntityA, "A4", 0, 0, std::nullopt, 0, 0, 1, 901}};
  Attributes(rows);
  CFVDomainUseMap uses;
  work.Reset();
  work.pContainer = diagram;
  work.pIdMap = &map;
  work.pDomainUseMap = &uses;
  // Called directly instead of through Run so that the domain map set just above is in place when
  // the query starts.
  ASSERT_EQ(diagram->QueryAttributes(&work), NRVRC_OK);
  EXPECT_EQ(work.pDomainUseMap, nullptr);
  EXPECT_THAT(uses, IsEmpty());
  // Shows that the rows were loaded, so the empty domain map is not merely the effect of an empty
  // result.
  EXPECT_NE(Mapped<CFVAttribute>(203), nullptr);

  // The loader itself, as a sub-diagram's query runs it: the first user of each domain.
  for (uint32_t id : {200u, 201u, 202u, 203u}) {
    // The attributes must leave both the entity's chain and the map, otherwise the second load
    // would meet ids it already holds.
    map[id]->DropFromContextChain();
    map.erase(id);
  }
  Attributes(rows);
  work.Reset();
  work.pContainer = diagram;
  work.pIdMap = &map;
  work.pDomainUseMap = &uses;
  // Goes past QueryAttributes and hands rows straight to the row loader, so the domain map
  // supplied here stays in use.
  ASSERT_EQ(OpenRunQuery("Diagram Get Attributes", &work, CFVDiagram::LoadAttributeRow), NRVRC_OK);
  // The work area belongs to the fixture while the domain map is local to this test, so the
  // pointer is cleared before the map goes out of scope.
  work.Reset();
  // The size has to be checked before the lookups, because operator[] inserts a key that is
  // absent. Domain 900 is used by 200 and 201 and keeps 200; domain 0 on attribute 202 makes no
  // entry.
  EXPECT_EQ(uses.size(), 2u);
  EXPECT_EQ(uses[900], 200u);
  EXPECT_EQ(uses[901], 203u);
}

TEST_F(DiagramAttributesTest, AMissingParentAttributeIsReportedWithTheForeignKeyAndItsEntity) {
  CFVAttribute* fk = factory.CreateAttribute("FK", entityB, 210);
  // Emptied so that the single box counted below can come from this report alone.
  ui.boxes.clear();
  // The base diagram's own report (the recording one overrides only the missing-object report).
  EXPECT_EQ(diagram->HandleMissingParentAtt(fk, &map), 15);
  EXPECT_THAT(LoggedOf(15), ElementsAre("15 Invalid parent attribute specified for foreign key 'FK' in 'EB'"));
  EXPECT_EQ(ui.boxes.size(), 1u);
}

TEST_F(DiagramAttributesTest, GroupsAreBuiltFromOneRowPerMember) {
  CFVAttribute* a1 = factory.CreateAttribute("A1", entityA, 200);
  CFVAttribute* a2 = factory.CreateAttribute("A2", entityA, 201);
  CFVAttribute* a3 = factory.CreateAttribute("A3", entityA, 202);
  CFVAttribute* b1 = factory.CreateAttribute("B1", entityB, 210);
  for (CFVAttribute* a : {a1, a2, a3, b1}) map[a->GetId()] = a;
  // Members are listed in row order, not id order, so 202 before 200 must give A3, A1.
  Groups({GroupRow(300, "PK", kPrimaryKeyType, 202, 4),
          GroupRow(300, "PK", kPrimaryKeyType, 200, 4),
          GroupRow(300, "PK", kPrimaryKeyType, 200, 4),       // a member twice is enrolled once
          GroupRow(300, "PK", kPrimaryKeyType, 201, 4, 777),  // another container: ignored
          GroupRow(300, "PK", kPrimaryKeyType, 999, 4),       // a later member not loaded
          GroupRow(301, "AK", kAlternateKeyType, 998),        // a first member not loaded: not started
          GroupRow(301, "AK", kAlternateKeyType, 201),        // starts it
          GroupRow(302, "AK", kAlternateKeyType, 200),        // same name and type: the same group
          GroupRow(303, "IE", 77, 210),                       // a type the repository does not list
          GroupRow(304, "X", kPrimaryKeyType, kEntityA)});    // an entity is no member
  ASSERT_EQ(Run(&CFVDiagram::QueryAttributeGroups), NRVRC_OK);

  auto* pk = Mapped<CFVAttGroup>(300);
  auto* ak = Mapped<CFVAttGroup>(301);
  auto* ie = Mapped<CFVAttGroup>(303);
  ASSERT_TRUE(pk && ak && ie);
  EXPECT_EQ(pk->GetContext(), entityA);
  EXPECT_EQ(pk->GetType(), kPrimaryKeyType);
  EXPECT_EQ(pk->GetVersion(), 4u);
  EXPECT_EQ(pk->GetParentId(), 5u);
  EXPECT_THAT(MemberNames(pk), ElementsAre("A3", "A1"));
  // Ids 301 and 302 both lead to one group, since name, type and entity agree. The group itself
  // ends up with the later id, and its members come from both: A2 from 301, A1 from 302.
  EXPECT_EQ(Mapped<CFVAttGroup>(302), ak);
  EXPECT_EQ(ak->GetId(), 302u);
  EXPECT_THAT(MemberNames(ak), ElementsAre("A2", "A1"));
  // A type the repository does not know gives 0 instead of refusing the group.
  EXPECT_EQ(ie->GetType(), 0);
  EXPECT_EQ(ie->GetContext(), entityB);
  EXPECT_EQ(map.count(304), 0u);
  // The owner is the entity once the group exists, as for 999 in PK. With a failed first member no
  // entity is known yet, so the reports for 998 and 100 fall on the diagram.
  EXPECT_THAT(recording->missing,
              ElementsAre("Attribute Group 'PK' Attribute 999 on EA", "Attribute Group 'AK' Attribute 998 on RD",
                          "Attribute Group 'X' Attribute 100 on RD"));
}

TEST_F(DiagramAttributesTest, RefreshOfHeldGroupsKeepsEachItsOwnVersionAndMembers) {
  CFVAttribute* a1 = factory.CreateAttribute("A1", entityA, 200);
  CFVAttribute* a2 = factory.CreateAttribute("A2", entityA, 201);
  CFVAttribute* a3 = factory.CreateAttribute("A3", entityA, 202);
  for (CFVAttribute* a : {a1, a2, a3}) map[a->GetId()] = a;
  // Held groups are prepared by hand with ids, versions and map entries, since a refresh finds the
  // group to update through the map.
  CFVAttGroup* pk = entityA->GetAttGroup("PK", "Primary Key");
  pk->SetId(300);
  pk->SetVersion(1);
  pk->Enroll(a1);
  pk->Enroll(a2);
  CFVAttGroup* ak = entityA->GetAttGroup("AK", "Alternate Key");
  ak->SetId(301);
  ak->SetVersion(1);
  ak->Enroll(a3);
  map[300] = pk;
  map[301] = ak;
  map[302] = a3;  // an id the map holds for an attribute: no group to update

  // The rows give the complete new membership: PK goes from A1, A2 to A3, A1, and AK from A3 to
  // A2. Attribute A3 can still be found as a member because it is also mapped under its own id
  // 202.
  Groups({GroupRow(300, "PK", kPrimaryKeyType, 202, 6),
          GroupRow(300, "PK", kPrimaryKeyType, 999, 6),  // missing: reported on the held group's entity
          GroupRow(300, "PK", kPrimaryKeyType, 200, 6),
          GroupRow(301, "AK2", 4, 201, 8),                // renamed, retyped
          GroupRow(302, "NEW", kAlternateKeyType, 200, 2)},
         true);
  ASSERT_EQ(Run(&CFVDiagram::QueryAttributeGroups, 1), NRVRC_OK);

  EXPECT_EQ(Mapped<CFVAttGroup>(300), pk);
  EXPECT_EQ(Mapped<CFVAttGroup>(301), ak);
  // Unlike held attributes, held groups take the version of their rows, 6 for one and 8 for the
  // other. Two groups in one result catch a version carried over from one to the next.
  EXPECT_EQ(pk->GetVersion(), 6u);
  EXPECT_EQ(ak->GetVersion(), 8u);
  EXPECT_THAT(MemberNames(pk), ElementsAre("A3", "A1"));
  EXPECT_THAT(MemberNames(ak), ElementsAre("A2"));
  EXPECT_STREQ(ak->GetName(), "AK2");
  EXPECT_EQ(ak->GetType(), 4);
  // The temporaries are gone and no member still lists one.
  EXPECT_EQ(LooseGroups(), 0);
  // Checks from the members' side what the count above checks from the class chain: a member
  // listing a context-free group would be left with a tie to a temporary.
  for (CFVAttribute* a : {a1, a2, a3})
    for (int i = 0; i < a->GetAttGroupArraySize(); ++i) EXPECT_NE(a->GetAttGroup(i)->GetContext(), nullptr);
  EXPECT_THAT(recording->missing, ElementsAre("Attribute Group 'PK' Attribute 999 on EA"));
  // A group the map holds no group for is made in its entity.
  auto* made = Mapped<CFVAttGroup>(302);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetContext(), entityA);
  EXPECT_THAT(MemberNames(made), ElementsAre("A1"));
}
