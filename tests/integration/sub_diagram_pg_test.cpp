// A diagram opened through one of its subject areas against the repository database: the fixture's
// "Sales" area is made to hold Order and Person, so that Customer gives Order its key (upstream),
// Employee takes Person's (downstream), and Note Keeper and Customer View are left out. The client
// open, a refresh of it, and `norva show ... --subject-area`.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "host/show_command.h"
#include "host/strings.h"
#include "pg_library_fixture.h"
#include "platform/strings.h"
#include "test_env.h"
#include "zovev/attribute.h"
#include "zovev/entity.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/object_open.h"
#include "zovev/repository.h"
#include "zovev/sub_diagram.h"
#include "zovev/subject_area.h"

using testing::HasSubstr;
using testing::Not;

namespace {

constexpr uint32_t kSales = 9170;

class SubDiagramPg : public zovev_test::PgLibraryTest {
 protected:
  void SetUp() override {
    PgLibraryTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    FillSales();
  }
  void FillSales() {
    Write("DELETE FROM \"nrv_Subject_Area_Member\" WHERE \"Subject_Area_Id\" = 9170");
    Write("INSERT INTO \"nrv_Subject_Area_Member\" (\"Subject_Area_Id\", \"Member_Id\") VALUES "
          "(9170, 9102), (9170, 9105), (9170, 9110)");
  }
  void TearDown() override {
    if (sub != nullptr) {
      if (sub->IsOpen()) sub->Close(0);
      sub->Drop();
      sub = nullptr;
    }
    PgLibraryTest::TearDown();
  }

  // The sub-diagram of the full diagram through the area, allocated as the repository chooses it.
  CFVSubDiagram* AllocateSub(uint32_t area) {
    CFVObject* made = nullptr;
    EXPECT_EQ(repository->Allocate(CFVRepository::m_nDiagramClass, CFVRepository::m_nSubjectAreaClass, "Full Diagram",
                                   library, kFullDiagram, area, made, nullptr),
              0)
        << Boxes();
    return dynamic_cast<CFVSubDiagram*>(made);
  }

  // "NAME:marks" of every entity the sub-diagram holds, by id.
  std::map<uint32_t, std::string> Entities() const {
    std::map<uint32_t, std::string> out;
    if (CFVIterator* it = sub->GetIterator(0)) {
      for (CFVObject* o = it->GetFirst(CFVRepository::m_nEntityClass); o != nullptr; o = it->GetNext()) {
        auto* e = dynamic_cast<CFVEntity*>(o);
        std::string marks;
        if (e->IsFlagged(CFVEntity::kIncluded)) marks += "I";
        if (e->IsFlagged(CFVEntity::kReachedUp)) marks += "U";
        if (e->IsFlagged(CFVEntity::kReachedDown)) marks += "D";
        out[e->GetId()] = std::string(e->GetName()) + ":" + marks;
      }
      delete it;
    }
    return out;
  }
  size_t Count(uint16_t classId) const {
    size_t n = 0;
    if (CFVIterator* it = sub->GetIterator(0)) {
      for (CFVObject* o = it->GetFirst(classId); o != nullptr; o = it->GetNext()) ++n;
      delete it;
    }
    return n;
  }

  CFVSubDiagram* sub = nullptr;
};

const std::map<uint32_t, std::string> kExpected = {
    {9101, "Customer:U"}, {9102, "Order:I"}, {9105, "Person:I"}, {9106, "Employee:D"}};

TEST_F(SubDiagramPg, OpensThroughTheAreaAndRefreshes) {
  ASSERT_EQ(library->Open(0), 0) << Boxes();
  sub = AllocateSub(kSales);
  ASSERT_NE(sub, nullptr);
  ASSERT_EQ(sub->Open(0), 0) << Boxes();
  EXPECT_EQ(Entities(), kExpected);
  // The area's text block, its own subject area and stored display; the two relationships.
  EXPECT_EQ(Count(CFVRepository::m_nTextBlockClass), 1u);
  EXPECT_EQ(Count(CFVRepository::m_nSubjectAreaClass), 1u);
  EXPECT_EQ(Count(CFVRepository::m_nRelationshipClass), 2u);
  // Order and Person keep every attribute (9123-9126), Customer, upstream, its key (9120), and
  // Employee, reached downwards, its foreign key (9127); the rest went.
  EXPECT_EQ(Count(CFVRepository::m_nAttributeClass), 6u);
  CFVSubjectArea* area = sub->GetSubjectArea();
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->GetId(), kSales);
  EXPECT_TRUE(area->IsOpen());
  const uint32_t areaHandle = area->GetHandle();

  // Another client renames Employee; the refresh reads it and holds a new subject area.
  Write("UPDATE \"nrv_Object\" SET \"Object_Name\" = 'Worker', \"Version\" = \"Version\" + 1 WHERE \"Object_Id\" = 9106");
  ASSERT_EQ(sub->Open(NRV_OPEN_REFRESH), 0) << Boxes();
  EXPECT_EQ(CFVObject::LiveObject(areaHandle), nullptr);
  ASSERT_NE(sub->GetSubjectArea(), nullptr);
  EXPECT_TRUE(sub->GetSubjectArea()->IsOpen());
  std::map<uint32_t, std::string> after = Entities();
  EXPECT_EQ(after.size(), 4u);
  EXPECT_EQ(after[9102], "Order:I");
  EXPECT_EQ(after[9101], "Customer:U");
  EXPECT_EQ(after[9106], "Worker:D");

  ASSERT_EQ(sub->Close(0), 0) << Boxes();
  EXPECT_EQ(sub->GetSubjectArea(), nullptr);
}

// The repository and its rows only: the host's command connects on its own.
class SubDiagramShowPg : public SubDiagramPg {
 protected:
  void SetUp() override {
    InstallRepository();
    if (IsSkipped() || HasFatalFailure()) return;
    writer = ConnectAs(owner);
    ASSERT_NE(writer, nullptr);
    FillSales();
  }
};

TEST_F(SubDiagramShowPg, ShowListsTheAreaAndWhatItsKeysReach) {
  zovev_test::ScopedEnv password("ZOVEV_SUBDIAGRAM_TEST_PASSWORD", owner.password);
  CFVObject::m_pClassFactory = nullptr;
  host::RegisterHostStrings();
  host::RepositoryOptions repositoryOptions;
  repositoryOptions.repository = RepositoryName();
  repositoryOptions.connect.user = owner.name;
  repositoryOptions.connect.master = kMaster;
  repositoryOptions.connect.passwordEnv = "ZOVEV_SUBDIAGRAM_TEST_PASSWORD";
  host::ShowOptions show{.repository = repositoryOptions, .library = "Fixture Library", .diagram = "Full Diagram"};
  show.subjectArea = "Sales";
  std::ostringstream out, err;
  EXPECT_EQ(host::RunShow(show, out, err, false), 0) << err.str();
  const std::string text = out.str();
  EXPECT_THAT(text, HasSubstr("sub-diagram of subject area 'Sales' 9170\n"));
  EXPECT_THAT(text, HasSubstr("  entity 'Customer' 9101 upstream\n"));
  EXPECT_THAT(text, HasSubstr("  entity 'Order' 9102 included\n"));
  EXPECT_THAT(text, HasSubstr("  entity 'Person' 9105 included\n"));
  EXPECT_THAT(text, HasSubstr("  entity 'Employee' 9106 downstream\n"));
  EXPECT_THAT(text, Not(HasSubstr("Note Keeper")));
  EXPECT_THAT(text, Not(HasSubstr("Customer View")));

  // A name the diagram has no subject area of is an error.
  show.subjectArea = "Nowhere";
  std::ostringstream out2, err2;
  EXPECT_EQ(host::RunShow(show, out2, err2, false), 1);
  EXPECT_THAT(err2.str(), HasSubstr("the diagram Full Diagram has no subject area Nowhere"));
  platform::SetHostStringTable({});
}

}  // namespace
