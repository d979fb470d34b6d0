// A script built between two opens of the fixture's full diagram from a real repository: the two
// stored images give an empty script with every object matched, and an edited image gives the
// exact updates of its edits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../scripts/script_text.h"
#include "pg_library_fixture.h"
#include "zovev/attribute.h"
#include "zovev/diagram.h"
#include "zovev/entity.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/repository.h"
#include "zovev/update_script.h"

using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace {

class ScriptBuildPg : public zovev_test::PgLibraryTest {
 protected:
  void SetUp() override {
    PgLibraryTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(library->Open(0), 0);
    for (CFVDiagram** d : {&stored, &edited}) {
      CFVObject* made = nullptr;
      ASSERT_EQ(repository->Allocate(kFullDiagram, library, made, nullptr), 0);
      *d = dynamic_cast<CFVDiagram*>(made);
      ASSERT_NE(*d, nullptr);
      ASSERT_EQ((*d)->Open(0), 0);
    }
  }
  void TearDown() override {
    script.reset();
    for (CFVDiagram* d : {edited, stored})
      if (d != nullptr) {
        if (d->IsOpen()) d->Close(0);
        d->Drop();
      }
    PgLibraryTest::TearDown();
  }
  // The object of the diagram with that id.
  static CFVObject* ById(CFVDiagram* diagram, uint32_t id) {
    CFVIterator* iterator = diagram->GetIterator(0x40);
    CFVObject* found = nullptr;
    for (CFVObject* o = iterator->GetFirst(0); o != nullptr && found == nullptr; o = iterator->GetNext())
      if (o->GetId() == id) found = o;
    delete iterator;
    return found;
  }
  std::vector<std::string> Build() {
    script = std::make_unique<CFVUpdateScript>(stored);
    EXPECT_EQ(script->Build(stored, edited, 0, 0, 0), NRVRC_OK);
    return update_test::Describe(*script);
  }

  CFVDiagram* stored = nullptr;
  CFVDiagram* edited = nullptr;
  std::unique_ptr<CFVUpdateScript> script;
};

TEST_F(ScriptBuildPg, TwoOpensMatchAndAnEditGivesItsUpdates) {
  EXPECT_THAT(Build(), IsEmpty());
  size_t objects = 0, matched = 0;
  CFVIterator* iterator = stored->GetIterator(0x40);
  for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext()) {
    ++objects;
    if (o->GetImage() != nullptr && o->GetImage()->GetId() == o->GetId()) ++matched;
  }
  delete iterator;
  EXPECT_GT(objects, 20u);
  EXPECT_EQ(matched, objects);

  // Customer renamed, a text property of Order, a new entity with an attribute.
  CFVObject* customer = ById(edited, 9101);
  ASSERT_NE(customer, nullptr);
  customer->SetName("Client");
  CFVObject* order = ById(edited, 9102);
  ASSERT_NE(order, nullptr);
  order->SetTextProp(kDefinitionProp, NRV_DT_TEXTPTR, 0, "Placed by a client");
  CFVEntity* added = factory.CreateEntity("Invoice", edited, 0);
  ASSERT_NE(added, nullptr);
  factory.CreateAttribute("Invoice Id", added, 0);
  const std::vector<std::string> lines = Build();
  const std::string created = std::to_string(1000 + added->GetCreateOrder()) + " create Invoice";
  EXPECT_THAT(lines, UnorderedElementsAre("2001 set Customer Name -> Client", "2001 set Order Definition -> Order",
                                          created, ::testing::EndsWith(" create Invoice Id")));
}

}  // namespace
