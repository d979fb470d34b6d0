// The diagram's first phases against a scripted server: entities, text blocks and both kinds of
// relationship made from their rows, the rows refused (missing columns, repeats, missing or
// wrong-class ends), the refresh that updates what the open holds in place, and the diagram's
// report of a missing object.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagram_load_fixture.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/entity.h"
#include "zovev/relationship_forms.h"
#include "zovev/repository.h"
#include "zovev/text_block.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

using diagram_test::Columns;
using diagram_test::Row;
using dbi::ColumnKind;

// Runs the diagram's entity, text block, dependency and subtype loaders over scripted rows, then
// checks the objects, the id map and the event log they leave. Columns and rows are matched by
// position, so each column builder has a row builder in the same order. Run, from the base
// fixture, hands one loader the shared map and the refresh flag. Relationship tests put two
// entities in that map first, because a row whose ends are not there is refused. Refresh tests
// script the "Modified" queries and compare pointers, chain lengths and use counts to show that
// held objects were updated in place.
constexpr uint32_t kParent = 11;
constexpr uint32_t kChild = 12;

// The order is shared with EntityRow: cell i of a row belongs to column i, so a column moved here
// must move there too.
Columns EntityColumns() {
  return {{"Entity_Id", ColumnKind::Integer},  {"Version", ColumnKind::Integer},
          {"Object_Name", ColumnKind::Text},   {"Is_Hidden", ColumnKind::Short},
          {"Is_Derived", ColumnKind::Short},   {"Parent_Container_Occurrence", ColumnKind::Integer},
          {"Parent_Container_Relationship", ColumnKind::Short}};
}
// The key is Object_Id here, and there is no name column. The four entries line up with the four
// cells of TextBlockRow.
Columns TextBlockColumns() {
  return {{"Object_Id", ColumnKind::Integer},
          {"Version", ColumnKind::Integer},
          {"Parent_Container_Occurrence", ColumnKind::Integer},
          {"Parent_Container_Relationship", ColumnKind::Short}};
}
// Built in runs of one kind: 5 integers, 3 texts, 7 shorts and the 2 parent container columns, 17
// in all. DependencyRow lists its 17 cells in the same order.
Columns DependencyColumns() {
  Columns out;
  for (const char* name : {"Relationship_Id", "Version", "Relationship_Type_Id", "Parent_Id", "Child_Id"})
    out.push_back({name, ColumnKind::Integer});
  for (const char* name : {"Child_Cardinality", "Parent_Child_Verb_Phrase", "Child_Parent_Verb_Phrase"})
    out.push_back({name, ColumnKind::Text});
  for (const char* name : {"Parent_Update_Rule", "Parent_Insert_Rule", "Parent_Delete_Rule", "Child_Update_Rule",
                           "Child_Insert_Rule", "Child_Delete_Rule", "Nulls_Allowed"})
    out.push_back({name, ColumnKind::Short});
  out.push_back({"Parent_Container_Occurrence", ColumnKind::Integer});
  out.push_back({"Parent_Container_Relationship", ColumnKind::Short});
  return out;
}
// Has 6 integers, 6 shorts and the 2 parent container columns, 14 in all. Unlike the dependency
// result it carries no cardinality, phrases or Nulls_Allowed, and the sixth column is the
// discriminator.
Columns SubtypeColumns() {
  Columns out;
  for (const char* name :
       {"Relationship_Id", "Version", "Relationship_Type_Id", "Parent_Id", "Child_Id", "Discriminator_Id"})
    out.push_back({name, ColumnKind::Integer});
  for (const char* name : {"Parent_Update_Rule", "Parent_Insert_Rule", "Parent_Delete_Rule", "Child_Update_Rule",
                           "Child_Insert_Rule", "Child_Delete_Rule"})
    out.push_back({name, ColumnKind::Short});
  out.push_back({"Parent_Container_Occurrence", ColumnKind::Integer});
  out.push_back({"Parent_Container_Relationship", ColumnKind::Short});
  return out;
}

// The version is the last argument but the second cell: EntityRow("22", "VIEW", "0", "1", "70000")
// gives {22, 70000, VIEW, 0, 1, 8, 9}. The parent container is fixed at 8 and 9, which the tests
// expect back from GetParentId and GetParentRelId.
Row EntityRow(const char* id, const char* name, const char* hidden = "0", const char* derived = "0",
              const char* version = "1") {
  return {id, version, name, hidden, derived, "8", "9"};
}
// Uses the same fixed parent container, 8 and 9, as the other row builders.
Row TextBlockRow(const char* id, const char* version = "1") { return {id, version, "8", "9"}; }
// Rules 1..6 in order, nulls 1.
Row DependencyRow(const char* id, const char* parent, const char* child, const char* phrase = "owns",
                  const char* version = "1", const char* type = "2") {
  // The six rule cells all differ, so a loader that mixed up two of the rule columns would fail
  // the check for 1 to 6 in order. The default type 2 reads back as "Non-identifying".
  return {id, version, type, parent, child, "One or More", phrase, "is owned by", "1", "2", "3", "4", "5", "6", "1",
          "8", "9"};
}
// Discriminator "0" stands for a subtype without one. The default type 3 reads back as "Complete
// Subtype".
Row SubtypeRow(const char* id, const char* parent, const char* child, const char* discriminator = "0",
               const char* version = "1", const char* type = "3") {
  return {id, version, type, parent, child, discriminator, "1", "2", "3", "4", "5", "6", "8", "9"};
}

// Keeps the order of the remaining columns. A name that is not in the list gives back an equal
// list, so a misspelt name would leave the result complete.
Columns Without(Columns columns, const std::string& name) {
  Columns out;
  for (const dbi::Column& column : columns)
    if (column.name != name) out.push_back(column);
  return out;
}
// Takes the full column list, not the shortened one, because the position of the name in it is the
// position of the cell to erase. The row is a copy, so the caller's row stays whole.
Row WithoutCell(Row row, const Columns& columns, const std::string& name) {
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i].name == name) row.erase(row.begin() + static_cast<long>(i));
  return row;
}

// Follows the class-wide chain rather than the diagram's own walk, so it also counts objects the
// diagram does not hold. Compared before and after a refresh, it shows whether a temporary was
// left behind. A null start gives 0.
size_t ChainLength(CFVObject* first) {
  size_t n = 0;
  for (CFVObject* o = first; o != nullptr; o = o->GetNextInClass()) ++n;
  return n;
}

// A factory that makes none of the objects of these loaders.
class EmptyFactory : public CFVClassFactory {
 public:
  CFVEntity* CreateEntity(const char*, CFVObject*, uint32_t) override { return nullptr; }
  CFVTextBlock* CreateTextBlock(CFVDiagram*, uint32_t) override { return nullptr; }
  // The two relationship forms have separate creators, so both have to return null for no
  // relationship to be made.
  CFVDependencyRelationship* CreateDependencyRelationship(CFVEntity*, CFVEntity*, uint32_t) override {
    return nullptr;
  }
  CFVSubtypeRelationship* CreateSubtypeRelationship(CFVEntity*, CFVEntity*, uint32_t) override { return nullptr; }
};

// Adds to the base fixture the pair of ends that relationship rows need and the readers that turn
// loaded objects into comparable values. Entity and text block tests can do without the ends.
class DiagramEntitiesTest : public diagram_test::DiagramLoadTest {
 protected:
  // Two entities in the diagram and the map, for the relationship rows.
  void AddEnds() {
    // No loader runs here, so the map entries are written by hand. Without them every relationship
    // row naming 11 or 12 would be refused as having a missing entity.
    parent = factory.CreateEntity("PARENT", diagram, kParent);
    child = factory.CreateEntity("CHILD", diagram, kChild);
    map[kParent] = parent;
    map[kChild] = child;
  }
  // Names come in the order of the diagram's walk, which the callers leave open by comparing
  // without order.
  std::vector<std::string> Names(uint16_t classId) const {
    std::vector<std::string> out;
    for (CFVObject* o : Held(classId)) out.push_back(o->GetName());
    return out;
  }
  // The buffer starts zeroed, so a property that writes nothing reads as an empty string. The
  // tests use that for a relationship type without a name.
  static std::string Text(CFVObject* object, const char* property) {
    char buffer[128] = {};
    object->GetProperty(property, NRV_DT_STRING, sizeof buffer, buffer);
    return buffer;
  }
  // Same order as the rule columns: update, insert and delete of the parent, then of the child.
  // The result can therefore be compared directly with the cells of a row.
  static std::vector<int> Rules(CFVRelationship* r) {
    return {r->GetParentUpdate(), r->GetParentInsert(), r->GetParentDelete(),
            r->GetChildUpdate(),  r->GetChildInsert(),  r->GetChildDelete()};
  }

  // Both ends stay null in tests that do not call AddEnds.
  CFVEntity* parent = nullptr;
  CFVEntity* child = nullptr;
};

// ---- Query names ----

TEST_F(DiagramEntitiesTest, EachOperationRunsItsQueryByTheRefreshFlag) {
  // Pairs a loader with the query it must run on a first open and the one it must run on a
  // refresh.
  struct Case {
    QueryOperation operation;
    const char* plain;
    const char* modified;
  };
  const Case cases[] = {
      {&CFVDiagram::QueryEntities, "Diagram Get Entities", "Diagram Get Modified Entities"},
      {&CFVDiagram::QueryTextBlocks, "Diagram Get Text Blocks", "Diagram Get Modified Text Blocks"},
      {&CFVDiagram::QueryDependencies, "Diagram Get Dependency Relationships",
       "Diagram Get Modified Dependency Relationships"},
      {&CFVDiagram::QuerySubtypes, "Diagram Get Subtype Relationships", "Diagram Get Modified Subtype Relationships"},
  };
  for (const Case& c : cases) {
    // Four loaders with two flag values make eight runs, each expected to send exactly one query.
    for (int refresh : {0, 1}) {
      const std::string name = refresh ? c.modified : c.plain;
      // Cleared on each pass, so that the count of one below covers this run alone.
      server->ClearLog();
      // An empty result is a normal outcome: the loader returns NRVRC_OK and, as the checks after
      // the loops show, reports nothing.
      server->OnSql(zovev_test::ProjectQueryKey(name)).NoRows();
      EXPECT_EQ(Run(c.operation, refresh), NRVRC_OK) << name;
      const std::vector<std::string> asked = Asked();
      ASSERT_EQ(asked.size(), 1u) << name;
      // A search that may only match at position 0 is a prefix test. The line has to begin with
      // the query's key, and what follows it is not compared.
      EXPECT_EQ(asked[0].rfind("sql " + zovev_test::ProjectQueryKey(name), 0), 0u) << asked[0];
    }
  }
  EXPECT_THAT(Logged(), IsEmpty());
  EXPECT_THAT(ui.boxes, IsEmpty());
}

// ---- Entities ----

TEST_F(DiagramEntitiesTest, EntityRowsMakeEntitiesWithFlagsVersionsAndParents) {
  // Covers an id repeated in the next row, a hidden entity, a derived one and null flags. The
  // version 70000 does not fit in 16 bits and would come back as 4464 if it were cut to that size.
  Rows("Diagram Get Entities", EntityColumns(),
       {EntityRow("20", "PLAIN"), EntityRow("20", "REPEAT"), EntityRow("21", "HIDDEN", "1"),
        EntityRow("22", "VIEW", "0", "1", "70000"), {"23", "1", "NULLS", std::nullopt, std::nullopt, "8", "9"}});
  ASSERT_EQ(Run(&CFVDiagram::QueryEntities), NRVRC_OK);

  // Five rows give four entities. The second row with id 20 directly follows the first and is
  // skipped, so "REPEAT" never appears.
  EXPECT_THAT(Names(CFVRepository::m_nEntityClass), testing::UnorderedElementsAre("PLAIN", "HIDDEN", "VIEW", "NULLS"));
  struct Expect {
    uint32_t id;
    int visible, derived;
    uint32_t version;
  };
  // Visibility is the inverse of Is_Hidden: 21 has hidden 1 and so visible 0. Entity 23 has null
  // in both flags and comes out visible and not derived, the same as two zeros.
  for (const Expect& e : {Expect{20, 1, 0, 1}, Expect{21, 0, 0, 1}, Expect{22, 1, 1, 70000}, Expect{23, 1, 0, 1}}) {
    auto* entity = Mapped<CFVEntity>(e.id);
    ASSERT_NE(entity, nullptr) << e.id;
    EXPECT_EQ(entity->GetContext(), diagram);
    EXPECT_EQ(entity->IsVisible(), e.visible) << e.id;
    EXPECT_EQ(entity->IsDerived(), e.derived) << e.id;
    EXPECT_EQ(entity->GetVersion(), e.version) << e.id;
    EXPECT_EQ(entity->GetParentId(), 8u);
    EXPECT_EQ(entity->GetParentRelId(), 9u);
  }
  EXPECT_THAT(Logged(), IsEmpty());
}

// A repeat is skipped only when it directly follows its twin. Here the ids run 20, 21, 20, so the
// third row makes another entity. "FIRST" stays in the diagram although the map no longer leads to
// it.
TEST_F(DiagramEntitiesTest, AKeyComingBackAfterAnotherMakesASecondObjectAndTheMapKeepsTheLater) {
  Rows("Diagram Get Entities", EntityColumns(), {EntityRow("20", "FIRST"), EntityRow("21", "B"), EntityRow("20", "AGAIN")});
  ASSERT_EQ(Run(&CFVDiagram::QueryEntities), NRVRC_OK);
  EXPECT_THAT(Names(CFVRepository::m_nEntityClass), testing::UnorderedElementsAre("FIRST", "B", "AGAIN"));
  EXPECT_STREQ(Mapped<CFVEntity>(20)->GetName(), "AGAIN");
}

TEST_F(DiagramEntitiesTest, RefreshUpdatesAHeldEntityInPlaceAndHiddenAndDerivedFollowTheRowBothWays) {
  CFVEntity* shown = factory.CreateEntity("OLD", diagram, 20);
  CFVEntity* hidden = factory.CreateEntity("HID", diagram, 21);
  // The two entities start in opposite states, one visible and not derived, the other hidden and
  // derived. The rows then turn both flags over in each of them.
  hidden->SetVisible(0);
  hidden->SetFlag(CFVEntity::kDerived, 1);
  // The parent 3, 4 differs from the 8, 9 that the rows carry, so the check further down can tell
  // a kept link from an overwritten one.
  shown->SetParent(3, 4);
  for (CFVEntity* e : {shown, hidden}) {
    e->SetVersion(1);
    // The length 5 counts the terminator of "text". The property exists only to show that the
    // refresh drops it.
    e->SetTextProp(1, NRV_DT_STRING, 5, "text");
    map[e->GetId()] = e;
  }
  // Taken after the setup objects exist, so the difference later comes from the refresh alone.
  const size_t chain = ChainLength(CFVEntity::m_pFirst);
  Rows("Diagram Get Modified Entities", EntityColumns(),
       {EntityRow("20", "NEW", "1", "1", "7"), EntityRow("21", "HID", "0", "0", "8"), EntityRow("22", "ADDED", "1")});
  ASSERT_EQ(Run(&CFVDiagram::QueryEntities, 1), NRVRC_OK);

  // Identity, map entry and parent link kept; values, version and visibility from the row.
  EXPECT_EQ(Mapped<CFVEntity>(20), shown);
  EXPECT_EQ(Mapped<CFVEntity>(21), hidden);
  EXPECT_STREQ(shown->GetName(), "NEW");
  EXPECT_EQ(shown->GetVersion(), 7u);
  EXPECT_EQ(shown->IsVisible(), 0);
  EXPECT_EQ(shown->IsDerived(), 1);
  EXPECT_EQ(shown->GetParentId(), 3u);
  EXPECT_EQ(hidden->GetVersion(), 8u);
  EXPECT_EQ(hidden->IsVisible(), 1);
  EXPECT_EQ(hidden->IsDerived(), 0);
  // The properties are reloaded by later phases.
  char buffer[16] = {};
  // A result of 0 means the text stored before the refresh is gone.
  EXPECT_EQ(shown->GetTextProp(1, NRV_DT_STRING, sizeof buffer, buffer), 0);
  // A miss is made as on a first open; the temporaries are gone.
  auto* added = Mapped<CFVEntity>(22);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->IsVisible(), 0);
  EXPECT_EQ(added->GetParentId(), 8u);
  // Only entity 22 may add to the chain. If the temporaries for 20 and 21 were still alive, the
  // length would have grown by 3.
  EXPECT_EQ(ChainLength(CFVEntity::m_pFirst), chain + 1);
  EXPECT_THAT(Names(CFVRepository::m_nEntityClass), testing::UnorderedElementsAre("NEW", "HID", "ADDED"));
  EXPECT_EQ(diagram->GetEntityCount(), 3);
}

TEST_F(DiagramEntitiesTest, RefreshOfAKeyHeldByAnotherClassIsReportedAndMakesNothing) {
  // Id 43 already belongs to the fixture's table, so the row finds a map entry of the wrong class.
  Rows("Diagram Get Modified Entities", EntityColumns(), {EntityRow("43", "CLASH")});
  // The clash does not reach the return code. It shows only in the log and in the absence of a new
  // entity.
  ASSERT_EQ(Run(&CFVDiagram::QueryEntities, 1), NRVRC_OK);
  EXPECT_EQ(map[43], table);
  EXPECT_THAT(Held(CFVRepository::m_nEntityClass), IsEmpty());
  EXPECT_THAT(LoggedOf(15), ElementsAre("15 Bad Entity id 43 in Entity 'CLASH' on Diagram D"));
}

// ---- Text blocks ----

TEST_F(DiagramEntitiesTest, TextBlockRowsMakeBlocksAndARefreshHitKeepsItsBlock) {
  // The second row for 30 follows the first directly and is skipped, so three rows give two
  // blocks. The version 70000 again needs more than 16 bits.
  Rows("Diagram Get Text Blocks", TextBlockColumns(), {TextBlockRow("30"), TextBlockRow("30"), TextBlockRow("31", "70000")});
  ASSERT_EQ(Run(&CFVDiagram::QueryTextBlocks), NRVRC_OK);
  ASSERT_EQ(Held(CFVRepository::m_nTextBlockClass).size(), 2u);
  auto* block = Mapped<CFVTextBlock>(31);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->GetVersion(), 70000u);
  EXPECT_EQ(block->GetParentId(), 8u);
  EXPECT_EQ(block->GetContext(), diagram);

  const size_t chain = ChainLength(CFVTextBlock::m_pFirst);
  // The refresh runs over the block that the first half loaded, so the pointer from before can be
  // compared with the map entry after it.
  Rows("Diagram Get Modified Text Blocks", TextBlockColumns(), {TextBlockRow("31", "5")});
  ASSERT_EQ(Run(&CFVDiagram::QueryTextBlocks, 1), NRVRC_OK);
  EXPECT_EQ(Mapped<CFVTextBlock>(31), block);
  EXPECT_EQ(block->GetVersion(), 5u);
  // A refresh hit adds nothing in the end: the chain is as long as before, so no temporary block
  // stayed on it.
  EXPECT_EQ(ChainLength(CFVTextBlock::m_pFirst), chain);
  EXPECT_THAT(Logged(), IsEmpty());
}

// ---- Relationships ----

TEST_F(DiagramEntitiesTest, DependencyRowsSetEveryPropertyAndLinkTheirEnds) {
  AddEnds();
  // Row 45 names entity 12 as both its parent and its child, and has a type number without a name.
  // Neither keeps the row from being loaded.
  Rows("Diagram Get Dependency Relationships", DependencyColumns(),
       {DependencyRow("40", "11", "12", "owns", "70000"), DependencyRow("40", "11", "12", "repeat"),
        DependencyRow("45", "12", "12", "unknown type", "1", "99")});
  ASSERT_EQ(Run(&CFVDiagram::QueryDependencies), NRVRC_OK);

  auto* r = Mapped<CFVDependencyRelationship>(40);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetParent(), parent);
  EXPECT_EQ(r->GetChild(), child);
  EXPECT_EQ(r->GetVersion(), 70000u);
  EXPECT_EQ(r->GetParentId(), 8u);
  EXPECT_EQ(r->GetParentRelId(), 9u);
  EXPECT_EQ(Text(r, "Type"), "Non-identifying");
  EXPECT_EQ(r->GetChildCardinality(), "One or More");
  EXPECT_EQ(r->GetParentPhrase(), "owns");
  EXPECT_EQ(r->GetChildPhrase(), "is owned by");
  EXPECT_THAT(Rules(r), ElementsAre(1, 2, 3, 4, 5, 6));
  EXPECT_EQ(r->AreNullsAllowed(), 1);
  auto* unknown = Mapped<CFVDependencyRelationship>(45);
  // An unknown type number is not an error. The relationship is made, its type reads as empty, and
  // the log stays clean.
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(Text(unknown, "Type"), "");
  // Relationships 40 and 45. The repeated row for 40 directly follows its twin and makes nothing.
  EXPECT_EQ(Held(CFVRepository::m_nRelationshipClass).size(), 2u);
  EXPECT_THAT(Logged(), IsEmpty());
}

TEST_F(DiagramEntitiesTest, RelationshipRowsWithoutTheirEntitiesAreReportedWithTheMissingId) {
  // Entities 11 and 12 are present, so each refusal comes from the other ids in the rows.
  AddEnds();
  // Parent present and child missing, both missing, an end that is a table, and a null phrase.
  Rows("Diagram Get Dependency Relationships", DependencyColumns(),
       {DependencyRow("40", "11", "99"), DependencyRow("47", "98", "97", "both"), DependencyRow("48", "43", "12", "tbl"),
        {"46", "1", "2", "96", "12", "", std::nullopt, "", "0", "0", "0", "0", "0", "0", "0", "0", "0"}});
  Rows("Diagram Get Subtype Relationships", SubtypeColumns(), {SubtypeRow("50", "95", "12")});
  ASSERT_EQ(Run(&CFVDiagram::QueryDependencies), NRVRC_OK);
  ASSERT_EQ(Run(&CFVDiagram::QuerySubtypes), NRVRC_OK);

  // One message is logged for each refused row, and the parent comes first: row 47 lacks both 98
  // and 97, but only 98 is named. Id 43 is in the map yet is refused, since it is a table. A
  // dependency is named by its parent phrase, with null shown as ''. A subtype has no phrase and
  // is shown as '' too.
  EXPECT_THAT(LoggedOf(15), ElementsAre("15 Bad Entity id 99 in Dependency Relationship 'owns' on Diagram D",
                                        "15 Bad Entity id 98 in Dependency Relationship 'both' on Diagram D",
                                        "15 Bad Entity id 43 in Dependency Relationship 'tbl' on Diagram D",
                                        "15 Bad Entity id 96 in Dependency Relationship '' on Diagram D",
                                        "15 Bad Entity id 95 in Subtype Relationship '' on Diagram D"));
  // Each of the five reports is also shown in a message box.
  EXPECT_EQ(ui.boxes.size(), 5u);
  EXPECT_THAT(Held(CFVRepository::m_nRelationshipClass), IsEmpty());
  for (uint32_t id : {40u, 46u, 47u, 48u, 50u}) EXPECT_EQ(map.count(id), 0u) << id;
}

TEST_F(DiagramEntitiesTest, SubtypeRowsRecordTheirDiscriminatorAndResolveItAfterTheAttributes) {
  AddEnds();
  // The attribute is in the map before the query runs, which makes it clear that the row loader
  // itself does not resolve the discriminator.
  CFVAttribute* kind = factory.CreateAttribute("KIND", parent, 60);
  map[60] = kind;
  Rows("Diagram Get Subtype Relationships", SubtypeColumns(),
       {SubtypeRow("50", "11", "12", "60", "70000"), SubtypeRow("51", "11", "12", "0", "1", "99")});
  ASSERT_EQ(Run(&CFVDiagram::QuerySubtypes), NRVRC_OK);

  auto* r = Mapped<CFVSubtypeRelationship>(50);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetParent(), parent);
  EXPECT_EQ(r->GetChild(), child);
  EXPECT_EQ(r->GetVersion(), 70000u);
  EXPECT_EQ(Text(r, "Type"), "Complete Subtype");
  EXPECT_THAT(Rules(r), ElementsAre(1, 2, 3, 4, 5, 6));
  // After the row load only the id 60 is recorded, while the attribute pointer is still null.
  EXPECT_EQ(r->GetDiscriminatorId(), 60u);
  EXPECT_EQ(r->GetDiscriminatorAttr(), nullptr);
  EXPECT_EQ(Text(Mapped<CFVSubtypeRelationship>(51), "Type"), "");
  // Turns the recorded ids into attribute pointers. It has to run after the attributes are loaded,
  // because a subtype row can arrive before the attribute it names.
  diagram->SetDiscriminators();
  EXPECT_EQ(r->GetDiscriminatorAttr(), kind);
  EXPECT_THAT(Logged(), IsEmpty());
}

TEST_F(DiagramEntitiesTest, RefreshUpdatesHeldRelationshipsInPlaceAndReleasesTheTemporaries) {
  AddEnds();
  CFVAttribute* kind = factory.CreateAttribute("KIND", parent, 60);
  map[60] = kind;
  Rows("Diagram Get Dependency Relationships", DependencyColumns(), {DependencyRow("40", "11", "12")});
  Rows("Diagram Get Subtype Relationships", SubtypeColumns(),
       {SubtypeRow("50", "11", "12", "60"), SubtypeRow("51", "11", "12", "0")});
  ASSERT_EQ(Run(&CFVDiagram::QueryDependencies), NRVRC_OK);
  ASSERT_EQ(Run(&CFVDiagram::QuerySubtypes), NRVRC_OK);
  // Subtype 50 now points to a real attribute, so the null found after the refresh must come from
  // the refresh and not from an unfinished first load.
  diagram->SetDiscriminators();
  auto* dependency = Mapped<CFVDependencyRelationship>(40);
  auto* subtype = Mapped<CFVSubtypeRelationship>(50);
  ASSERT_NE(dependency, nullptr);
  ASSERT_NE(subtype, nullptr);
  ASSERT_EQ(subtype->GetDiscriminatorAttr(), kind);
  dependency->SetTextProp(1, NRV_DT_STRING, 5, "text");
  // Both figures are taken between the first load and the refresh. The chain shows temporaries
  // that were left alive, and the use count of the parent shows links they failed to give back.
  const size_t chain = ChainLength(CFVRelationship::m_pFirst);
  const uint32_t parentUses = parent->GetUseCount();

  // Every value except the id and the two ends differs from the first load. The rules run from 6
  // down to 1, so each changes. The parent container 1, 2 differs from the held 8, 9, which must
  // survive.
  Row changed = {"40", "7", "1", "11", "12", "Zero or One", "has", "belongs to", "6", "5", "4", "3", "2", "1", "0",
                 "1", "2"};
  Rows("Diagram Get Modified Dependency Relationships", DependencyColumns(), {changed});
  // 51 had no discriminator and gets one; 50 names an attribute the refresh has not loaded yet.
  Rows("Diagram Get Modified Subtype Relationships", SubtypeColumns(),
       {SubtypeRow("50", "11", "12", "62", "8", "4"), SubtypeRow("51", "11", "12", "60")});
  ASSERT_EQ(Run(&CFVDiagram::QueryDependencies, 1), NRVRC_OK);
  ASSERT_EQ(Run(&CFVDiagram::QuerySubtypes, 1), NRVRC_OK);

  EXPECT_EQ(Mapped<CFVDependencyRelationship>(40), dependency);
  EXPECT_EQ(dependency->GetVersion(), 7u);
  EXPECT_EQ(dependency->GetParentId(), 8u);  // the parent link is kept
  EXPECT_EQ(Text(dependency, "Type"), "Identifying");
  EXPECT_EQ(dependency->GetChildCardinality(), "Zero or One");
  EXPECT_EQ(dependency->GetParentPhrase(), "has");
  EXPECT_EQ(dependency->GetChildPhrase(), "belongs to");
  EXPECT_THAT(Rules(dependency), ElementsAre(6, 5, 4, 3, 2, 1));
  EXPECT_EQ(dependency->AreNullsAllowed(), 0);
  char buffer[16] = {};
  // The text stored before the refresh is dropped here as well, as with entities.
  EXPECT_EQ(dependency->GetTextProp(1, NRV_DT_STRING, sizeof buffer, buffer), 0);

  // The new discriminator is recorded and resolved with the attributes, as on a first open.
  EXPECT_EQ(Mapped<CFVSubtypeRelationship>(50), subtype);
  EXPECT_EQ(subtype->GetVersion(), 8u);
  EXPECT_EQ(Text(subtype, "Type"), "Incomplete Subtype");
  EXPECT_EQ(subtype->GetDiscriminatorId(), 62u);
  // The old pointer to attribute 60 is cleared once the row names 62. Keeping it would leave the
  // id and the attribute in disagreement until the next resolve.
  EXPECT_EQ(subtype->GetDiscriminatorAttr(), nullptr);
  auto* other = Mapped<CFVSubtypeRelationship>(51);
  EXPECT_EQ(other->GetDiscriminatorId(), 60u);
  // A discriminator that is not loaded yet is no error at this stage, so nothing is logged for 62.
  EXPECT_THAT(Logged(), IsEmpty());
  EXPECT_EQ(ChainLength(CFVRelationship::m_pFirst), chain);
  // A temporary relationship that kept its link to the parent would show here as a higher count.
  EXPECT_EQ(parent->GetUseCount(), parentUses);
  // Attribute 62 arrives only now, after the relationships, and one more resolve connects both
  // subtypes: 50 to the new attribute and 51 to the one from the start.
  CFVAttribute* late = factory.CreateAttribute("LATE", parent, 62);
  map[62] = late;
  diagram->SetDiscriminators();
  EXPECT_EQ(subtype->GetDiscriminatorAttr(), late);
  EXPECT_EQ(other->GetDiscriminatorAttr(), kind);

  // The ids 40, 50 and 51 from the first load. The refresh added no relationship.
  EXPECT_EQ(Held(CFVRepository::m_nRelationshipClass).size(), 3u);
  EXPECT_THAT(Logged(), IsEmpty());
}

TEST_F(DiagramEntitiesTest, RefreshOfARelationshipKeyHeldByTheOtherFormIsReportedAndNeverCast) {
  AddEnds();
  // Makes 50 a subtype, which the dependency refresh below then meets under the same id. Both
  // forms belong to the same relationship class, so a check of the class id alone could not tell
  // them apart.
  Rows("Diagram Get Subtype Relationships", SubtypeColumns(), {SubtypeRow("50", "11", "12")});
  ASSERT_EQ(Run(&CFVDiagram::QuerySubtypes), NRVRC_OK);
  CFVObject* subtype = map[50];
  Rows("Diagram Get Modified Dependency Relationships", DependencyColumns(), {DependencyRow("50", "11", "12")});
  // Id 43 is the fixture's table, so this row meets an object that is no relationship at all.
  Rows("Diagram Get Modified Subtype Relationships", SubtypeColumns(), {SubtypeRow("43", "11", "12")});
  ASSERT_EQ(Run(&CFVDiagram::QueryDependencies, 1), NRVRC_OK);
  ASSERT_EQ(Run(&CFVDiagram::QuerySubtypes, 1), NRVRC_OK);
  EXPECT_EQ(map[50], subtype);
  EXPECT_EQ(map[43], table);
  EXPECT_EQ(Held(CFVRepository::m_nRelationshipClass).size(), 1u);
  // The kind appears twice in each message because what is wrong is the object of the row itself,
  // not one of its ends.
  EXPECT_THAT(LoggedOf(15),
              ElementsAre("15 Bad Dependency Relationship id 50 in Dependency Relationship 'owns' on Diagram D",
                          "15 Bad Subtype Relationship id 43 in Subtype Relationship '' on Diagram D"));
}

// ---- Rows every loader refuses ----

TEST_F(DiagramEntitiesTest, AMissingColumnIsReportedOnceAndNoRowOfTheResultIsLoaded) {
  // The column named here is taken out of both the column list and the row, so what remains is
  // still aligned.
  struct Case {
    QueryOperation operation;
    const char* query;
    Columns columns;
    Row row;
    const char* column;
    const char* message;
  };
  const std::vector<Case> cases = {
      {&CFVDiagram::QueryEntities, "Diagram Get Entities", EntityColumns(), EntityRow("20", "E"), "Is_Hidden",
       "34 Error retrieving entities in diagram D"},
      {&CFVDiagram::QueryEntities, "Diagram Get Entities", EntityColumns(), EntityRow("20", "E"),
       "Parent_Container_Relationship", "34 Error retrieving entities in diagram D"},
      {&CFVDiagram::QueryTextBlocks, "Diagram Get Text Blocks", TextBlockColumns(), TextBlockRow("30"), "Version",
       "34 Error retrieving text blocks in diagram D"},
      {&CFVDiagram::QueryDependencies, "Diagram Get Dependency Relationships", DependencyColumns(),
       DependencyRow("40", "11", "12"), "Nulls_Allowed", "34 Error retrieving relationships in diagram D"},
      {&CFVDiagram::QuerySubtypes, "Diagram Get Subtype Relationships", SubtypeColumns(), SubtypeRow("50", "11", "12"),
       "Discriminator_Id", "34 Error retrieving relationships in diagram D"},
  };
  // With both ends present the relationship rows would load if their result were complete, so the
  // missing column is the only reason for refusal.
  AddEnds();
  const size_t before = map.size();
  for (const Case& c : cases) {
    // The log and the boxes are emptied for each case, as the checks expect exactly one entry.
    CMessage::ClearEventLog();
    ui.boxes.clear();
    const Row row = WithoutCell(c.row, c.columns, c.column);
    // Two rows are scripted on purpose: a single message shows that the column is reported once
    // for the result and not once for each row.
    Rows(c.query, Without(c.columns, c.column), {row, row});
    // A result that cannot be used still returns NRVRC_OK, so a caller learns of it from the log
    // and not from the return code.
    EXPECT_EQ(Run(c.operation), NRVRC_OK) << c.column;
    EXPECT_THAT(Logged(), ElementsAre(c.message)) << c.column;
    EXPECT_EQ(ui.boxes.size(), 1u) << c.column;
    EXPECT_EQ(map.size(), before) << c.column;
  }
  // These are the two ends from AddEnds. No row from the cases added an entity.
  EXPECT_EQ(Held(CFVRepository::m_nEntityClass).size(), 2u);
  EXPECT_THAT(Held(CFVRepository::m_nTextBlockClass), IsEmpty());
  EXPECT_THAT(Held(CFVRepository::m_nRelationshipClass), IsEmpty());
}

TEST_F(DiagramEntitiesTest, AFactoryThatMakesNothingSkipsTheRowsAndLeavesHeldObjectsAlone) {
  AddEnds();
  CFVTextBlock* block = factory.CreateTextBlock(diagram, 30);
  block->SetVersion(3);
  map[30] = block;
  EmptyFactory empty;
  // The class-wide factory pointer now refers to a local object. The entities and the block were
  // made before the swap by the fixture's factory.
  CFVObject::m_pClassFactory = &empty;
  // Combines a hit, 11, with a miss, 20. Even a hit needs an object from the factory for the row's
  // values, so with none made the held entity keeps its name and visibility.
  Rows("Diagram Get Modified Entities", EntityColumns(), {EntityRow("11", "RENAMED", "1", "0", "9"), EntityRow("20", "E")});
  Rows("Diagram Get Modified Text Blocks", TextBlockColumns(), {TextBlockRow("30", "9"), TextBlockRow("31")});
  Rows("Diagram Get Modified Dependency Relationships", DependencyColumns(), {DependencyRow("40", "11", "12")});
  Rows("Diagram Get Modified Subtype Relationships", SubtypeColumns(), {SubtypeRow("50", "11", "12")});
  for (QueryOperation op : {&CFVDiagram::QueryEntities, &CFVDiagram::QueryTextBlocks, &CFVDiagram::QueryDependencies,
                            &CFVDiagram::QuerySubtypes})
    EXPECT_EQ(Run(op, 1), NRVRC_OK);
  // Has to run before the local factory goes out of scope, or the pointer would dangle. Only
  // EXPECT checks may stand between the swap and this line, because a failing ASSERT would return
  // early.
  CFVObject::m_pClassFactory = &factory;

  EXPECT_STREQ(parent->GetName(), "PARENT");
  EXPECT_EQ(parent->IsVisible(), 1);
  EXPECT_EQ(block->GetVersion(), 3u);
  EXPECT_EQ(Held(CFVRepository::m_nEntityClass).size(), 2u);
  EXPECT_EQ(Held(CFVRepository::m_nTextBlockClass).size(), 1u);
  EXPECT_THAT(Held(CFVRepository::m_nRelationshipClass), IsEmpty());
  for (uint32_t id : {20u, 31u, 40u, 50u}) EXPECT_EQ(map.count(id), 0u) << id;
  // Rows skipped for want of an object are passed over without a report.
  EXPECT_THAT(Logged(), IsEmpty());
}

// ---- The diagram's report ----

TEST_F(DiagramEntitiesTest, HandleMissingObjectLogsAndShowsItsMessageAlsoWithoutAnOwner) {
  // The return value is NRVRC_NOT_FOUND with or without an owner, so a caller can pass it on as
  // its own result.
  EXPECT_EQ(diagram->HandleMissingObject("Attribute", "A1", table, 7, "Domain"), NRVRC_NOT_FOUND);
  EXPECT_EQ(diagram->HandleMissingObject("Attribute Group", "AK1", nullptr, 8, "Attribute"), NRVRC_NOT_FOUND);
  EXPECT_EQ(diagram->HandleMissingObject(nullptr, nullptr, nullptr, 9, nullptr), NRVRC_NOT_FOUND);
  // The message ends with the owner's class and name. Without an owner both are empty and only the
  // separating spaces remain, which is why it ends in "on" and two spaces. Null names are written
  // as empty text in the same way.
  EXPECT_THAT(LoggedOf(15), ElementsAre("15 Bad Domain id 7 in Attribute 'A1' on Table T",
                                        "15 Bad Attribute id 8 in Attribute Group 'AK1' on  ",
                                        "15 Bad  id 9 in  '' on  "));
  ASSERT_EQ(ui.boxes.size(), 3u);
  // The box shows the bare text, while the log line carries the message number 15 in front of it.
  EXPECT_EQ(ui.boxes[1].text, "Bad Attribute id 8 in Attribute Group 'AK1' on  ");
}

}  // namespace
