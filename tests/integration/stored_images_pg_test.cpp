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
  // The object with the id among the diagram's objects, their members and the members of those.
  static Objects All(CFVDiagram* diagram) {
    Objects all = Members(diagram);
    Objects below;
    for (const auto& [id, o] : all)
      if (CFVIterator* iterator = o->GetIterator(0)) {
        for (CFVObject* m = iterator->GetFirst(0); m != nullptr; m = iterator->GetNext()) below[m->GetId()] = m;
        delete iterator;
      }
    all.insert(below.begin(), below.end());
    return all;
  }
  static CFVObject* ById(CFVDiagram* diagram, uint32_t id) {
    Objects all = All(diagram);
    return all.count(id) != 0 ? all[id] : nullptr;
  }
  // Every object of the stored image, members of tables and indexes too, that the build did not
  // pair with the object of its own id.
  static std::vector<std::string> Mispaired(CFVDiagram* diagram) {
    std::vector<std::string> out;
    for (const auto& [id, o] : All(diagram))
      if (o->GetImage() != nullptr && o->GetImage()->GetId() != id)
        out.push_back(std::to_string(id) + " paired with " + std::to_string(o->GetImage()->GetId()));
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

  // The entity Person (9105) and its attributes Person Id (9126) and Person Type (9125) take the
  // table and its columns as twins.
  Objects loaded = Members(writing);
  CFVObject* person = loaded.at(9105);
  CFVTable* table = factory.CreateTable("PERSON", writing, 0, CFVRepository::m_nTableClass);
  table->SetTwin(person);
  person->SetTwin(table);
  ASSERT_EQ(table->ServerCreate(), 0) << Boxes();
  std::vector<CFVColumn*> columns;
  for (const auto& [name, attributeId] : {std::pair{"PERSON_ID", 9126u}, std::pair{"PERSON_TYPE", 9125u}}) {
    CFVColumn* column = factory.CreateColumn(name, table, domainA, 0, CFVRepository::m_nColumnClass);
    CFVObject* attribute = loaded.at(attributeId);
    column->SetTwin(attribute);
    attribute->SetTwin(column);
    column->SetSequence(static_cast<int>(columns.size()) + 1);
    ASSERT_EQ(column->ServerCreate(), 0) << Boxes();
    columns.push_back(column);
  }
  CFVIndex* index = factory.CreateIndex("XIEPERSON", table, 0);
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
  ASSERT_NE(stored, nullptr);
  ASSERT_EQ(stored->Open(0), 0) << Boxes();
  // Each edit on a fresh second open: the build pairs every object with the one of its id and
  // gives exactly the one change.
  struct Case {
    const char* what;
    uint32_t object;
    bool drop;  // else its sort order turned to descending
    const char* line;
  };
  const std::vector<Case> cases = {
      {"nothing edited", 0, false, nullptr},
      {"the first member dropped", members[0], true, " delete "},
      {"the second member dropped", members[1], true, " delete "},
      {"the first member made descending", members[0], false, "Sort Order"},
      {"the second member made descending", members[1], false, "Sort Order"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CFVDiagram* edited = Allocate(kFullDiagram);
    ASSERT_NE(edited, nullptr);
    ASSERT_EQ(edited->Open(0), 0) << Boxes();
    if (c.object != 0) {
      CFVObject* target = ById(edited, c.object);
      ASSERT_NE(target, nullptr);
      if (c.drop) {
        target->Drop();
        ASSERT_EQ(ById(edited, c.object), nullptr);
      } else {
        auto* member = dynamic_cast<CFVIndexMember*>(target);
        ASSERT_NE(member, nullptr);
        member->SetSortOrder(1);
      }
    }
    const std::vector<std::string> lines = Build(stored, edited);
    if (c.line == nullptr)
      EXPECT_THAT(lines, IsEmpty());
    else
      EXPECT_THAT(lines, ElementsAre(::testing::HasSubstr(c.line)));
    EXPECT_THAT(Mispaired(stored), IsEmpty());
    script.reset();
  }
}

}  // namespace
