// Bringing the stored image up to date after a run: the copies of created attributes take their
// places in their entity's logical order, and the copies of every class reach their stored
// counterparts (twins, parents, columns, local domains' attributes, discriminators), so that the
// stored image then builds no update at all against the edited one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../model/model_fixture.h"
#include "script_text.h"
#include "zovev/att_group.h"
#include "zovev/column.h"
#include "zovev/diagram.h"
#include "zovev/domain.h"
#include "zovev/index.h"
#include "zovev/iterator.h"
#include "zovev/subject_area.h"
#include "zovev/synonym.h"
#include "zovev/table.h"
#include "zovev/text_block.h"
#include "zovev/update_script.h"

using namespace model_test;

namespace {

class StoredImageUpdateTest : public ModelFixture {
 protected:
  void TearDown() override {
    script.reset();
    ModelFixture::TearDown();
  }
  // The names of an entity's attributes in its logical order.
  static std::vector<std::string> Order(CFVEntity* entity) {
    std::vector<std::string> names;
    for (CFVAttribute* a = entity->GetLogicalChainAnchor(); a != nullptr && names.size() < 100; a = a->GetNextLogical())
      names.emplace_back(a->GetName());
    return names;
  }
  std::vector<std::string> Build(CFVDiagram* stored, CFVDiagram* edited) {
    script = std::make_unique<CFVUpdateScript>(stored);
    EXPECT_EQ(script->Build(stored, edited, 0, 0, 0), NRVRC_OK);
    return update_test::Describe(*script);
  }
  std::unique_ptr<CFVUpdateScript> script;
};

TEST_F(StoredImageUpdateTest, CreatedAttributesTakeTheirPlacesInTheStoredOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> stored;  // the stored entity's order; none: the entity is new
    std::vector<std::string> edited;
  };
  const Case cases[] = {
      {"appended", {"A", "B"}, {"A", "B", "C", "D"}},
      {"in front and between", {"A", "B"}, {"N", "A", "M", "B"}},
      {"around a moved stored one", {"A", "B", "C"}, {"C", "X", "A", "B", "Y"}},
      {"of a new entity", {}, {"P", "Q", "R"}},
  };
  uint32_t nextId = 500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CFVDiagram* stored = factory.CreateDiagram("S", library, 0);
    CFVDiagram* edited = factory.CreateDiagram("S", library, 0);
    ASSERT_NE(stored, nullptr);
    ASSERT_NE(edited, nullptr);
    const uint32_t entityId = ++nextId;
    CFVEntity* mine = c.stored.empty() ? nullptr : Entity("E", entityId, stored);
    CFVEntity* theirs = Entity("E", c.stored.empty() ? 0 : entityId, edited);
    // Stored attributes keep their ids in both images; the others are new.
    std::vector<std::pair<std::string, uint32_t>> ids;
    for (const std::string& name : c.stored) {
      ids.emplace_back(name, ++nextId);
      Attribute(mine, name.c_str(), false, nextId);
    }
    std::vector<CFVObject*> created;
    if (mine == nullptr) created.push_back(theirs);
    for (const std::string& name : c.edited) {
      uint32_t id = 0;
      for (const auto& [n, i] : ids)
        if (n == name) id = i;
      CFVAttribute* a = Attribute(theirs, name.c_str(), false, id);
      if (id == 0) created.push_back(a);
    }
    EXPECT_THAT(Build(stored, edited), ::testing::Not(::testing::IsEmpty()));
    // The ids the run gave the new objects.
    for (CFVObject* o : created) o->SetId(++nextId);

    ASSERT_EQ(script->UpdatePreImage(), NRVRC_OK);
    CFVEntity* now = mine;
    if (now == nullptr) {
      CFVIterator* iterator = stored->GetIterator(0);
      ASSERT_NE(iterator, nullptr);
      now = dynamic_cast<CFVEntity*>(iterator->GetFirst(static_cast<int16_t>(CFVRepository::m_nEntityClass)));
      delete iterator;
    }
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(Order(now), c.edited);
    EXPECT_THAT(Build(stored, edited), ::testing::IsEmpty());
    EXPECT_THAT(Boxes(), ::testing::IsEmpty());
    script.reset();
    // The order's links and hints are left right: an attribute added now goes last.
    ASSERT_NE(Attribute(now, "Z"), nullptr);
    std::vector<std::string> appended = c.edited;
    appended.emplace_back("Z");
    EXPECT_EQ(Order(now), appended);
  }
}

// One image of each class around a stored entity and its table; the edited image adds an object
// of every class that refers to others.
TEST_F(StoredImageUpdateTest, CopiesOfEveryClassReachTheStoredCounterpartsOfWhatTheyReferTo) {
  CFVDiagram* edited = factory.CreateDiagram("D", library, 0);
  ASSERT_NE(edited, nullptr);
  struct Side {
    CFVEntity* parent = nullptr;
    CFVEntity* child = nullptr;
    CFVAttribute* key = nullptr;
    CFVTable* table = nullptr;
    CFVColumn* keyColumn = nullptr;
    CFVSubjectArea* area = nullptr;
  };
  auto make = [&](CFVDiagram* d) {
    Side side;
    side.parent = Entity("P", 1, d);
    side.child = Entity("C", 2, d);
    side.key = Attribute(side.parent, "PA", true, 11);
    Attribute(side.child, "CA", false, 21);
    side.table = factory.CreateTable("TP", d, 50, CFVRepository::m_nTableClass);
    side.table->SetTwin(side.parent);
    side.keyColumn = factory.CreateColumn("PA_COL", side.table, 51, CFVRepository::m_nColumnClass);
    side.keyColumn->SetTwin(side.key);
    side.area = factory.CreateSubjectArea("SA", d, 70);
    return side;
  };
  const Side mine = make(diagram);
  const Side theirs = make(edited);
  // What the edited image adds.
  CFVAttribute* added = Attribute(theirs.parent, "PB", false, 0);
  CFVDomain* local = factory.CreateDomain(nullptr, edited, 0);
  local->SetDomainType(CFVDomain::kLocal);
  local->SetLocalTo(added);
  CFVColumn* column = factory.CreateColumn("PB_COL", theirs.table, 0, CFVRepository::m_nColumnClass);
  column->SetTwin(added);
  CFVAttGroup* group = factory.CreateAttGroup("KG", 0, theirs.parent, 0);
  group->Enroll(added);
  CFVIndex* index = factory.CreateIndex("XKG", theirs.table, 0);
  index->SetTwin(group);
  CFVIndexMember* member = factory.CreateIndexMember(index, column, 0);
  CFVSubtypeRelationship* subtype = Subtype(theirs.parent, theirs.child, "is");
  subtype->SetDiscriminatorName("PB");
  ASSERT_EQ(subtype->SetDiscriminator(), 1);
  CFVTextBlock* block = factory.CreateTextBlock(edited, 0);
  block->SetTextProp(block->GetPropertyId("Contents"), NRV_DT_TEXTPTR, 0, "a note");
  CFVReport* report = factory.CreateReport(edited, 0);
  report->SetName("R");
  CFVStoredDisplay* display = factory.CreateStoredDisplay("SD", theirs.area, 0);
  const std::vector<CFVObject*> created = {added, local, column, group, index, member, subtype,
                                           block, report, display};
  for (CFVObject* o : created) ASSERT_NE(o, nullptr);

  EXPECT_THAT(Build(diagram, edited), ::testing::Not(::testing::IsEmpty()));
  // The ids the run gave the new objects.
  uint32_t id = 900;
  for (CFVObject* o : created) o->SetId(++id);
  ASSERT_EQ(script->UpdatePreImage(), NRVRC_OK);

  // Each created object has one copy in the stored image, of its id.
  std::map<CFVObject*, CFVObject*> copyOf;
  CFVIterator* iterator = diagram->GetIterator(0x40);
  ASSERT_NE(iterator, nullptr);
  for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext())
    for (CFVObject* c : created)
      if (o->GetId() == c->GetId() && o->GetClass() == c->GetClass()) copyOf[c] = o;
  delete iterator;
  for (CFVObject* c : created) ASSERT_NE(copyOf[c], nullptr) << c->GetClassName();
  // What the copies refer to: the stored objects, or the copies made with them.
  auto* localCopy = dynamic_cast<CFVDomain*>(copyOf[local]);
  auto* memberCopy = dynamic_cast<CFVIndexMember*>(copyOf[member]);
  auto* subtypeCopy = dynamic_cast<CFVSubtypeRelationship*>(copyOf[subtype]);
  ASSERT_NE(localCopy, nullptr);
  ASSERT_NE(memberCopy, nullptr);
  ASSERT_NE(subtypeCopy, nullptr);
  const std::pair<const char*, std::pair<CFVObject*, CFVObject*>> references[] = {
      {"local domain's attribute", {localCopy->GetLocalTo(), copyOf[added]}},
      {"column's twin", {copyOf[column]->GetTwin(), copyOf[added]}},
      {"index's twin", {copyOf[index]->GetTwin(), copyOf[group]}},
      {"member's column", {memberCopy->GetColumn(), copyOf[column]}},
      {"relationship's parent", {subtypeCopy->GetParent(), mine.parent}},
      {"relationship's child", {subtypeCopy->GetChild(), mine.child}},
      {"discriminator", {subtypeCopy->GetDiscriminatorAttr(), copyOf[added]}},
      {"stored display's subject area", {copyOf[display]->GetContext(), mine.area}},
  };
  for (const auto& [what, pair] : references) EXPECT_EQ(pair.first, pair.second) << what;
  EXPECT_STREQ(copyOf[report]->GetName(), "R");
  EXPECT_THAT(Build(diagram, edited), ::testing::IsEmpty());
  EXPECT_THAT(Boxes(), ::testing::IsEmpty());
  // A synonym (which stands in its table's entity) copies into the stored entity, of the stored
  // table.
  CFVSynonym* synonym = factory.CreateSynonym("SYN", theirs.parent, 77);
  ASSERT_NE(synonym, nullptr);
  auto* synonymCopy = dynamic_cast<CFVSynonym*>(synonym->Copy(mine.parent, 0));
  ASSERT_NE(synonymCopy, nullptr);
  EXPECT_EQ(synonymCopy->GetContext(), mine.parent);
  EXPECT_EQ(synonymCopy->GetTable(), mine.table);
  EXPECT_STREQ(synonymCopy->GetName(), "SYN");
  EXPECT_EQ(synonymCopy->GetId(), 77u);
}

}  // namespace
