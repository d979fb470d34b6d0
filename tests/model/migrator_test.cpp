// The key-migration walker over attribute trees and entity graphs, and the model fixture it uses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model_fixture.h"

using namespace model_test;
using ::testing::ElementsAre;

namespace {

class MigratorTest : public ModelFixture {};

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

}  // namespace
