// A child diagram of the fixture's full diagram made on a real repository: from a subject area
// holding only "Order", the child keeps Order and Customer, the parent its key comes from, each
// object linked to the one of the parent it came from, the child linked to the parent; opened
// again from the server it holds those entities. The window then shows the child.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "host/child_command.h"
#include "host/class_factory.h"
#include "host/window_model.h"
#include "pg_library_fixture.h"
#include "zovev/diagram.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/repository.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

class ChildPg : public zovev_test::PgLibraryTest {
 protected:
  void SetUp() override {
    PgLibraryTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // A subject area of the full diagram holding only Order.
    Write("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\", "
          "\"Parent_Container_Occurrence\", \"Parent_Container_Relationship\", \"Version\", \"Twin_Id\") VALUES "
          "(9290, 17, 'Orders', 9100, 0, 0, 1, 0)");
    Write("INSERT INTO \"nrv_Subject_Area\" (\"Subject_Area_Id\") VALUES (9290)");
    Write("INSERT INTO \"nrv_Subject_Area_Member\" (\"Subject_Area_Id\", \"Member_Id\") VALUES (9290, 9102)");
    saved = CFVObject::m_pClassFactory;
    CFVObject::m_pClassFactory = &factory;
    ASSERT_EQ(library->Open(0), 0) << Boxes();
    parent = Allocate(kFullDiagram);
    ASSERT_NE(parent, nullptr);
    ASSERT_EQ(parent->Open(0), 0) << Boxes();
    window = std::make_unique<host::HostWindow>(host::ModelDescription{});
    parentClient.SetFVObject(parent);
    parent->SetClientObject(&parentClient);
    ASSERT_EQ(parentClient.Show(window->Handle(), 1, 0, 0), 0);
  }
  void TearDown() override {
    if (child != nullptr) {
      child->SetWindow(0);
      child->Close(0);
      child->SetClientObject(nullptr);
      child->DropFromContextChain();
    }
    if (parent != nullptr) {
      parent->SetWindow(0);
      window.reset();
      parent->SetClientObject(nullptr);
    }
    PgLibraryTest::TearDown();
    if (saved != nullptr) CFVObject::m_pClassFactory = saved;
  }
  static std::vector<std::string> EntityNames(CFVDiagram* diagram) {
    std::vector<std::string> names;
    CFVIterator* iterator = diagram->GetIterator(0);
    for (CFVObject* o = iterator->GetFirst(CFVRepository::m_nEntityClass); o != nullptr; o = iterator->GetNext())
      names.emplace_back(o->GetName());
    delete iterator;
    std::sort(names.begin(), names.end());
    return names;
  }

  host::HostClassFactory factory;
  CFVClassFactory* saved = nullptr;
  CFVDiagram* parent = nullptr;
  CFVDiagram* child = nullptr;
  std::unique_ptr<host::HostWindow> window;
  host::HostDiagramClient parentClient;
  std::unique_ptr<CFVClientObject> childClient;
};

TEST_F(ChildPg, AChildOfASubjectAreaHoldsItsEntitiesAndTheirKeyParents) {
  std::ostringstream out;
  std::string error;
  ASSERT_EQ(host::MakeChildDiagram(parent, "Order Child", "Orders", "", child, childClient, out, error), 0)
      << error << "\n" << Boxes();
  ASSERT_NE(child, nullptr);
  EXPECT_THAT(EntityNames(child), ElementsAre("Customer", "Order"));
  EXPECT_THAT(out.str(), HasSubstr("Order Child"));
  const std::string id = std::to_string(child->GetId());
  ASSERT_NE(child->GetId(), 0u);
  // Stored under the parent, each entity linked to the parent's.
  EXPECT_EQ(One("SELECT \"Parent_Container_Occurrence\"::text FROM \"nrv_Object\" WHERE \"Object_Id\" = $1", {id}),
            std::to_string(kFullDiagram));
  EXPECT_EQ(One("SELECT string_agg(\"Object_Name\" || '<' || \"Parent_Container_Occurrence\"::text, ',' ORDER BY \"Object_Name\") "
                "FROM \"nrv_Object\" WHERE \"Container_Id\" = $1 AND \"Class_Id\" = 4",
                {id}),
            "Customer<9101,Order<9102");
  // The parent's child subject area is the one the child came from; the window shows the child.
  EXPECT_EQ(parent->GetChildDiagramId(), 9290u);
  EXPECT_EQ(parent->GetWindow(), 0);
  EXPECT_EQ(child->GetWindow(), window->Handle());
  EXPECT_EQ(window->Model().entities.size(), 2u);
  EXPECT_THAT(Dangling(), ::testing::IsEmpty());

  // Opened again from the server, the child holds those entities.
  CFVDiagram* reopened = Allocate(child->GetId());
  ASSERT_NE(reopened, nullptr);
  ASSERT_EQ(reopened->Open(0), 0) << Boxes();
  EXPECT_THAT(EntityNames(reopened), ElementsAre("Customer", "Order"));
}

// Sales holds a text block beside its entities; the window shows only the entities, and the child
// leaves the stored area as it was.
TEST_F(ChildPg, AStoredSubjectAreaKeepsWhatTheWindowDoesNotShow) {
  const std::string members =
      "SELECT string_agg(\"Member_Id\"::text, ',' ORDER BY \"Member_Id\") FROM \"nrv_Subject_Area_Member\" "
      "WHERE \"Subject_Area_Id\" = 9170 AND \"Member_Id\" <> 0";
  ASSERT_EQ(One(members), "9101,9102,9110");
  std::ostringstream out;
  std::string error;
  ASSERT_EQ(host::MakeChildDiagram(parent, "Sales Child", "Sales", "Snapshot", child, childClient, out, error), 0)
      << error << "\n" << Boxes();
  EXPECT_THAT(EntityNames(child), ElementsAre("Customer", "Order"));
  EXPECT_EQ(child->IsLocked("Design"), 0);
  EXPECT_EQ(parent->GetChildDiagramId(), 9170u);
  EXPECT_EQ(One(members), "9101,9102,9110");
  EXPECT_EQ(One("SELECT \"Parent_Container_Relationship\"::text FROM \"nrv_Object\" WHERE \"Object_Id\" = $1",
                {std::to_string(child->GetId())}),
            One("SELECT \"Macro_Relationship_Id\"::text FROM \"nrv_Macro_Relationship\" "
                "WHERE \"Macro_Relationship_Name\" = 'Snapshot'"));
}

TEST_F(ChildPg, AnUnknownSubjectAreaMakesNothing) {
  std::ostringstream out;
  std::string error;
  EXPECT_NE(host::MakeChildDiagram(parent, "Nothing", "No Such Area", "", child, childClient, out, error), 0);
  EXPECT_EQ(child, nullptr);
  EXPECT_THAT(error, HasSubstr("No Such Area"));
  EXPECT_EQ(One("SELECT count(*)::text FROM \"nrv_Object\" WHERE \"Object_Name\" = 'Nothing'"), "0");
  EXPECT_EQ(parent->GetWindow(), window->Handle());
}

}  // namespace
