// A logical model with every kind of relationship and its key groups: the subtype resolves its
// discriminator by name, the dependency relationships determine their types from the keys they
// carry, and the key groups are created after their members.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "model_fixture.h"
#include "zovev/att_group.h"

using namespace model_test;

namespace {

class KeyModelTest : public ModelFixture {};

TEST_F(KeyModelTest, RelationshipsDetermineTheirTypesAndGroupsFollowTheirMembers) {
  using R = CFVRepository;
  ASSERT_NE(R::m_nManyManyRelType, 0);
  ASSERT_NE(R::m_nDerivedRelType, 0);
  ASSERT_NE(R::m_nCompleteRelType, 0);

  CFVEntity* customer = Entity("CUSTOMER", 1);
  CFVAttribute* customerId = Attribute(customer, "CUSTOMER_ID", true, 11);
  Attribute(customer, "NAME", false, 12);
  CFVAttribute* kind = Attribute(customer, "KIND", false, 13);
  CFVEntity* order = Entity("ORDER", 2);
  CFVAttribute* orderId = Attribute(order, "ORDER_ID", true, 21);
  CFVEntity* account = Entity("ACCOUNT", 3);
  Attribute(account, "ACCOUNT_NO", true, 31);
  CFVEntity* person = Entity("PERSON", 4);
  CFVEntity* product = Entity("PRODUCT", 5);
  Attribute(product, "PRODUCT_ID", true, 51);
  CFVEntity* view = Entity("CUSTOMER_VIEW", 6);
  view->SetFlag(CFVEntity::kDerived, 1);

  // Migrated as key: identifying. Migrated as non-key: non-identifying, whatever the first guess.
  CFVDependencyRelationship* places = Dependency(customer, order, true, "places", 101);
  std::vector<CFVAttribute*> placed = Migrate(places);
  CFVDependencyRelationship* owns = Dependency(customer, account, false, "owns", 102);
  Migrate(owns);
  owns->SetType(R::m_nIdRelType);
  // A subtype's key migrates as key; its discriminator is the supertype's KIND.
  CFVSubtypeRelationship* isA = Subtype(customer, person, "is a", 103);
  Migrate(isA);
  isA->SetDiscriminatorName("KIND");
  // Nothing carried: a many-to-many relationship stays one.
  CFVDependencyRelationship* buys = Dependency(product, customer, false, "is bought by", 104);
  buys->SetType(R::m_nManyManyRelType);
  // The child is derived: the derived type, nothing else changes.
  CFVDependencyRelationship* shows = Dependency(customer, view, false, "shows", 105);
  Migrate(shows);

  ASSERT_EQ(placed.size(), 1u);
  CFVAttGroup* orderKey = order->GetAttGroup("PK_ORDER", "Primary Key");
  ASSERT_NE(orderKey, nullptr);
  orderKey->Enroll(orderId);
  orderKey->Enroll(placed[0]);
  CFVAttGroup* customerKey = customer->GetAttGroup("PK_CUSTOMER", "Primary Key");
  ASSERT_NE(customerKey, nullptr);
  customerKey->Enroll(customerId);

  diagram->SetDiscriminators();
  diagram->DetermineRelTypes();

  struct Expected {
    CFVRelationship* relationship;
    const char* type;
    const char* cardinality;  // null for the subtype
  };
  const Expected expected[] = {
      {places, "Identifying", "ZOM"},     {owns, "Non-identifying", "ZOM"},
      {isA, "Complete Subtype", nullptr}, {buys, "Many-to-many", "ZOM"},
      {shows, "Derived", ""},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.relationship->GetParentPhrase());
    EXPECT_STREQ(e.relationship->GetTypeName(), e.type);
    auto* dependency = dynamic_cast<CFVDependencyRelationship*>(e.relationship);
    ASSERT_EQ(dependency != nullptr, e.cardinality != nullptr);
    if (dependency == nullptr) continue;
    EXPECT_EQ(dependency->GetChildCardinality(), e.cardinality);
    // No carried attribute has a column whose domain forbids nulls.
    EXPECT_EQ(dependency->AreNullsAllowed(), 0);
  }
  EXPECT_EQ(isA->GetDiscriminatorAttr(), kind);
  EXPECT_EQ(isA->GetDiscriminator(), kind->GetHandle());
  // The discriminator is kept while its relationship is.
  EXPECT_EQ(kind->IsOmitted(), 0);

  // ORDER_ID (5), then CUSTOMER_ID migrated from CUSTOMER (6): the group follows at 7.
  EXPECT_EQ(orderKey->GetSize(), 2);
  EXPECT_EQ(orderKey->GetAt(0), orderId);
  EXPECT_EQ(orderKey->GetAt(1), placed[0]);
  EXPECT_EQ(orderKey->GetCreateOrder(), 7);
  EXPECT_EQ(customerKey->GetCreateOrder(), 6);
  EXPECT_EQ(order->FindAttGroup(nullptr, "Primary Key"), orderKey);
  EXPECT_EQ(order->FindNextAttGroupId("Primary Key"), 2);
}

}  // namespace
