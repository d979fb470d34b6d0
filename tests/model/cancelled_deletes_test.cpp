// A cancelled change of a column's domain or a domain's parent keeps the delete of that domain.
#include <gtest/gtest.h>

#include "domain_column_fixture.h"
#include "zovev/update_script.h"

using namespace model_test;

namespace {

class CancelledDeletesTest : public PhysicalModelFixture {};

TEST_F(CancelledDeletesTest, ADomainStillReferredToKeepsItsDelete) {
  CFVDomain* root = Domain("ROOT", diagram);
  CFVDomain* parent = Domain("P", diagram, root);
  CFVDomain* child = Domain("C", diagram, parent);
  CFVDomain* other = Domain("O", diagram);
  CFVTable* table = Table("T");
  CFVColumn* column = Column("COL", table, other);
  CFVUpdateScript mine(diagram), theirs(diagram);
  CFVUpdate* deleteParent = factory.CreateDoDelete(parent);
  CFVUpdate* deleteOther = factory.CreateDoDelete(other);
  CFVUpdate* deleteRoot = factory.CreateDoDelete(root);
  for (CFVUpdate* u : {deleteParent, deleteOther, deleteRoot}) mine.Insert(u);
  struct Case {
    CFVObject* object;
    const char* property;
    bool cancelled;
  } cases[] = {
      {child, "Parent Domain", true},  // keeps P
      {column, "Domain", true},        // keeps O
      {column, "Name", true},          // refers to nothing
      {parent, "Parent Domain", false},  // not cancelled: ROOT may go
  };
  for (const Case& c : cases) {
    CFVUpdate* update = factory.CreateDoSetProperty(c.object, c.object, c.property);
    theirs.Insert(update);
    if (c.cancelled) update->UserCancel();
  }
  EXPECT_EQ(mine.RemoveCancelledDeletes(&theirs), NRVRC_OK);
  EXPECT_TRUE(deleteParent->IsCancelledByUser());
  EXPECT_TRUE(deleteOther->IsCancelledByUser());
  EXPECT_FALSE(deleteRoot->IsCancelled());
}

}  // namespace
