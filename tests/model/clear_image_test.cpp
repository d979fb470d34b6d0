// ClearImage: a container and everything it holds lose their image links, on both sides.
#include <gtest/gtest.h>

#include "model_fixture.h"
#include "zovev/diagram.h"

namespace {

class ClearImageTest : public model_test::ModelFixture {};

TEST_F(ClearImageTest, UnlinksTheContentsAndTheContainer) {
  CFVEntity* mine = Entity("E");
  CFVAttribute* attribute = Attribute(mine, "A");
  CFVDiagram* stored = factory.CreateDiagram("D", library, 0);
  CFVEntity* theirs = Entity("E", 0, stored);
  CFVAttribute* theirAttribute = Attribute(theirs, "A");
  CFVEntity* elsewhere = Entity("OTHER", 0, stored);
  CFVEntity* unmatched = Entity("U", 0, stored);
  diagram->SetImage(stored);
  mine->SetImage(theirs);
  attribute->SetImage(theirAttribute);
  // Both ends of this pair lie in the other container, stored, and neither lies in diagram.
  // Clearing diagram must therefore stop at its own contents and their partners, and must not go
  // through everything the linked diagram holds.
  elsewhere->SetImage(unmatched);

  diagram->ClearImage();
  EXPECT_EQ(diagram->GetImage(), nullptr);
  EXPECT_EQ(stored->GetImage(), nullptr);
  EXPECT_EQ(mine->GetImage(), nullptr);
  EXPECT_EQ(theirs->GetImage(), nullptr);
  EXPECT_EQ(attribute->GetImage(), nullptr);
  EXPECT_EQ(theirAttribute->GetImage(), nullptr);
  // Objects of another container keep theirs.
  EXPECT_EQ(elsewhere->GetImage(), unmatched);
  // Undoes by hand the one link that ClearImage leaves standing, so the test ends with none of its
  // links in place.
  elsewhere->SetImage(nullptr);
}

}  // namespace
