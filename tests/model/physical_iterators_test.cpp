// The walks over tables, indexes and the attributes behind an index, and the diagram's descent
// into its tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "physical_fixture.h"
#include "zovev/att_group.h"

namespace model_test {
namespace {

class PhysicalIteratorsTest : public PhysicalFixture {
 protected:
  // E(K key, N) with table E(K, N), index XPK(K) and index XIE(N, K) of two members.
  void SetUp() override {
    PhysicalFixture::SetUp();
    entity = Entity("E");
    k = Attribute(entity, "K", true);
    n = Attribute(entity, "N");
    table = Table(entity, "E");
    ck = Column(table, k);
    cn = Column(table, n);
    pk = Index(table, "XPK", "Primary Key", true);
    Member(pk, ck, 1);
    ie = Index(table, "XIE", "Inversion");
    Member(ie, cn, 1);
    Member(ie, ck, 2);
  }
  // What a walk yields: names, and members as "INDEX.COLUMN".
  static std::vector<std::string> Labels(CFVObject* container, uint16_t order, int select) {
    std::vector<std::string> labels;
    CFVIterator* iterator = container->GetIterator(order);
    if (iterator == nullptr) return labels;
    for (CFVObject* o = iterator->GetFirst(select); o != nullptr && labels.size() < 100; o = iterator->GetNext())
      labels.push_back(Label(o));
    delete iterator;
    return labels;
  }
  static std::string Label(CFVObject* o) {
    if (auto* member = dynamic_cast<CFVIndexMember*>(o)) {
      std::string name;
      member->GetScriptName(name, 0, 0);
      return name;
    }
    return o->GetName();
  }
  static std::vector<std::string> AttWalk(CFVIndex* index, int select) {
    std::vector<std::string> names;
    CFVIterator* iterator = index->GetAttIterator(0);
    if (iterator == nullptr) return names;
    for (CFVObject* o = iterator->GetFirst(select); o != nullptr && names.size() < 100; o = iterator->GetNext())
      names.push_back(o->GetName());
    delete iterator;
    return names;
  }
  using Names = std::vector<std::string>;

  CFVEntity* entity = nullptr;
  CFVAttribute *k = nullptr, *n = nullptr;
  CFVTable* table = nullptr;
  CFVColumn *ck = nullptr, *cn = nullptr;
  CFVIndex *pk = nullptr, *ie = nullptr;
};

TEST_F(PhysicalIteratorsTest, ATableYieldsItsColumnsThenEachIndexWithItsMembers) {
  // Chains hold the newest first.
  EXPECT_EQ(Labels(table, 0, 0), (Names{"N", "K", "XIE", "XIE.K", "XIE.N", "XPK", "XPK.K"}));
  EXPECT_EQ(Labels(table, 0, CFVRepository::m_nColumnClass), (Names{"N", "K"}));
  EXPECT_EQ(Labels(table, 0, CFVRepository::m_nIndexClass), (Names{"XIE", "XPK"}));
  EXPECT_EQ(Labels(table, 0, CFVRepository::m_nIndexMemberClass), (Names{"XIE.K", "XIE.N", "XPK.K"}));
  EXPECT_EQ(Labels(table, 0, CFVRepository::m_nAttributeClass), Names{});
  EXPECT_EQ(Labels(ie, 0, 0), (Names{"XIE.K", "XIE.N"}));

  // A skipped index is passed over, but in the walk over everything its members still come.
  ie->Skip();
  EXPECT_EQ(Labels(table, 0, 0), (Names{"N", "K", "XIE.K", "XIE.N", "XPK", "XPK.K"}));
  EXPECT_EQ(Labels(table, NRV_ORDER_SKIPPED, 0), (Names{"N", "K", "XIE", "XIE.K", "XIE.N", "XPK", "XPK.K"}));
  EXPECT_EQ(Labels(table, 0, CFVRepository::m_nIndexMemberClass), (Names{"XPK.K"}));

  CFVIterator* iterator = table->GetIterator(0);
  EXPECT_STREQ(iterator->GetClassName(), "Table Iterator");
  for (uint16_t yielded : {CFVRepository::m_nColumnClass, CFVRepository::m_nIndexClass,
                           CFVRepository::m_nIndexMemberClass})
    EXPECT_EQ(iterator->Yields(yielded), 1);
  EXPECT_EQ(iterator->Yields(CFVRepository::m_nAttributeClass), 0);
  // The order reaches the index sub-iterator too.
  iterator->SetOrder(NRV_ORDER_SKIPPED);
  EXPECT_EQ(iterator->GetCount(CFVRepository::m_nIndexMemberClass), 3);
  delete iterator;
}

TEST_F(PhysicalIteratorsTest, TheDiagramDescendsIntoItsTables) {
  CFVEntity* other = Entity("F");
  CFVTable* second = Table(other, "F");
  Column(second, Attribute(other, "M"));
  const Names everything = Labels(diagram, 0, 0);
  // Each table is followed by its contents.
  const Names tablePart{"F", "M", "E", "N", "K", "XIE", "XIE.K", "XIE.N", "XPK", "XPK.K"};
  auto at = std::search(everything.begin(), everything.end(), tablePart.begin(), tablePart.end());
  EXPECT_NE(at, everything.end()) << ::testing::PrintToString(everything);
  // A class the tables hold walks the table chain through the table iterator.
  EXPECT_EQ(Labels(diagram, 0, CFVRepository::m_nColumnClass), (Names{"M", "N", "K"}));
  EXPECT_EQ(Labels(diagram, 0, CFVRepository::m_nIndexMemberClass), (Names{"XIE.K", "XIE.N", "XPK.K"}));
  EXPECT_EQ(Labels(diagram, 0, CFVRepository::m_nTableClass), (Names{"F", "E"}));
  // A skipped table's contents are left out of a class walk, unless skipped objects are asked for.
  second->Skip();
  EXPECT_EQ(Labels(diagram, 0, CFVRepository::m_nColumnClass), (Names{"N", "K"}));
  EXPECT_EQ(Labels(diagram, NRV_ORDER_SKIPPED, CFVRepository::m_nColumnClass), (Names{"M", "N", "K"}));
  CFVIterator* iterator = diagram->GetIterator(0);
  EXPECT_EQ(iterator->Yields(CFVRepository::m_nIndexMemberClass), 1);
  delete iterator;
}

TEST_F(PhysicalIteratorsTest, TheAttributesBehindAnIndexByItsType) {
  // Primary key: the key attributes of the table's entity.
  EXPECT_EQ(AttWalk(pk, CFVRepository::m_nAttributeClass), Names{"K"});
  EXPECT_EQ(AttWalk(pk, 0), Names{"K"});
  EXPECT_EQ(AttWalk(pk, CFVRepository::m_nColumnClass), Names{});

  // Foreign key: the attributes the relationship carries into its child.
  CFVEntity* child = Entity("C");
  Attribute(child, "OWN", true);
  CFVRelationship* rel = Relationship(entity, child, false);
  Migrate(rel);
  CFVRelationship* otherRel = Relationship(Entity("Q"), child, false);
  Attribute(Entity("Q2"), "unrelated");
  CFVAttribute* foreign = Attribute(child, "QK");
  foreign->SetCarrierRel(otherRel);
  CFVTable* childTable = Table(child, "C");
  CFVIndex* fk = Index(childTable, "XIF", "Foreign Key");
  fk->SetTwin(rel);
  EXPECT_EQ(AttWalk(fk, CFVRepository::m_nAttributeClass), Names{"K"});

  // Alternate key or inversion: every member of the key group.
  CFVAttGroup* group = factory.CreateAttGroup("IE1", entity, "Inversion Entry");
  group->Enroll(n);
  group->Enroll(k);
  ie->SetTwin(group);
  EXPECT_EQ(AttWalk(ie, CFVRepository::m_nAttributeClass), (Names{"N", "K"}));

  // Without a twin, or of no known type, nothing.
  EXPECT_EQ(AttWalk(Index(table, "X", "Alternate Key"), 0), Names{});
  EXPECT_EQ(AttWalk(Index(table, "Y", nullptr), 0), Names{});

  CFVIterator* iterator = pk->GetAttIterator(0);
  EXPECT_STREQ(iterator->GetClassName(), "Index Att Iterator");
  EXPECT_EQ(iterator->Yields(CFVRepository::m_nAttributeClass), 1);
  EXPECT_EQ(iterator->Yields(CFVRepository::m_nColumnClass), 0);
  // The walk restarts.
  EXPECT_EQ(iterator->GetCount(CFVRepository::m_nAttributeClass), 1);
  EXPECT_EQ(iterator->GetCount(CFVRepository::m_nAttributeClass), 1);
  delete iterator;
}

}  // namespace
}  // namespace model_test
