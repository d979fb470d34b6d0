// The logical order of an entity's attributes: moves, positions, runs of one name, the rebuild
// from stored successors, unification and the consolidation of unified attributes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "model_fixture.h"

using namespace model_test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class LogicalOrderTest : public ModelFixture {
 protected:
  // The entity's order by name (bounded, in case it loops).
  static std::vector<std::string> Order(CFVEntity* entity) {
    std::vector<std::string> names;
    for (CFVAttribute* a = entity->GetLogicalChainAnchor(); a != nullptr && names.size() < 100; a = a->GetNextLogical())
      names.push_back(a->GetName());
    return names;
  }
  std::vector<CFVAttribute*> Make(CFVEntity* entity, std::initializer_list<const char*> names) {
    std::vector<CFVAttribute*> made;
    for (const char* name : names) made.push_back(Attribute(entity, name));
    return made;
  }
  std::vector<std::string> TakeBoxes() {
    std::vector<std::string> texts = Boxes();
    ui.boxes.clear();
    return texts;
  }
};

TEST_F(LogicalOrderTest, OrderLogicalMovesAndRefusesWithoutChange) {
  CFVEntity* e = Entity("E");
  CFVEntity* other = Entity("O");
  auto abc = Make(e, {"A", "B", "C"});
  CFVAttribute* x = Attribute(other, "X");
  EXPECT_EQ(abc[0]->OrderLogical(nullptr), 1);
  EXPECT_THAT(Order(e), ElementsAre("B", "C", "A"));
  EXPECT_EQ(abc[1]->OrderLogical(abc[2]), 1);  // already in front of it
  EXPECT_EQ(abc[0]->OrderLogical(abc[1]), 1);
  EXPECT_THAT(Order(e), ElementsAre("A", "B", "C"));
  EXPECT_EQ(abc[1]->OrderLogical(abc[1]), 1);
  EXPECT_THAT(Order(e), ElementsAre("A", "B", "C"));
  EXPECT_THAT(TakeBoxes(), IsEmpty());

  // Before an attribute of another entity.
  EXPECT_EQ(abc[2]->OrderLogical(x), 0);
  EXPECT_THAT(TakeBoxes(), ElementsAre("Internal error: attempt to insert attribute 'C' before 'X' in the logical chain "
                                       "of 'E'; 'X' is not on the logical chain of 'E'"));
  EXPECT_EQ(LoggedNumbers().back(), 0);
  EXPECT_THAT(Order(e), ElementsAre("A", "B", "C"));
  EXPECT_THAT(Order(other), ElementsAre("X"));

  // Before an attribute of this entity that is off the order: found first, so nothing changes.
  CFVAttribute* loose = factory.CreateAttribute("LOOSE", static_cast<CFVObject*>(e), 0);
  EXPECT_EQ(abc[0]->OrderLogical(loose), 0);
  EXPECT_THAT(TakeBoxes(),
              ElementsAre("Internal error: attribute 'LOOSE' does not appear in the logical-order chain of entity 'E'"));
  EXPECT_THAT(Order(e), ElementsAre("A", "B", "C"));
  EXPECT_EQ(loose->OrderLogical(abc[1]), 1);
  EXPECT_THAT(Order(e), ElementsAre("A", "LOOSE", "B", "C"));
}

TEST_F(LogicalOrderTest, PositionsAndNeighbours) {
  CFVEntity* e = Entity("E");
  auto abc = Make(e, {"A", "B", "C"});
  CFVAttribute* loose = factory.CreateAttribute("L", static_cast<CFVObject*>(e), 0);
  EXPECT_EQ(e->GetNthAttribute(-1), nullptr);
  EXPECT_EQ(e->GetNthAttribute(0), abc[0]);
  EXPECT_EQ(e->GetNthAttribute(2), abc[2]);
  EXPECT_EQ(e->GetNthAttribute(3), nullptr);
  EXPECT_EQ(abc[0]->GetPrevLogical(), nullptr);
  EXPECT_EQ(abc[2]->GetPrevLogical(), abc[1]);
  EXPECT_EQ(loose->GetPrevLogical(), nullptr);
  EXPECT_EQ(abc[2]->GetSequence(), 2);
  EXPECT_EQ(loose->GetSequence(), -1);
  CFVAttribute* lower = Attribute(e, "b");
  EXPECT_EQ(lower->GetLowestSequence(), 1);
  EXPECT_EQ(loose->GetLowestSequence(), -1);
  // Unchaining takes only the attribute out; off the order it changes nothing.
  abc[1]->UnchainLogical();
  EXPECT_THAT(Order(e), ElementsAre("A", "C", "b"));
  EXPECT_EQ(abc[1]->GetNextLogical(), nullptr);
  loose->UnchainLogical();
  EXPECT_THAT(Order(e), ElementsAre("A", "C", "b"));
  // Leaving the entity takes the attribute off its order.
  abc[0]->DropFromContextChain();
  EXPECT_THAT(Order(e), ElementsAre("C", "b"));
  // An order linked into a loop by hand still ends every search.
  lower->SetNextLogical(abc[2]);
  EXPECT_EQ(loose->GetSequence(), -1);
  EXPECT_EQ(loose->GetPrevLogical(), nullptr);
  lower->SetNextLogical(nullptr);
}

TEST_F(LogicalOrderTest, AttributesLeavingTheEntityCloseTheOrder) {
  struct Case {
    const char* what;
    std::vector<int> drops;  // indexes into A, B, C, D in the order they leave
    std::vector<std::vector<std::string>> after;
  };
  const Case cases[] = {
      {"newest first, as a release goes", {3, 2, 1, 0}, {{"A", "B", "C"}, {"A", "B"}, {"A"}, {}}},
      {"head first", {0, 1, 2, 3}, {{"B", "C", "D"}, {"C", "D"}, {"D"}, {}}},
      {"from the middle", {1, 2, 0, 3}, {{"A", "C", "D"}, {"A", "D"}, {"D"}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CFVEntity* e = Entity("E");
    auto made = Make(e, {"A", "B", "C", "D"});
    made[3]->OrderLogical(made[2]);  // D before C: the links no longer follow creation
    made[3]->OrderLogical(nullptr);  // and back
    for (size_t i = 0; i < c.drops.size(); ++i) {
      made[static_cast<size_t>(c.drops[i])]->DropFromContextChain();
      EXPECT_EQ(Order(e), c.after[i]) << i;
    }
  }
  // An attribute held elsewhere outlives its place.
  CFVEntity* e = Entity("F");
  auto ab = Make(e, {"A", "B"});
  ab[0]->Use();
  ab[0]->DropFromContextChain();
  EXPECT_THAT(Order(e), ElementsAre("B"));
  EXPECT_EQ(ab[0]->GetSequence(), -1);
  EXPECT_EQ(ab[0]->OrderLogical(nullptr), 0);
  ab[0]->Drop();
  EXPECT_THAT(LoggedNumbers(), IsEmpty());
}

TEST_F(LogicalOrderTest, ANewAttributeEndsTheOrderWhateverChangedItBefore) {
  // Appending trusts the entity's note of its last attribute only while that still stands last.
  struct Case {
    const char* what;
    void (*change)(std::vector<CFVAttribute*>& abc);
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"the last moved to the front", [](auto& abc) { abc[2]->OrderLogical(abc[0]); }, {"C", "A", "B", "X"}},
      {"the first moved to the end", [](auto& abc) { abc[0]->OrderLogical(nullptr); }, {"B", "C", "A", "X"}},
      {"the last left the entity", [](auto& abc) { abc[2]->DropFromContextChain(); }, {"A", "B", "X"}},
      {"the last taken off the order", [](auto& abc) { abc[2]->UnchainLogical(); }, {"A", "B", "X"}},
      {"the last put first by position", [](auto& abc) { abc[2]->SetSequence(0); }, {"C", "A", "B", "X"}},
      {"the order rebuilt from successors",
       [](auto& abc) {
         abc[0]->SetWord(0);
         abc[1]->SetWord(abc[0]->GetId());
         abc[2]->SetWord(abc[1]->GetId());
         CFVIdMap ids;
         for (CFVAttribute* a : abc) ids[a->GetId()] = a;
         static_cast<CFVEntity*>(abc[0]->GetContext())->SortAttributesByLogicalOrder(&ids);
       },
       {"C", "B", "A", "X"}},
  };
  uint32_t id = 500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CFVEntity* e = Entity(c.what);
    std::vector<CFVAttribute*> abc;
    for (const char* name : {"A", "B", "C"}) abc.push_back(Attribute(e, name, false, ++id));
    c.change(abc);
    Attribute(e, "X");
    EXPECT_EQ(Order(e), c.expected);
  }
}

TEST_F(LogicalOrderTest, SetSequenceCountsARunOfOneNameAsOnePosition) {
  struct Case {
    const char* what;
    const char* b2;  // the name of the second B
    int16_t position;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"after the run", "B", 2, {"A", "B", "B", "D", "C"}},
      {"before the run", "B", 1, {"A", "D", "B", "B", "C"}},
      {"runs are exact", "b", 2, {"A", "B", "D", "b", "C"}},
      {"at the head", "B", 0, {"D", "A", "B", "B", "C"}},
      {"below zero", "B", -3, {"D", "A", "B", "B", "C"}},
      {"beyond the end", "B", 9, {"A", "B", "B", "C", "D"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CFVEntity* e = Entity(c.what);
    Make(e, {"A", "B", c.b2, "C"});
    CFVAttribute* d = Attribute(e, "D");
    d->SetSequence(c.position);
    EXPECT_EQ(Order(e), c.expected);
  }
  // The position it has already changes nothing; an attribute off the order is placed.
  CFVEntity* e = Entity("E");
  auto ab = Make(e, {"A", "B"});
  ab[1]->SetSequence(1);
  EXPECT_THAT(Order(e), ElementsAre("A", "B"));
  CFVAttribute* loose = factory.CreateAttribute("L", static_cast<CFVObject*>(e), 0);
  loose->SetSequence(1);
  EXPECT_THAT(Order(e), ElementsAre("A", "L", "B"));
}

TEST_F(LogicalOrderTest, SortFollowsStoredSuccessorsAndAppendsTheRest) {
  struct Case {
    const char* what;
    // Successor of each attribute A, B, C, D by index; -1 none, 10 an attribute of another
    // entity, 11 the other entity itself, 12 an id not in the map.
    std::vector<int> successors;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"a chain", {1, 2, -1, -2}, {"A", "B", "C", "D"}},
      {"a chain against the attribute chain", {-1, 0, 1, -2}, {"C", "B", "A", "D"}},
      {"a cycle and one without predecessor", {1, 0, -1, -2}, {"C", "A", "B", "D"}},
      {"everyone has a predecessor: the head stays", {1, 2, 3, 0}, {"D", "A", "B", "C"}},
      {"a foreign attribute is not a successor", {10, 2, -1, 3}, {"A", "B", "C", "D"}},
      {"an entity is not a successor", {11, 0, -1, -2}, {"B", "A", "C", "D"}},
      {"an unknown id keeps the link", {1, -1, 0, 12}, {"D", "C", "A", "B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CFVEntity* e = Entity(c.what, 900);
    CFVEntity* other = Entity("OTHER", 901);
    CFVAttribute* foreign = Attribute(other, "F", false, 910);
    // Made D, C, B, A so that the attribute chain (newest first) reads A, B, C, D.
    std::vector<CFVAttribute*> made;
    for (const char* name : {"D", "C", "B", "A"})
      made.insert(made.begin(), Attribute(e, name, false, static_cast<uint32_t>(100 + (name[0] - 'A'))));
    CFVIdMap ids{{901, other}, {910, foreign}};
    for (CFVAttribute* a : made) ids[a->GetId()] = a;
    for (size_t i = 0; i < made.size(); ++i) {
      const int s = c.successors[i];
      made[i]->SetWord(s == -1 ? 0 : s == -2 ? 0 : s == 10 ? 910 : s == 11 ? 901 : s == 12 ? 999 : 100 + s);
    }
    // The order the constructors gave is D, C, B, A.
    e->SortAttributesByLogicalOrder(&ids);
    EXPECT_EQ(Order(e), c.expected);
    EXPECT_THAT(Order(other), ElementsAre("F"));
  }
}

TEST_F(LogicalOrderTest, UnifyChoosesKeyMembersThenEarlierAttributes) {
  CFVEntity* e = Entity("E");
  auto xyx = Make(e, {"X", "Y", "X"});  // attribute chain (newest first): X(2), Y, X(0)
  xyx[0]->SetPrimary(1);                 // the second X of the chain
  CFVAttribute* unnamed = Attribute(e, "");
  auto cases = Make(e, {"Case", "CASE"});
  e->UnifyAttributes();
  EXPECT_EQ(xyx[0]->GetUnify(), CFVAttribute::kUnifyNone);
  EXPECT_EQ(xyx[0]->GetUnificationTarget(), nullptr);
  EXPECT_EQ(xyx[2]->GetUnify(), CFVAttribute::kUnified);
  EXPECT_EQ(xyx[2]->GetUnificationTarget(), xyx[0]);
  EXPECT_EQ(xyx[1]->GetUnify(), CFVAttribute::kUnifyNone);
  EXPECT_EQ(xyx[1]->GetUnificationTarget(), xyx[1]);
  EXPECT_EQ(unnamed->GetUnify(), CFVAttribute::kUnifyNone);
  EXPECT_EQ(unnamed->GetUnificationTarget(), nullptr);
  for (CFVAttribute* a : cases) {
    EXPECT_EQ(a->GetUnify(), CFVAttribute::kUnifyNone);
    EXPECT_EQ(a->GetUnificationTarget(), a);
  }
  // Without key members the earlier in the logical order represents the group.
  xyx[0]->SetPrimary(0);
  xyx[2]->OrderLogical(e->GetLogicalChainAnchor());  // X(2), X(0), Y, ...
  e->UnifyAttributes();
  EXPECT_EQ(xyx[2]->GetUnify(), CFVAttribute::kUnifyNone);
  EXPECT_EQ(xyx[2]->GetUnificationTarget(), xyx[2]);
  EXPECT_EQ(xyx[0]->GetUnify(), CFVAttribute::kUnified);
  EXPECT_EQ(xyx[0]->GetUnificationTarget(), xyx[2]);
  // A key member wins over an earlier attribute.
  xyx[0]->SetPrimary(1);
  e->UnifyAttributes();
  EXPECT_EQ(xyx[2]->GetUnificationTarget(), xyx[0]);
}

TEST_F(LogicalOrderTest, UnifiedAndElderTests) {
  CFVEntity* e = Entity("E");
  CFVEntity* f = Entity("F");
  CFVAttribute* base = Attribute(e, "K");
  CFVAttribute* other = Attribute(e, "OTHER");
  auto m = Make(f, {"K", "K2", "K", "Z"});
  m[0]->SetBaseAttribute(base);
  m[1]->SetBaseAttribute(base);
  m[2]->SetBaseAttribute(other);
  struct Case {
    const char* what;
    CFVAttribute* a;
    CFVAttribute* b;
    int unified;
  };
  const Case cases[] = {
      {"same base", m[0], m[1], 1},
      {"other bases, same name", m[0], m[2], 1},
      {"other bases and names", m[1], m[2], 0},
      {"the other's base", base, m[1], 1},
      {"its own base", m[1], base, 1},
      {"not the base, same name", Attribute(f, "K"), m[0], 0},
      {"neither based, same name", base, Attribute(f, "K"), 1},
      {"neither based, names in other case", m[3], Attribute(f, "z"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.a->IsUnified(c.b), c.unified);
  }
  CFVAttribute* k1 = Attribute(f, "N", false, 5);
  CFVAttribute* k2 = Attribute(f, "N", false, 9);
  CFVAttribute* none1 = Attribute(f, "N");
  CFVAttribute* none2 = Attribute(f, "N");  // newer: before none1 on the chain
  EXPECT_EQ(k1->IsElderUnified(k2), 1);
  EXPECT_EQ(k2->IsElderUnified(k1), 0);
  EXPECT_EQ(k2->IsElderUnified(none1), 1);
  EXPECT_EQ(none1->IsElderUnified(k2), 0);
  EXPECT_EQ(none2->IsElderUnified(none1), 1);
  EXPECT_EQ(none1->IsElderUnified(none2), 0);
  EXPECT_EQ(none1->IsElderUnified(none1), 1);
  none1->SetPrimary(1);
  EXPECT_EQ(none1->IsElderUnified(k1), 1);
  EXPECT_EQ(k1->IsElderUnified(none1), 0);
}

TEST_F(LogicalOrderTest, ConsolidatePutsUnifiedAttributesTogetherEldestFirst) {
  CFVEntity* e = Entity("E");
  CFVAttribute* x1 = Attribute(e, "X", false, 20);
  Attribute(e, "Y", false, 30);
  CFVAttribute* x2 = Attribute(e, "X", false, 10);
  e->ConsolidateUnifiedAttributes();
  ASSERT_THAT(Order(e), ElementsAre("X", "X", "Y"));
  EXPECT_EQ(e->GetNthAttribute(0), x2);
  EXPECT_EQ(e->GetNthAttribute(1), x1);
  CFVEntity* empty = Entity("EMPTY");
  empty->ConsolidateUnifiedAttributes();
  EXPECT_EQ(empty->GetLogicalChainAnchor(), nullptr);
}

// Consolidation answers what inserting every attribute with InsertUnified gives, over entities
// whose attributes unify in groups and over entities where unification does not group them.
TEST_F(LogicalOrderTest, ConsolidateAgreesWithInsertionOneByOne) {
  std::mt19937 random(7);
  CFVEntity* origin = Entity("ORIGIN");
  std::vector<CFVAttribute*> bases = Make(origin, {"P", "Q", "R"});
  const char* names[] = {"P", "Q", "R", "S", "T"};
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    CFVEntity* e = Entity(("E" + std::to_string(round)).c_str());
    const int count = 1 + static_cast<int>(random() % 12);
    std::vector<CFVAttribute*> made;
    for (int i = 0; i < count; ++i) {
      const uint32_t id = random() % 3 == 0 ? 0 : 1 + random() % 6;
      CFVAttribute* a = Attribute(e, names[random() % (round % 2 == 0 ? 2 : 5)], random() % 4 == 0, id);
      made.push_back(a);
    }
    // Even rounds: bases only among attributes of one name, or bases of this entity's own.
    for (CFVAttribute* a : made) {
      const unsigned pick = random() % 6;
      if (pick == 0) a->SetBaseAttribute(bases[random() % 3]);
      if (pick == 1 && round % 2 == 1) a->SetBaseAttribute(made[random() % made.size()]);
    }
    std::shuffle(made.begin(), made.end(), random);
    for (CFVAttribute* a : made) a->OrderLogical(nullptr);
    std::vector<CFVAttribute*> expected;
    for (CFVAttribute* a = e->GetLogicalChainAnchor(); a != nullptr; a = a->GetNextLogical())
      CFVEntity::InsertUnified(expected, a);
    e->ConsolidateUnifiedAttributes();
    std::vector<CFVAttribute*> got;
    for (CFVAttribute* a = e->GetLogicalChainAnchor(); a != nullptr && got.size() <= made.size(); a = a->GetNextLogical())
      got.push_back(a);
    EXPECT_EQ(got, expected);
  }
}

}  // namespace
