// The walks of the model: the entity iterator over its four chains, the diagram iterator's
// descent into entities (everything, by class, skipped entities with and without order bit 8),
// and a host factory whose entities and entity iterators every maker uses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_fixture.h"
#include "zovev/att_group.h"
#include "zovev/relationship_forms.h"

using namespace model_test;
using containers_test::kTableClass;
using containers_test::Member;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

constexpr uint16_t kAttGroupClass = 10;
constexpr uint16_t kSynonymClass = 11;

class ModelIteratorsTest : public ModelFixture {
 protected:
  // Every chain is newest first, so each maker below is called in reverse of the walk's order.
  // E1: attributes A1 A2 (A2 skipped), relationship R1 from E3, a key group and a synonym.
  // E2 (skipped): attribute B1, relationship R2 from E1. E3: attribute C1. Then a table.
  void SetUp() override {
    ModelFixture::SetUp();
    new Member(kTableClass, "T", diagram);
    e3 = Entity("E3");
    e2 = Entity("E2");
    e1 = Entity("E1");
    e2->Skip();
    Attribute(e3, "C1");
    Attribute(e2, "B1");
    Named(Relationship(e1, e2, true), "R2");
    Attribute(e1, "A2")->Skip();
    Attribute(e1, "A1");
    Named(Relationship(e3, e1, false), "R1");
    new Member(kAttGroupClass, "G1", e1);
    new Member(kSynonymClass, "S1", e1);
  }
  static void Named(CFVObject* object, const char* name) { object->SetName(name); }

  CFVEntity* e1 = nullptr;
  CFVEntity* e2 = nullptr;
  CFVEntity* e3 = nullptr;
};

TEST_F(ModelIteratorsTest, WalksOfTheDiagramAndTheEntity) {
  const int attribute = CFVRepository::m_nAttributeClass;
  const int relationship = CFVRepository::m_nRelationshipClass;
  struct Case {
    const char* what;
    CFVObject* container;
    uint16_t order;
    int select;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"entity: everything", e1, 0, 0, {"A1", "R1", "G1", "S1"}},
      {"entity: skipped too", e1, NRV_ORDER_SKIPPED, 0, {"A1", "A2", "R1", "G1", "S1"}},
      {"entity: by class", e1, 0, attribute, {"A1"}},
      {"entity: each chain", e1, 0, kSynonymClass, {"S1"}},
      {"entity: a class it does not hold", e1, 0, kTableClass, {}},
      // A skipped entity is passed over, but the walk over everything still walks its contents.
      {"diagram: everything", diagram, 0, 0, {"E1", "A1", "R1", "G1", "S1", "B1", "R2", "E3", "C1", "T"}},
      {"diagram: everything, skipped too",
       diagram,
       NRV_ORDER_SKIPPED,
       0,
       {"E1", "A1", "A2", "R1", "G1", "S1", "E2", "B1", "R2", "E3", "C1", "T"}},
      // By class the contents of a skipped entity are left out unless the order asks for them.
      {"diagram: attributes", diagram, 0, attribute, {"A1", "C1"}},
      {"diagram: attributes, skipped too", diagram, NRV_ORDER_SKIPPED, attribute, {"A1", "A2", "B1", "C1"}},
      {"diagram: relationships", diagram, 0, relationship, {"R1"}},
      {"diagram: entities", diagram, 0, CFVRepository::m_nEntityClass, {"E1", "E3"}},
      {"diagram: a class nothing holds", diagram, 0, 99, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Walk(c.container, c.order, c.select), c.names);
  }

  CFVIterator* iterator = diagram->GetIterator(0);
  ASSERT_NE(iterator, nullptr);
  EXPECT_EQ(iterator->Yields(static_cast<uint16_t>(attribute)), 1);
  EXPECT_EQ(iterator->Yields(kSynonymClass), 1);
  EXPECT_EQ(iterator->Yields(99), 0);
  EXPECT_EQ(iterator->GetCount(99), 0);
  // The order reaches the entity sub-iterator too.
  iterator->SetOrder(NRV_ORDER_SKIPPED);
  EXPECT_EQ(iterator->GetCount(attribute), 4);
  // Marking works through the descent.
  iterator->SetOrder(0);
  for (CFVObject* object = iterator->GetFirst(attribute); object != nullptr; object = iterator->GetNext())
    iterator->Mark();
  ASSERT_NE(iterator->GetFirst(-1), nullptr);
  EXPECT_STREQ(iterator->GetCurrent()->GetName(), "A1");
  EXPECT_STREQ(iterator->GetNext()->GetName(), "C1");
  EXPECT_EQ(iterator->GetNext(), nullptr);
  delete iterator;
}

TEST_F(ModelIteratorsTest, AnUnfinishedDescentKeepsItsEntityAliveUntilTheIteratorGoes) {
  CFVIterator* iterator = diagram->GetIterator(0);
  ASSERT_NE(iterator, nullptr);
  const unsigned uses = e1->GetUseCount();
  ASSERT_NE(iterator->GetFirst(0), nullptr);
  ASSERT_STREQ(iterator->GetNext()->GetName(), "A1");
  EXPECT_EQ(e1->GetUseCount(), uses + 1);
  // A restart gives the entity back, and so does the end of the iterator.
  iterator->GetFirst(CFVRepository::m_nAttributeClass);
  EXPECT_EQ(e1->GetUseCount(), uses + 1);
  iterator->GetFirst(0);
  iterator->GetNext();
  delete iterator;
  EXPECT_EQ(e1->GetUseCount(), uses);
}

// A host's entity and entity iterator, counted as they are made.
int g_hostEntities = 0;
int g_hostEntityIterators = 0;

class HostEntity : public CFVEntity {
 public:
  HostEntity(const char* name, CFVObject* context, uint32_t id) : CFVEntity(name, context, id) { ++g_hostEntities; }
};

class HostEntityIterator : public CFVEntityIterator {
 public:
  HostEntityIterator(CFVEntity* entity, uint16_t order) : CFVEntityIterator(entity, order) {
    ++g_hostEntityIterators;
  }
};

class HostFactory : public CFVClassFactory {
 public:
  CFVEntity* CreateEntity(const char* name, CFVObject* context, uint32_t id) override {
    return new HostEntity(name, context, id);
  }
  CFVIterator* CreateEntityIterator(CFVEntity* entity, uint16_t order) override {
    return new HostEntityIterator(entity, order);
  }
};

TEST_F(ModelIteratorsTest, EveryMakerUsesTheHostsEntitiesAndEntityIterators) {
  HostFactory host;
  CFVObject::m_pClassFactory = &host;
  g_hostEntities = 0;
  g_hostEntityIterators = 0;

  CFVObject* made = nullptr;
  ASSERT_EQ(repository->Allocate(CFVRepository::m_nEntityClass, 0, "HOSTED", diagram, 40, 0, made, nullptr), 0);
  EXPECT_NE(dynamic_cast<HostEntity*>(made), nullptr);
  EXPECT_EQ(made->GetContext(), diagram);
  EXPECT_EQ(made->GetId(), 40u);
  EXPECT_EQ(g_hostEntities, 1);
  // Attributes are allocated in the context form: on the entity's chain, off its logical order.
  CFVObject* attribute = nullptr;
  ASSERT_EQ(repository->Allocate(CFVRepository::m_nAttributeClass, 0, "ATT", made, 41, 0, attribute, nullptr), 0);
  ASSERT_NE(dynamic_cast<CFVAttribute*>(attribute), nullptr);
  EXPECT_EQ(attribute->GetContext(), made);
  EXPECT_EQ(static_cast<CFVEntity*>(made)->GetLogicalChainAnchor(), nullptr);
  // Relationships are made in the subtype form for the four subtype types, else the dependency
  // form; groups take the sub id as their type.
  using R = CFVRepository;
  for (uint16_t subId : {R::m_nCompleteRelType, R::m_nIncompleteRelType, R::m_nInclusiveRelType,
                         R::m_nInclusiveIncompleteRelType, R::m_nIdRelType, R::m_nNonIdRelType, uint16_t{0}}) {
    SCOPED_TRACE(subId);
    CFVObject* relationship = nullptr;
    ASSERT_EQ(repository->Allocate(R::m_nRelationshipClass, subId, "", made, 42, 0, relationship, nullptr), 0);
    const bool subtype = subId != 0 && (subId == R::m_nCompleteRelType || subId == R::m_nIncompleteRelType ||
                                        subId == R::m_nInclusiveRelType || subId == R::m_nInclusiveIncompleteRelType);
    EXPECT_EQ(dynamic_cast<CFVSubtypeRelationship*>(relationship) != nullptr, subtype);
    EXPECT_EQ(dynamic_cast<CFVDependencyRelationship*>(relationship) != nullptr, !subtype);
    EXPECT_EQ(relationship->GetContext(), made);
    EXPECT_EQ(relationship->GetId(), 42u);
    relationship->Drop();
  }
  CFVObject* group = nullptr;
  const uint16_t alternateKey = repository->GetAttGroupTypeId("Alternate Key");
  ASSERT_NE(alternateKey, 0);
  ASSERT_EQ(repository->Allocate(R::m_nAttGroupClass, alternateKey, "AK1", made, 43, 0, group, nullptr), 0);
  ASSERT_NE(dynamic_cast<CFVAttGroup*>(group), nullptr);
  EXPECT_EQ(group->GetType(), alternateKey);
  EXPECT_STREQ(group->GetName(), "AK1");
  EXPECT_EQ(group->GetContext(), made);
  EXPECT_EQ(group->GetId(), 43u);
  group->Drop();

  // The diagram's descent and the entity's own walks use the host's entity iterator.
  EXPECT_THAT(Walk(diagram, 0, CFVRepository::m_nAttributeClass), ElementsAre("ATT", "A1", "C1"));
  EXPECT_EQ(static_cast<CFVEntity*>(made)->GetType(), 1);
  EXPECT_GE(g_hostEntityIterators, 2);
  CFVObject::m_pClassFactory = &factory;
}

}  // namespace
