// Building a script from a stored image of a diagram and an edited one: the exact updates (kinds,
// orders, "to" objects) for each kind of change, identical images, the options of the build,
// and the links the build itself makes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../scripts/script_text.h"
#include "model_fixture.h"
#include "zovev/att_group.h"
#include "zovev/diagram.h"
#include "zovev/domain.h"
#include "zovev/update_script.h"

using namespace model_test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

namespace {

class ScriptBuildTest : public ModelFixture {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    edited = factory.CreateDiagram("D", library, 0);
    ASSERT_NE(edited, nullptr);
  }
  // One image: entities E (A, B, key group KG of A) and G (X), domain DOM.
  struct Image {
    CFVEntity* e = nullptr;
    CFVEntity* g = nullptr;
    CFVAttribute* a = nullptr;
    CFVAttribute* b = nullptr;
    CFVAttribute* x = nullptr;
    CFVAttGroup* kg = nullptr;
    CFVDomain* dom = nullptr;
  };
  Image Make(CFVDiagram* d, bool whole = true) {
    Image image;
    image.e = Entity("E", 1, d);
    image.a = Attribute(image.e, "A", true, 11);
    image.b = Attribute(image.e, "B", false, 12);
    if (whole) {
      image.g = Entity("G", 2, d);
      image.x = Attribute(image.g, "X", false, 21);
    }
    image.kg = factory.CreateAttGroup("KG", 0, image.e, 31);
    image.kg->Enroll(image.a);
    if (whole) image.dom = factory.CreateDomain("DOM", d, 5);
    return image;
  }
  std::vector<std::string> Build(int noDeletes = 0, int clearNewIds = 0) {
    script = std::make_unique<CFVUpdateScript>(diagram);
    EXPECT_EQ(script->Build(diagram, edited, noDeletes, 0, clearNewIds), NRVRC_OK);
    return update_test::Describe(*script);
  }
  void TearDown() override {
    script.reset();
    ModelFixture::TearDown();
  }

  CFVDiagram* edited = nullptr;
  std::unique_ptr<CFVUpdateScript> script;
};

TEST_F(ScriptBuildTest, IdenticalImagesGiveAnEmptyScript) {
  Image stored = Make(diagram);
  Image now = Make(edited);
  EXPECT_THAT(Build(), IsEmpty());
  // Every object found its match.
  for (auto [mine, theirs] : {std::pair<CFVObject*, CFVObject*>{stored.e, now.e}, {stored.x, now.x},
                              {stored.kg, now.kg}, {stored.dom, now.dom}}) {
    EXPECT_EQ(mine->GetImage(), theirs) << mine->GetName();
    EXPECT_EQ(mine->GetCompareState(), NRVCOMP_IDENTICAL) << mine->GetName();
  }
}

// A renamed entity, a moved attribute, a key group that gains one member and loses another, a
// dropped domain, a deleted entity with its attribute and a new entity with its attribute.
TEST_F(ScriptBuildTest, EachChangeGivesItsUpdates) {
  Image stored = Make(diagram);
  Image now = Make(edited, false);
  now.e->SetName("E2");
  now.kg->Enroll(now.b);
  now.kg->Remove(now.a);
  now.b->OrderLogical(now.a);  // B, A
  CFVEntity* h = Entity("H", 77, edited);
  Attribute(h, "Y", false, 78);
  EXPECT_THAT(Build(), UnorderedElementsAreArray(std::vector<std::string>{
                           "492 delete DOM", "990 remove KG A", "1003 create H", "1005 create Y", "1011 add KG B",
                           "2001 set E Name -> E2", "2001 set B Successor -> B", "2001 set A Successor -> A",
                           "998 delete G", "996 delete X"}));
  EXPECT_EQ(stored.e->GetImage(), now.e);
  EXPECT_EQ(stored.a->GetImage(), now.a);
  EXPECT_EQ(stored.e->GetCompareState(), NRVCOMP_MODIFIED);
  EXPECT_EQ(stored.x->GetImage(), nullptr);
  EXPECT_EQ(h->GetId(), 77u);

  // Without deletes, and with the new objects' ids cleared.
  EXPECT_THAT(Build(1, 1), UnorderedElementsAreArray(std::vector<std::string>{
                               "990 remove KG A", "1003 create H", "1005 create Y", "1011 add KG B",
                               "2001 set E Name -> E2", "2001 set B Successor -> B", "2001 set A Successor -> A"}));
  EXPECT_EQ(h->GetId(), 0u);
}

}  // namespace
