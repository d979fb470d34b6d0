// The entity in memory: flags and visibility, the queries over its relationships and carried
// attributes, its type, script names, identity and physical identity, its bookkeeping, and its
// matching through the identity index.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entity_fixture.h"

using namespace model_test;
using containers_test::Member;

namespace {

class EntityTest : public EntityFixture {};

TEST_F(EntityTest, FlagsAndVisibility) {
  CFVEntity* entity = Entity("E");
  // This flag is the bit 0x4. IsFlagged returns the bits of the mask that are set, so 0x6 gives
  // 0x4, while GetFlag answers 1 just when the whole mask is set, so 0x6 gives 0.
  entity->SetFlag(CFVEntity::kReachedDown, 1);
  EXPECT_EQ(entity->IsFlagged(0x6), 0x4);
  EXPECT_EQ(entity->GetFlag(0x6), 0);
  EXPECT_EQ(entity->GetFlag(0x4), 1);
  // Setting adds to the bits already there: 0x4 with 0x3 makes 0x7.
  entity->SetFlag(0x3, 1);
  EXPECT_EQ(entity->GetEntityFlags(), 0x7);
  EXPECT_EQ(entity->IsOmitted(), 1);
  // Clearing takes out the omitted bit, 0x1, and leaves the other two: 0x7 becomes 0x6.
  entity->SetFlag(CFVEntity::kOmitted, 0);
  EXPECT_EQ(entity->GetEntityFlags(), 0x6);
  EXPECT_EQ(entity->IsOmitted(), 0);
  EXPECT_EQ(entity->IsDerived(), 0);
  entity->SetFlag(CFVEntity::kDerived, 1);
  EXPECT_EQ(entity->IsDerived(), 1);

  // Only the hidden bit of the host's word changes.
  entity->SetNrvFlags(0x81);
  EXPECT_EQ(entity->IsVisible(), 1);
  // Hidden is the bit 0x4 of this word, so 0x81 becomes 0x85 and showing the entity again restores
  // 0x81.
  entity->SetVisible(0);
  EXPECT_EQ(entity->IsVisible(), 0);
  EXPECT_EQ(entity->GetNrvFlags(), 0x85u);
  entity->SetVisible(1);
  EXPECT_EQ(entity->GetNrvFlags(), 0x81u);
}

TEST_F(EntityTest, RelationshipQueriesAndType) {
  CFVEntity* parent = Entity("PARENT");
  // The two key attributes are what the relationship carries down to the child, hence the count of
  // 2 further on.
  Attribute(parent, "P_ID", true);
  Attribute(parent, "P_NO", true);
  CFVEntity* child = Entity("CHILD");
  CFVEntity* lone = Entity("LONE");
  CFVEntity* view = Entity("VIEW");
  view->SetFlag(CFVEntity::kDerived, 1);
  Relationship(lone, lone, true);  // recursive only: not a child, but identifying
  CFVRelationship* owns = Relationship(parent, child, false);
  CFVRelationship* shows = Relationship(parent, view, true);
  const std::vector<CFVAttribute*> carried = Migrate(owns);
  ASSERT_EQ(carried.size(), 2u);
  // An attribute of the child itself, there to show that the carried count leaves it out.
  Attribute(child, "OWN");

  struct Case {
    CFVEntity* entity;
    int isChild;
    uint16_t type;
  };
  // The child hangs on a relationship that is not identifying and stays type 1 like its parent.
  // The lone entity gets 6 from its recursive identifying one, though it is no child. The view is
  // derived, and 17 wins over the 6 its identifying relationship would give.
  const Case cases[] = {{parent, 0, 1}, {child, 1, 1}, {lone, 0, 6}, {view, 1, 17}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entity->GetName());
    EXPECT_EQ(c.entity->IsChild(), c.isChild);
    EXPECT_EQ(c.entity->GetType(), c.type);
  }
  // The type is worked out from the relationships as they are now: making this one identifying
  // moves the child from 1 to 6 with no call on the child.
  owns->SetType(CFVRepository::m_nIdRelType);
  EXPECT_EQ(child->GetType(), 6);

  // The many-to-many property names the entity.
  EXPECT_EQ(child->IsManyToManyAssoc(), 0);
  EXPECT_EQ(owns->GetManyToManyAssoc(), nullptr);
  SetAssoc(owns, child);
  EXPECT_EQ(owns->GetManyToManyAssoc(), child);
  EXPECT_EQ(child->IsManyToManyAssoc(), 1);
  // The property here names the parent, so the view at the other end is not associative: being on
  // the relationship is not enough.
  SetAssoc(shows, parent);
  EXPECT_EQ(view->IsManyToManyAssoc(), 0);

  // Aliases compare without regard to case; no alias finds nothing.
  EXPECT_EQ(view->FindRelWithAlias(nullptr), nullptr);
  EXPECT_EQ(view->FindRelWithAlias("V_SHOWS"), nullptr);
  SetAlias(shows, "V_Shows");
  EXPECT_EQ(view->FindRelWithAlias("v_shows"), shows);
  // Asked again now that an alias exists, since a null search must not match a relationship that
  // has one either.
  EXPECT_EQ(view->FindRelWithAlias(nullptr), nullptr);
  EXPECT_EQ(view->FindRelWithAlias("OTHER"), nullptr);

  // Carried attributes and their columns; an attribute without a column is passed over.
  EXPECT_EQ(child->GetRelationMembersCount(owns), 2);
  EXPECT_EQ(child->GetRelationMembersCount(shows), 0);
  // Just the second carried attribute gets a column. The search for "P_ID" below then meets an
  // attribute without one and must return null instead of reading through it.
  CFVObject* column = Twin(carried[1], "P_NO_COL", kColumnClass);
  EXPECT_EQ(child->FindRelationshipColumn(owns, "p_no_col"), column);
  EXPECT_EQ(child->FindRelationshipColumn(owns, "P_ID"), nullptr);
  // The column does exist, but it came through the other relationship, so the search has to
  // respect the one it is given.
  EXPECT_EQ(child->FindRelationshipColumn(shows, "P_NO_COL"), nullptr);
  EXPECT_EQ(child->FindRelationshipColumn(owns, nullptr), nullptr);
}

TEST_F(EntityTest, ScriptNames) {
  CFVEntity* plain = Entity("E");
  CFVEntity* unnamedView = Entity("");
  unnamedView->SetFlag(CFVEntity::kDerived, 1);
  CFVEntity* namedView = Entity("DV");
  namedView->SetFlag(CFVEntity::kDerived, 1);
  CFVEntity* tabledView = Entity("TV");
  tabledView->SetFlag(CFVEntity::kDerived, 1);
  // With a table twin the view goes by the table's name, so "TV" does not appear in the expected
  // text.
  Twin(tabledView, "V_TABLE", containers_test::kTableClass);
  CFVEntity* assoc = Entity("");
  // The relationship's property names the entity at its own child end, which makes that entity
  // associative without the derived flag.
  SetAssoc(Relationship(plain, assoc, false), assoc);

  struct Case {
    CFVEntity* entity;
    int bold, withClass;
    const char* text;
  };
  // Bold puts the name between {\b and \}, with the backslashes doubled in these literals. The
  // class word stays outside the bold part, and an empty name is shown as [unnamed].
  const Case cases[] = {
      {plain, 0, 0, "E"},
      {plain, 1, 1, "Entity {\\bE\\}"},
      {unnamedView, 1, 1, "View {\\b[unnamed]\\}"},
      {namedView, 1, 0, "{\\bDV\\}"},
      {tabledView, 0, 1, "View V_TABLE"},
      // Associative but not derived: no class prefix.
      {assoc, 1, 1, "{\\b[unnamed]\\}"},
  };
  for (const Case& c : cases) {
    // Filled beforehand to prove that GetScriptName replaces the text and does not append to it.
    std::string out = "left over";
    c.entity->GetScriptName(out, c.bold, c.withClass);
    EXPECT_EQ(out, c.text);
  }
}

// A table stand-in whose physical comparison says the same of every other of its kind.
class SameTable : public Member {
 public:
  SameTable() : Member(containers_test::kTableClass, "T", nullptr) {}
  // The cast gives null for a null argument as well as for another kind of object, so both come
  // out as different.
  NRVCOMP ComparePhysicalIdentity(CFVObject* other) override {
    return dynamic_cast<SameTable*>(other) != nullptr ? NRVCOMP_IDENTICAL : NRVCOMP_DIFFERENT;
  }
};

TEST_F(EntityTest, IdentityAndPhysicalIdentity) {
  struct Case {
    const char* what;
    uint32_t idA, idB;
    uintptr_t handleA, handleB;
    const char *nameA, *nameB;
    NRVCOMP result;
  };
  // Two different non-zero items rule out a match whatever the ids and names say. Otherwise two
  // non-zero ids decide alone: 5 and 6 differ even with the same name. If an id is missing on
  // either side, the exact name decides, so 5 and 0 with "Order" twice are identical.
  const Case cases[] = {
      {"same id", 5, 5, 0, 0, "A", "B", NRVCOMP_IDENTICAL},
      {"same id, different items", 5, 5, 1, 2, "A", "A", NRVCOMP_DIFFERENT},
      {"same id, one item", 5, 5, 1, 0, "A", "B", NRVCOMP_IDENTICAL},
      {"same id, same item", 5, 5, 1, 1, "A", "B", NRVCOMP_IDENTICAL},
      {"other ids", 5, 6, 0, 0, "A", "A", NRVCOMP_DIFFERENT},
      {"no ids, same name", 0, 0, 0, 0, "Order", "Order", NRVCOMP_IDENTICAL},
      {"no ids, names differ in case", 0, 0, 0, 0, "Order", "ORDER", NRVCOMP_DIFFERENT},
      {"no ids, same name, different items", 0, 0, 1, 2, "Order", "Order", NRVCOMP_DIFFERENT},
      {"one id, same name", 5, 0, 0, 0, "Order", "Order", NRVCOMP_IDENTICAL},
  };
  // A second diagram lets both entities of a pair bear the same name in different contexts.
  CFVDiagram* other = factory.CreateDiagram("OTHER", library, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CFVEntity* a = Entity(c.nameA, c.idA);
    CFVEntity* b = Entity(c.nameB, c.idB, other);
    a->SetClientHandle(c.handleA);
    b->SetClientHandle(c.handleB);
    EXPECT_EQ(a->CompareIdentity(b), c.result);
    // The comparison must give the same answer from both sides, which matters most for the rows
    // where one side has an id or item and the other has none.
    EXPECT_EQ(b->CompareIdentity(a), c.result);
  }
  CFVEntity* a = Entity("A");
  EXPECT_EQ(a->CompareIdentity(nullptr), NRVCOMP_DIFFERENT);
  EXPECT_EQ(a->CompareIdentity(library), NRVCOMP_DIFFERENT);

  // Without both table twins the entities differ physically; with them the tables decide.
  CFVEntity* b = Entity("B");
  EXPECT_EQ(a->ComparePhysicalIdentity(b), NRVCOMP_DIFFERENT);
  Twin(a, "T", containers_test::kTableClass);
  EXPECT_EQ(a->ComparePhysicalIdentity(b), NRVCOMP_DIFFERENT);
  Twin(b, "T", containers_test::kTableClass);
  EXPECT_EQ(a->ComparePhysicalIdentity(b), NRVCOMP_DIFFERENT);  // the object's own rule: different
  auto* tableA = new SameTable;
  auto* tableB = new SameTable;
  // These two are not made through Twin, so they are listed by hand for TearDown to drop. The
  // twins they replace are still in the list and are dropped there too.
  twins.push_back(tableA);
  twins.push_back(tableB);
  a->SetTwin(tableA);
  b->SetTwin(tableB);
  EXPECT_EQ(a->ComparePhysicalIdentity(b), NRVCOMP_IDENTICAL);
  EXPECT_EQ(a->ComparePhysicalIdentity(nullptr), NRVCOMP_DIFFERENT);
}

TEST_F(EntityTest, ChainsCountsAndOrders) {
  // The memory and entity counts are read before the entity is made and compared as differences,
  // so what the fixture already holds does not matter.
  const uint32_t memory = CFVObject::m_nObjectMemory;
  const int32_t count = diagram->GetEntityCount();
  CFVEntity* entity = Entity("E");
  EXPECT_EQ(CFVObject::m_nObjectMemory, memory + sizeof(CFVEntity));
  EXPECT_EQ(diagram->GetEntityCount(), count + 1);
  // The anchor is the address of the static head pointer, not the first entity, so it stays valid
  // while the chain changes.
  EXPECT_EQ(CFVObject::GetClassChainAnchor("Entity"), &CFVEntity::m_pFirst);
  EXPECT_EQ(CFVEntity::m_pFirst, entity);
  EXPECT_EQ(entity->GetCreateOrder(), 3);
  EXPECT_EQ(entity->GetRows(), 2);
  EXPECT_EQ(entity->GetFeatureCacheSize(), 5);
  // The merge option is static and outlives the test, so it is put back after the check; EXPECT_EQ
  // does not leave the function on failure, so that line is reached.
  const uint16_t saved = CFVEntity::m_nMergeOption;
  CFVEntity::m_nMergeOption = 3;
  EXPECT_EQ(entity->GetCurrentMergeOption(), 3);
  CFVEntity::m_nMergeOption = saved;

  // Each contained class has its chain; any other has none.
  CFVAttribute* attribute = Attribute(entity, "A");
  CFVRelationship* relationship = Relationship(entity, entity, false);
  // Naming the entity as context is enough to put these two on its chains for classes 10 and 11.
  auto* group = new Member(10, "G", entity);
  auto* synonym = new Member(11, "S", entity);
  struct Case {
    int classId;
    CFVObject* first;
  };
  const Case cases[] = {{CFVRepository::m_nAttributeClass, attribute},
                        {CFVRepository::m_nRelationshipClass, relationship},
                        {10, group},
                        {11, synonym}};
  for (const Case& c : cases) {
    // A chain's anchor is a pointer to its head, so the null check comes first and the head is
    // read through it.
    CFVObject** anchor = entity->GetContextChainAnchor(static_cast<int16_t>(c.classId));
    ASSERT_NE(anchor, nullptr) << c.classId;
    EXPECT_EQ(*anchor, c.first) << c.classId;
  }
  EXPECT_EQ(entity->GetContextChainAnchor(containers_test::kTableClass), nullptr);
  EXPECT_EQ(entity->GetContextChainAnchor(0), nullptr);

  // An entity made outside a diagram counts in none; one leaving the diagram is counted out.
  CFVEntity* loose = factory.CreateEntity("LOOSE", nullptr, 0);
  // Without a context there is no diagram to count the entity, so the number still includes just
  // the first entity made above.
  EXPECT_EQ(diagram->GetEntityCount(), count + 1);
  loose->Drop();
  CFVEntity* gone = Entity("GONE");
  EXPECT_EQ(diagram->GetEntityCount(), count + 2);
  gone->Drop();
  EXPECT_EQ(diagram->GetEntityCount(), count + 1);
}

TEST_F(EntityTest, MatchingByTheIndexAgreesWithTheWalk) {
  // Entities match by stored id or parent-id link, else by their exact name; different host
  // items never match.
  CFVDiagram* stored = diagram;
  CFVDiagram* edited = factory.CreateDiagram("EDITED", library, 0);
  struct Item {
    const char* name;
    uint32_t id, parent;
    uintptr_t item;
  };
  // Images and seekers are filled in the order of these arrays, so expected[k] below belongs to
  // editedItems[k]. "Orders" is there to match by id, "Parts" by name, "Stock" by parent id, and
  // "Lines" to be refused over its item.
  const Item storedItems[] = {{"Orders", 5, 0, 0}, {"Parts", 0, 0, 0}, {"Stock", 7, 0, 0}, {"Lines", 0, 0, 11}};
  const Item editedItems[] = {{"Renamed", 5, 0, 0}, {"parts", 0, 0, 0}, {"Stock", 8, 0, 0},
                              {"Copy", 0, 7, 0},    {"Lines", 0, 0, 12}, {"Parts", 0, 0, 0}};
  std::vector<CFVEntity*> images;
  for (const Item& item : storedItems) {
    images.push_back(Entity(item.name, item.id, stored));
    images.back()->SetClientHandle(item.item);
  }
  std::vector<CFVEntity*> seekers;
  for (const Item& item : editedItems) {
    seekers.push_back(Entity(item.name, item.id, edited));
    seekers.back()->SetParentId(item.parent);
    seekers.back()->SetClientHandle(item.item);
  }
  auto expectMatches = [&](const char* when, std::vector<CFVObject*> expected) {
    for (size_t k = 0; k < seekers.size(); ++k) {
      // The indexed search is checked against the plain walk with the stored diagram as context
      // and with none. Without a context the test asks just that both agree, while for the stored
      // diagram the result itself is fixed as well.
      for (CFVObject* context : {static_cast<CFVObject*>(stored), static_cast<CFVObject*>(nullptr)})
        EXPECT_EQ(seekers[k]->FindMatch(context), seekers[k]->FindMatchByWalk(context)) << when << ": " << k;
      EXPECT_EQ(seekers[k]->FindMatch(stored), expected[k]) << when << ": " << k;
    }
  };
  // "Renamed" finds "Orders" through id 5 and "Copy" finds "Stock" through parent id 7. "parts"
  // fails on case, "Stock" with id 8 fails against id 7 despite its name, and "Lines" fails
  // because items 11 and 12 differ.
  expectMatches("first search", {images[0], nullptr, nullptr, images[2], nullptr, images[1]});
  // Renames, new ids and new items under built indexes are seen by the next search.
  images[1]->SetName("parts");
  seekers[2]->SetId(7);
  images[3]->SetClientHandle(12);
  // With id 7 the third seeker now finds "Stock", which the fourth still reaches by parent id, so
  // one image can match two seekers. Both "Lines" now have item 12 and match by name.
  expectMatches("after changes", {images[0], images[1], images[2], images[2], images[3], nullptr});
}

}  // namespace
