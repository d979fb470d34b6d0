// The key-migration walker over attribute trees and entity graphs, and the model fixture it uses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "model_fixture.h"

using namespace model_test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

namespace {

class MigratorTest : public ModelFixture {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    walker.reset(factory.CreateMigrator());
    ASSERT_NE(walker, nullptr);
  }
  void TearDown() override {
    walker.reset();
    ModelFixture::TearDown();
  }
  std::vector<std::string> Down(CFVAttribute* from) {
    walker->StartAt(from);
    return WalkNames(walker.get(), NRV_MIGRATE_DOWN);
  }
  std::vector<std::string> Up(CFVAttribute* from) {
    walker->StartAt(from);
    return WalkNames(walker.get(), NRV_MIGRATE_UP);
  }
  std::vector<std::string> Down(CFVEntity* from, int skipMarked = 0) {
    walker->StartAt(from, skipMarked);
    return WalkNames(walker.get(), NRV_MIGRATE_DOWN);
  }
  std::vector<std::string> Up(CFVEntity* from, int skipMarked = 0) {
    walker->StartAt(from, skipMarked);
    return WalkNames(walker.get(), NRV_MIGRATE_UP);
  }

  std::unique_ptr<CFVMigrator> walker;
};

TEST_F(MigratorTest, FixtureMigratesTheParentKeyIntoTheChild) {
  CFVEntity* customer = Entity("CUSTOMER");
  CFVAttribute* id = Attribute(customer, "CUSTOMER_ID", true);
  Attribute(customer, "NAME");
  CFVEntity* order = Entity("ORDER");
  CFVRelationship* places = Relationship(customer, order, true, "places");
  const std::vector<CFVAttribute*> copies = Migrate(places);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_STREQ(copies[0]->GetName(), "CUSTOMER_ID");
  EXPECT_EQ(copies[0]->GetContext(), order);
  EXPECT_EQ(copies[0]->GetCarrierRel(), places);
  EXPECT_EQ(copies[0]->GetParentAttribute(), id);
  EXPECT_EQ(id->GetFirstChild(), copies[0]);
  EXPECT_EQ(copies[0]->IsPrimaryKey(), 1);
  EXPECT_EQ(places->IsIdentifying(), 1);

  CFVEntity* note = Entity("NOTE");
  const std::vector<CFVAttribute*> loose = Migrate(Relationship(customer, note, false));
  ASSERT_EQ(loose.size(), 1u);
  EXPECT_EQ(loose[0]->IsPrimaryKey(), 0);
  EXPECT_EQ(copies[0]->GetNextSibling(), loose[0]);
}

TEST_F(MigratorTest, NothingWithoutAWalk) {
  EXPECT_EQ(walker->GetMode(), 0);
  EXPECT_EQ(walker->GetNext(NRV_MIGRATE_DOWN), nullptr);
  EXPECT_EQ(walker->GetNext(NRV_MIGRATE_UP), nullptr);
  EXPECT_EQ(walker->GetFirst(), nullptr);
  EXPECT_EQ(walker->ServerCreate(), NRVRC_NOT_SUPPORTED);
  EXPECT_EQ(walker->ServerDelete(), NRVRC_NOT_SUPPORTED);
  EXPECT_STREQ(walker->GetClassName(), "Migrator");
}

// X has children A and Z; A has children B and C; B has child D.
class AttributeWalkTest : public MigratorTest {
 protected:
  void SetUp() override {
    MigratorTest::SetUp();
    CFVEntity* e = Entity("E");
    for (const char* name : {"X", "A", "Z", "B", "C", "D"}) at[name] = Attribute(e, name);
    at["X"]->MakeChild(at["A"]);
    at["X"]->MakeChild(at["Z"]);
    at["A"]->MakeChild(at["B"]);
    at["A"]->MakeChild(at["C"]);
    at["B"]->MakeChild(at["D"]);
  }
  std::map<std::string, CFVAttribute*> at;
};

TEST_F(AttributeWalkTest, WalksTheTreeBelowOrAboveTheStart) {
  struct Case {
    const char* start;
    NRV_MIGRATION_SENSE sense;
    std::vector<std::string> yields;
  };
  const Case cases[] = {
      {"A", NRV_MIGRATE_DOWN, {"B", "D", "C"}},  // Z, A's sibling, is not visited
      {"X", NRV_MIGRATE_DOWN, {"A", "B", "D", "C", "Z"}},
      {"B", NRV_MIGRATE_DOWN, {"D"}},  // C, B's sibling, is not visited
      {"D", NRV_MIGRATE_DOWN, {}},
      {"D", NRV_MIGRATE_UP, {"B", "A", "X"}},
      {"X", NRV_MIGRATE_UP, {}},
  };
  for (const Case& c : cases) {
    walker->StartAt(at[c.start]);
    EXPECT_EQ(walker->GetMode(), CFVRepository::m_nAttributeClass);
    EXPECT_THAT(WalkNames(walker.get(), c.sense), ElementsAreArray(c.yields)) << c.start << " " << c.sense;
  }
}

TEST_F(AttributeWalkTest, AnEndedWalkStartsAgainAndOneStartIsWalkedBothWays) {
  walker->StartAt(at["B"]);
  EXPECT_EQ(walker->GetFirst(), at["B"]);
  EXPECT_THAT(WalkNames(walker.get(), NRV_MIGRATE_UP), ElementsAre("A", "X"));
  // After the end the next call answers the start again, then walks on.
  EXPECT_EQ(walker->GetNext(NRV_MIGRATE_DOWN), at["B"]);
  EXPECT_THAT(WalkNames(walker.get(), NRV_MIGRATE_DOWN), ElementsAre("D"));
  EXPECT_EQ(walker->GetFirst(), at["B"]);
  EXPECT_THAT(WalkNames(walker.get(), NRV_MIGRATE_UP), ElementsAre("A", "X"));
}

TEST_F(AttributeWalkTest, LinksFormingACycleEndTheWalk) {
  // D becomes A's parent: A -> B -> D -> A.
  at["D"]->MakeChild(at["A"]);
  EXPECT_THAT(Down(at["A"]), ElementsAre("B", "D"));
  EXPECT_THAT(Up(at["D"]), ElementsAre("B", "A"));
  // Back to the tree, then a sibling chain that loops back: C's next is B.
  at["D"]->SetFirstChild(nullptr);
  at["A"]->SetParentAttribute(at["X"]);
  at["C"]->SetNextSibling(at["B"]);
  EXPECT_THAT(Down(at["A"]), ElementsAre("B", "D", "C"));
  EXPECT_THAT(Down(at["B"]), ElementsAre("D"));
  // Parent links that climb in a loop without reaching the start.
  at["D"]->SetParentAttribute(at["D"]);
  EXPECT_THAT(Down(at["B"]), ElementsAre("D"));
  EXPECT_EQ(walker->GetDepth(), 0u);
}

TEST_F(AttributeWalkTest, AGoneStartOrCurrentEndsTheWalk) {
  walker->StartAt(at["A"]);
  ASSERT_EQ(walker->GetNext(NRV_MIGRATE_DOWN), at["B"]);
  at["B"]->DropFromContextChain();  // the current attribute goes
  EXPECT_EQ(walker->GetNext(NRV_MIGRATE_DOWN), nullptr);
  // The start is still there: the next call starts again.
  EXPECT_EQ(walker->GetNext(NRV_MIGRATE_DOWN), at["A"]);

  walker->StartAt(at["D"]);
  at["D"]->DropFromContextChain();  // the start goes
  EXPECT_EQ(walker->GetNext(NRV_MIGRATE_UP), nullptr);
  EXPECT_EQ(walker->GetNext(NRV_MIGRATE_UP), nullptr);
  EXPECT_EQ(walker->GetFirst(), nullptr);
}

// The entity graphs: relationships by parent, child and identifying. The walk meets sibling
// relationships in the diagram's chain order, so only chains of single children are compared in
// order.
class EntityWalkTest : public MigratorTest {
 protected:
  CFVEntity* E(const char* name) {
    CFVEntity*& entity = en[name];
    if (entity == nullptr) entity = Entity(name);
    return entity;
  }
  CFVRelationship* R(const char* parent, const char* child, bool identifying) {
    return Relationship(E(parent), E(child), identifying);
  }
  std::map<std::string, CFVEntity*> en;
};

TEST_F(EntityWalkTest, DownDoesNotDescendBelowANonIdentifyingRelationship) {
  R("E1", "E2", true);
  R("E2", "E3", false);
  R("E3", "E4", true);
  R("E2", "E5", true);
  R("E5", "E6", true);
  const std::vector<std::string> down = Down(E("E1"));
  EXPECT_THAT(down, UnorderedElementsAre("E2", "E3", "E5", "E6"));
  ASSERT_EQ(down.size(), 4u);
  EXPECT_EQ(down[0], "E2");
  // Depth first: E6 follows E5 at once.
  EXPECT_EQ(std::find(down.begin(), down.end(), "E6") - std::find(down.begin(), down.end(), "E5"), 1);
  EXPECT_EQ(walker->GetDepth(), 0u);
  EXPECT_EQ(walker->GetStopBelow(), 0);
  EXPECT_THAT(Down(E("E3")), ElementsAre("E4"));
  EXPECT_THAT(Down(E("E4")), IsEmpty());
  EXPECT_THAT(Up(E("E4")), ElementsAre("E3", "E2", "E1"));
}

TEST_F(EntityWalkTest, TypesThatMigrateNoKeyAreNotFollowed) {
  R("E1", "E2", true);
  CFVRelationship* other = R("E1", "E3", true);
  other->SetType(7);  // "Many-to-many"
  EXPECT_THAT(Down(E("E1")), ElementsAre("E2"));
  EXPECT_THAT(Up(E("E3")), IsEmpty());
}

TEST_F(EntityWalkTest, SkipMarkedPassesOverFlaggedEntities) {
  R("P", "C1", true);
  R("P", "C2", true);
  R("P", "C3", true);
  R("Q", "C1", true);
  R("R", "C1", true);
  E("C1")->SetFlag(CFVEntity::kIncluded, 1);
  E("C2")->SetFlag(CFVEntity::kReachedDown, 1);
  E("C3")->SetFlag(CFVEntity::kReachedUp, 1);
  EXPECT_THAT(Down(E("P"), 1), ElementsAre("C3"));
  EXPECT_THAT(Down(E("P"), 0), UnorderedElementsAre("C1", "C2", "C3"));
  E("Q")->SetFlag(CFVEntity::kReachedUp, 1);
  E("R")->SetFlag(CFVEntity::kReachedDown, 1);
  EXPECT_THAT(Up(E("C1"), 1), UnorderedElementsAre("P", "R"));
  EXPECT_THAT(Up(E("C1"), 0), UnorderedElementsAre("P", "Q", "R"));
  E("P")->SetFlag(CFVEntity::kIncluded, 1);
  EXPECT_THAT(Up(E("C1"), 1), ElementsAre("R"));
}

TEST_F(EntityWalkTest, UpFollowsARecursiveNonIdentifyingRelationshipOnlyAtTheFirstLevel) {
  R("P", "E", true);
  R("E", "E", false);
  R("P", "P", false);
  // E's own at the first level gives E again, above which P is met once more; P's own is passed
  // over at every level.
  EXPECT_THAT(Up(E("E")), UnorderedElementsAre("P", "E", "P"));
  EXPECT_THAT(Up(E("P")), ElementsAre("P"));
}

TEST_F(EntityWalkTest, CyclesOfMigratingRelationshipsEnd) {
  // A recursive identifying relationship, and E1 -> E2 -> E1.
  R("S", "S", true);
  R("S", "T", true);
  R("E1", "E2", true);
  R("E2", "E1", true);
  R("E2", "E3", true);
  EXPECT_THAT(Down(E("S")), ElementsAre("T"));
  EXPECT_THAT(Up(E("T")), ElementsAre("S"));
  EXPECT_THAT(Up(E("S")), ElementsAre("S"));
  EXPECT_THAT(Down(E("E1")), ElementsAre("E2", "E3"));
  EXPECT_THAT(Up(E("E3")), ElementsAre("E2", "E1"));
  EXPECT_EQ(walker->GetDepth(), 0u);
}

TEST_F(EntityWalkTest, AnAbandonedWalkIsForgottenByTheNextStart) {
  R("A", "B", true);
  R("B", "C", false);
  R("X", "Y", true);
  walker->StartAt(E("A"), 0);
  ASSERT_EQ(walker->GetNext(NRV_MIGRATE_DOWN), E("B"));
  ASSERT_EQ(walker->GetNext(NRV_MIGRATE_DOWN), E("C"));
  EXPECT_EQ(walker->GetStopBelow(), 1);
  EXPECT_EQ(walker->GetDepth(), 2u);
  // Left unfinished: the next walk has none of its levels or its stop-below flag.
  walker->StartAt(E("X"), 0);
  EXPECT_EQ(walker->GetDepth(), 0u);
  EXPECT_EQ(walker->GetStopBelow(), 0);
  EXPECT_THAT(WalkNames(walker.get(), NRV_MIGRATE_DOWN), ElementsAre("Y"));
  // The same after a rewind.
  walker->StartAt(E("A"), 0);
  ASSERT_EQ(walker->GetNext(NRV_MIGRATE_DOWN), E("B"));
  EXPECT_EQ(walker->GetFirst(), E("A"));
  EXPECT_THAT(WalkNames(walker.get(), NRV_MIGRATE_DOWN), ElementsAre("B", "C"));
}

TEST_F(EntityWalkTest, AGoneCurrentEntityEndsTheWalk) {
  R("A", "B", true);
  R("B", "C", true);
  walker->StartAt(E("A"), 0);
  ASSERT_EQ(walker->GetNext(NRV_MIGRATE_DOWN), E("B"));
  E("C")->DropFromContextChain();
  EXPECT_THAT(WalkNames(walker.get(), NRV_MIGRATE_DOWN), IsEmpty());
  walker->StartAt(E("A"), 0);
  ASSERT_EQ(walker->GetNext(NRV_MIGRATE_DOWN), E("B"));
  E("B")->DropFromContextChain();
  EXPECT_EQ(walker->GetNext(NRV_MIGRATE_DOWN), nullptr);
  EXPECT_EQ(walker->GetDepth(), 0u);
  EXPECT_EQ(walker->GetNext(NRV_MIGRATE_DOWN), E("A"));
}

// The walk down by the scan its steps describe: at each entity reached (not below a
// non-identifying relationship) the diagram's relationships are scanned from the start, in the
// diagram's order, for migrating ones of that parent. The walker's index must give the same walk.
std::vector<CFVEntity*> ScannedWalkDown(CFVDiagram* diagram, CFVEntity* start, int skipMarked) {
  struct Level {
    std::unique_ptr<CFVIterator> iterator;
    CFVEntity* entity;
    bool started = false;
  };
  std::vector<CFVEntity*> walk;
  std::vector<Level> levels;
  CFVEntity* current = start;
  bool stopBelow = false;
  for (;;) {
    if (!stopBelow) levels.push_back({std::unique_ptr<CFVIterator>(diagram->GetIterator(0)), current});
    stopBelow = false;
    CFVEntity* next = nullptr;
    while (next == nullptr && !levels.empty()) {
      Level& top = levels.back();
      CFVObject* object = top.started ? top.iterator->GetNext()
                                      : top.iterator->GetFirst(CFVRepository::m_nRelationshipClass);
      top.started = true;
      if (object == nullptr) {
        levels.pop_back();
        continue;
      }
      auto* r = static_cast<CFVRelationship*>(object);
      CFVEntity* child = r->GetChild();
      if (r->GetParent() != top.entity || !r->IsMigrating()) continue;
      if (skipMarked && child->IsFlagged(CFVEntity::kIncluded | CFVEntity::kReachedDown)) continue;
      stopBelow = !r->IsIdentifying();
      next = child;
    }
    if (next == nullptr) return walk;
    walk.push_back(next);
    current = next;
  }
}

TEST_F(EntityWalkTest, TheIndexedWalkDownIsTheScannedOne) {
  // Without cycles: parents before children, several children each, both kinds mixed, some
  // relationships that migrate nothing, marks on some entities, a skipped one.
  const char* names[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"};
  unsigned seed = 7;
  auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 1000; };
  for (int parent = 0; parent < 10; ++parent)
    for (int child = parent + 1; child < 10; ++child)
      if (next() % 3 == 0) {
        CFVRelationship* r = R(names[parent], names[child], next() % 2 == 0);
        if (next() % 7 == 0) r->SetType(0);
      }
  E("F")->SetFlag(CFVEntity::kIncluded, 1);
  E("H")->SetFlag(CFVEntity::kReachedDown, 1);
  E("I")->Skip();
  for (int skipMarked : {0, 1})
    for (const char* from : {"A", "B", "C", "E"}) {
      SCOPED_TRACE(std::string(from) + (skipMarked ? " skipping marked" : ""));
      std::vector<CFVEntity*> indexed;
      walker->StartAt(E(from), skipMarked);
      for (CFVObject* o = walker->GetNext(NRV_MIGRATE_DOWN); o != nullptr && indexed.size() < 1000;
           o = walker->GetNext(NRV_MIGRATE_DOWN))
        indexed.push_back(static_cast<CFVEntity*>(o));
      EXPECT_EQ(indexed, ScannedWalkDown(diagram, E(from), skipMarked));
    }
}

TEST_F(EntityWalkTest, TheDiagramsWalkerIsOwnedByIt) {
  R("A", "B", true);
  CFVMigrator* own = diagram->GetMigrator();
  ASSERT_NE(own, nullptr);
  own->StartAt(E("A"), 0);
  EXPECT_THAT(WalkNames(own, NRV_MIGRATE_DOWN), ElementsAre("B"));

  // A walk left unfinished holds the diagram through its level; closing the diagram (which
  // releases its contents) ends it, so that only the library's chain still holds the diagram.
  ASSERT_EQ(diagram->MarkOpen(2), 0);
  own->StartAt(E("A"), 0);
  ASSERT_EQ(own->GetNext(NRV_MIGRATE_DOWN), E("B"));
  ASSERT_EQ(diagram->Close(0), 0);
  EXPECT_EQ(diagram->GetUseCount(), 1u);
  EXPECT_EQ(own->GetDepth(), 0u);
  EXPECT_EQ(own->GetNext(NRV_MIGRATE_DOWN), nullptr);
}


// A walk told to skip beyond the entity it answered goes on among that entity's siblings, in
// either sense; the next walk is whole again.
TEST_F(EntityWalkTest, SkippingBeyondAnEntityLeavesWhatLiesPastIt) {
  R("A", "B", true);
  R("B", "C", true);
  R("D", "C", true);
  R("A2", "D", true);
  R("C", "K1", true);
  R("K1", "K2", true);
  R("C", "K3", true);
  struct Case {
    const char* start;
    NRV_MIGRATION_SENSE sense;
    const char* skip;  // the entity beyond which the walk is not to go
    std::vector<std::string> met;
  };
  const std::vector<Case> cases = {
      {"C", NRV_MIGRATE_UP, "B", {"B", "D", "A2"}},
      {"C", NRV_MIGRATE_UP, "D", {"B", "A", "D"}},
      {"C", NRV_MIGRATE_DOWN, "K1", {"K1", "K3"}},
      {"C", NRV_MIGRATE_UP, "C", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " skipping beyond " + c.skip);
    walker->StartAt(E(c.start), 0);
    std::vector<std::string> met;
    for (CFVObject* o = walker->GetFirst(); o != nullptr; o = walker->GetNext(c.sense)) {
      if (o != E(c.start)) met.push_back(o->GetName());
      if (std::string(o->GetName()) == c.skip) walker->SkipBeyondCurrent();
    }
    EXPECT_THAT(met, UnorderedElementsAreArray(c.met));
  }
  EXPECT_THAT(Up(E("C")), UnorderedElementsAre("B", "A", "D", "A2"));
}

}  // namespace
