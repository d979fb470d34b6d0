// Bringing the stored image up to date after a run: the copies of created attributes take their
// places in their entity's logical order, so that the stored image then builds no update at all
// against the edited one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../model/model_fixture.h"
#include "script_text.h"
#include "zovev/diagram.h"
#include "zovev/iterator.h"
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
  }
}

}  // namespace
