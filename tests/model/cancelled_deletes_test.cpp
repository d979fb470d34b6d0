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

// The change refers to the other image's domain: the delete of the domain whose image it is
// is kept, and only the first delete found for it.
TEST_F(CancelledDeletesTest, TheImageOfADeletedDomainKeepsThatDelete) {
  CFVDiagram* edited = factory.CreateDiagram("D2", library, 0);
  ASSERT_NE(edited, nullptr);
  CFVDomain* stored = Domain("O", diagram);
  CFVDomain* image = Domain("O", edited);
  stored->SetImage(image);
  CFVColumn* column = Column("COL", Table("T", edited), image);
  CFVUpdateScript mine(diagram), theirs(edited);
  CFVUpdate* deleteStored = factory.CreateDoDelete(stored);
  CFVUpdate* deleteImage = factory.CreateDoDelete(image);
  mine.Insert(deleteStored);
  mine.Insert(deleteImage);
  CFVUpdate* change = factory.CreateDoSetProperty(column, column, "Domain");
  theirs.Insert(change);
  change->UserCancel();
  EXPECT_EQ(mine.RemoveCancelledDeletes(&theirs), NRVRC_OK);
  EXPECT_TRUE(deleteStored->IsCancelledByUser());
  EXPECT_FALSE(deleteImage->IsCancelled());
}

}  // namespace
