// Tables: the primary-key index rule, the write-back of its order, identity and flags.
#include <gtest/gtest.h>

#include "physical_fixture.h"

namespace model_test {
namespace {

class TableTest : public PhysicalFixture {};

TEST_F(TableTest, FixtureMakesATableWithItsColumnsAndIndexes) {
  CFVEntity* e = Entity("E");
  CFVAttribute* a = Attribute(e, "A", true);
  CFVTable* t = Table(e, "E");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->GetTwin(), e);
  CFVColumn* c = Column(t, a);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetTable(), t);
  EXPECT_EQ(c->GetAttribute(), a);
  CFVIndex* x = Index(t, "PK", "Primary Key", true);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->GetType(), IndexType("Primary Key"));
  EXPECT_NE(Member(x, c, 1), nullptr);
}

}  // namespace
}  // namespace model_test
