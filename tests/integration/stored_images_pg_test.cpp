// A table with two columns and an index with two members, written through the server into the
// fixture's full diagram, then opened twice: the two stored images match object for object by
// id, and the script between them after one edit holds exactly that edit. Siblings of one table
// or index must never look alike to the match, or it pairs them by position.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../scripts/script_text.h"
#include "pg_library_fixture.h"
#include "zovev/column.h"
#include "zovev/diagram.h"
#include "zovev/domain.h"
#include "zovev/index.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/repository.h"
#include "zovev/table.h"
#include "zovev/update_script.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class StoredImagesPg : public zovev_test::PgLibraryTest {
 protected:
  void TearDown() override {
    script.reset();
    PgLibraryTest::TearDown();
  }
  static CFVObject* ById(CFVDiagram* diagram, uint32_t id) {
    CFVIterator* iterator = diagram->GetIterator(0x40);
    CFVObject* found = nullptr;
    for (CFVObject* o = iterator->GetFirst(0); o != nullptr && found == nullptr; o = iterator->GetNext())
      if (o->GetId() == id) found = o;
    delete iterator;
    return found;
  }
  // Every object of the stored image that the build did not pair with the object of its own id.
  static std::vector<std::string> Mispaired(CFVDiagram* diagram) {
    std::vector<std::string> out;
    CFVIterator* iterator = diagram->GetIterator(0x40);
    for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext())
      if (o->GetImage() != nullptr && o->GetImage()->GetId() != o->GetId())
        out.push_back(std::to_string(o->GetId()) + " paired with " + std::to_string(o->GetImage()->GetId()));
    delete iterator;
    return out;
  }
  std::vector<std::string> Build(CFVDiagram* from, CFVDiagram* to) {
    script = std::make_unique<CFVUpdateScript>(from);
    EXPECT_EQ(script->Build(from, to, 0, 0, 0), NRVRC_OK);
    return update_test::Describe(*script);
  }
  std::unique_ptr<CFVUpdateScript> script;
};

TEST_F(StoredImagesPg, SiblingsWrittenThroughTheServerPairByIdAndOneEditGivesOneChange) {
  ASSERT_EQ(library->Open(0), 0) << Boxes();
  CFVDiagram* writing = Allocate(kFullDiagram);
  ASSERT_NE(writing, nullptr);
  ASSERT_EQ(writing->Open(0), 0) << Boxes();
  CFVDomain* domainA = nullptr;
  if (CFVIterator* iterator = library->GetIterator(0)) {
    for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext())
      if (o->GetId() == kDomainA) domainA = dynamic_cast<CFVDomain*>(o);
    delete iterator;
  }
  ASSERT_NE(domainA, nullptr);

  CFVTable* table = factory.CreateTable("PAIRS", writing, 0, CFVRepository::m_nTableClass);
  ASSERT_EQ(table->ServerCreate(), 0) << Boxes();
  std::vector<CFVColumn*> columns;
  for (const char* name : {"FIRST_COL", "SECOND_COL"}) {
    CFVColumn* column = factory.CreateColumn(name, table, domainA, 0, CFVRepository::m_nColumnClass);
    column->SetSequence(static_cast<int>(columns.size()) + 1);
    ASSERT_EQ(column->ServerCreate(), 0) << Boxes();
    columns.push_back(column);
  }
  CFVIndex* index = factory.CreateIndex("XIEPAIRS", table, 0);
  index->SetType(repository->GetIndexTypeId("Inversion"));
  ASSERT_EQ(index->ServerCreate(), 0) << Boxes();
  std::vector<uint32_t> members;
  for (CFVColumn* column : columns) {
    CFVIndexMember* member = factory.CreateIndexMember(index, column, 0);
    member->SetSequence(static_cast<int16_t>(members.size() + 1));
    member->SetSortOrder(0);
    ASSERT_EQ(member->ServerCreate(), 0) << Boxes();
    members.push_back(member->GetId());
  }
  EXPECT_THAT(ContainerParents(), IsEmpty());

  CFVDiagram* stored = Allocate(kFullDiagram);
  CFVDiagram* edited = Allocate(kFullDiagram);
  ASSERT_TRUE(stored != nullptr && edited != nullptr);
  ASSERT_EQ(stored->Open(0), 0) << Boxes();
  ASSERT_EQ(edited->Open(0), 0) << Boxes();
  EXPECT_THAT(Build(stored, edited), IsEmpty());
  EXPECT_THAT(Mispaired(stored), IsEmpty());

  // The first member goes: the second stays paired with itself, and the one change is the delete.
  CFVObject* gone = ById(edited, members[0]);
  ASSERT_NE(gone, nullptr);
  gone->Drop();
  ASSERT_EQ(ById(edited, members[0]), nullptr);
  const std::vector<std::string> lines = Build(stored, edited);
  EXPECT_THAT(lines, ElementsAre(::testing::HasSubstr(" delete ")));
  EXPECT_THAT(Mispaired(stored), IsEmpty());
  CFVObject* kept = ById(stored, members[1]);
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(kept->GetImage(), nullptr);
  EXPECT_EQ(kept->GetImage()->GetId(), members[1]);
}

}  // namespace
