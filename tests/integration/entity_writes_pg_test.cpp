// The writers of entities and relationships on a real repository: what they store one write at a
// time comes back equal through the diagram open, deletes leave no row naming a missing object,
// and every new procedure refuses another connection passing the owner's access and a user
// without the permission.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <string>
#include <vector>

#include "pg_library_fixture.h"
#include "zovev/attribute.h"
#include "zovev/diagram.h"
#include "zovev/entity.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/relationship.h"
#include "zovev/relationship_forms.h"
#include "zovev/repository.h"
#include "zovev/table.h"

namespace {

using Answer = zovev_test::PgAnswer;

class EntityWritesPg : public zovev_test::PgLibraryTest {
 protected:
  void TearDown() override {
    for (CFVObject* o : dropLater)
      if (o != nullptr) {
        if (o->IsOpen()) o->Close(0);
        o->Drop();
      }
    PgLibraryTest::TearDown();
  }
  std::string One(const std::string& sql, const std::vector<std::string>& params = {}) {
    const Answer a = Query(own, sql, params);
    EXPECT_TRUE(a.ok) << sql << ": " << a.message;
    return a.First();
  }
  static std::string Id(uint32_t id) { return std::to_string(id); }
  // The object of the walk of a container (of one class, or all) with the id, or null.
  static CFVObject* Member(CFVObject* of, uint32_t id, uint16_t classId = 0) {
    CFVObject* found = nullptr;
    if (CFVIterator* iterator = of->GetIterator(0)) {
      for (CFVObject* o = iterator->GetFirst(classId); o != nullptr && found == nullptr; o = iterator->GetNext())
        if (o->GetId() == id) found = o;
      delete iterator;
    }
    return found;
  }
  // A stored diagram of the library, opened in full.
  CFVDiagram* OpenDiagram(uint32_t id) {
    CFVObject* made = nullptr;
    EXPECT_EQ(repository->Allocate(id, library, made, nullptr), 0) << Boxes();
    auto* opened = dynamic_cast<CFVDiagram*>(made);
    if (opened == nullptr) return nullptr;
    dropLater.push_back(opened);
    EXPECT_EQ(opened->Open(0), 0) << Boxes();
    return opened;
  }
  std::vector<CFVObject*> dropLater;
};

TEST_F(EntityWritesPg, AnEntityIsStoredWithItsFlagsAndTwinAndComesBackThroughTheOpen) {
  ASSERT_EQ(library->Open(0), 0) << Boxes();
  CFVDiagram* fixture = OpenDiagram(kDiagram);
  ASSERT_NE(fixture, nullptr);
  // The stored table has no entity yet, so the open left it out: the client makes it by id.
  CFVObject* table = factory.CreateTable("T1", fixture, kTable, CFVRepository::m_nTableClass);
  ASSERT_NE(table, nullptr);

  CFVEntity* plain = factory.CreateEntity("Plain", fixture, 0);
  CFVEntity* flagged = factory.CreateEntity("Flagged", fixture, 0);
  flagged->SetTwin(table);
  flagged->SetVisible(0);
  flagged->SetFlag(CFVEntity::kReachedUp | CFVEntity::kDerived, 1);
  ASSERT_EQ(plain->ServerCreate(), 0) << Boxes();
  ASSERT_EQ(flagged->ServerCreate(), 0) << Boxes();
  EXPECT_GE(plain->GetId(), kFirstFreeId);
  EXPECT_EQ(flagged->GetVersion(), 1u);
  EXPECT_EQ(One("SELECT concat_ws('|', e.\"Is_Hidden\", e.\"Is_Upstream\", e.\"Is_Derived\", o.\"Twin_Id\", "
                "(SELECT \"Twin_Id\" FROM \"nrv_Object\" WHERE \"Object_Id\" = $2)) FROM \"nrv_Entity\" e "
                "JOIN \"nrv_Object\" o ON o.\"Object_Id\" = e.\"Entity_Id\" WHERE e.\"Entity_Id\" = $1",
                {Id(flagged->GetId()), Id(kTable)}),
            "1|8|1|" + Id(kTable) + "|" + Id(flagged->GetId()));
  EXPECT_EQ(One("SELECT concat_ws('|', e.\"Is_Hidden\", e.\"Is_Upstream\", e.\"Is_Derived\", o.\"Twin_Id\") "
                "FROM \"nrv_Entity\" e JOIN \"nrv_Object\" o ON o.\"Object_Id\" = e.\"Entity_Id\" "
                "WHERE e.\"Entity_Id\" = $1",
                {Id(plain->GetId())}),
            "0|0|0|0");

  const uint32_t plainId = plain->GetId(), flaggedId = flagged->GetId();
  fixture->Close(0);
  CFVDiagram* fresh = OpenDiagram(kDiagram);
  ASSERT_NE(fresh, nullptr);
  auto* plainBack = dynamic_cast<CFVEntity*>(Member(fresh, plainId));
  auto* flaggedBack = dynamic_cast<CFVEntity*>(Member(fresh, flaggedId));
  ASSERT_NE(plainBack, nullptr);
  ASSERT_NE(flaggedBack, nullptr);
  EXPECT_STREQ(plainBack->GetName(), "Plain");
  EXPECT_TRUE(plainBack->IsVisible());
  EXPECT_FALSE(plainBack->IsDerived());
  EXPECT_EQ(plainBack->GetTwin(), nullptr);
  EXPECT_STREQ(flaggedBack->GetName(), "Flagged");
  EXPECT_FALSE(flaggedBack->IsVisible());
  EXPECT_TRUE(flaggedBack->IsDerived());
  ASSERT_NE(flaggedBack->GetTwin(), nullptr);
  EXPECT_EQ(flaggedBack->GetTwin()->GetId(), static_cast<uint32_t>(kTable)) << "the table names the entity";
}

}  // namespace
